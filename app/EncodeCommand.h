#pragma once
// `halocast encode SCENE|FOLDER`: joins a sequence written in parts. No frame and no GPU:
// the scene's sequence captures check their files and run their completion steps
// (video, metadata, mail), and the run ends as a whole run does (the wait for the
// encoders, the summary, the exit status). With --missing it only lists the numbers of
// the missing files.

#include "RunSteps.h"

namespace CLI {
class App;
}

namespace halocast {

class EncodeCommand {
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
};

}  // namespace halocast
