/*
 * Tells whether parsing selected this command; false before add() has run.
 */
#include "Command.h"

#include <CLI/CLI.hpp>

namespace halocast {

bool Command::chosen() const { return command_ && command_->parsed(); }

}  // namespace halocast
