#include "cli/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <ostream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "cli/accounts_file.h"
#include "engine/text.h"
#include "publishing/account_checks.h"

namespace quintaro {
namespace {

std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> decimal_number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "telegram,mastodon" in the fixed order, each once; an unknown name is an error naming it.
std::vector<Network> networks_from(std::string_view list) {
    std::vector<bool> named(NETWORK_COUNT, false);
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string key = lower(trim(list.substr(start, comma - start)));
        if (!key.empty()) {
            const std::optional<Network> network = network_from_key(key);
            if (!network) throw AppError("Unknown network \"" + key + "\" in --to.", FailureKind::RequestRefused);
            named[network_index(*network)] = true;
        }
        start = comma + 1;
    }
    std::vector<Network> networks;
    for (const Network network : ALL_NETWORKS) {
        if (named[network_index(network)]) networks.push_back(network);
    }
    if (networks.empty()) throw AppError("--to names no network.", FailureKind::RequestRefused);
    return networks;
}

// The options Qt's QApplication takes for itself (the window's, X11's included), with one dash or
// two, some also as -style=NAME: a first word among them opens the window.
bool is_window_option(std::string_view word) {
    static constexpr std::string_view OPTIONS[] = {"-platform",
                                                   "-platformpluginpath",
                                                   "-platformtheme",
                                                   "-plugin",
                                                   "-qwindowgeometry",
                                                   "-qwindowicon",
                                                   "-qwindowtitle",
                                                   "-reverse",
                                                   "-session",
                                                   "-style",
                                                   "-stylesheet",
                                                   "-widgetcount",
                                                   "-qmljsdebugger",
                                                   "-display",
                                                   "-geometry",
                                                   "-title",
                                                   "-name",
                                                   "-visual",
                                                   "-ncols",
                                                   "-cmap",
                                                   "-nograb",
                                                   "-dograb",
                                                   "-sync"};
    if (word.starts_with("--")) word.remove_prefix(1);
    word = word.substr(0, word.find('='));
    return std::find(std::begin(OPTIONS), std::end(OPTIONS), word) != std::end(OPTIONS);
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from `a` to `b`.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The subcommand `word` is most likely a slip for: the nearest within a third of its length
// (at least two edits), dashes and case left aside; none when nothing is that near.
std::optional<std::string_view> nearest_subcommand(std::string_view word) {
    const std::string bare = lower(word.substr(std::min(word.find_first_not_of('-'), word.size())));
    std::optional<std::string_view> nearest;
    std::size_t best = std::max<std::size_t>(2, bare.size() / 3) + 1;
    for (const std::string_view name : {"publish", "check", "accounts", "history", "help"}) {
        if (const std::size_t distance = edit_distance(bare, name); distance < best) {
            best = distance;
            nearest = name;
        }
    }
    return nearest;
}

// A first word that is neither a subcommand nor the window's: under cron the window could not
// open anyway, so the slip is said and the command ends.
AppError unknown_command(const std::string& word) {
    std::string message = "unknown command \"" + word + "\"";
    if (const std::optional<std::string_view> nearest = nearest_subcommand(word)) {
        message += "; did you mean \"" + std::string(*nearest) + "\"?";
    } else {
        message += ".";
    }
    return AppError(message, FailureKind::RequestRefused);
}

// The accounts file's layout: QUINTARO_TELEGRAM_BOT_TOKEN is {"telegram": {"bot_token": ...}}.
struct FileField {
    std::string service;
    std::string field;
    const char* variable;
    bool may_be_number;  // see CredentialField
};

const std::vector<FileField>& file_fields() {
    static const std::vector<FileField> fields = [] {
        std::vector<FileField> all;
        const auto add = [&all](const char* variable, bool may_be_number) {
            AccountsFileKey key = accounts_file_key(variable);
            all.push_back({std::move(key.service), std::move(key.field), variable, may_be_number});
        };
        for (const CredentialField& field : credential_fields()) add(field.variable, field.may_be_number);
        add("QUINTARO_YOUTUBE_PRIVACY", false);
        return all;
    }();
    return fields;
}

std::string_view json_kind(const nlohmann::json& value) {
    if (value.is_string()) return "a string";
    if (value.is_boolean()) return "a boolean";
    if (value.is_null()) return "null";
    if (value.is_array()) return "an array";
    if (value.is_object()) return "an object";
    if (value.is_number_float()) return "a number with a fraction or an exponent";
    return "a number";
}

// An integer written out digit for digit: a chat id such as -1001234567890 must reach Telegram
// as it was written, never as 1.00123e+12.
std::string integer_text(const nlohmann::json& value) {
    char digits[24];
    const std::to_chars_result written =
        value.is_number_unsigned() ? std::to_chars(std::begin(digits), std::end(digits), value.get<std::uint64_t>())
                                   : std::to_chars(std::begin(digits), std::end(digits), value.get<std::int64_t>());
    return {std::begin(digits), written.ptr};
}

std::string names_of(const std::vector<std::string>& names) { return "(" + join(names, ", ") + ")"; }

// Every value of the file by its variable's name; each value the program cannot take (an unknown
// service or field, a value of the wrong kind) is named, all of them in one error.
std::map<std::string, std::string> file_values(const nlohmann::json& accounts) {
    std::vector<std::string> services;
    for (const FileField& known : file_fields()) {
        if (std::find(services.begin(), services.end(), known.service) == services.end()) {
            services.push_back(known.service);
        }
    }
    std::map<std::string, std::string> values;
    std::vector<std::string> problems;
    const auto refuse = [&problems](const std::string& where, const std::string& why) {
        problems.push_back("accounts file: \"" + where + "\": " + why);
    };
    for (const auto& [service, fields] : accounts.items()) {
        if (std::find(services.begin(), services.end(), service) == services.end()) {
            refuse(service, "no such service " + names_of(services));
            continue;
        }
        if (!fields.is_object()) {
            refuse(service, "takes an object of fields, not " + std::string(json_kind(fields)));
            continue;
        }
        std::vector<std::string> names;
        for (const FileField& known : file_fields()) {
            if (known.service == service) names.push_back(known.field);
        }
        for (const auto& [field, value] : fields.items()) {
            const std::string where = service + "." + field;
            const auto known = std::find_if(file_fields().begin(), file_fields().end(), [&](const FileField& f) {
                return f.service == service && f.field == field;
            });
            if (known == file_fields().end()) {
                refuse(where, "no such field " + names_of(names));
            } else if (value.is_string()) {
                values[known->variable] = value.get<std::string>();
            } else if (known->may_be_number && value.is_number_integer()) {
                values[known->variable] = integer_text(value);
            } else {
                refuse(where,
                       std::string(known->may_be_number ? "takes a string or a whole number" : "takes a string") +
                           ", not " + std::string(json_kind(value)));
            }
        }
    }
    if (!problems.empty()) throw AppError(join(problems, "\n"), FailureKind::RequestRefused);
    return values;
}

// Closes the descriptor it holds when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The accounts file's bytes. It is opened once, not followed when it is a link, and its owner and
// mode are read from the open file: a check by name before opening could pass a file that is
// swapped for another (or for a link to another user's file) before it is read. O_NONBLOCK keeps
// a named pipe from holding the program; a regular file reads as usual.
std::string read_private_file(const std::string& path) {
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        if (errno == ELOOP) {
            throw AppError("The accounts file " + path + " is a symbolic link: name the file itself.",
                           FailureKind::RequestRefused);
        }
        throw AppError("Cannot read the accounts file " + path + ".", FailureKind::RequestRefused);
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw AppError("The accounts file " + path + " is not a regular file.", FailureKind::RequestRefused);
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw AppError("The accounts file " + path + " may be read by other users: make it your own and readable " +
                           "by you only (chmod 600 " + path + ").",
                       FailureKind::RequestRefused);
    }
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got == 0) return bytes;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw AppError("Cannot read the accounts file " + path + ".", FailureKind::RequestRefused);
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

// "2026-12-10": the Unix time of that day's local midnight.
std::int64_t local_midnight(const std::string& date) {
    const auto refused = [&date] {
        return AppError("--since takes a date as YYYY-MM-DD, not " + date + ".", FailureKind::RequestRefused);
    };
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') throw refused();
    const auto number = [&](std::size_t from, std::size_t length) {
        int value = 0;
        const char* first = date.data() + from;
        const auto [end, error] = std::from_chars(first, first + length, value);
        if (error != std::errc() || end != first + length) throw refused();
        return value;
    };
    std::tm day{};
    day.tm_year = number(0, 4) - 1900;
    day.tm_mon = number(5, 2) - 1;
    day.tm_mday = number(8, 2);
    day.tm_isdst = -1;
    const int month = day.tm_mon;
    const int mday = day.tm_mday;
    const std::time_t midnight = std::mktime(&day);
    // mktime carries 2026-02-30 over to March: such a date does not exist.
    if (midnight == -1 || day.tm_mon != month || day.tm_mday != mday) throw refused();
    return static_cast<std::int64_t>(midnight);
}

// --history and --no-history exclude each other; --again goes with publish, --since with history.
void check_history_options(const CommandLine& line) {
    const auto refuse = [](const char* text) { throw AppError(text, FailureKind::RequestRefused); };
    if (line.history_file && line.no_history) refuse("--history FILE and --no-history exclude each other.");
    if ((line.history_file || line.no_history) && line.command == Subcommand::Accounts) {
        refuse("--history and --no-history go with publish, check and history.");
    }
    if (line.no_history && line.command == Subcommand::History)
        refuse("history lists the history: leave out --no-history.");
    if (line.again && line.command != Subcommand::Publish) refuse("--again goes with publish.");
    if (line.since && line.command != Subcommand::History) refuse("--since goes with history.");
}

// --sign-in goes with `accounts` only, --write and --port with --sign-in only.
void check_sign_in_options(const CommandLine& line) {
    const bool sign_in_options = line.write_file || line.sign_in_port != 0;
    if ((line.sign_in || sign_in_options) && line.command != Subcommand::Accounts) {
        throw AppError("--sign-in, --write and --port go with quintaro accounts.", FailureKind::RequestRefused);
    }
    if (sign_in_options && !line.sign_in)
        throw AppError("--write and --port go with --sign-in youtube.", FailureKind::RequestRefused);
    if (line.sign_in && line.json)
        throw AppError("--sign-in writes plain text: leave out --json.", FailureKind::RequestRefused);
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (arguments.empty()) return line;
    const std::string& first = arguments.front();
    if (first == "publish") line.command = Subcommand::Publish;
    else if (first == "check") line.command = Subcommand::Check;
    else if (first == "accounts") line.command = Subcommand::Accounts;
    else if (first == "history") line.command = Subcommand::History;
    else if (first == "help" || first == "--help" || first == "-h") return {.command = Subcommand::Help};
    else if (is_window_option(first)) return line;  // the window, with whatever Qt takes
    else throw unknown_command(first);

    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size()) throw AppError(argument + " needs a value.", FailureKind::RequestRefused);
            return arguments[++i];
        };
        if (argument == "--help" || argument == "-h") return {.command = Subcommand::Help};
        if (argument == "--to") {
            line.networks = networks_from(value());
        } else if (argument == "--mode") {
            const std::optional<ContentMode> mode = content_mode_from(value());
            if (!mode) throw AppError("--mode takes post or reel.", FailureKind::RequestRefused);
            line.mode = *mode;
        } else if (argument == "--delay") {
            const std::optional<double> delay = decimal_number(value());
            if (!delay) throw AppError("--delay takes a number of seconds.", FailureKind::RequestRefused);
            line.delay = delay;
        } else if (argument == "--networks-at-once") {
            const std::optional<int> count = whole_number(value());
            if (!count || *count < 1 || *count > MAX_NETWORKS_AT_ONCE) {
                throw AppError(
                    "--networks-at-once takes a whole number from 1 to " + std::to_string(MAX_NETWORKS_AT_ONCE) + ".",
                    FailureKind::RequestRefused);
            }
            line.networks_at_once = *count;
        } else if (argument == "--caption") {
            line.caption = value();
        } else if (argument == "--accounts") {
            line.accounts_file = value();
        } else if (argument == "--sign-in") {
            line.sign_in = network_from_key(lower(trim(value())));
            if (line.sign_in != Network::YouTube) {
                throw AppError("--sign-in takes youtube, the one service signed in through a browser.",
                               FailureKind::RequestRefused);
            }
        } else if (argument == "--write") {
            line.write_file = value();
        } else if (argument == "--port") {
            const std::optional<int> port = whole_number(value());
            if (!port || *port < 1 || *port > 65535)
                throw AppError("--port takes a port number from 1 to 65535.", FailureKind::RequestRefused);
            line.sign_in_port = *port;
        } else if (argument == "--history") {
            line.history_file = value();
        } else if (argument == "--no-history") {
            line.no_history = true;
        } else if (argument == "--again") {
            line.again = true;
        } else if (argument == "--since") {
            line.since = local_midnight(value());
        } else if (argument == "--dry-run") {
            line.dry_run = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument.starts_with("-")) {
            throw AppError("Unknown option " + argument + ".", FailureKind::RequestRefused);
        } else if (line.folder.empty() && line.command != Subcommand::Accounts) {  // history: optional
            line.folder = argument;
        } else {
            throw AppError("Unexpected argument " + argument + ".", FailureKind::RequestRefused);
        }
    }
    check_sign_in_options(line);
    check_history_options(line);
    if (line.command == Subcommand::Accounts || line.command == Subcommand::History) return line;
    if (line.folder.empty()) throw AppError("Name the folder to publish.", FailureKind::RequestRefused);
    if (line.networks.empty())
        throw AppError("Name the networks with --to (for example --to telegram,mastodon).",
                       FailureKind::RequestRefused);
    return line;
}

std::optional<CommandLine> read_command_line(int argc, char* argv[], std::ostream& err) {
    try {
        return parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const AppError& error) {
        err << "quintaro: " << error.what() << '\n'
            << command_line_usage() << "Run quintaro publish --help for every option.\n";
        return std::nullopt;
    }
}

std::string command_line_usage() {
    return R"(Usage:
  quintaro                         open the window
  quintaro publish FOLDER --to NETWORKS [options]   publish every image and video of FOLDER
  quintaro check FOLDER --to NETWORKS [options]     check every file against the networks' limits; send nothing
  quintaro accounts                the accounts found (see Credentials), and whether each check passes
  quintaro accounts --sign-in youtube [--write FILE] [--port PORT]
                                   sign in to YouTube once in a browser, for a refresh token (see below)
  quintaro history [--json] [--since YYYY-MM-DD] [FOLDER]
                                   what the publishing history holds: when, which file, where, the address
)";
}

std::string command_line_help() {
    return command_line_usage() + R"(
NETWORKS: a comma-separated list of facebook, instagram, youtube, linkedin, x, pinterest,
reddit, telegram, mastodon.

Options:
  --mode post|reel         what to publish as (default post)
  --delay SECONDS          the base delay between files (default 30; a random extra is always added)
  --networks-at-once N     how many networks of one file publish at the same time (1 to 9, default 4)
  --caption TEXT           one caption for every file; otherwise clip.txt beside clip.mp4 is its caption,
                           and a file without one goes out without a caption
  --dry-run                check the accounts and every file and log everything; send nothing
  --json                   one JSON object per line on standard output, for scripts
  --accounts FILE          credentials as JSON, one object per service, its fields named after the
                           variables below: QUINTARO_TELEGRAM_BOT_TOKEN is {"telegram": {"bot_token": "..."}};
                           refused unless only its owner may read it (chmod 600 FILE)
  --again                  publish again what the history says went out (or may have) to that network
  --history FILE           the publishing history to read and write (default QUINTARO_HISTORY, else
                           $XDG_STATE_HOME/quintaro/history.sqlite3, else ~/.local/state/quintaro/...)
  --no-history             neither read nor write a publishing history

The publishing history remembers, on this computer, which file (by its content: a renamed or moved
file is the same file) went to which account of which network. publish leaves out what it says
was published there and counts it as posted; a post that may be out (the request left and no
answer came, or the program ended before it) is left out too, with exit code 2: look on the
network, then publish with --again if it is not there.

Before anything is sent, every chosen network's account is checked; a missing credential or a
failed check ends the command. A file a network would refuse is left out for that network only.

Credentials come from the remembered accounts (the window's "Remember accounts on this
computer"), then --accounts FILE, then these variables, each replacing what came before; never
from the command line, where other users can read them:
  Telegram    QUINTARO_TELEGRAM_BOT_TOKEN, QUINTARO_TELEGRAM_CHAT_ID
  Mastodon    QUINTARO_MASTODON_INSTANCE (https://...), QUINTARO_MASTODON_TOKEN
  X           QUINTARO_X_API_KEY, QUINTARO_X_API_SECRET, QUINTARO_X_ACCESS_TOKEN, QUINTARO_X_ACCESS_TOKEN_SECRET
  Cloudinary  QUINTARO_CLOUDINARY_CLOUD_NAME, QUINTARO_CLOUDINARY_API_KEY, QUINTARO_CLOUDINARY_API_SECRET
              (needed for Instagram, Pinterest, Facebook Reels and Reddit videos)
  Meta        QUINTARO_META_USER_TOKEN, QUINTARO_META_PAGE (the Page's id or name), QUINTARO_META_GRAPH_VERSION
  LinkedIn    QUINTARO_LINKEDIN_TOKEN, QUINTARO_LINKEDIN_ORGANIZATION (id or name), QUINTARO_LINKEDIN_VERSION
  Pinterest   QUINTARO_PINTEREST_TOKEN, QUINTARO_PINTEREST_BOARD (id or name)
  Reddit      QUINTARO_REDDIT_CLIENT_ID, QUINTARO_REDDIT_CLIENT_SECRET, QUINTARO_REDDIT_USERNAME,
              QUINTARO_REDDIT_PASSWORD, QUINTARO_REDDIT_SUBREDDIT (its name)
  YouTube     QUINTARO_YOUTUBE_CLIENT_FILE, QUINTARO_YOUTUBE_REFRESH_TOKEN,
              QUINTARO_YOUTUBE_PRIVACY (private, unlisted or public)
              (YouTube needs a refresh token: quintaro accounts --sign-in youtube, or sign in once
              in the window with remembering on)

YouTube without the window (a server, cron):
  quintaro accounts --sign-in youtube --write FILE [--port PORT]
reads the OAuth client file as above, prints Google's address to open in a web browser and
waits up to 5 minutes for the browser to come back to http://127.0.0.1:PORT/ on this computer
(PORT: --port, or a free one, printed). A browser on another computer gets there through an SSH
port forward started on that computer before the address is opened:
  ssh -L PORT:127.0.0.1:PORT USER@THIS-COMPUTER
  --write FILE    puts the refresh token and the client file under "youtube" in FILE (the
                  --accounts format), keeping its other entries, readable by you only
  without --write the token is printed once, as QUINTARO_YOUTUBE_REFRESH_TOKEN=... to set: it
                  opens your channel to anyone who reads it, so prefer --write

Exit codes of publish and check:
  0    everything posted (with check or --dry-run: every file would go everywhere)
  1    usage or input error: a wrong option, an unreadable folder or accounts file, a missing
       credential, a caption that is not UTF-8, a broken installation
  2    some file went to some of its networks only, or its post on a network is uncertain (the
       request was sent and no answer came, now or in an earlier run: look before sending it again)
  3    some file went to none of its networks (each failed, or would refuse it, as check says)
  4    publish: an account check failed (the service refused the account or could not be reached);
       nothing was sent: try again later, or fix the account
  130  stopped (Ctrl+C or SIGTERM; a second Ctrl+C ends at once)
Exit codes of accounts: 0 every account found passes its check (or none is found), 1 usage or
input error, 2 some account is incomplete or fails its check. Of history: 0, or 1 when the history
cannot be read.
)";
}

void accounts_from_environment(RunSettings& settings, const VariableReader& variable) {
    for (const CredentialField& field : credential_fields()) {
        if (std::optional<std::string> value = variable(field.variable)) field.field(settings) = std::move(*value);
    }
    if (const std::optional<std::string> word = variable("QUINTARO_YOUTUBE_PRIVACY")) {
        const std::optional<Privacy> privacy = privacy_from(lower(trim(*word)));
        if (!privacy)
            throw AppError("QUINTARO_YOUTUBE_PRIVACY takes private, unlisted or public.", FailureKind::RequestRefused);
        settings.youtube.privacy = *privacy;
    }
}

void accounts_from_file(RunSettings& settings, const std::string& path) {
    const nlohmann::json accounts = nlohmann::json::parse(read_private_file(path), nullptr, false);
    if (accounts.is_discarded() || !accounts.is_object()) {
        throw AppError("The accounts file " + path + " is not a JSON object of services.", FailureKind::RequestRefused);
    }
    const std::map<std::string, std::string> values = file_values(accounts);
    accounts_from_environment(settings, [&values](const char* name) -> std::optional<std::string> {
        const auto found = values.find(name);
        if (found == values.end()) return std::nullopt;
        return found->second;
    });
}

FileReach file_reach(const FileOutcome& file) {
    const auto went_out = [](const NetworkResult& result) {
        return result.state == ResultState::Done || (result.state == ResultState::Skipped && !result.before_run);
    };
    const auto has = [&file](const auto& test) { return std::any_of(file.results.begin(), file.results.end(), test); };
    if (std::all_of(file.results.begin(), file.results.end(), went_out)) return FileReach::Complete;
    if (has(went_out) || has([](const NetworkResult& result) { return result.state == ResultState::Uncertain; })) {
        return FileReach::Partly;
    }
    return FileReach::Nowhere;
}

int exit_code(const RunOutcome& outcome) {
    if (outcome.stopped) return EXIT_STOPPED;
    int code = EXIT_ALL_POSTED;
    for (const FileOutcome& file : outcome.files) {
        switch (file_reach(file)) {
            case FileReach::Nowhere: return EXIT_POSTED_NOWHERE;
            case FileReach::Partly: code = EXIT_PARTLY; break;
            case FileReach::Complete: break;
        }
    }
    return code;
}

}  // namespace quintaro
