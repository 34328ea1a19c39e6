#pragma once
// `halocast password [USER]`: stores the SMTP password of the completion mail in
// protected storage, read from stdin (on a terminal after a prompt, with echo off).

#include <string>

namespace CLI {
class App;
}

namespace halocast {

class PasswordCommand {
public:
    // Adds the subcommand and its options to `app`.
    void add(CLI::App& app);
    // Whether the command line chose this command (after parsing).
    bool chosen() const;
    // Runs it; returns the exit status: 0 stored, 2 nothing on stdin, 1 not stored.
    int run();

private:
    CLI::App* command_ = nullptr;
    std::string account_;
};

}  // namespace halocast
