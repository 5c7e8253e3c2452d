#pragma once
// `quintaro accounts --sign-in youtube [--write FILE] [--port PORT]`: the YouTube tab's browser
// sign-in without the window, for a machine that runs the program from cron. The consent address
// is printed for a browser on this computer or on another one (through an SSH port forward to the
// loopback port); the refresh token Google hands back goes into an accounts file, or is printed
// once as the variable to set.
#include "cli/command_line.h"
#include "cli/command_run.h"
#include "publishing/run_settings.h"

namespace quintaro {

// Signs in with the OAuth client file of `accounts` and reads the channel. 0 once the token is
// written or printed, 1 when the sign-in, the channel look-up or the writing fails (the reason on
// `io.err`), 130 when stopped. The token is remembered as a secret, so no later line shows it;
// only the line that hands it over without --write carries it.
int run_sign_in_command(const CommandLine& line, const RunSettings& accounts, const CommandIo& io);

}  // namespace quintaro
