/*
 * Finds the installation's folders from the executable's place, and maps scene names to files and
 * files to short names for messages. The existence checks take an error_code, so a path that
 * cannot be examined counts as absent instead of throwing.
 */
#include "InstallPaths.h"

#include "platform/os/Files.h"

namespace halocast {

InstallPaths findInstall() {
    const auto exe = executableDir();
    InstallPaths p;
    // For an executable in /usr/bin the second candidate becomes /usr/share/halocast once
    // weakly_canonical has resolved the "..". Either a resources or a scenes folder is enough to
    // choose a base.
    for (const auto& base : {exe, exe / ".." / "share" / "halocast"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(base / "resources", ec) ||
            std::filesystem::is_directory(base / "scenes", ec)) {
            p.resources = std::filesystem::weakly_canonical(base / "resources", ec);
            p.scenes = std::filesystem::weakly_canonical(base / "scenes", ec);
            p.data = std::filesystem::weakly_canonical(base / "data", ec);
            return p;
        }
    }
    p.resources = exe / "resources";
    p.scenes = exe / "scenes";
    p.data = exe / "data";
    return p;
}

std::filesystem::path resolveScene(const std::string& given, const InstallPaths& install) {
    if (given.empty()) return install.scenes / "demo.json";
    std::filesystem::path p(given);
    std::error_code ec;
    if (std::filesystem::exists(p, ec)) return p;
    // A bare scene name ("demo", "MainScene") names one of the installation's scenes.
    if (!p.has_parent_path()) {
        // "demo" becomes demo.json in the scenes folder, while a name with an extension is kept as
        // it is.
        auto named = install.scenes / (p.has_extension() ? p : std::filesystem::path(given + ".json"));
        if (std::filesystem::exists(named, ec)) return named;
    }
    return p;
}

std::string describeSceneName(const std::filesystem::path& p, const InstallPaths& install) {
    // Errors name embedded scenes as "scenes/<file>", others as given.
    std::error_code ec;
    auto rel = std::filesystem::relative(p, install.scenes, ec);
    // A relative result that starts with ".." means the file lies outside the scenes folder.
    if (!ec && !rel.empty() && rel.native().rfind("..", 0) != 0 && p.is_absolute()) return "scenes/" + rel.string();
    return p.string();
}

}  // namespace halocast
