// Fuzz target: the text of a sequence record (the `sequence.json` that `halocast encode
// FOLDER` reads from a shared folder) through the scene loader and the record's own
// checks, with every component type the command line registers. Anything but a
// SceneError escaping, a crash, a sanitizer report, a hang or unbounded memory is a
// finding.

#include "ComponentTypes.h"
#include "SequenceRecord.h"
#include "platform/assets/SceneFile.h"
#include "support/TestEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace halocast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::TestEngine* engine = [] {
        auto* e = new test::TestEngine();
        registerAllTypes((*e)->types());
        (*e)->log().setCapture(false);
        return e;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        auto scene = readSequenceRecord(**engine, text, (engine->dir / kSequenceRecord).string());
    } catch (const SceneError&) {
    }
    return 0;
}
