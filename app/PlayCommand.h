#pragma once
// `halocast play [FILE]`: the gaze-driven 360° player, on the bundled clip or a user's
// own video. Every player scene it loads (scenes/player/NAME.json, else scenes/NAME.json)
// is given the clip and the clip's layout. Headless it needs --frames, and game time
// steps exactly 1/fps per frame.

#include "RunSteps.h"

namespace CLI {
class App;
}

namespace halocast {

class PlayCommand {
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
    std::string file_;
    long frames_ = -1;
    int fps_ = 30;
};

}  // namespace halocast
