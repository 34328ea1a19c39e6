/*
 * Builds the parser, lets each command register its subcommand and options, parses once, then runs
 * the chosen command and returns its exit status. With no subcommand it prints the help and
 * returns 0.
 */
#include "Application.h"

#include "CommandFailure.h"
#include "DescribeCommand.h"
#include "EncodeCommand.h"
#include "PasswordCommand.h"
#include "PlayCommand.h"
#include "RunCommand.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace halocast {

int runApplication(int argc, char** argv) {
    CLI::App app{"Halocast: 360-degree panoramas from a real-time 3D scene"};
    app.require_subcommand(0, 1);
    app.set_version_flag("--version", std::string("halocast ") + HALOCAST_VERSION);

    // In the order `--help` lists them.
    RunCommand run;
    EncodeCommand encode;
    PlayCommand play;
    DescribeCommand describe;
    PasswordCommand password;
    Command* const commands[] = {&run, &encode, &play, &describe, &password};
    for (Command* c : commands) c->add(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with exit code 0, and app.exit prints their
        // text. Real errors get one line and status 2.
        if (e.get_exit_code() == 0) return app.exit(e);
        fail(e.what());
        return 2;
    }

    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    // At most one was chosen (and one was, when a subcommand was parsed).
    for (Command* c : commands)
        if (c->chosen()) return c->run();
    return 0;
}

}  // namespace halocast
