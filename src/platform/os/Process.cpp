#include "platform/os/Process.h"

#include "platform/os/Files.h"

namespace halocast {

namespace fs = std::filesystem;

ProcessError::ProcessError(std::string program, const std::string& message)
    : std::runtime_error(message), program_(std::move(program)) {}

void ProcessLauncher::openFolder(const fs::path& path) {
    const std::string target = fullPath(path.string());
    try {
        // The desktop's handlers talk on their own output (and, on a machine without a
        // file manager, list every browser they tried); none of that is ours to show.
        DetachedOptions quiet;
        quiet.output = DetachedOutput::Null;
        startDetached("xdg-open", {target}, quiet, false);
    } catch (const ProcessError& e) {
        throw ProcessError(e.program(), "cannot open '" + target + "' in the file manager: " + e.what() +
                                            " (xdg-open comes with the xdg-utils package)");
    }
}

}  // namespace halocast
