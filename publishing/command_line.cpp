#include "publishing/command_line.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>

#include <nlohmann/json.hpp>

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

// --sign-in goes with `accounts` only, --write and --port with --sign-in only.
void check_sign_in_options(const CommandLine& line) {
    const bool sign_in_options = line.write_file || line.sign_in_port != 0;
    if ((line.sign_in || sign_in_options) && line.command != Subcommand::Accounts) {
        throw AppError("--sign-in, --write and --port go with quintaro accounts.", FailureKind::RequestRefused);
    }
    if (sign_in_options && !line.sign_in) throw AppError("--write and --port go with --sign-in youtube.", FailureKind::RequestRefused);
    if (line.sign_in && line.json) throw AppError("--sign-in writes plain text: leave out --json.", FailureKind::RequestRefused);
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& arguments) {
    CommandLine line;
    if (arguments.empty()) return line;
    const std::string& first = arguments.front();
    if (first == "publish") line.command = Subcommand::Publish;
    else if (first == "check") line.command = Subcommand::Check;
    else if (first == "accounts") line.command = Subcommand::Accounts;
    else if (first == "help" || first == "--help" || first == "-h") return {.command = Subcommand::Help};
    else return line;  // the window, with whatever Qt takes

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
                throw AppError("--networks-at-once takes a whole number from 1 to " +
                               std::to_string(MAX_NETWORKS_AT_ONCE) + ".", FailureKind::RequestRefused);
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
            if (!port || *port < 1 || *port > 65535) throw AppError("--port takes a port number from 1 to 65535.", FailureKind::RequestRefused);
            line.sign_in_port = *port;
        } else if (argument == "--dry-run") {
            line.dry_run = true;
        } else if (argument == "--json") {
            line.json = true;
        } else if (argument.starts_with("-")) {
            throw AppError("Unknown option " + argument + ".", FailureKind::RequestRefused);
        } else if (line.folder.empty() && line.command != Subcommand::Accounts) {
            line.folder = argument;
        } else {
            throw AppError("Unexpected argument " + argument + ".", FailureKind::RequestRefused);
        }
    }
    check_sign_in_options(line);
    if (line.command == Subcommand::Accounts) return line;
    if (line.folder.empty()) throw AppError("Name the folder to publish.", FailureKind::RequestRefused);
    if (line.networks.empty()) throw AppError("Name the networks with --to (for example --to telegram,mastodon).", FailureKind::RequestRefused);
    return line;
}

std::string command_line_help() {
    return R"(Usage:
  quintaro                         open the window
  quintaro publish FOLDER --to NETWORKS [options]   publish every image and video of FOLDER
  quintaro check FOLDER --to NETWORKS [options]     check every file against the networks' limits; send nothing
  quintaro accounts                the accounts found (see Credentials), and whether each check passes
  quintaro accounts --sign-in youtube [--write FILE] [--port PORT]
                                   sign in to YouTube once in a browser, for a refresh token (see below)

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

Exit codes: 0 everything posted, 1 usage or validation error (or a broken installation),
2 some file went to some of its networks only, or its post on a network is uncertain (the
request was sent and no answer came: look before sending it again), 3 some file went to none of
its networks (each failed, or would refuse it, as check says), 130 stopped (Ctrl+C or SIGTERM;
a second Ctrl+C ends at once).
)";
}

void accounts_from_environment(RunSettings& settings, const VariableReader& variable) {
    for (const CredentialField& field : credential_fields()) {
        if (std::optional<std::string> value = variable(field.variable)) field.field(settings) = std::move(*value);
    }
    if (const std::optional<std::string> word = variable("QUINTARO_YOUTUBE_PRIVACY")) {
        const std::optional<Privacy> privacy = privacy_from(lower(trim(*word)));
        if (!privacy) throw AppError("QUINTARO_YOUTUBE_PRIVACY takes private, unlisted or public.", FailureKind::RequestRefused);
        settings.youtube.privacy = *privacy;
    }
}

void accounts_from_file(RunSettings& settings, const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) throw AppError("Cannot read the accounts file " + path + ".", FailureKind::RequestRefused);
    if (status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw AppError("The accounts file " + path + " may be read by other users: make it your own and readable " +
                       "by you only (chmod 600 " + path + ").", FailureKind::RequestRefused);
    }
    std::ifstream in(path, std::ios::binary);
    const nlohmann::json accounts = nlohmann::json::parse(in, nullptr, false);
    if (accounts.is_discarded() || !accounts.is_object()) {
        throw AppError("The accounts file " + path + " is not a JSON object of services.", FailureKind::RequestRefused);
    }
    // QUINTARO_TELEGRAM_BOT_TOKEN is accounts["telegram"]["bot_token"].
    accounts_from_environment(settings, [&accounts](const char* name) -> std::optional<std::string> {
        const std::string_view rest = std::string_view(name).substr(std::string_view("QUINTARO_").size());
        const std::size_t split = rest.find('_');
        const std::string service = lower(rest.substr(0, split));
        const std::string field = lower(rest.substr(split + 1));
        const auto found = accounts.find(service);
        if (found == accounts.end() || !found->is_object()) return std::nullopt;
        const auto value = found->find(field);
        if (value == found->end() || !value->is_string()) return std::nullopt;
        return value->get<std::string>();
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
