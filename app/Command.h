#pragma once
// One subcommand of `halocast` (RunCommand.h, EncodeCommand.h, …): its options, and what
// it does when the command line chose it.

namespace CLI {
class App;
}

namespace halocast {

class Command {
public:
    virtual ~Command() = default;
    // Adds the subcommand and its options to `app`; the values are kept in the command.
    virtual void add(CLI::App& app) = 0;
    // Whether the command line chose this command (after parsing).
    bool chosen() const;
    // Runs it; returns the exit status.
    virtual int run() = 0;

protected:
    CLI::App* command_ = nullptr;  // set by add()
};

}  // namespace halocast
