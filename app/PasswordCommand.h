#pragma once
// `halocast password [USER]`: stores the SMTP password of the completion mail in
// protected storage, read from stdin (on a terminal after a prompt, with echo off).

#include "Command.h"

#include <string>

namespace halocast {

class PasswordCommand final : public Command {
public:
    void add(CLI::App& app) override;
    // Runs it; returns the exit status: 0 stored, 2 nothing on stdin, 1 not stored.
    int run() override;

private:
    std::string account_;
};

}  // namespace halocast
