#pragma once
// `halocast run [SCENE]`: runs a scene, by default the embedded demo scene. Without
// --frames it stops when every capture in the scene has finished and its encoder runs
// have exited.

#include "RunSteps.h"

namespace CLI {
class App;
}

namespace halocast {

class RunCommand {
public:
    // Adds the subcommand and its options to `app`.
    void add(CLI::App& app);
    // Whether the command line chose this command (after parsing).
    bool chosen() const;
    // Runs it; returns the exit status.
    int run();

private:
    CLI::App* command_ = nullptr;
    RunArgs args_;
    long frames_ = -1;
};

}  // namespace halocast
