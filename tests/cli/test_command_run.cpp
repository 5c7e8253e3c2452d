// The subcommands end to end against Telegram and Mastodon faked on one local server: the run,
// what it prints in each style, and what it refuses before sending anything.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/command_run.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "publishing/account_checks.h"
#include "tests/support/client_fixtures.h"

namespace quintaro {
namespace {

using testing::Reply;
using testing::ScratchFolder;
using testing::ServiceFake;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;
const std::string MASTODON_TOKEN = "mastodon-token-123456";

// Every file is a square JPEG as far as the check can tell.
MediaFacts square_jpeg(const std::string& path) {
    return {.path = path, .bytes = 200'000, .format = "jpeg", .width = 1080, .height = 1080};
}

std::vector<nlohmann::json> json_lines(const std::string& text) {
    std::vector<nlohmann::json> events;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) events.push_back(nlohmann::json::parse(line));
    return events;
}

class CommandRun : public ::testing::Test {
protected:
    timing::VirtualClock clock;  // the natural delays pass at once
    ServiceFake fake{{&Endpoints::telegram}};
    ScratchFolder folder;
    std::ostringstream out;
    std::ostringstream err;
    std::atomic<bool> stop_now{false};

    void SetUp() override {
        fake.reply("POST", BOT + "/getMe", {200, R"({"ok":true,"result":{"username":"newsbot"}})"});
        fake.reply("POST", BOT + "/getChat", {200, R"({"ok":true,"result":{"title":"News","type":"channel"}})"});
        fake.reply(
            "POST", BOT + "/sendPhoto",
            {200, R"({"ok":true,"result":{"message_id":7,"chat":{"id":-100777,"type":"channel","username":"news"}}})"});
        fake.reply("GET", "/api/v1/accounts/verify_credentials", {200, R"({"username":"me"})"});
        fake.reply("GET", "/api/v2/instance", {200, "{}"});
        fake.reply("POST", "/api/v2/media", {200, R"({"id":"m1"})"});
        fake.reply("POST", "/api/v1/statuses", {200, R"({"id":"s1","url":"https://social.example/@me/1"})"});
    }
    void TearDown() override { forget_all_secrets(); }

    RunSettings accounts() const {
        RunSettings settings;
        settings.telegram.token = TOKEN;
        settings.telegram.chat_id = "-100777";
        settings.mastodon.instance = fake.url();
        settings.mastodon.token = MASTODON_TOKEN;
        return settings;
    }

    int run(const std::vector<std::string>& arguments, const RunSettings& settings) {
        std::vector<std::string> full = arguments;
        if (full.front() != "accounts") full.insert(full.begin() + 1, folder.path().string());
        const CommandLine line = parse_command_line(full);
        const CommandIo io{.out = out,
                           .err = err,
                           .stop = [this] { return stop_now.load(); },
                           .endpoints = fake.endpoints(),
                           .probe = square_jpeg};
        if (line.command == Subcommand::Accounts) return run_accounts_command(line, settings, io);
        return run_publish_command(line, settings, io);
    }

    // What the service was sent: the Telegram methods and Mastodon's paths, in order.
    std::size_t posts() const {
        return fake.count("POST", BOT + "/sendPhoto") + fake.count("POST", "/api/v1/statuses");
    }
};

TEST_F(CommandRun, PublishesEveryFileWithTheCaptionBesideIt) {
    folder.file("a.jpg");
    folder.file("a.txt", "Morning light\n");
    folder.file("b.jpg");  // no caption beside it: posted without one
    EXPECT_EQ(run({"publish", "--to", "telegram,mastodon"}, accounts()), EXIT_ALL_POSTED) << err.str();

    const auto photos = fake.requests("POST", BOT + "/sendPhoto");
    ASSERT_EQ(photos.size(), 2u);
    EXPECT_EQ(photos[0].part("caption")->content, "Morning light");
    EXPECT_TRUE(photos[1].part("caption") == nullptr || photos[1].part("caption")->content.empty());
    const auto statuses = fake.requests("POST", "/api/v1/statuses");
    ASSERT_EQ(statuses.size(), 2u);
    EXPECT_NE(statuses[0].body.find("status=Morning%20light"), std::string::npos) << statuses[0].body;

    // Not a terminal: the log's lines, stamped, then where each file went; no secret anywhere.
    const std::string text = out.str();
    for (const char* expected : {"] Telegram: @newsbot \u2192 News", "] Mastodon: @me@", "] [1/2] a.jpg", "  Waiting ",
                                 "Where each file went:", "https://t.me/news/7", "https://social.example/@me/1",
                                 "Every file went out to every selected platform."}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_EQ(text.find(TOKEN), std::string::npos);
    EXPECT_EQ(text.find(MASTODON_TOKEN), std::string::npos);
}

// On a terminal: a line per file and network with the count, the network and the time left.
TEST_F(CommandRun, ATerminalGetsProgressLines) {
    folder.file("a.jpg");
    folder.file("b.jpg");
    const CommandLine line =
        parse_command_line({"publish", folder.path().string(), "--to", "telegram", "--delay", "60"});
    const CommandIo io{.out = out, .err = err, .terminal = true, .endpoints = fake.endpoints(), .probe = square_jpeg};
    EXPECT_EQ(run_publish_command(line, accounts(), io), EXIT_ALL_POSTED);
    const std::string text = out.str();
    for (const char* expected :
         {"Telegram: @newsbot \u2192 News\n[1/2] a.jpg\n",
          "[1/2] a.jpg \u00b7 Telegram: posted \u2014 https://t.me/news/7 \u00b7 about 1 min left\n",
          "[2/2] b.jpg \u00b7 Telegram: posted \u2014 https://t.me/news/7\n",
          "Every file went out to every selected platform.\n"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
    EXPECT_TRUE(text.find(" before the next file \u00b7 about ") != std::string::npos) << text;
    EXPECT_EQ(text.find("Caption:"), std::string::npos) << "the log's own lines stay out: " << text;
}

TEST_F(CommandRun, JsonGivesOneEventPerLine) {
    folder.file("a.jpg");
    folder.file("b.jpg");
    EXPECT_EQ(run({"publish", "--to", "telegram,mastodon", "--json", "--caption", "Same for all"}, accounts()),
              EXIT_ALL_POSTED);
    std::vector<std::string> kinds;
    const std::vector<nlohmann::json> events = json_lines(out.str());
    for (const nlohmann::json& event : events) kinds.push_back(event.at("event"));
    EXPECT_EQ(kinds, (std::vector<std::string>{"account", "account", "file_started", "posted", "posted", "waiting",
                                               "file_started", "posted", "posted", "summary"}));
    EXPECT_EQ(events[3].at("network"), "telegram");
    EXPECT_EQ(events[3].at("address"), "https://t.me/news/7");
    EXPECT_EQ(events[4].at("address"), "https://social.example/@me/1");
    EXPECT_GE(events[5].at("seconds").get<double>(), MIN_NATURAL_DELAY);
    const nlohmann::json& summary = events.back();
    EXPECT_EQ(summary.at("exit_code"), 0);
    EXPECT_EQ(summary.at("complete"), 2);
    EXPECT_EQ(summary.at("report").at("files").size(), 2u) << summary.dump();
    EXPECT_EQ(fake.requests("POST", BOT + "/sendPhoto")[1].part("caption")->content, "Same for all");
}

// Every string of a JSON value, keys left out.
void collect_strings(const nlohmann::json& value, std::vector<std::string>& strings) {
    if (value.is_string()) strings.push_back(value.get<std::string>());
    if (value.is_structured()) {
        for (const nlohmann::json& item : value) collect_strings(item, strings);
    }
}

// Whatever a file's name, its caption or the service's refusal holds, each line stays one JSON
// object and no secret survives in it, in any form the scrubber knows.
TEST_F(CommandRun, JsonLinesStayJsonAndHoldNoSecret) {
    const std::string typed = "hunter 2\"pass\\word";  // a credential the user typed
    remember_secret("test.password", typed);
    struct Case {
        std::string text;    // the file's name (before ".jpg") and its caption, which the refusal echoes
        std::string secret;  // never to be read in the output
    };
    std::vector<Case> cases = {
        {"back\\slash api_key=K2secret\\more", "K2secret"},
        {"line one\nBearer\nB3secretB3secret", "B3secretB3secret"},
        {"bad \xff\xfe access_token=A4secret\xff tail \xc3", "A4secret"},
        {"bot987654:B5secret-token_x", "B5secret"},
        {"Authorization: Bearer C6secretC6secret.x", "C6secretC6secret"},
        {"typed " + typed, "hunter"},
        {"form hunter+2%22pass%5Cword", "hunter"},
        {"encoded hunter%202%22pass%5cword", "hunter"},
        {"escaped hunter 2\\\"pass\\\\word", "hunter"},
    };
    for (const char* key :
         {"access_token", "api_key", "api_secret", "client_secret", "password", "signature", "token"}) {
        cases.push_back({std::string(key) + "=Q" + key + "\"end", std::string("Q") + key});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name = std::to_string(10 + i) + " " + cases[i].text;
        folder.file(name + ".jpg");
        // A caption must be UTF-8 (the check refuses one that is not); a file name need not be.
        std::string caption = cases[i].text;
        for (const char* bad : {"\xff", "\xfe", "\xc3"}) caption = replace_all(caption, bad, "");
        folder.file(name + ".txt", caption);
    }
    fake.handle("POST", BOT + "/sendPhoto", [](const testing::RecordedRequest& request) {
        const nlohmann::json refusal{{"ok", false},
                                     {"description", "Bad Request: " + request.part("caption")->content}};
        return Reply{400, refusal.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    });
    EXPECT_EQ(run({"publish", "--to", "telegram", "--json"}, accounts()), EXIT_POSTED_NOWHERE) << err.str();

    std::vector<std::string> strings;
    std::size_t started = 0;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(event.is_discarded()) << line;
        started += event.at("event") == "file_started" ? 1 : 0;
        collect_strings(event, strings);
    }
    EXPECT_EQ(started, cases.size());
    for (const Case& c : cases) {
        EXPECT_EQ(out.str().find(c.secret), std::string::npos) << c.secret;
        for (const std::string& text : strings) EXPECT_EQ(text.find(c.secret), std::string::npos) << text;
    }
}

TEST_F(CommandRun, DryRunChecksTheAccountsAndSendsNothing) {
    folder.file("a.jpg");
    folder.file("b.jpg");
    EXPECT_EQ(run({"publish", "--to", "telegram,mastodon", "--dry-run"}, accounts()), EXIT_ALL_POSTED) << err.str();
    EXPECT_EQ(posts(), 0u);
    EXPECT_EQ(fake.count("POST", "/api/v2/media"), 0u);
    EXPECT_EQ(fake.count("POST", BOT + "/getChat"), 1u);  // the account check ran
    EXPECT_NE(out.str().find("Dry run complete"), std::string::npos) << out.str();
}

// A caption past Mastodon's 500 characters: `check` reports it without any account, and
// `publish` leaves that pair out and sends the rest.
TEST_F(CommandRun, ARefusedPairIsReportedByCheckAndSkippedByPublish) {
    folder.file("a.jpg");
    folder.file("a.txt", std::string(600, 'w'));
    folder.file("b.jpg");
    EXPECT_EQ(run({"check", "--to", "telegram,mastodon", "--json"}, RunSettings{}), EXIT_PARTLY) << err.str();
    EXPECT_TRUE(fake.requests().empty());
    std::vector<std::string> verdicts;
    for (const nlohmann::json& event : json_lines(out.str())) {
        if (event.at("event") == "checked")
            verdicts.push_back(event.at("network").get<std::string>() + " " + event.at("verdict").get<std::string>());
    }
    EXPECT_EQ(verdicts, (std::vector<std::string>{"telegram ok", "mastodon refused", "telegram ok", "mastodon ok"}));

    out.str("");
    EXPECT_EQ(run({"publish", "--to", "telegram,mastodon"}, accounts()), EXIT_PARTLY) << err.str();
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 2u);
    EXPECT_EQ(fake.count("POST", "/api/v1/statuses"), 1u);
    EXPECT_NE(out.str().find("Left out, the platforms would refuse them:"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("SKIPPED"), std::string::npos) << out.str();
}

// A file that each ticked network refuses went nowhere: `publish` says so as `check` does.
TEST_F(CommandRun, CheckAndPublishAgreeOnTheExitCode) {
    folder.file("a.jpg");
    folder.file("a.txt", std::string(600, 'w'));  // past Mastodon's 500 characters
    folder.file("b.jpg");
    const struct {
        const char* to;
        int code;
        int nowhere;  // files posted nowhere in publish's summary
    } cases[] = {
        {"mastodon", EXIT_POSTED_NOWHERE, 1},
        {"telegram,mastodon", EXIT_PARTLY, 0},
        {"telegram", EXIT_ALL_POSTED, 0},
    };
    for (const auto& c : cases) {
        for (const char* command : {"check", "publish"}) {
            out.str("");
            EXPECT_EQ(run({command, "--to", c.to, "--json"}, accounts()), c.code)
                << command << " " << c.to << err.str();
        }
        EXPECT_EQ(json_lines(out.str()).back().at("nowhere"), c.nowhere) << c.to;
    }
}

// A caption file saved in Windows-1252 (its "é" is the byte 0xE9) or a --caption that is not
// UTF-8: named with the byte, exit code 1, nothing sent, whether publishing or checking.
TEST_F(CommandRun, ACaptionThatIsNotUtf8StopsTheRunBeforeAnythingIsSent) {
    folder.file("a.jpg");
    folder.file("a.txt", "Morning light");
    folder.file("b.jpg");
    folder.file("b.txt",
                "\xEF\xBB\xBF"
                "Caf\xE9 au lait");
    for (const char* command : {"publish", "check"}) {
        err.str("");
        EXPECT_EQ(run({command, "--to", "telegram,mastodon"}, accounts()), EXIT_USAGE) << command;
        EXPECT_EQ(err.str(),
                  "Nothing was sent; these captions are not UTF-8 text:\n"
                  "  b.txt is not valid UTF-8 text (byte 6); save it as UTF-8\n")
            << command;
    }
    err.str("");
    EXPECT_EQ(run({"publish", "--to", "telegram", "--caption", "na\xEFve"}, accounts()), EXIT_USAGE);
    EXPECT_EQ(err.str(),
              "Nothing was sent; these captions are not UTF-8 text:\n  --caption is not valid UTF-8 text (byte 2)\n");
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(CommandRun, MissingOrRefusedAccountsStopTheRunBeforeAnythingIsSent) {
    folder.file("clip.mp4");
    RunSettings settings = accounts();
    settings.x.api_key = "only-the-key";
    EXPECT_EQ(run({"publish", "--to", "telegram,x,pinterest"}, settings), EXIT_USAGE);
    EXPECT_TRUE(fake.requests().empty());
    for (const char* expected :
         {"X: no api secret (QUINTARO_X_API_SECRET)", "X: no access token secret",
          "Pinterest: no token (QUINTARO_PINTEREST_TOKEN)", "Pinterest: no board", "Cloudinary: no cloud name"}) {
        EXPECT_NE(err.str().find(expected), std::string::npos) << expected << "\n" << err.str();
    }
    EXPECT_EQ(err.str().find("Telegram"), std::string::npos) << err.str();

    // A refused account, or a service out of reach at the hour of the run, is no usage error:
    // scripts tell it by its own code.
    err.str("");
    fake.reply("GET", "/api/v1/accounts/verify_credentials", {401, R"({"error":"The access token is invalid"})"});
    EXPECT_EQ(run({"publish", "--to", "telegram,mastodon"}, accounts()), EXIT_ACCOUNT_CHECK);
    EXPECT_EQ(posts(), 0u);
    EXPECT_NE(err.str().find("Mastodon: "), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("Nothing was sent"), std::string::npos) << err.str();

    err.str("");
    fake.reply("POST", BOT + "/getMe", Reply{.break_off = true});
    EXPECT_EQ(run({"publish", "--to", "telegram", "--dry-run"}, accounts()), EXIT_ACCOUNT_CHECK);
    EXPECT_EQ(posts(), 0u);
    EXPECT_NE(err.str().find("Telegram: "), std::string::npos) << err.str();
}

TEST_F(CommandRun, AStopDuringTheNaturalDelayEndsTheRunWith130) {
    folder.file("a.jpg");
    folder.file("b.jpg");
    const CommandLine line = parse_command_line({"publish", folder.path().string(), "--to", "telegram", "--json"});
    const CommandIo io{.out = out,
                       .err = err,
                       .stop = [this] { return stop_now.load(); },
                       .endpoints = fake.endpoints(),
                       .probe = square_jpeg};
    fake.handle("POST", BOT + "/sendPhoto", [this](const testing::RecordedRequest&) {
        stop_now = true;  // Ctrl+C while the first photo is being sent
        return Reply{200, R"({"ok":true,"result":{"message_id":7}})"};
    });
    EXPECT_EQ(run_publish_command(line, accounts(), io), EXIT_STOPPED);
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 1u);
    EXPECT_EQ(json_lines(out.str()).back().at("stopped"), true);
}

TEST_F(CommandRun, AccountsTellsWhichChecksPass) {
    RunSettings settings = accounts();
    settings.mastodon.token = "";  // an instance alone is no account
    settings.x = {"key-123456", "secret-123456", "token-123456", "token-secret-123456"};
    // X is reached nowhere (the fake serves Telegram and Mastodon only): its check fails.
    EXPECT_EQ(run({"accounts"}, settings), EXIT_PARTLY);
    EXPECT_NE(out.str().find("Telegram: @newsbot \u2192 News"), std::string::npos) << out.str();
    EXPECT_NE(err.str().find("X: "), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("Mastodon"), std::string::npos) << out.str();
    EXPECT_EQ(err.str().find("token-secret-123456"), std::string::npos) << err.str();
}

// A Page, organization, board or subreddit may be named by its id or its name.
TEST(AccountChecks, AChoiceIsFoundByIdOrName) {
    ServiceFake fake{{&Endpoints::pinterest}};
    fake.reply("GET", "/boards", {200, R"({"items":[{"id":"111","name":"Recipes"},{"id":"222","name":"Travel"},
                                                       {"id":"333","name":"Travel"}],"bookmark":null})"});
    const CallContext call{.endpoints = fake.endpoints()};
    const struct {
        const char* wanted;
        const char* found;  // the chooser's text, or the start of the error
    } cases[] = {
        {"222", "Travel (222)"},
        {" recipes ", "Recipes (111)"},
        {"Recipes (111)", "Recipes (111)"},
        {"Travel",
         "More than one Pinterest board is called \"Travel\"; name it by its id: Recipes (111), Travel (222)"},
        {"Cooking", "No Pinterest board of the account is called \"Cooking\"; it has: Recipes (111)"},
    };
    for (const auto& c : cases) {
        RunSettings settings;
        settings.pinterest.token = "pina-token-123456";
        settings.pinterest.board_choice = c.wanted;
        try {
            EXPECT_EQ(check_account(Service::Pinterest, settings, call), c.found) << c.wanted;
            EXPECT_EQ(settings.pinterest.chosen_board_id(),
                      std::string(c.found).substr(std::string(c.found).find('(') + 1, 3));
        } catch (const AppError& error) {
            EXPECT_EQ(std::string(error.what()).rfind(c.found, 0), 0u) << error.what();
        }
    }
}

}  // namespace
}  // namespace quintaro
