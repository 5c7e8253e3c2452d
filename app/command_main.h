#pragma once
// The program without its window: `quintaro publish`, `check` and `accounts` (publishing/
// command_run.h). Gathers the accounts (remembered ones, then --accounts FILE, then the
// environment, each later source overriding), turns SIGINT and SIGTERM into STOP and runs the
// subcommand. Needs no display: the event loop it starts serves only the secret store.
#include "publishing/command_line.h"

namespace quintaro {

// The subcommand's exit code.
int run_subcommand(int argc, char* argv[], const CommandLine& line);

}  // namespace quintaro
