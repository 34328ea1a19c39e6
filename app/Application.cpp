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
    run.add(app);
    EncodeCommand encode;
    encode.add(app);
    PlayCommand play;
    play.add(app);
    DescribeCommand describe;
    describe.add(app);
    PasswordCommand password;
    password.add(app);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) return app.exit(e);
        fail(e.what());
        return 2;
    }

    if (app.get_subcommands().empty()) {
        std::cout << app.help();
        return 0;
    }
    if (describe.chosen()) return describe.run();
    if (password.chosen()) return password.run();
    if (encode.chosen()) return encode.run();
    if (play.chosen()) return play.run();
    return run.run();
}

}  // namespace halocast
