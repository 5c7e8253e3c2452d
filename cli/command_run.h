#pragma once
// The subcommands' runs: `quintaro publish` and `quintaro check` from the folder to the exit
// code, and `quintaro accounts`. What they print depends on where it goes: progress lines on a
// terminal, time-stamped log lines otherwise, one JSON object per event with --json. Every text
// written is scrubbed of secrets.
//
// Usage (the program, with the accounts gathered from the store, the file and the environment):
//   const CommandIo io{.out = std::cout, .err = std::cerr, .terminal = isatty(1), .stop = stop_event,
//                      .endpoints = endpoints_from_environment()};
//   return run_publish_command(line, accounts, io);
#include <functional>
#include <iosfwd>
#include <string>

#include "cli/command_line.h"
#include "engine/endpoints.h"
#include "engine/media_probe.h"
#include "engine/timing.h"
#include "publishing/run_settings.h"

namespace quintaro {

struct CommandIo {
    std::ostream& out;                                         // progress, log lines or JSON events
    std::ostream& err;                                         // usage and validation errors
    bool terminal = false;                                     // `out` is a terminal: progress lines with the time left
    StopPredicate stop;                                        // SIGINT and SIGTERM
    Endpoints endpoints;                                       // the services' addresses
    std::function<MediaFacts(const std::string& path)> probe;  // empty: probe_media
    std::string history;                                       // the publishing history; empty: none
};

// `publish` and `check` (line.command): reads the folder and the captions, checks that every
// chosen network has its credentials and passes its account check (not for `check`), validates,
// checks every file against the networks' limits and, for `publish`, runs: refused pairs are
// skipped. Returns the exit code (command_line.h): 1 for missing credentials and other input,
// also when the files' headers cannot be read at all (the probe module is missing or broken),
// with the reason on `err`; 4 when an account check fails.
int run_publish_command(const CommandLine& line, RunSettings accounts, const CommandIo& io);

// `history`: the records of the history (io.history) changed since line.since, of the files
// under line.folder when it is given, oldest first: one line each, or one JSON object each.
// 0, or 1 when there is no history to read or it cannot be read.
int run_history_command(const CommandLine& line, const CommandIo& io);

// `accounts`: each service with credentials, and whether its check passes. 0 when every check
// passes (or there is no account), 2 when some check fails.
int run_accounts_command(const CommandLine& line, RunSettings accounts, const CommandIo& io);

}  // namespace quintaro
