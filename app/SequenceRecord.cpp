/*
 * Turns a capture's settings into a small scene document and back. Writing walks the fields
 * registered for VRCapture, wraps the component in its chain of parent names and puts the file in
 * the output folder. Reading builds a scene from the text, then checks the raw JSON beside the
 * built capture, because the JSON still shows which keys were present and where. Both directions
 * need VRCapture in the type registry.
 */
#include "SequenceRecord.h"

#include "capture/VRCapture.h"
#include "platform/assets/SceneFile.h"
#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/Scene.h"
#include "platform/scene/SceneObject.h"

#include <typeindex>

namespace halocast {

Json sequenceRecord(const VRCapture& capture, const TypeRegistry& types) {
    const TypeInfo* type = types.find(std::type_index(typeid(VRCapture)));
    if (!type) throw std::logic_error("sequenceRecord: VRCapture is not registered");
    Json component = {{"type", type->name}};
    // A reference would name an object that the record does not contain, and a field without a
    // getter has no value to store.
    for (const FieldDef& f : type->fields)
        if (!f.secret && !f.isReference() && f.get) component[f.name] = f.get(capture);

    Json object = {{"name", capture.object().name()}, {"components", Json::array({component})}};
    // Wraps from the inside out: for root/rig/cam, `cam` is put under `rig`, and that under
    // `root`. The parents get no components key, so a reader must not expect one.
    for (const SceneObject* p = capture.object().parent(); p; p = p->parent())
        object = {{"name", p->name()}, {"children", Json::array({object})}};
    return {{"name", "sequence of " + capture.object().path()}, {"objects", Json::array({object})}};
}

void writeSequenceRecord(const VRCapture& capture, const TypeRegistry& types) {
    // The folder comes from the settings, since runFrames writes the record before the first
    // frame.
    const std::filesystem::path folder = outputFolder(capture.customPath, capture.customPathFolder, capture.Folder);
    createDirectories(folder);
    writeFileAtomic(folder / kSequenceRecord, sequenceRecord(capture, types).dump(2) + "\n");
}

namespace {

// The JSON paths of the components of type `type` below the objects of `objects` (at
// `path`), in the file's order. The scene builder has checked the shape already.
void findComponents(const Json& objects, const std::string& path, const std::string& type,
                    std::vector<std::pair<std::string, const Json*>>& found) {
    // Goes depth first, an object's own components before its children. A capture on the second
    // level gets a path such as /objects/0/children/0/components/0. The stored pointers point into
    // the caller's document, which must outlive `found` and stay unchanged.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const Json& o = objects[i];
        const std::string at = path + "/" + std::to_string(i);
        if (auto c = o.find("components"); c != o.end())
            for (std::size_t k = 0; k < c->size(); ++k)
                if (const Json& comp = (*c)[k]; comp.value("type", "") == type)
                    found.emplace_back(at + "/components/" + std::to_string(k), &comp);
        if (auto kids = o.find("children"); kids != o.end()) findComponents(*kids, at + "/children", type, found);
    }
}

}  // namespace

std::unique_ptr<Scene> readSequenceRecord(Engine& engine, const std::string& text, const std::string& file) {
    const Json doc = parseJsonText(text, file);
    // Must come before findComponents, which indexes the JSON without checking its shape.
    auto scene = buildScene(engine, doc, file, std::filesystem::path(file).parent_path());
    const TypeInfo* type = engine.types().find(std::type_index(typeid(VRCapture)));
    if (!type) throw std::logic_error("readSequenceRecord: VRCapture is not registered");

    std::vector<std::pair<std::string, const Json*>> found;
    findComponents(doc["objects"], "/objects", type->name, found);
    const auto captures = scene->componentsOfType<VRCapture>(true);
    // Both counts must be one, so that the JSON entry and the built capture used below are the
    // same component.
    if (found.size() != 1 || captures.size() != 1)
        throw SceneError(file, "/objects",
                         "a record holds exactly one " + type->name + ", this one has " + std::to_string(found.size()));
    const auto& [path, json] = found.front();
    // Looks for the key in the JSON, so a secret field is refused even when its value is empty.
    for (const FieldDef& f : type->fields)
        if (f.secret && json->contains(f.name))
            throw SceneError(file, path + "/" + f.name,
                             "a record holds no password: the completion mail logs in with the password stored "
                             "for its server (halocast password); remove " +
                                 f.name + " from the record");
    VRCapture& capture = *captures.front();
    if (!capture.writesSequence()) throw SceneError(file, path, "the record's capture writes no image sequence");
    // Names are checked against the file system of the folder the record lies in.
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    // For a bare file name the parent path is empty, so "." stands for the current directory. The
    // path must end in '/', and must be set before outputSettingsFault() runs.
    capture.fullPath = std::filesystem::absolute(folder.empty() ? "." : folder).lexically_normal().string();
    if (capture.fullPath.back() != '/') capture.fullPath += '/';
    // A fault without a field is reported at the component's own path.
    if (auto fault = capture.outputSettingsFault())
        throw SceneError(file, fault->field.empty() ? path : path + "/" + fault->field, fault->text);
    return scene;
}

}  // namespace halocast
