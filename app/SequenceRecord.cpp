#include "SequenceRecord.h"

#include "capture/VRCapture.h"
#include "platform/os/Files.h"
#include "platform/scene/SceneObject.h"

#include <typeindex>

namespace halocast {

Json sequenceRecord(const VRCapture& capture, const TypeRegistry& types) {
    const TypeInfo* type = types.find(std::type_index(typeid(VRCapture)));
    if (!type) throw std::logic_error("sequenceRecord: VRCapture is not registered");
    Json component = {{"type", type->name}};
    for (const FieldDef& f : type->fields)
        if (!f.secret && !f.isReference() && f.get) component[f.name] = f.get(capture);

    Json object = {{"name", capture.object().name()}, {"components", Json::array({component})}};
    for (const SceneObject* p = capture.object().parent(); p; p = p->parent())
        object = {{"name", p->name()}, {"children", Json::array({object})}};
    return {{"name", "sequence of " + capture.object().path()}, {"objects", Json::array({object})}};
}

void writeSequenceRecord(const VRCapture& capture, const TypeRegistry& types) {
    const std::filesystem::path folder =
        outputFolder(capture.customPath, capture.customPathFolder, capture.Folder);
    createDirectories(folder);
    writeFileAtomic(folder / kSequenceRecord, sequenceRecord(capture, types).dump(2) + "\n");
}

}  // namespace halocast
