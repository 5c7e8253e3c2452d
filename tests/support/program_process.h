#pragma once
// The program as a shell or a timer starts it, for the program's tests and benchmarks: a process
// of its own with only the environment it is given, its output read line by line, real signals.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace quintaro::testing {

// A 1x1 PNG: a real image for the program's own check of the files.
inline const std::string TINY_PNG(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xa7\x35\x81\x84\0\0\0\0IEND\xae\x42\x60\x82",
    67);

// `program` started with `arguments` and only the environment it is given (and PATH and the
// sanitizers' options), its output read line by line.
class ProgramProcess {
public:
    ProgramProcess(const std::string& program, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment) {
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
    ~ProgramProcess() {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_) std::fclose(out_);
        ::close(err_fd_);
    }
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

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
    pid_t pid() const { return pid_; }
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

}  // namespace quintaro::testing
