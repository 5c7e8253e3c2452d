#include "engine/posting_run.h"

#include <cxxabi.h>
#include <stdlib.h>  // mkdtemp

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <system_error>
#include <typeinfo>

#include "engine/errors.h"
#include "engine/http_util.h"
#include "engine/scrub.h"
#include "engine/text.h"

namespace quintaro {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t CAPTION_PREVIEW_LENGTH = 120;
constexpr double NATURAL_JITTER_SHARE = 0.6;
constexpr double NATURAL_EXTRA_MAX = 15.0;

// The run's scratch folder: created new and private, removed with everything in it when the
// run leaves its scope, whatever ended it.
class TempRunFolder {
public:
    TempRunFolder() {
        std::string pattern = (fs::temp_directory_path() / "quintaro_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::system_error(errno, std::generic_category(), "cannot create the temporary run folder");
        }
        path_ = std::move(pattern);
    }
    ~TempRunFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempRunFolder(const TempRunFolder&) = delete;
    TempRunFolder& operator=(const TempRunFolder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

std::string type_name(const std::exception& error) {
    const char* mangled = typeid(error).name();
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status),
                                                           std::free);
    return status == 0 && demangled ? demangled.get() : mangled;
}

std::ostream& error_stream(const RunHooks& hooks) { return hooks.errors ? *hooks.errors : std::cerr; }

// C++ exceptions carry no stack trace: the type and the message are what can be told.
void report_unforeseen(const RunHooks& hooks, const std::string& where, const std::exception& error) {
    error_stream(hooks) << scrub_secrets(where + ": " + type_name(error) + ": " + error.what()) << std::endl;
}

std::string whole_seconds(double seconds) { return format_whole(seconds); }

std::string caption_preview(const std::string& caption) {
    std::string preview = utf8_prefix(replace_all(caption, "\n", " "), CAPTION_PREVIEW_LENGTH);
    return preview.empty() ? "[empty]" : preview;
}

// "<name> (posted to <keys in alphabetical order>)".
std::string partial_entry(const FileOutcome& file) {
    std::vector<std::string> keys;
    for (const Network network : file.done_networks()) keys.emplace_back(network_key(network));
    std::sort(keys.begin(), keys.end());
    return file_name_of(file.media_path) + " (posted to " + join(keys, ", ") + ")";
}

bool has_state(const FileOutcome& file, ResultState state) {
    return std::any_of(file.results.begin(), file.results.end(),
                       [state](const NetworkResult& result) { return result.state == state; });
}

// What one file's attempts learnt, network by network, while they run.
class FileRecord {
public:
    explicit FileRecord(const MediaJob& job) { outcome_.media_path = job.media_path; }

    // Keeps what an attempt reported; returns its failures, in order.
    std::vector<const NetworkResult*> take(const AttemptReport& report) {
        std::vector<const NetworkResult*> failures;
        reported_.clear();
        for (const NetworkResult& result : report.results) {
            const NetworkResult& kept = latest_[network_index(result.network)].emplace(result);
            reported_.insert(result.network);
            if (result.state == ResultState::Failed) failures.push_back(&kept);
        }
        // The networks this attempt never reached wait behind its first failure.
        if (!failures.empty()) fail_all(failures.front()->kind, failures.front()->reason);
        return failures;
    }
    // A failure that belongs to no network: the last word for every network still waiting.
    void fail_all(FailureKind kind, std::string message) {
        general_ = NetworkResult{.state = ResultState::Failed, .reason = std::move(message), .kind = kind};
    }

    // Results decided before the run; those networks are never sent the file.
    void settle(const std::vector<NetworkResult>& results) {
        for (const NetworkResult& result : results) {
            NetworkResult kept = result;
            kept.before_run = true;
            settled_[network_index(result.network)] = std::move(kept);
            held_.insert(result.network);
        }
    }
    const NetworkSet& held() const { return held_; }

    FileOutcome& outcome() { return outcome_; }

    // Whether a planned network is neither done nor paused and the last attempt did not reach it.
    bool left_unreached(const std::vector<Network>& planned, const DoneSet& done, const NetworkSet& paused) const {
        return std::any_of(planned.begin(), planned.end(), [&](Network network) {
            return !done.contains(network) && !paused.contains(network) && !reported_.contains(network);
        });
    }

    // The outcome with one result per planned network, in the fixed order. `succeeded`: the last
    // attempt failed nowhere, so a network it left alone had nothing to be sent.
    FileOutcome finish(const std::vector<Network>& planned, const DoneSet& done, const NetworkSet& paused, bool dry_run,
                       bool succeeded) {
        for (const Network network : planned) {
            outcome_.results.push_back(result_for(network, done, paused, dry_run, succeeded));
        }
        return std::move(outcome_);
    }

private:
    NetworkResult result_for(Network network, const DoneSet& done, const NetworkSet& paused, bool dry_run,
                             bool succeeded) const {
        if (const std::optional<NetworkResult>& settled = settled_[network_index(network)]) return *settled;
        const std::optional<NetworkResult>& latest = latest_[network_index(network)];
        if (done.contains(network)) {
            if (latest && (latest->state == ResultState::Done || latest->state == ResultState::Uncertain))
                return *latest;
            return {.network = network, .state = ResultState::Done};
        }
        if (dry_run) return {.network = network, .state = ResultState::Skipped, .reason = "dry run"};
        if (paused.contains(network)) return paused_result(network, latest);
        if (latest && latest->state != ResultState::Done) return *latest;
        if (succeeded) return {.network = network, .state = ResultState::Skipped, .reason = "nothing to send"};
        NetworkResult result = general_.value_or(NetworkResult{
            .state = ResultState::Failed, .reason = "Stopped before it was sent.", .kind = FailureKind::Stopped});
        result.network = network;
        return result;
    }

    // The refusal itself when this file met it, else the notice of the pause an earlier file caused.
    static NetworkResult paused_result(Network network, const std::optional<NetworkResult>& latest) {
        NetworkResult result{.network = network,
                             .state = ResultState::Paused,
                             .reason = pause_notice(network),
                             .kind = FailureKind::CredentialsRefused};
        if (latest && latest->state == ResultState::Failed && latest->kind == FailureKind::CredentialsRefused) {
            result.reason = latest->reason;
        }
        return result;
    }

    FileOutcome outcome_;
    std::array<std::optional<NetworkResult>, NETWORK_COUNT> latest_{};
    std::array<std::optional<NetworkResult>, NETWORK_COUNT> settled_{};
    NetworkSet held_;  // the networks of settled_
    std::optional<NetworkResult> general_;
    NetworkSet reported_;  // the networks the last attempt reported on
};

class PostingRun {
public:
    PostingRun(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks)
        : jobs_(jobs), plan_(plan), hooks_(hooks) {
        outcome_.dry_run = plan.dry_run;
    }

    RunOutcome run() {
        const TempRunFolder folder;
        for (std::size_t i = 0; i < jobs_.size(); ++i) {
            if (stop_requested()) {
                say("Stopped before the next file.");
                break;
            }
            tell({.kind = RunEvent::Kind::FileStarted, .number = i + 1});
            outcome_.files.push_back(post_file(i + 1, jobs_[i], folder.path()));
            tell({.kind = RunEvent::Kind::FileFinished, .number = i + 1, .file = &outcome_.files.back()});
            if (stop_requested()) break;
            if (hooks_.progress) hooks_.progress(static_cast<int>(i + 1));
            const bool sent_nothing = outcome_.files.back().attempts == 0;
            if (i + 1 < jobs_.size() && !stop_requested() && !sent_nothing) pause_between_files();
        }
        outcome_.stopped = stop_requested();
        // Every file of the run is in its outcome: one never begun was sent nowhere.
        for (std::size_t i = outcome_.files.size(); i < jobs_.size(); ++i)
            outcome_.files.push_back(not_begun(jobs_[i]));
        for (const std::string& line : plan_.summary_notes) say(line);
        for (const std::string& line : summary_lines(outcome_)) say(line);
        return std::move(outcome_);
    }

private:
    bool stop_requested() const { return hooks_.stop && hooks_.stop(); }

    void say(const std::string& line) const {
        if (hooks_.log) hooks_.log(line);
    }

    void tell(RunEvent event) const {
        if (!hooks_.event) return;
        event.count = jobs_.size();
        event.media_path = jobs_[event.number - 1].media_path;
        hooks_.event(event);
    }

    // A file the run stopped before: each network's verdict from before the run stands, the rest
    // were not sent.
    FileOutcome not_begun(const MediaJob& job) const {
        FileRecord record(job);
        if (const auto found = plan_.settled.find(job.media_path); found != plan_.settled.end()) {
            record.settle(found->second);
        }
        record.fail_all(FailureKind::Stopped, std::string(NOT_SENT_STOPPED));
        FileOutcome file = record.finish(plan_.platforms, {}, {}, plan_.dry_run, false);
        file.stopped = true;
        return file;
    }

    FileOutcome post_file(std::size_t number, const MediaJob& job, const std::string& folder) {
        const std::string name = file_name_of(job.media_path);
        number_ = number;
        FileRecord record(job);
        if (const auto found = plan_.settled.find(job.media_path); found != plan_.settled.end()) {
            record.settle(found->second);
        }
        FileOutcome& file = record.outcome();
        DoneSet done;
        if (nothing_to_send(record.held())) {
            say("[" + std::to_string(number) + "/" + std::to_string(jobs_.size()) + "] " + name);
            say_settled(job, record.held());
            say_notes(job);
            if (!plan_.dry_run) say("  Not sent: every selected platform was left out for this file.");
            return record.finish(plan_.platforms, done, paused_, plan_.dry_run, true);
        }
        for (int attempt = 0; attempt <= RUN_RETRIES; ++attempt) {
            if (stop_requested()) {
                say("Stopped before the next file.");
                file.stopped = true;
                break;
            }
            if (attempt > 0 && !wait_before_retry(attempt, done, record.held())) {
                file.stopped = true;
                break;
            }
            say("[" + std::to_string(number) + "/" + std::to_string(jobs_.size()) + "] " + name);
            if (attempt == 0) say_settled(job, record.held());
            ++file.attempts;
            if (attempt_succeeds(job, folder, done, record)) {
                if (!any_paused_for(done))
                    say(record.held().empty() ? "  ALL SELECTED PLATFORMS DONE."
                                              : "  ALL OTHER SELECTED PLATFORMS DONE.");
                return record.finish(plan_.platforms, done, paused_, plan_.dry_run, true);
            }
            file.failed_before = true;
            if (attempt == RUN_RETRIES) {
                say("  (No more retries for this file)");
                break;
            }
        }
        return record.finish(plan_.platforms, done, paused_, plan_.dry_run, false);
    }

    // Whether every planned network was settled before the run.
    bool nothing_to_send(const NetworkSet& held) const {
        return !held.empty() && std::all_of(plan_.platforms.begin(), plan_.platforms.end(),
                                            [&](Network network) { return held.contains(network); });
    }

    // A live run names each network left out for the file and why; a dry run's notes already do.
    void say_settled(const MediaJob& job, const NetworkSet& held) const {
        if (plan_.dry_run || held.empty()) return;
        const auto found = plan_.settled.find(job.media_path);
        for (const NetworkResult& result : found->second) {
            if (result.state == ResultState::Skipped) {
                say("  Skipped on " + std::string(network_label(result.network)) + ": " + result.reason);
            }
        }
    }

    // A dry run's verdict lines for the file.
    void say_notes(const MediaJob& job) const {
        if (const auto notes = plan_.file_notes.find(job.media_path); notes != plan_.file_notes.end()) {
            for (const std::string& line : notes->second) say(line);
        }
    }

    // The networks this file must not be sent to now: paused for the run or settled before it.
    NetworkSet closed_for(const NetworkSet& held) const {
        NetworkSet closed = paused_;
        closed.insert(held.begin(), held.end());
        return closed;
    }

    // Whether a planned network that has not taken the file is paused for the run.
    bool any_paused_for(const DoneSet& done) const {
        return std::any_of(plan_.platforms.begin(), plan_.platforms.end(),
                           [&](Network network) { return paused_.contains(network) && !done.contains(network); });
    }

    // Pauses for the rest of the run each network whose credentials the service refused, once,
    // with its notice; returns the failures that a retry may still mend.
    std::vector<const NetworkResult*> pause_refused(const std::vector<const NetworkResult*>& failures) {
        std::vector<const NetworkResult*> mendable;
        for (const NetworkResult* failure : failures) {
            if (failure->kind != FailureKind::CredentialsRefused) {
                mendable.push_back(failure);
            } else if (paused_.insert(failure->network).second) {
                say(pause_notice(failure->network));
            }
        }
        return mendable;
    }

    // One attempt: true when no network failed, or each one that did was paused and every other
    // network was reached. Each failure is logged; one of no FailureKind is a fault of the
    // program and goes to the error stream too.
    bool attempt_succeeds(const MediaJob& job, const std::string& folder, DoneSet& done, FileRecord& record) {
        const std::string name = file_name_of(job.media_path);
        try {
            say("  Caption: " + caption_preview(job.caption));
            if (plan_.dry_run) {
                say_notes(job);
                say("  DRY RUN OK - no API calls made.");
                return true;
            }
            const AttemptReport report = hooks_.publish_one(job, folder, done, closed_for(record.held()));
            if (report.fault) report_fault(name, report.fault);
            say_uncertain(report);
            const std::vector<const NetworkResult*> failures = record.take(report);
            for (const NetworkResult* failure : failures) say("  FAILED: " + failure->reason);
            if (failures.empty()) return true;
            return pause_refused(failures).empty() &&
                   !record.left_unreached(plan_.platforms, done, closed_for(record.held()));
        } catch (const std::exception& error) {
            const std::string message = scrub_secrets(error);
            say("  FAILED: " + message);
            const std::optional<FailureKind> kind = failure_kind(error);
            if (!kind) report_unforeseen(hooks_, "Unforeseen error while posting " + name, error);
            record.fail_all(kind.value_or(FailureKind::RequestRefused), message);
            return false;
        }
    }

    // A fault of the program in one network's turn goes to the error stream; that network's
    // result already says it failed, and the other networks' results stand.
    void report_fault(const std::string& name, const std::exception_ptr& fault) const {
        try {
            std::rethrow_exception(fault);
        } catch (const std::exception& error) {
            report_unforeseen(hooks_, "Unforeseen error while posting " + name, error);
        } catch (...) {
            error_stream(hooks_) << "Unforeseen error while posting " << name << ": unknown exception" << std::endl;
        }
    }

    void say_uncertain(const AttemptReport& report) const {
        for (const NetworkResult& result : report.results) {
            if (result.state == ResultState::Uncertain) {
                say("  UNCERTAIN on " + std::string(network_label(result.network)) + ": " + result.reason +
                    " \u2014 not sent again; check the account before sending it by hand.");
            }
        }
    }

    // Logs the retry and waits its backoff; false when a stop request cut the wait short.
    bool wait_before_retry(int attempt, const DoneSet& done, const NetworkSet& held) {
        std::vector<std::string> remaining;
        for (const Network network : plan_.platforms) {
            if (!done.contains(network) && !paused_.contains(network) && !held.contains(network)) {
                remaining.emplace_back(network_key(network));
            }
        }
        say("  RETRY " + std::to_string(attempt) + "/" + std::to_string(RUN_RETRIES) +
            " for: " + (remaining.empty() ? std::string("nothing left") : join(remaining, ", ")) +
            " (everything else already posted, and will not be sent again)");
        const double backoff = RETRY_BACKOFF_STEP * attempt;
        say("  Waiting " + format_general(backoff) + "s before the retry ...");
        tell({.kind = RunEvent::Kind::Waiting, .number = number_, .seconds = backoff, .before_retry = true});
        return _wait_a_bit(backoff, hooks_.stop);
    }

    void pause_between_files() {
        const double wait = _natural_delay(plan_.delay);
        if (plan_.dry_run) {
            say("  (Live runs would wait about " + whole_seconds(wait) + "s here \u2014 skipped for the dry run.)");
            return;
        }
        say("  Waiting " + whole_seconds(wait) + "s (natural delay) ...");
        tell({.kind = RunEvent::Kind::Waiting, .number = number_, .seconds = wait});
        _wait_a_bit(wait, hooks_.stop);  // a stop ends the wait; the next file then ends the run
    }

    const std::vector<MediaJob>& jobs_;
    const RunPlan& plan_;
    const RunHooks& hooks_;
    RunOutcome outcome_;
    NetworkSet paused_;       // the networks whose credentials a service refused during this run
    std::size_t number_ = 0;  // the file being posted, from 1
};

}  // namespace

std::string pause_notice(Network network) {
    return std::string(network_label(network)) +
           " paused for this run: the service refused the credentials \u2014 check the " +
           std::string(network_account_tab(network)) + " tab";
}

double _natural_delay(double base) {
    thread_local std::mt19937_64 random_source{std::random_device{}()};
    const double jitter_bound = NATURAL_JITTER_SHARE * base;
    std::uniform_real_distribution<double> jitter(std::min(0.0, jitter_bound), std::max(0.0, jitter_bound));
    std::uniform_real_distribution<double> extra(0.0, NATURAL_EXTRA_MAX);
    return std::max(MIN_NATURAL_DELAY, base + jitter(random_source) + extra(random_source));
}

double typical_natural_delay(double base) {
    return std::max(MIN_NATURAL_DELAY, base + NATURAL_JITTER_SHARE * base / 2 + NATURAL_EXTRA_MAX / 2);
}

bool FileOutcome::complete() const {
    return std::all_of(results.begin(), results.end(), [](const NetworkResult& result) {
        return result.state == ResultState::Done || result.state == ResultState::Skipped;
    });
}

std::vector<Network> FileOutcome::done_networks() const {
    std::vector<Network> done;
    for (const NetworkResult& result : results) {
        if (result.state == ResultState::Done) done.push_back(result.network);
    }
    return done;
}

std::vector<std::string> summary_lines(const RunOutcome& outcome) {
    std::vector<std::string> late;
    std::vector<std::string> partial;
    std::vector<std::string> failed;
    for (const FileOutcome& file : outcome.files) {
        if (file.complete()) {
            if (file.failed_before) late.push_back(file_name_of(file.media_path));
        } else if (has_state(file, ResultState::Done)) {
            partial.push_back(partial_entry(file));
        } else if (!file.stopped && !has_state(file, ResultState::Uncertain)) {
            failed.push_back(file_name_of(file.media_path));
        }
    }
    std::vector<std::string> uncertain;
    for (const FileOutcome& file : outcome.files) {
        for (const NetworkResult& result : file.results) {
            if (result.state == ResultState::Uncertain) {
                uncertain.push_back(file_name_of(file.media_path) + " on " +
                                    std::string(network_label(result.network)));
            }
        }
    }
    std::vector<std::string> skipped;
    for (const FileOutcome& file : outcome.files) {
        for (const NetworkResult& result : file.results) {
            if (result.before_run && result.state == ResultState::Skipped) {
                skipped.push_back(file_name_of(file.media_path) + " on " + std::string(network_label(result.network)) +
                                  " (" + result.reason + ")");
            }
        }
    }
    std::vector<std::string> lines;
    if (!skipped.empty()) {
        lines.push_back("SKIPPED \u2014 not sent, the platform would refuse it: " + join(skipped, "; "));
    }
    if (!late.empty()) lines.push_back("Posted on a later attempt: " + join(late, ", "));
    if (!partial.empty()) {
        lines.push_back("PARTLY POSTED \u2014 some platforms worked, some did not: " + join(partial, "; "));
        lines.emplace_back("Do not simply re-run these files: the platforms listed already have the post.");
    }
    if (!uncertain.empty()) {
        lines.push_back("UNCERTAIN \u2014 no answer came, the post may be out; look before sending again: " +
                        join(uncertain, ", "));
    }
    if (!failed.empty()) lines.push_back("NOT POSTED ANYWHERE: " + join(failed, ", "));
    if (failed.empty() && partial.empty() && skipped.empty() && uncertain.empty() && !outcome.stopped) {
        lines.emplace_back(outcome.dry_run
                               ? "Dry run complete \u2014 every file passed every check, and nothing went out."
                               : "Every file went out to every selected platform.");
    }
    return lines;
}

RunOutcome _posting_worker(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks) {
    RunOutcome outcome;
    outcome.dry_run = plan.dry_run;
    // Nothing may escape a worker thread: it would end the program.
    try {
        outcome = PostingRun(jobs, plan, hooks).run();
    } catch (const std::exception& error) {
        report_unforeseen(hooks, "Unforeseen error in the posting run", error);
    } catch (...) {
        error_stream(hooks) << "Unforeseen error in the posting run: unknown exception" << std::endl;
    }
    try {
        if (hooks.finished) hooks.finished(outcome);
    } catch (const std::exception& error) {
        report_unforeseen(hooks, "Unforeseen error at the end of the posting run", error);
    } catch (...) {
        error_stream(hooks) << "Unforeseen error at the end of the posting run: unknown exception" << std::endl;
    }
    return outcome;
}

}  // namespace quintaro
