#pragma once
// The program without its window: `quintaro publish FOLDER --to ...`, `quintaro check FOLDER
// --to ...` and `quintaro accounts`, for cron, timers and scripts. This part reads the command
// line and the credentials from the environment or an accounts file, and turns a run's outcome
// into the exit code; cli/command_run.h runs the subcommands with them.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/media.h"
#include "engine/network.h"
#include "engine/posting_run.h"
#include "publishing/run_settings.h"

namespace quintaro {

enum class Subcommand : std::uint8_t { Window, Publish, Check, Accounts, History, Help };

struct CommandLine {
    Subcommand command = Subcommand::Window;
    std::string folder;
    std::vector<Network> networks;  // --to, in the fixed order, each once
    ContentMode mode = ContentMode::Post;
    std::optional<double> delay;  // --delay SECONDS
    bool dry_run = false;
    bool json = false;
    int networks_at_once = DEFAULT_NETWORKS_AT_ONCE;
    std::optional<std::string> caption;        // --caption TEXT, one caption for every file
    std::optional<std::string> accounts_file;  // --accounts FILE
    // accounts --sign-in youtube [--write FILE] [--port PORT]: the browser sign-in for a refresh token.
    std::optional<Network> sign_in;
    std::optional<std::string> write_file;
    int sign_in_port = 0;  // 0: a free one
    // The publishing history: --history FILE instead of the usual one, --no-history for none;
    // --again publishes what it says was published (or may have been) again.
    std::optional<std::string> history_file;
    bool no_history = false;
    bool again = false;
    std::optional<std::int64_t> since;  // history --since DATE: Unix seconds of that local midnight
};

// Exit codes of the subcommands.
inline constexpr int EXIT_ALL_POSTED = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_PARTLY = 2;
inline constexpr int EXIT_POSTED_NOWHERE = 3;
inline constexpr int EXIT_ACCOUNT_CHECK = 4;  // a service refused an account or could not be reached
inline constexpr int EXIT_STOPPED = 130;

// The arguments after the program's name. No arguments, or a first one that Qt's QApplication
// takes (-platform, -style, ...), is the window. Any other first word that is not a subcommand is
// an AppError naming the nearest subcommand (unknown command "pubish"; did you mean "publish"?),
// so that a slip under cron ends with the usage instead of a window that cannot open. A
// subcommand with a wrong or missing argument is an AppError whose message says what is wrong,
// for printing before the usage.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The command line of the program (argv), or nullopt after a usage error, written to `err` with
// the usage.
std::optional<CommandLine> read_command_line(int argc, char* argv[], std::ostream& err);

// The usage's first lines: one per subcommand.
std::string command_line_usage();

// The help text of `quintaro publish --help` (and of `check` and `accounts`), with every
// environment variable the credentials may come from.
std::string command_line_help();

// The accounts named by QUINTARO_* variables, read through `variable` (getenv in the program).
// Only the fields whose variable is set are touched. QUINTARO_YOUTUBE_PRIVACY takes private,
// unlisted or public; another word is an AppError.
void accounts_from_environment(RunSettings& settings, const VariableReader& variable);

// The accounts of an accounts file: JSON with one object per service and the variables' field
// names in lower case ({"telegram": {"bot_token": "...", "chat_id": "..."}}). Values are strings;
// an id may also be a whole number (a chat id of -1001234567890), taken digit for digit. A
// symbolic link, a file that another user may read or write, or one that is not the user's own
// is refused before it is read; so is one that is not such JSON, and one with an unknown service
// or field or a value of another kind (all of them named, one line each).
void accounts_from_file(RunSettings& settings, const std::string& path);

// Where one file went, as the exit code and the JSON summary count it. A pair went out when it is
// done, or skipped on purpose other than by a refusal of the check before the run (a dry run,
// nothing to send). An uncertain pair may be out: its file is never counted as posted nowhere.
enum class FileReach : std::uint8_t {
    Complete,  // every pair went out
    Partly,    // some pair went out, or is uncertain, and some did not
    Nowhere,   // no pair went out: each failed, was paused or would be refused
};
FileReach file_reach(const FileOutcome& file);

// The exit code of a run: 130 when stopped, 3 when some file went nowhere (also when every
// network refused it before the run, as `check` says), 2 when some file went out partly or
// uncertainly, else 0.
int exit_code(const RunOutcome& outcome);

}  // namespace quintaro
