// The program as a timer or a shell starts it: `quintaro publish ...` in a process of its own,
// against Telegram faked on this machine, stopped by real signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/engine/client_fixtures.h"

extern char** environ;

namespace quintaro {
namespace {

using testing::RecordedRequest;
using testing::Reply;
using testing::ScratchFolder;
using Clock = std::chrono::steady_clock;

const std::string TOKEN = "123456:AAE-secret_x";
const std::string BOT = "/bot" + TOKEN;

// A 1x1 PNG: a real image for the program's own check of the files.
const std::string PNG(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// The program started with `arguments` and only the environment it is given (no remembered
// accounts: its home is a scratch folder), its output read line by line.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::string& program = QUINTARO_PROGRAM) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argv_text) argv.push_back(text.data());
        argv.push_back(nullptr);
        std::vector<std::string> env_text = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string_view kept(*entry);
            if (kept.starts_with("PATH=") || kept.starts_with("ASAN_OPTIONS=") || kept.starts_with("UBSAN_OPTIONS=") ||
                kept.starts_with("TSAN_OPTIONS=")) {
                env_text.emplace_back(kept);
            }
        }
        std::vector<char*> envp;
        for (std::string& text : env_text) envp.push_back(text.data());
        envp.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start the program");
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = ::fdopen(out[0], "r");
        err_fd_ = err[0];
    }
    ~Program() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
        ::close(err_fd_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next line of its output; empty at its end.
    std::string line() {
        std::string text;
        for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_)) text += static_cast<char>(c);
        return text;
    }
    // Everything it writes from here to its end.
    std::string rest() {
        std::string text;
        for (int c = std::fgetc(out_); c != EOF; c = std::fgetc(out_)) text += static_cast<char>(c);
        return text;
    }
    // Reads output until a JSON event of `kind`; false when the output ended first.
    bool wait_for_event(const std::string& kind) {
        for (std::string text = line(); !text.empty(); text = line()) {
            if (nlohmann::json::parse(text, nullptr, false).value("event", "") == kind) return true;
        }
        return false;
    }
    void signal(int number) const { ::kill(pid_, number); }
    // The exit code (or 128 + the signal that ended it).
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string errors() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n = ::read(err_fd_, buffer, sizeof buffer); n > 0; n = ::read(err_fd_, buffer, sizeof buffer)) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    FILE* out_ = nullptr;
    int err_fd_ = -1;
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
        folder.file("a.png", PNG);
        folder.file("b.png", PNG);
    }

    Program publish(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> arguments{"publish", folder.path().string(), "--to", "telegram", "--json"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return Program(arguments, {"HOME=" + home.path().string(), "QUINTARO_TELEGRAM_API=" + fake.url(),
                                   "QUINTARO_TELEGRAM_BOT_TOKEN=" + TOKEN, "QUINTARO_TELEGRAM_CHAT_ID=-100777"});
    }
};

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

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
        fs::create_hard_link(QUINTARO_PROGRAM, program, linked);  // a copy when another file system
        if (linked) fs::copy_file(QUINTARO_PROGRAM, program);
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
            const std::string start = "Cannot read media headers: the module libquintaro_probe.so is missing or broken (";
            EXPECT_NE(errors.find(start), std::string::npos) << c.what << ": " << errors;
            EXPECT_NE(errors.find(c.reason_part, errors.find(start) + start.size()), std::string::npos) << errors;
            EXPECT_NE(errors.find("). Reinstall Quintaro.\n"), std::string::npos) << errors;
            EXPECT_EQ(output.find("file_started"), std::string::npos) << output;
        }
        EXPECT_EQ(fake.count("POST", BOT + "/sendPhoto"), 0u) << c.what;
    }
}

}  // namespace
}  // namespace quintaro
