// Tries to make a headless GPU context and says how it went on stdout: "ok <version>"
// (exit 0) or the error message (exit 1). GpuContextGLTest runs it with a broken
// environment to see the failure from outside the process.
#include <cstdio>
#include <exception>

#include "platform/gpu/GpuContext.h"

int main() {
    try {
        auto context = halocast::GpuContext::headless();
        std::printf("ok %s\n", context->versionString().c_str());
        return 0;
    } catch (const std::exception& e) {
        std::printf("%s\n", e.what());
        return 1;
    }
}
