// The program as a timer or a shell starts it: `quintaro publish ...` in a process of its own,
// against Telegram faked on this machine, stopped by real signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_fixtures.h"
#include "tests/support/program_process.h"

namespace quintaro {
namespace {

using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;
using Clock = std::chrono::steady_clock;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;

// The program started with `arguments` and only the environment it is given (no remembered
// accounts: its home is a scratch folder).
class Program : public testing::ProgramProcess {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& program = QUINTARO_PROGRAM)
        : ProgramProcess(program, arguments, environment) {}
};

class Subcommands : public ::testing::Test {
protected:
    testing::FakeService fake;
    ScratchFolder folder;
    ScratchFolder home;

    void SetUp() override {
        fake.reply("POST", BOT + "/getMe", {200, R"({"ok":true,"result":{"username":"newsbot"}})"});
        fake.reply("POST", BOT + "/getChat", {200, R"({"ok":true,"result":{"title":"News","type":"channel"}})"});
        fake.reply("POST", BOT + "/sendPhoto", {200, R"({"ok":true,"result":{"message_id":7}})"});
        folder.file("a.png", testing::TINY_PNG);
        folder.file("b.png", testing::TINY_PNG);
    }

    Program publish(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> arguments{"publish", folder.path().string(), "--to", "telegram", "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Program(arguments, {"HOME=" + home.path().string(), "QUINTARO_TELEGRAM_API=" + fake.url(),
                                   "QUINTARO_TELEGRAM_BOT_TOKEN=" + TOKEN, "QUINTARO_TELEGRAM_CHAT_ID=-100777"});
    }
};

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The natural delay lasts 20 s at least; Ctrl+C ends it and the run at once.
TEST_F(Subcommands, CtrlCDuringTheNaturalDelayEndsTheRunWith130) {
    Program program = publish();
    ASSERT_TRUE(program.wait_for_event("waiting")) << program.errors();
    const Clock::time_point sent = Clock::now();
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 130);
    const double took = seconds_since(sent);
    ::testing::Test::RecordProperty("seconds_to_stop", std::to_string(took));
    std::printf("Ended %.3f s after SIGINT\n", took);
    EXPECT_LT(took, 2.0);  // far below the delay it cut short; the figure itself is printed above
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 1u);
}

// `publish` runs in a program that loads no widget library (nor Qt's GUI one): a run under cron
// needs neither a display nor what draws on one.
TEST_F(Subcommands, ThePublishingProcessLoadsNoWidgetLibrary) {
    Program program = publish();
    ASSERT_TRUE(program.wait_for_event("waiting")) << program.errors();
    std::ifstream maps("/proc/" + std::to_string(program.pid()) + "/maps");
    const std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 130);
    EXPECT_NE(mapped.find("libQt6Core"), std::string::npos) << "not the process expected";
    EXPECT_EQ(mapped.find("libQt6Widgets"), std::string::npos);
    EXPECT_EQ(mapped.find("libQt6Gui"), std::string::npos);
}

// An upload under way holds the first stop; a second Ctrl+C ends the program without waiting.
TEST_F(Subcommands, ASecondCtrlCEndsAtOnce) {
    std::atomic<bool> uploading{false};
    std::atomic<bool> release{false};
    fake.handle("POST", BOT + "/sendPhoto", [&](const RecordedRequest&) {
        uploading = true;
        for (int i = 0; i < 500 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return Reply{200, R"({"ok":true,"result":{"message_id":7}})"};
    });
    Program program = publish();
    while (!uploading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    program.signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const Clock::time_point sent = Clock::now();
    program.signal(SIGINT);
    EXPECT_EQ(program.wait(), 130);
    EXPECT_LT(seconds_since(sent), 2.0);
    EXPECT_FALSE(release);  // the upload had not been answered
    release = true;
}

TEST_F(Subcommands, UsageErrorsAndHelp) {
    Program wrong({"publish", folder.path().string()}, {"HOME=" + home.path().string()});
    EXPECT_EQ(wrong.wait(), 1);
    EXPECT_NE(wrong.errors().find("Name the networks with --to"), std::string::npos);

    Program help({"publish", "--help"}, {"HOME=" + home.path().string()});
    const std::string text = help.rest();
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(text.find("QUINTARO_TELEGRAM_BOT_TOKEN"), std::string::npos) << text;

    Program missing({"publish", folder.path().string(), "--to", "mastodon"}, {"HOME=" + home.path().string()});
    EXPECT_EQ(missing.wait(), 1);
    EXPECT_NE(missing.errors().find("Mastodon: no token (QUINTARO_MASTODON_TOKEN)"), std::string::npos);
    EXPECT_TRUE(fake.requests().empty());
}

// A slip in the command's first word, under cron: no display, so a window could not open. The
// program ends with the usage and the subcommand meant; a Qt option still opens the window.
TEST_F(Subcommands, AMistypedCommandEndsWithTheUsage) {
    Program slip({"pubish", folder.path().string(), "--to", "telegram"}, {"HOME=" + home.path().string()});
    EXPECT_EQ(slip.rest(), "");
    EXPECT_EQ(slip.wait(), 1);
    const std::string errors = slip.errors();
    EXPECT_EQ(errors.rfind("quintaro: unknown command \"pubish\"; did you mean \"publish\"?\nUsage:\n", 0), 0u)
        << errors;
    EXPECT_NE(errors.find("quintaro publish FOLDER --to NETWORKS"), std::string::npos) << errors;

    Program window({"-platform", "offscreen"}, {"HOME=" + home.path().string(), "QUINTARO_QUIT_AFTER_SHOW=1"});
    EXPECT_EQ(window.wait(), 0) << window.errors();
}

// A broken install: the program, copied to a folder of its own, beside it no header reader or
// one without its entry. The check says what is missing and ends with 1; nothing is sent.
TEST_F(Subcommands, ABrokenHeaderReaderEndsTheCommandWithItsReason) {
    namespace fs = std::filesystem;
    const fs::path built = fs::path(QUINTARO_PROGRAM).parent_path();
    const struct {
        const char* what;
        const char* module_from;  // copied beside the program as libquintaro_probe.so; none when empty
        const char* reason_part;
    } cases[] = {
        {"missing", "", "libquintaro_probe.so"},
        {"without its entry", "libquintaro_imaging.so", "quintaro_probe_media"},
    };
    for (const auto& c : cases) {
        const ScratchFolder install;
        const fs::path program = install.path() / "quintaro";
        std::error_code linked;
        for (const char* name : {"quintaro", "quintaro-cli"}) {
            fs::create_hard_link(built / name, install.path() / name, linked);  // a copy when another file system
            if (linked) fs::copy_file(built / name, install.path() / name);
        }
        if (*c.module_from != '\0') fs::copy_file(built / c.module_from, install.path() / "libquintaro_probe.so");
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"check", folder.path().string(), "--to", "telegram"},
              std::vector<std::string>{"publish", folder.path().string(), "--to", "telegram", "--json"}}) {
            Program run(arguments,
                        {"HOME=" + home.path().string(), "QUINTARO_TELEGRAM_API=" + fake.url(),
                         "QUINTARO_TELEGRAM_BOT_TOKEN=" + TOKEN, "QUINTARO_TELEGRAM_CHAT_ID=-100777"},
                        program.string());
            const std::string output = run.rest();
            EXPECT_EQ(run.wait(), 1) << c.what << " " << arguments.front();
            const std::string errors = run.errors();
            const std::string start =
                "Cannot read media headers: the module libquintaro_probe.so is missing or broken (";
            EXPECT_NE(errors.find(start), std::string::npos) << c.what << ": " << errors;
            EXPECT_NE(errors.find(c.reason_part, errors.find(start) + start.size()), std::string::npos) << errors;
            EXPECT_NE(errors.find("). Reinstall Quintaro.\n"), std::string::npos) << errors;
            EXPECT_EQ(output.find("file_started"), std::string::npos) << output;
        }
        EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 0u) << c.what;
    }
}

// Cron publishing the same folder every day: the history keeps the second run from sending what
// the first sent, counts it as posted, lists it, and --again sends it again.
TEST_F(Subcommands, ASecondPublishOfTheSameFolderSendsNothing) {
    const ScratchFolder one;
    one.file("a.png", testing::TINY_PNG);
    const std::vector<std::string> environment{"HOME=" + home.path().string(), "QUINTARO_TELEGRAM_API=" + fake.url(),
                                               "QUINTARO_TELEGRAM_BOT_TOKEN=" + TOKEN,
                                               "QUINTARO_TELEGRAM_CHAT_ID=-100777"};
    const auto publish_one = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments{"publish", one.path().string(), "--to", "telegram"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        Program program(arguments, environment);
        const std::string output = program.rest();
        return std::pair{program.wait(), output};
    };
    EXPECT_EQ(publish_one({}).first, 0);
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 1u);

    const auto [code, output] = publish_one({});
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("a.png on Telegram: already published on "), std::string::npos) << output;
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 1u);

    Program listing({"history", "--json"}, environment);
    const std::string records = listing.rest();
    EXPECT_EQ(listing.wait(), 0);
    const nlohmann::json record = nlohmann::json::parse(records.substr(0, records.find('\n')));
    EXPECT_EQ(record["file"], "a.png");
    EXPECT_EQ(record["network"], "telegram");
    EXPECT_EQ(record["state"], "done");
    EXPECT_EQ(record["account"], "-100777");

    EXPECT_EQ(publish_one({"--again"}).first, 0);
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 2u);
    EXPECT_EQ(publish_one({"--no-history"}).first, 0);
    EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 3u);
}

// An install without the command-line program: the window's program says so and ends with 1.
TEST_F(Subcommands, AMissingCommandLineProgramIsNamed) {
    namespace fs = std::filesystem;
    const ScratchFolder install;
    fs::copy_file(QUINTARO_PROGRAM, install.path() / "quintaro");
    Program run({"check", folder.path().string(), "--to", "telegram"}, {"HOME=" + home.path().string()},
                (install.path() / "quintaro").string());
    EXPECT_EQ(run.wait(), 1);
    EXPECT_NE(run.errors().find("quintaro: cannot start quintaro-cli (not found). Reinstall Quintaro.\n"),
              std::string::npos)
        << run.errors();
}

}  // namespace
}  // namespace quintaro
