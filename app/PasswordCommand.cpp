/*
 * Stores a mail password for one SMTP server. run() settles the server name first, then reads the
 * password and hands both to the secret store, so a bad server is refused before anything is asked
 * for. While a terminal's echo is off, the saved settings and a flag are shared with a signal
 * handler that puts the echo back.
 */
#include "PasswordCommand.h"

#include "CommandFailure.h"
#include "platform/os/Mail.h"
#include "platform/os/Preferences.h"
#include "platform/os/Secrets.h"
#include "platform/os/TextFormat.h"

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
    command_->add_option("--server", server_,
                         "HOST[:PORT]: the SMTP server the password is for (default: the preferences SMTPHost and "
                         "SMTPPort); it is sent to no other");
}

namespace {

termios gSavedTerminal;
std::atomic<bool> gEchoOff{false};
// Runs as a signal handler, so it keeps to async-signal-safe calls: tcsetattr, and _exit, which
// skips destructors and stream flushing. SIGINT (2) ends with status 130.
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
            // The flag is set after the settings are saved, and the handlers are in place before
            // echo goes off, so SIGINT or SIGTERM neither leaves the terminal silent nor restores
            // settings that were not read.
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
        // The user's Enter was not echoed, so the prompt's line is ended here.
        std::fputs("\n", stderr);
    }
    // End of input with nothing read gives nullopt, an empty line gives an empty string, and run()
    // refuses both. A last line without a newline still counts.
    if (!got && line.empty()) return std::nullopt;
    // A line ending in CR LF would otherwise leave a '\r' in the password.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

}  // namespace

namespace {

// "HOST[:PORT]" (an IPv6 address in brackets when it has a port) as the store names it;
// nullopt, after the line saying why, when it is no server.
std::optional<std::string> serverName(const std::string& given, const Preferences& prefs) {
    std::string host = given;
    // SMTPPort counts only when the host comes from the preferences too; a server given without a
    // port gets 587 below.
    int port = prefs.getInt("SMTPPort", 587);
    if (given.empty()) {
        host = prefs.getString("SMTPHost");
        if (host.empty()) {
            fail("name the SMTP server the password is for: --server HOST[:PORT] (or set the preference SMTPHost in " +
                 prefs.file().string() + ")");
            return std::nullopt;
        }
    } else {
        port = 587;
        std::string portText;
        // "[::1]:25" gives the host "::1" and the port text "25". Without brackets a port is split
        // off only at a single colon, so a bare "::1" stays whole.
        if (host.starts_with('[')) {
            const auto close = host.find(']');
            if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':')
                portText = host.substr(close + 2);
            if (close != std::string::npos) host = host.substr(1, close - 1);
        } else if (host.find(':') == host.rfind(':') && host.find(':') != std::string::npos) {
            portText = host.substr(host.find(':') + 1);
            host = host.substr(0, host.find(':'));
        }
        if (!portText.empty()) {
            try {
                std::size_t used = 0;
                port = std::stoi(portText, &used);
                // stoi stops at the first non-digit: "25x" uses 2 of 3 characters, so the port
                // becomes -1 and checkServer gets to judge it.
                if (used != portText.size()) port = -1;
            } catch (const std::exception&) {
                port = -1;
            }
        }
    }
    try {
        checkServer(host, port);
    } catch (const MailError& e) {
        fail(std::string("--server ") + clipForMessage(given) + ": " + e.what());
        return std::nullopt;
    }
    return smtpServerName(host, port);
}

}  // namespace

int PasswordCommand::run() {
    const Preferences prefs(Preferences::defaultFile());
    const auto server = serverName(server_, prefs);
    if (!server) return 2;
    const std::string who = (account_.empty() ? "every sender without a password of its own"
                                              : clipForMessage(account_)) +
                            " at " + *server;
    const auto password = readPassword("SMTP password for " + who + ": ");
    if (!password || password->empty()) {
        fail("no password given on standard input; nothing was stored");
        return 2;
    }
    try {
        // The store's file sits beside the default preferences file.
        SecretStore store(Preferences::defaultFile().parent_path() / "secrets.json");
        const std::string where = store.store(account_, *server, *password);
        std::printf("SMTP password for %s stored in %s\n", who.c_str(), where.c_str());
    } catch (const std::exception& e) {
        fail(e.what());
        return 1;
    }
    return 0;
}

}  // namespace halocast
