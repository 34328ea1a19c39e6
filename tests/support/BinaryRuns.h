#pragma once
// A fixture for whole runs of the built `halocast`: a fresh working folder, and the
// user's config folder inside it (so that no preferences of the machine's user count).

#include "platform/os/Process.h"
#include "support/TestEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace halocast::test {

inline const std::string kHalocastBinary = std::string(HALOCAST_BINARY_DIR) + "/halocast";

struct BinaryRuns : ::testing::Test {
    TempDir cwd;
    ProcessLauncher launcher;
    RunResult run(std::vector<std::string> args) {
        RunOptions o;
        o.workingDirectory = cwd.path();
        o.environment.push_back({"XDG_CONFIG_HOME", (cwd / "config").string()});
        return launcher.run(kHalocastBinary, args, o);
    }
};

}  // namespace halocast::test
