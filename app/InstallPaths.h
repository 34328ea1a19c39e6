#pragma once
// Where the installation keeps its resources, scenes and data, and how a scene named on
// the command line is found among them.

#include <filesystem>
#include <string>

namespace halocast {

struct InstallPaths {
    std::filesystem::path resources, scenes, data;
};

// The installation's folders relative to the executable: the build tree keeps them
// beside it; an installed prefix has them under share/halocast.
InstallPaths findInstall();

// The scene file a command line names: the embedded demo scene for "", the path as
// given when it exists, else a bare name ("demo", "MainScene") among the installation's
// scenes; the path as given otherwise (its load reports it).
std::filesystem::path resolveScene(const std::string& given, const InstallPaths& install);

// The name errors give a scene file: "scenes/<file>" for the installation's own, the
// path as given for others.
std::string describeSceneName(const std::filesystem::path& p, const InstallPaths& install);

}  // namespace halocast
