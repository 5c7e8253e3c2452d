#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <map>

#include "cli/command_line.h"
#include "publishing/account_checks.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

TEST(CommandLine, ReadsASubcommandAndItsOptions) {
    const CommandLine line =
        parse_command_line({"publish", "/media/today", "--to", "mastodon, Telegram,mastodon", "--mode", "reel",
                            "--delay", "12.5", "--dry-run", "--json", "--networks-at-once", "2", "--caption", "Hi"});
    EXPECT_EQ(line.command, Subcommand::Publish);
    EXPECT_EQ(line.folder, "/media/today");
    EXPECT_EQ(line.networks, (std::vector<Network>{Network::Telegram, Network::Mastodon}));
    EXPECT_EQ(line.mode, ContentMode::Reel);
    EXPECT_EQ(line.delay, 12.5);
    EXPECT_TRUE(line.dry_run && line.json);
    EXPECT_EQ(line.networks_at_once, 2);
    EXPECT_EQ(line.caption, "Hi");
    EXPECT_EQ(parse_command_line({}).command, Subcommand::Window);
    for (const char* window : {"-platform", "--platform", "-style=fusion", "-qwindowgeometry", "-reverse"}) {
        EXPECT_EQ(parse_command_line({window, "offscreen"}).command, Subcommand::Window) << window;
    }
    EXPECT_EQ(parse_command_line({"publish", "--help"}).command, Subcommand::Help);
    EXPECT_EQ(parse_command_line({"accounts"}).command, Subcommand::Accounts);

    const CommandLine again = parse_command_line({"publish", "/m", "--to", "x", "--again", "--history", "/h.db"});
    EXPECT_TRUE(again.again);
    EXPECT_EQ(again.history_file, "/h.db");
    EXPECT_TRUE(parse_command_line({"publish", "/m", "--to", "x", "--no-history"}).no_history);
    const CommandLine history = parse_command_line({"history", "--json", "--since", "2026-12-10"});
    EXPECT_EQ(history.command, Subcommand::History);
    EXPECT_TRUE(history.folder.empty() && history.json);
    std::tm midnight{.tm_mday = 10, .tm_mon = 11, .tm_year = 126, .tm_isdst = -1};
    EXPECT_EQ(history.since, static_cast<std::int64_t>(std::mktime(&midnight)));
    EXPECT_EQ(parse_command_line({"history", "/media/today"}).folder, "/media/today");
}

TEST(CommandLine, UsageErrorsSayWhatIsWrong) {
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"publish", "/m"}, "Name the networks with --to (for example --to telegram,mastodon)."},
        {{"publish", "--to", "x"}, "Name the folder to publish."},
        {{"publish", "/m", "--to", "myspace"}, "Unknown network \"myspace\" in --to."},
        {{"publish", "/m", "--to", ","}, "--to names no network."},
        {{"publish", "/m", "--to"}, "--to needs a value."},
        {{"check", "/m", "--to", "x", "--mode", "story"}, "--mode takes post or reel."},
        {{"publish", "/m", "--to", "x", "--delay", "soon"}, "--delay takes a number of seconds."},
        {{"publish", "/m", "--to", "x", "--networks-at-once", "10"},
         "--networks-at-once takes a whole number from 1 to 9."},
        {{"publish", "/m", "--to", "x", "--token", "abc"}, "Unknown option --token."},
        {{"publish", "/m", "/n", "--to", "x"}, "Unexpected argument /n."},
        // A first word that is neither a subcommand nor Qt's: a slip the window could not take.
        {{"pubish", "/m"}, "unknown command \"pubish\"; did you mean \"publish\"?"},
        {{"Check", "/m"}, "unknown command \"Check\"; did you mean \"check\"?"},
        {{"acounts"}, "unknown command \"acounts\"; did you mean \"accounts\"?"},
        {{"--publish"}, "unknown command \"--publish\"; did you mean \"publish\"?"},
        {{"hepl"}, "unknown command \"hepl\"; did you mean \"help\"?"},
        {{"/media/today", "--to", "x"}, "unknown command \"/media/today\"."},
        {{"--dry-run"}, "unknown command \"--dry-run\"."},
        {{"histroy"}, "unknown command \"histroy\"; did you mean \"history\"?"},
        {{"publish", "/m", "--to", "x", "--history", "/h", "--no-history"},
         "--history FILE and --no-history exclude each other."},
        {{"check", "/m", "--to", "x", "--again"}, "--again goes with publish."},
        {{"publish", "/m", "--to", "x", "--since", "2026-01-01"}, "--since goes with history."},
        {{"history", "--since", "2026-02-30"}, "--since takes a date as YYYY-MM-DD, not 2026-02-30."},
        {{"history", "--since", "10/12/2026"}, "--since takes a date as YYYY-MM-DD, not 10/12/2026."},
        {{"history", "--no-history"}, "history lists the history: leave out --no-history."},
        {{"accounts", "--no-history"}, "--history and --no-history go with publish, check and history."},
    };
    for (const auto& c : cases) {
        try {
            parse_command_line(c.arguments);
            ADD_FAILURE() << c.message;
        } catch (const AppError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}

TEST(CommandLine, CaptionsComeFromTheTextFileBesideEachMedium) {
    testing::ScratchFolder folder;
    const std::string clip = folder.file("clip.mp4");
    folder.file("clip.txt", "\xEF\xBB\xBFLine one\nline two \xC3\xA9\r\n\n");
    EXPECT_EQ(caption_beside(clip), "Line one\nline two \xC3\xA9");
    EXPECT_EQ(caption_beside(folder.file("photo.jpg")), "");
}

TEST(CommandLine, AccountsFromTheEnvironment) {
    const std::map<std::string, std::string> variables = {{"QUINTARO_TELEGRAM_BOT_TOKEN", "123:abc"},
                                                          {"QUINTARO_TELEGRAM_CHAT_ID", "-100"},
                                                          {"QUINTARO_MASTODON_INSTANCE", "https://social.example"},
                                                          {"QUINTARO_PINTEREST_BOARD", "Recipes"},
                                                          {"QUINTARO_YOUTUBE_PRIVACY", "Unlisted"}};
    RunSettings settings;
    settings.x.api_key = "kept";
    accounts_from_environment(settings, [&](const char* name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(settings.telegram.token, "123:abc");
    EXPECT_EQ(settings.telegram.chat_id, "-100");
    EXPECT_EQ(settings.mastodon.instance, "https://social.example");
    EXPECT_EQ(settings.pinterest.board_choice, "Recipes");
    EXPECT_EQ(settings.x.api_key, "kept");
    EXPECT_EQ(settings.youtube.privacy, Privacy::Unlisted);
    EXPECT_THROW(accounts_from_environment(settings,
                                           [](const char* name) -> std::optional<std::string> {
                                               if (std::string_view(name) == "QUINTARO_YOUTUBE_PRIVACY")
                                                   return "secret";
                                               return std::nullopt;
                                           }),
                 AppError);
}

// The help names every variable a credential may come from.
TEST(CommandLine, HelpListsEveryVariable) {
    const std::string help = command_line_help();
    for (const CredentialField& field : credential_fields()) {
        EXPECT_NE(help.find(field.variable), std::string::npos) << field.variable;
    }
    EXPECT_NE(help.find("QUINTARO_YOUTUBE_PRIVACY"), std::string::npos);
}

TEST(CommandLine, AccountsFileTakesStringsAndWholeNumberIds) {
    testing::ScratchFolder folder;
    const std::string path = folder.file("accounts.json",
                                         R"({"telegram": {"bot_token": "123:abc", "chat_id": -1001234567890},
                                             "meta": {"page": 123456789012345678},
                                             "x": {"access_token_secret": "s3"}, "youtube": {"privacy": "unlisted"}})");
    ::chmod(path.c_str(), 0600);
    RunSettings settings;
    accounts_from_file(settings, path);
    EXPECT_EQ(settings.telegram.token, "123:abc");
    EXPECT_EQ(settings.telegram.chat_id, "-1001234567890");
    EXPECT_EQ(settings.meta.page_choice, "123456789012345678");  // past a double's whole numbers
    EXPECT_EQ(settings.x.token_secret, "s3");
    EXPECT_EQ(settings.youtube.privacy, Privacy::Unlisted);
}

// Each value the file gives that cannot be taken is named; a file that is not private, not a
// plain file of the user's, or not JSON is refused before anything in it is taken.
TEST(CommandLine, AccountsFileRefusals) {
    testing::ScratchFolder folder;
    enum class Kind : std::uint8_t { File, Link, Folder, Missing };
    const struct {
        const char* what;
        const char* content;
        mode_t mode;
        Kind kind;
        const char* message;  // the error's text, or a part of it
    } cases[] = {
        {"a boolean id", R"({"telegram": {"chat_id": true}})", 0600, Kind::File,
         "accounts file: \"telegram.chat_id\": takes a string or a whole number, not a boolean"},
        {"a number where text belongs", R"({"telegram": {"bot_token": 123}})", 0600, Kind::File,
         "accounts file: \"telegram.bot_token\": takes a string, not a number"},
        {"an id with an exponent", R"({"telegram": {"chat_id": 1.0e12}})", 0600, Kind::File,
         "accounts file: \"telegram.chat_id\": takes a string or a whole number, not a number with a fraction or "
         "an exponent"},
        {"null", R"({"mastodon": {"token": null}})", 0600, Kind::File,
         "accounts file: \"mastodon.token\": takes a string, not null"},
        {"an unknown service", R"({"telegramm": {"bot_token": "1:a"}})", 0600, Kind::File,
         "accounts file: \"telegramm\": no such service (meta, youtube, linkedin, x, pinterest, reddit, cloudinary, "
         "telegram, mastodon)"},
        {"an unknown field", R"({"telegram": {"chat": "-100"}})", 0600, Kind::File,
         "accounts file: \"telegram.chat\": no such field (bot_token, chat_id)"},
        {"every problem at once", R"({"reddit": "r/pics", "telegram": {"chat": "-100", "bot_token": false}})", 0600,
         Kind::File,
         "accounts file: \"reddit\": takes an object of fields, not a string\n"
         "accounts file: \"telegram.bot_token\": takes a string, not a boolean\n"
         "accounts file: \"telegram.chat\": no such field (bot_token, chat_id)"},
        {"a symbolic link", R"({"telegram": {"bot_token": "1:a"}})", 0600, Kind::Link, "is a symbolic link"},
        {"a loose mode", R"({"telegram": {"bot_token": "1:a"}})", 0640, Kind::File, "(chmod 600 "},
        {"a folder", "", 0700, Kind::Folder, "is not a regular file"},
        {"no file", "", 0600, Kind::Missing, "Cannot read the accounts file"},
        {"not JSON", "[1, 2", 0600, Kind::File, "is not a JSON object of services"},
        {"a list", "[]", 0600, Kind::File, "is not a JSON object of services"},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string name = "accounts" + std::to_string(++number) + ".json";
        std::string path = (folder.path() / name).string();
        if (c.kind == Kind::File || c.kind == Kind::Link) {
            const std::string file = folder.file("target_" + name, c.content);
            ::chmod(file.c_str(), c.mode);
            if (c.kind == Kind::Link) std::filesystem::create_symlink(file, path);
            else path = file;
        } else if (c.kind == Kind::Folder) {
            std::filesystem::create_directory(path);
        }
        RunSettings settings;
        try {
            accounts_from_file(settings, path);
            ADD_FAILURE() << c.what << " was taken";
        } catch (const AppError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
        EXPECT_EQ(settings.telegram.token, "") << c.what;
    }
}

// A file every ticked network refused before the run went nowhere, as `check` says; an uncertain
// post may be out, so its file is never counted as posted nowhere.
TEST(CommandLine, ExitCodeFollowsTheOutcome) {
    const NetworkResult done{.network = Network::X};
    const NetworkResult failed{.network = Network::Telegram, .state = ResultState::Failed, .reason = "no"};
    const NetworkResult refused{
        .network = Network::Telegram, .state = ResultState::Skipped, .reason = "big", .before_run = true};
    const NetworkResult refused_too{
        .network = Network::Mastodon, .state = ResultState::Skipped, .reason = "long", .before_run = true};
    const NetworkResult uncertain{.network = Network::Mastodon, .state = ResultState::Uncertain, .reason = "no answer"};
    const NetworkResult dry{.network = Network::X, .state = ResultState::Skipped, .reason = "dry run"};
    using Results = std::vector<NetworkResult>;
    const struct {
        const char* what;
        std::vector<Results> files;
        int code;
    } cases[] = {
        {"every pair done", {{done}}, EXIT_ALL_POSTED},
        {"a dry run", {{dry}}, EXIT_ALL_POSTED},
        {"one network failed", {{done}, {done, failed}}, EXIT_PARTLY},
        {"one network refused", {{done, refused}}, EXIT_PARTLY},
        {"one network refused in a dry run", {{dry, refused}}, EXIT_PARTLY},
        {"a failure beside a file that went nowhere", {{done, failed}, {failed}}, EXIT_POSTED_NOWHERE},
        {"every network refused", {{done}, {refused, refused_too}}, EXIT_POSTED_NOWHERE},
        {"every network refused in a dry run", {{dry}, {refused}}, EXIT_POSTED_NOWHERE},
        {"refused and failed", {{refused, failed}}, EXIT_POSTED_NOWHERE},
        {"uncertain alone", {{uncertain}}, EXIT_PARTLY},
        {"uncertain beside a failure", {{failed, uncertain}}, EXIT_PARTLY},
        {"uncertain beside a refusal", {{refused, uncertain}}, EXIT_PARTLY},
        {"uncertain beside a post", {{done, uncertain}}, EXIT_PARTLY},
    };
    for (const auto& c : cases) {
        RunOutcome outcome{.dry_run = false};
        for (const Results& results : c.files) outcome.files.push_back({.media_path = "/m/a.jpg", .results = results});
        EXPECT_EQ(exit_code(outcome), c.code) << c.what;
        outcome.stopped = true;
        EXPECT_EQ(exit_code(outcome), EXIT_STOPPED) << c.what;
    }
}

}  // namespace
}  // namespace quintaro
