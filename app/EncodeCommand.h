#pragma once
// `halocast encode SCENE|FOLDER`: joins a sequence written in parts. No frame and no GPU:
// the scene's sequence captures check their files and run their completion steps
// (video, metadata, mail), and the run ends as a whole run does (the wait for the
// encoders, the summary, the exit status). With --missing it only lists the numbers of
// the missing files.

#include "Command.h"
#include "RunSteps.h"

namespace halocast {

class EncodeCommand final : public Command {
public:
    void add(CLI::App& app) override;
    int run() override;

private:
    RunArgs args_;
};

}  // namespace halocast
