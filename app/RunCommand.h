#pragma once
// `halocast run [SCENE]`: runs a scene, by default the embedded demo scene. Without
// --frames it stops when every capture in the scene has finished and its encoder runs
// have exited. Headless, game time steps 1 / --fps per frame (30 unless told; 0 follows
// the clock), as `play` does, so that the same command runs the same frames every time;
// in a window it follows the clock.

#include "Command.h"
#include "RunSteps.h"

namespace halocast {

class RunCommand final : public Command {
public:
    void add(CLI::App& app) override;
    int run() override;

private:
    RunArgs args_;
    long frames_ = -1;
    int fps_ = 30;
};

}  // namespace halocast
