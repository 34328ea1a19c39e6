#include "PasswordCommand.h"

#include "CommandFailure.h"
#include "platform/os/Preferences.h"
#include "platform/os/Secrets.h"

#include <CLI/CLI.hpp>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>

#include <termios.h>
#include <unistd.h>

namespace halocast {

void PasswordCommand::add(CLI::App& app) {
    command_ = app.add_subcommand(
        "password", "store the SMTP password of the completion mail in protected storage, read from stdin");
    command_->add_option("user", account_,
                         "the SMTP user name (the scene's _mailfrom); without it, the password of every sender "
                         "that has none of its own");
}

namespace {

termios gSavedTerminal;
std::atomic<bool> gEchoOff{false};
extern "C" void restoreEchoAndExit(int signal) {
    if (gEchoOff) ::tcsetattr(0, TCSANOW, &gSavedTerminal);
    ::_exit(128 + signal);
}

// One line from stdin; on a terminal, after a prompt on stderr and with echo off.
std::optional<std::string> readPassword(const std::string& prompt) {
    const bool tty = ::isatty(0) == 1;
    if (tty) {
        std::fputs(prompt.c_str(), stderr);
        std::fflush(stderr);
        if (::tcgetattr(0, &gSavedTerminal) == 0) {
            termios quiet = gSavedTerminal;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            gEchoOff = true;
            std::signal(SIGINT, restoreEchoAndExit);
            std::signal(SIGTERM, restoreEchoAndExit);
            ::tcsetattr(0, TCSAFLUSH, &quiet);
        }
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (gEchoOff) {
        ::tcsetattr(0, TCSANOW, &gSavedTerminal);
        gEchoOff = false;
        std::fputs("\n", stderr);
    }
    if (!got && line.empty()) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

int PasswordCommand::run() {
    const std::string who = account_.empty() ? "every sender without a password of its own" : account_;
    const auto password = readPassword("SMTP password for " + who + ": ");
    if (!password || password->empty()) {
        fail("no password given on standard input; nothing was stored");
        return 2;
    }
    try {
        SecretStore store(Preferences::defaultFile().parent_path() / "secrets.json");
        const std::string where = store.store(account_, *password);
        std::printf("SMTP password for %s stored in %s\n", who.c_str(), where.c_str());
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    return 0;
}

}  // namespace halocast
