// The command-line program: `quintaro publish`, `check` and `accounts` (cli/command_run.h), which
// the window's program hands over to. Gathers the accounts (remembered ones, then --accounts
// FILE, then the environment, each later source overriding), turns SIGINT and SIGTERM into STOP
// and runs the subcommand. Needs no display and loads no widget library: the event loop it
// starts serves only the secret store.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSettings>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <thread>

#include "cli/command_line.h"
#include "cli/command_run.h"
#include "cli/sign_in_command.h"
#include "engine/scrub.h"
#include "memory/account_memory.h"
#include "memory/keychain_store.h"
#include "memory/settings.h"
#include "publishing/account_checks.h"
#include "publishing/history.h"

namespace quintaro {
namespace {

// SIGINT and SIGTERM are taken by one thread of their own, so that the stop is a plain event
// set outside any signal handler. The first asks the run to stop (waits end at once, an upload
// under way finishes); a second ends the program at once.
void stop_on_signals(const std::shared_ptr<StopEvent>& stop) {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Blocked before any other thread starts, so every thread inherits the mask.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    std::thread([stop_signals, stop] {
        for (;;) {
            int received = 0;
            if (sigwait(&stop_signals, &received) != 0) continue;
            if (stop->is_set()) _exit(EXIT_STOPPED);
            static constexpr char notice[] =
                "Stopping: the upload under way finishes, nothing more is sent. "
                "Press Ctrl+C again to end at once.\n";
            [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, notice, sizeof notice - 1);
            stop->set();
        }
    }).detach();
}

// The remembered accounts, when the user asked the window to remember them. The chosen Page,
// board, subreddit and the rest that is not secret come from the settings even when the store
// does not answer (under cron there is no session bus).
void read_remembered(RunSettings& accounts) {
    AccountMemory memory(std::make_unique<KeychainStore>(),
                         std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, VENDOR, APP_NAME));
    if (!memory.enabled()) return;
    AccountState remembered;
    const Restored restored = memory.restore(remembered);
    if (restored.store_locked) {
        std::cerr << "The keyring is locked; accounts were not loaded: only the environment and --accounts FILE "
                     "give accounts.\n";
    } else if (!restored.store_answered) {
        std::cerr << "The secret store did not answer: only the environment and --accounts FILE give accounts.\n";
    }
    accounts.take_accounts(remembered);
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read before any thread starts
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

int run_subcommand(int argc, char* argv[], const CommandLine& line) {
    auto stop = std::make_shared<StopEvent>();
    stop_on_signals(stop);
    const QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(APP_NAME);

    std::string history;
    try {
        const bool kept = line.command != Subcommand::Accounts;
        if (kept && !line.no_history)
            history = line.history_file ? *line.history_file : history_path(environment_variable);
    } catch (const AppError& error) {
        std::cerr << error.what() << " Name one with --history FILE, or run with --no-history.\n";
        return EXIT_USAGE;
    }
    const CommandIo io{.out = std::cout,
                       .err = std::cerr,
                       .terminal = isatty(STDOUT_FILENO) == 1,
                       .stop = StopPredicate(std::shared_ptr<const StopEvent>(stop)),
                       .endpoints = endpoints_from_environment(),
                       .history = history};
    if (line.command == Subcommand::History) return run_history_command(line, io);

    RunSettings accounts;
    try {
        read_remembered(accounts);
        if (line.accounts_file) accounts_from_file(accounts, *line.accounts_file);
        accounts_from_environment(accounts, environment_variable);
    } catch (const AppError& error) {
        std::cerr << error.what() << '\n';
        return EXIT_USAGE;
    }
    for (const CredentialField& field : credential_fields()) {
        if (field.secret) remember_secret(field.variable, field.value(accounts));
    }

    if (line.sign_in) return run_sign_in_command(line, accounts, io);
    if (line.command == Subcommand::Accounts) return run_accounts_command(line, accounts, io);
    return run_publish_command(line, accounts, io);
}

}  // namespace
}  // namespace quintaro

int main(int argc, char* argv[]) {
    using namespace quintaro;
    const std::optional<CommandLine> line = read_command_line(argc, argv, std::cerr);
    if (!line) return EXIT_USAGE;
    if (line->command == Subcommand::Help || line->command == Subcommand::Window) {
        (line->command == Subcommand::Help ? std::cout : std::cerr) << command_line_help();
        return line->command == Subcommand::Help ? EXIT_ALL_POSTED : EXIT_USAGE;
    }
    const int code = run_subcommand(argc, argv, *line);
    std::cout.flush();
    std::fflush(nullptr);
    std::quick_exit(code);  // the signal thread is still waiting; nothing else runs
}
