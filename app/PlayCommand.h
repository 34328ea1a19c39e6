#pragma once
// `halocast play [FILE]`: the gaze-driven 360° player, on the bundled clip or a user's
// own video. Every player scene it loads (scenes/player/NAME.json, else scenes/NAME.json)
// is given the clip and the clip's layout. Headless it needs --frames, and game time
// steps exactly 1/fps per frame.

#include "Command.h"
#include "RunSteps.h"

namespace halocast {

class PlayCommand final : public Command {
public:
    void add(CLI::App& app) override;
    int run() override;

private:
    RunArgs args_;
    std::string file_;
    long frames_ = -1;
    int fps_ = 30;
};

}  // namespace halocast
