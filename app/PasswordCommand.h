#pragma once
// `halocast password [USER] [--server HOST[:PORT]]`: stores the SMTP password of the
// completion mail in protected storage, read from stdin (on a terminal after a prompt,
// with echo off), for one server: the one named, else the preferences SMTPHost and
// SMTPPort (587). The mail sends a stored password to that server only.

#include "Command.h"

#include <string>

namespace halocast {

class PasswordCommand final : public Command {
public:
    void add(CLI::App& app) override;
    // Runs it; returns the exit status: 0 stored, 2 nothing on stdin or no server named, 1
    // not stored.
    int run() override;

private:
    std::string account_;
    std::string server_;
};

}  // namespace halocast
