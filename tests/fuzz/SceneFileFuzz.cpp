// Fuzz target: a scene file's text through the parser and the scene builder, with every
// component type the command line registers. Anything but a SceneError escaping, a
// crash, a sanitizer report, a hang or unbounded memory is a finding.

#include "capture/CaptureTypes.h"
#include "platform/assets/SceneFile.h"
#include "support/TestEngine.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace halocast;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static test::TestEngine* engine = [] {
        auto* e = new test::TestEngine();
        registerCaptureTypes((*e)->types());
        (*e)->log().setCapture(false);
        return e;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const auto doc = parseJsonText(text, "fuzz.json");
        // Models are not imported: the glTF import has a target of its own.
        auto scene = buildScene(**engine, doc, "fuzz.json", engine->dir.path());
    } catch (const SceneError&) {
    }
    return 0;
}
