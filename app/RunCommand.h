#pragma once
// `halocast run [SCENE]`: runs a scene, by default the embedded demo scene. Without
// --frames it stops when every capture in the scene has finished and its encoder runs
// have exited.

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
};

}  // namespace halocast
