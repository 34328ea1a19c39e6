#include "platform/assets/SceneFile.h"

#include "platform/loop/Engine.h"
#include "platform/os/Files.h"
#include "platform/scene/Component.h"
#include "platform/scene/TypeRegistry.h"

#include <fstream>
#include <sstream>

namespace halocast {

SceneError::SceneError(std::string file, std::string jsonPath, std::string reason)
    : std::runtime_error(file + ": " + (jsonPath.empty() ? "" : jsonPath + ": ") + reason),
      file_(std::move(file)),
      jsonPath_(std::move(jsonPath)),
      reason_(std::move(reason)) {}

nlohmann::json parseJsonText(const std::string& text, const std::string& file) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) throw SceneError(file, "", "the file is empty");
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Turn the byte offset into a line and column; keep the library's reason text.
        std::size_t byte = e.byte == 0 ? 0 : e.byte - 1;
        if (byte > text.size()) byte = text.size();
        int line = 1, col = 1;
        for (std::size_t i = 0; i < byte; ++i) {
            if (text[i] == '\n') ++line, col = 1;
            else ++col;
        }
        std::string reason = e.what();
        // "[json.exception.parse_error.101] parse error at line 3, column 1: syntax error ..." → the tail.
        if (auto p = reason.find("syntax error"); p != std::string::npos) reason = reason.substr(p);
        else if (auto q = reason.rfind(": "); q != std::string::npos) reason = reason.substr(q + 2);
        throw SceneError(file, "", "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + reason);
    }
}

namespace {

using Json = nlohmann::json;

struct PendingRef {
    Component* component;
    const FieldDef* field;
    std::string target;
    std::string jsonPath;
};

class Builder {
public:
    Builder(Engine& engine, std::string file, std::filesystem::path baseDir, const SceneLoadOptions& options)
        : engine_(engine), file_(std::move(file)), baseDir_(std::move(baseDir)), options_(options) {}

    [[noreturn]] void fail(const std::string& path, const std::string& reason) const {
        throw SceneError(file_, path, reason);
    }

    void expectKeys(const Json& obj, const std::string& path, std::initializer_list<const char*> allowed) const {
        for (auto& [k, v] : obj.items()) {
            bool ok = false;
            for (const char* a : allowed) ok = ok || k == a;
            if (!ok) fail(path + "/" + k, "unknown key '" + k + "'");
        }
    }

    template <class F>
    auto field(const std::string& path, F&& f) const {
        try {
            return f();
        } catch (const FieldError& e) {
            fail(path, e.what());
        } catch (const std::out_of_range& e) {
            fail(path, e.what());
        }
    }

    std::shared_ptr<SceneObject> object(const Json& j, const std::string& path) {
        if (!j.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(j));
        expectKeys(j, path, {"name", "tag", "layer", "active", "transform", "components", "children", "model"});
        if (!j.contains("name")) fail(path, "an object needs a \"name\"");
        auto name = field(path + "/name", [&] { return fieldvalue::toString(j["name"]); });
        auto o = engine_.createDetached(name);
        if (j.contains("tag")) o->setTag(field(path + "/tag", [&] { return fieldvalue::toString(j["tag"]); }));
        if (j.contains("layer")) {
            int layer = field(path + "/layer", [&] { return fieldvalue::toInt(j["layer"]); });
            if (layer < 0 || layer > 31) fail(path + "/layer", "layer " + std::to_string(layer) + " is outside 0..31");
            o->setLayer(layer);
        }
        if (j.contains("active")) o->setActive(field(path + "/active", [&] { return fieldvalue::toBool(j["active"]); }));
        if (j.contains("transform")) transform(*o, j["transform"], path + "/transform");
        if (j.contains("components")) {
            const Json& comps = j["components"];
            if (!comps.is_array()) fail(path + "/components", "expected an array, got " + fieldvalue::describe(comps));
            for (std::size_t i = 0; i < comps.size(); ++i) component(*o, comps[i], path + "/components/" + std::to_string(i));
        }
        if (j.contains("model")) {
            const std::string mp = path + "/model";
            auto rel = field(mp, [&] { return fieldvalue::toString(j["model"]); });
            if (!options_.importModel) fail(mp, "models cannot be imported here");
            const auto modelFile = baseDir_ / rel;
            try {
                options_.importModel(engine_, *o, modelFile);
            } catch (const SceneError&) {
                throw;
            } catch (const std::exception& e) {
                fail(mp, e.what());
            }
        }
        if (j.contains("children")) {
            const Json& kids = j["children"];
            if (!kids.is_array()) fail(path + "/children", "expected an array, got " + fieldvalue::describe(kids));
            for (std::size_t i = 0; i < kids.size(); ++i) o->addChild(object(kids[i], path + "/children/" + std::to_string(i)));
        }
        return o;
    }

    void transform(SceneObject& o, const Json& t, const std::string& path) {
        if (!t.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(t));
        expectKeys(t, path, {"position", "rotation", "scale"});
        if (t.contains("position"))
            o.transform().setLocalPosition(field(path + "/position", [&] { return fieldvalue::toVec3(t["position"]); }));
        if (t.contains("rotation"))
            o.transform().setLocalEulerAngles(field(path + "/rotation", [&] { return fieldvalue::toVec3(t["rotation"]); }));
        if (t.contains("scale"))
            o.transform().setLocalScale(field(path + "/scale", [&] { return fieldvalue::toVec3(t["scale"]); }));
    }

    void component(SceneObject& o, const Json& j, const std::string& path) {
        if (!j.is_object()) fail(path, "expected an object, got " + fieldvalue::describe(j));
        if (!j.contains("type")) fail(path, "a component needs a \"type\"");
        auto typeName = field(path + "/type", [&] { return fieldvalue::toString(j["type"]); });
        const TypeInfo* type = engine_.types().find(typeName);
        if (!type) fail(path + "/type", "unknown component type '" + typeName + "'");
        auto c = engine_.types().create(*type);
        for (auto& [key, value] : j.items()) {
            if (key == "type") continue;
            const std::string fp = path + "/" + key;
            if (key == "enabled") {
                c->enabled = field(fp, [&] { return fieldvalue::toBool(value); });
                continue;
            }
            const FieldDef* f = type->field(key);
            if (!f) fail(fp, "unknown field '" + key + "' of " + typeName);
            if (f->isReference()) {
                if (value.is_null()) continue;
                if (!value.is_string()) fail(fp, "expected an object path, got " + fieldvalue::describe(value));
                refs_.push_back({c.get(), f, value.get<std::string>(), fp});
            } else {
                field(fp, [&] {
                    f->set(*c, value);
                    return 0;
                });
            }
        }
        o.attach(c);
    }

    // References resolve against the file's roots: a full path ("Canvas/Ring"), or a
    // path below one of the roots ("Ring" inside a template whose root is "Canvas").
    void resolve(const std::vector<std::shared_ptr<SceneObject>>& roots) {
        for (auto& r : refs_) {
            SceneObject* target = nullptr;
            for (auto& root : roots) {
                if (root->name() == r.target) target = root.get();
                else if (r.target.rfind(root->name() + "/", 0) == 0) target = root->find(r.target.substr(root->name().size() + 1));
                if (target) break;
            }
            if (!target)
                for (auto& root : roots)
                    if ((target = root->find(r.target))) break;
            if (!target) fail(r.jsonPath, "no object '" + r.target + "' in this file");
            try {
                r.field->setRef(*r.component, target);
            } catch (const FieldError& e) {
                fail(r.jsonPath, e.what());
            }
        }
    }

private:
    Engine& engine_;
    std::string file_;
    std::filesystem::path baseDir_;
    const SceneLoadOptions& options_;
    std::vector<PendingRef> refs_;
};

std::vector<std::shared_ptr<SceneObject>> buildRoots(Engine& engine, const Json& doc, const std::string& file,
                                                     const std::filesystem::path& baseDir,
                                                     const SceneLoadOptions& options, std::string* sceneName) {
    Builder b(engine, file, baseDir, options);
    if (!doc.is_object()) b.fail("", "expected a JSON object at the top, got " + fieldvalue::describe(doc));
    if (sceneName)
        b.expectKeys(doc, "", {"name", "objects", "audio"});
    else
        b.expectKeys(doc, "", {"name", "objects"});
    if (doc.contains("name") && sceneName)
        *sceneName = b.field("/name", [&] { return fieldvalue::toString(doc["name"]); });
    if (!doc.contains("objects")) b.fail("", "missing \"objects\"");
    const Json& objs = doc["objects"];
    if (!objs.is_array()) b.fail("/objects", "expected an array, got " + fieldvalue::describe(objs));
    std::vector<std::shared_ptr<SceneObject>> roots;
    for (std::size_t i = 0; i < objs.size(); ++i) roots.push_back(b.object(objs[i], "/objects/" + std::to_string(i)));
    b.resolve(roots);
    return roots;
}

std::string readSceneText(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw SceneError(name, "", "cannot open the file");
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

std::unique_ptr<Scene> buildScene(Engine& engine, const nlohmann::json& doc, const std::string& file,
                                  const std::filesystem::path& baseDir, const SceneLoadOptions& options) {
    std::string name = std::filesystem::path(file).stem().string();
    auto roots = buildRoots(engine, doc, file, baseDir, options, &name);
    auto scene = std::make_unique<Scene>(name);
    scene->setPath(file);
    if (doc.contains("audio")) {
        try {
            scene->setAudioSettings(readAudioSettings(doc["audio"]));
        } catch (const AudioSettingsError& e) {
            throw SceneError(file, e.key().empty() ? "/audio" : "/audio/" + e.key(), e.reason());
        }
    }
    for (auto& r : roots) scene->addRoot(r);
    return scene;
}

std::unique_ptr<Scene> loadSceneFile(Engine& engine, const std::filesystem::path& file, const SceneLoadOptions& options,
                                     std::string displayName) {
    if (displayName.empty()) displayName = file.string();
    const std::string text = readSceneText(file, displayName);
    const auto doc = parseJsonText(text, displayName);
    return buildScene(engine, doc, displayName, file.parent_path(), options);
}

std::shared_ptr<SceneObject> loadTemplateFile(Engine& engine, const std::filesystem::path& file,
                                              const SceneLoadOptions& options, std::string displayName) {
    if (displayName.empty()) displayName = file.string();
    const std::string text = readSceneText(file, displayName);
    const auto doc = parseJsonText(text, displayName);
    auto roots = buildRoots(engine, doc, displayName, file.parent_path(), options, nullptr);
    if (roots.size() != 1)
        throw SceneError(displayName, "/objects", "a template holds exactly one root object, this one has " +
                                                      std::to_string(roots.size()));
    return roots.front();
}

void applySetting(Scene& scene, std::string_view assignment) {
    const std::string label = "--set " + std::string(assignment);
    auto fail = [&](const std::string& reason) -> void { throw SceneError("--set", std::string(assignment), reason); };
    const auto eq = assignment.find('=');
    if (eq == std::string_view::npos) fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string_view lhs = assignment.substr(0, eq);
    const std::string value(assignment.substr(eq + 1));
    const auto dot = lhs.rfind('.');
    if (dot == std::string_view::npos) fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string fieldName(lhs.substr(dot + 1));
    const std::string_view objComp = lhs.substr(0, dot);
    const auto slash = objComp.rfind('/');
    if (slash == std::string_view::npos || slash == 0 || fieldName.empty())
        fail("expected OBJECT/COMPONENT.field=VALUE");
    const std::string objectPath(objComp.substr(0, slash));
    const std::string typeName(objComp.substr(slash + 1));
    SceneObject* o = scene.find(objectPath);
    if (!o) fail("no object '" + objectPath + "' in the scene");
    Component* c = o->getComponent(typeName);
    if (!c) fail("object '" + objectPath + "' has no " + typeName + " component");
    if (fieldName == "enabled") {
        if (value != "true" && value != "false") fail("enabled: expected true or false, got \"" + value + "\"");
        c->enabled = value == "true";
        return;
    }
    const FieldDef* f = c->type().field(fieldName);
    if (!f) fail("unknown field '" + fieldName + "' of " + typeName);
    try {
        if (f->isReference()) {
            SceneObject* target = value.empty() || value == "null" ? nullptr : scene.find(value);
            if (!target && !(value.empty() || value == "null")) fail(fieldName + ": no object '" + value + "' in the scene");
            f->setRef(*c, target);
            return;
        }
        nlohmann::json j;
        switch (f->kind) {
            case FieldKind::String: j = value; break;
            case FieldKind::Key: j = value; break;
            case FieldKind::Enum: {
                // A number selects by value, anything else by name.
                auto parsed = nlohmann::json::parse(value, nullptr, false);
                j = parsed.is_number_integer() ? parsed : nlohmann::json(value);
                break;
            }
            default: {
                j = nlohmann::json::parse(value, nullptr, false);
                if (j.is_discarded()) j = value;  // reported as "expected ..., got string"
            }
        }
        f->set(*c, j);
    } catch (const FieldError& e) {
        fail(fieldName + ": " + e.what());
    }
}

}  // namespace halocast
