#include "cli/command_run.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "engine/media.h"
#include "engine/posting_run.h"
#include "engine/scrub.h"
#include "engine/text.h"
#include "publishing/account_checks.h"
#include "publishing/history.h"
#include "publishing/preflight.h"
#include "publishing/publisher.h"
#include "publishing/run_history.h"
#include "publishing/run_report.h"
#include "publishing/run_session.h"
#include "publishing/validation.h"

namespace quintaro {
namespace {

// Objects keep their members in the order written: "event" first.
using json = nlohmann::ordered_json;

std::string two_digits(int value) {
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// "[09:00:12] " in local time, as the window's log stamps its lines.
std::string clock_stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return "[" + two_digits(local.tm_hour) + ":" + two_digits(local.tm_min) + ":" + two_digits(local.tm_sec) + "] ";
}

// "40 s", "3 min", "1 h 5 min".
std::string duration_words(double seconds) {
    const long whole = std::lround(std::max(0.0, seconds));
    if (whole < 60) return std::to_string(whole) + " s";
    const long minutes = (whole + 30) / 60;
    if (minutes < 60) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string_view verdict_word(Verdict verdict) {
    switch (verdict) {
        case Verdict::Ok: return "ok";
        case Verdict::Warning: return "warning";
        case Verdict::Refused: break;
    }
    return "refused";
}

// Every string inside `value` scrubbed of secrets; the keys are the program's own.
void scrub_strings(json& value) {
    if (value.is_string()) {
        value = scrub_secrets(value.get_ref<const std::string&>());
    } else if (value.is_structured()) {
        for (json& item : value) scrub_strings(item);
    }
}

// Where the subcommand's words go, in the style `out` calls for. Safe from several threads: a
// file's networks log at the same time.
class Output {
public:
    Output(const CommandIo& io, bool json) : io_(io), json_(json) {}

    bool terminal() const { return !json_ && io_.terminal; }

    // A line of the run's log: written as it comes only to a file or a pipe.
    void log(const std::string& line) {
        if (json_ || io_.terminal) return;
        write(clock_stamp() + line);
    }
    // A line a person reads in either text style.
    void say(const std::string& line) {
        if (json_) return;
        write(io_.terminal ? line : clock_stamp() + line);
    }
    // One JSON object on its own line. Its strings are scrubbed before it is written: scrubbing
    // the written line could cut an escape sequence in two and break the line's JSON.
    void event(json object) {
        if (!json_) return;
        scrub_strings(object);
        const std::lock_guard lock(mutex_);
        io_.out << object.dump(-1, ' ', false, json::error_handler_t::replace) << '\n' << std::flush;
    }
    void error(const std::string& message) {
        const std::lock_guard lock(mutex_);
        io_.err << scrub_secrets(message) << '\n' << std::flush;
    }

private:
    void write(const std::string& text) {
        const std::lock_guard lock(mutex_);
        io_.out << scrub_secrets(text) << '\n' << std::flush;
    }

    const CommandIo& io_;
    bool json_;
    std::mutex mutex_;
};

// The time left: each file still to post takes as long as the files so far took on average,
// and a live run waits about the typical natural delay before each of them.
class Pace {
public:
    Pace(std::size_t count, double typical_wait) : count_(count), typical_wait_(typical_wait) {}

    void started() { started_at_ = timing::now(); }
    void finished(std::size_t number) {
        posting_ += timing::now() - started_at_;
        finished_ = number;
    }
    // " · about 3 min left"; nothing before the first file has been posted or after the last.
    // `waiting`: the wait under way, which replaces one typical wait.
    std::string left(double waiting = -1) const {
        if (finished_ == 0 || finished_ >= count_) return {};
        const auto files_left = static_cast<double>(count_ - finished_);
        const double per_file = posting_ / static_cast<double>(finished_);
        double seconds = files_left * (per_file + typical_wait_);
        if (waiting >= 0) seconds += waiting - typical_wait_;
        return " \u00b7 about " + duration_words(seconds) + " left";
    }

private:
    std::size_t count_;
    double typical_wait_;
    double started_at_ = 0;
    double posting_ = 0;  // seconds spent posting the finished files, waits left out
    std::size_t finished_ = 0;
};

std::string file_heading(const RunEvent& event) {
    return "[" + std::to_string(event.number) + "/" + std::to_string(event.count) + "] " +
           file_name_of(event.media_path);
}

// One network's result as a progress line's end: "posted — <address>", "skipped — <why>".
std::string result_words(const NetworkResult& result) {
    if (result.state == ResultState::Done) {
        return result.post.address.empty() ? std::string("posted") : "posted \u2014 " + result.post.address;
    }
    if (result.state == ResultState::Skipped && result.reason == "dry run") return "checked, nothing sent (dry run)";
    const std::string_view word = result.state == ResultState::Skipped  ? "skipped"
                                  : result.state == ResultState::Failed ? "FAILED"
                                                                        : "PAUSED";
    return std::string(word) + " \u2014 " + result.reason;
}

json result_event(const RunEvent& event, const NetworkResult& result) {
    json object{{"event", result_state_word(result.state)},
                {"file", event.media_path},
                {"number", event.number},
                {"network", network_key(result.network)}};
    if (result.state == ResultState::Done) {
        object["id"] = result.post.id;
        object["address"] = result.post.address;
    } else {
        object["reason"] = result.reason;
    }
    if (result.state == ResultState::Failed || result.state == ResultState::Paused) {
        object["kind"] = failure_kind_name(result.kind);
    }
    return object;
}

// Follows the run's events: progress lines on a terminal, JSON objects with --json.
void follow(Output& output, Pace& pace, const RunEvent& event) {
    switch (event.kind) {
        case RunEvent::Kind::FileStarted:
            output.event({{"event", "file_started"},
                          {"file", event.media_path},
                          {"number", event.number},
                          {"count", event.count}});
            pace.started();
            if (output.terminal()) output.say(file_heading(event) + pace.left());
            return;
        case RunEvent::Kind::FileFinished:
            pace.finished(event.number);
            for (const NetworkResult& result : event.file->results) {
                output.event(result_event(event, result));
                if (output.terminal()) {
                    output.say(file_heading(event) + " \u00b7 " + std::string(network_label(result.network)) + ": " +
                               result_words(result) + pace.left());
                }
            }
            return;
        case RunEvent::Kind::Waiting:
            output.event({{"event", "waiting"},
                          {"seconds", std::round(event.seconds * 10) / 10},
                          {"before", event.before_retry ? "retry" : "next file"},
                          {"number", event.number}});
            if (output.terminal()) {
                output.say("      waiting " + duration_words(event.seconds) +
                           (event.before_retry ? " before the retry" : " before the next file") +
                           pace.left(event.seconds));
            }
            return;
    }
}

json summary_event(const RunOutcome& outcome, int code) {
    std::size_t complete = 0;
    std::size_t partly = 0;
    std::size_t nowhere = 0;
    for (const FileOutcome& file : outcome.files) {
        switch (file_reach(file)) {
            case FileReach::Complete: ++complete; break;
            case FileReach::Partly: ++partly; break;
            case FileReach::Nowhere: ++nowhere; break;
        }
    }
    return {{"event", "summary"},
            {"exit_code", code},
            {"dry_run", outcome.dry_run},
            {"stopped", outcome.stopped},
            {"files", outcome.files.size()},
            {"complete", complete},
            {"partly", partly},
            {"nowhere", nowhere},
            {"lines", summary_lines(outcome)},
            {"report", json::parse(report_json(outcome))}};
}

// Why the captions cannot be sent, one line each: a --caption or a caption file that is not
// UTF-8, which every network takes text in. Empty when they all can.
std::vector<std::string> caption_problems(const CommandLine& line, const std::vector<std::string>& files) {
    if (line.caption) {
        const std::size_t bad = invalid_utf8_at(*line.caption);
        if (bad == std::string_view::npos) return {};
        return {"--caption is not valid UTF-8 text (byte " + std::to_string(bad) + ")"};
    }
    std::vector<std::string> problems;
    for (const std::string& path : files) {
        if (std::string problem = caption_file_problem(path); !problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}

// The folder's files with their captions: --caption for all, else each file's .txt beside it.
std::vector<MediaJob> jobs_of(const CommandLine& line, const std::vector<std::string>& files) {
    std::vector<MediaJob> jobs;
    for (const std::string& path : files) {
        jobs.push_back({.media_path = path, .caption = line.caption ? *line.caption : caption_beside(path)});
    }
    return jobs;
}

ValidationInput validation_input(const CommandLine& line, const std::vector<MediaJob>& jobs,
                                 const RunSettings& accounts) {
    // One caption for all with --caption, or when no file has one beside it (every file then goes
    // out without one); else each file's own.
    const bool per_file = !line.caption && std::any_of(jobs.begin(), jobs.end(),
                                                       [](const MediaJob& job) { return !trim(job.caption).empty(); });
    ValidationInput input;
    input.take_accounts(accounts);
    input.platforms = accounts.platforms;
    input.content_mode = line.mode;
    input.caption_mode = per_file ? CaptionMode::PerFile : CaptionMode::Single;
    input.common_caption = line.caption.value_or("");
    input.delay_text = format_general(line.delay.value_or(accounts.delay));
    input.networks_at_once = line.networks_at_once;
    input.dry_run = line.dry_run || line.command == Subcommand::Check;
    for (const MediaJob& job : jobs) {
        input.media_files.push_back(job.media_path);
        input.per_media_captions[job.media_path] = job.caption;
    }
    return input;
}

// One account check's line: what it found, or why it failed (on the error stream).
void say_account(Output& output, Service service, bool passed, const std::string& detail) {
    if (passed) {
        output.say(std::string(service_label(service)) + ": " + detail);
    } else {
        output.error(std::string(service_label(service)) + ": " + detail);
    }
    output.event({{"event", "account"},
                  {"service", std::string(service_row(service).key)},
                  {"passed", passed},
                  {"detail", detail}});
}

// Runs the account checks of `services`; false (each failure written) when one fails.
bool check_accounts(const std::vector<Service>& services, RunSettings& settings, const CallContext& call,
                    Output& output) {
    bool passed = true;
    for (const Service service : services) {
        try {
            say_account(output, service, true, check_account(service, settings, call));
        } catch (const std::exception& error) {
            say_account(output, service, false, scrub_secrets(error));
            passed = false;
        }
    }
    return passed;
}

// `check`: each file's verdicts, said as the file is checked, so nothing of them is kept.
struct CheckListing {
    std::size_t total = 0;
    Output& output;
    bool any_nowhere = false;  // some file every ticked network refuses

    void say(std::size_t index, const FileCheck& file) {
        output.say("[" + std::to_string(index + 1) + "/" + std::to_string(total) + "] " +
                   file_name_of(file.facts.path));
        for (const std::string& line : preflight_lines(file)) output.say(line);
        std::size_t refused = 0;
        for (const PairCheck& pair : file.pairs) {
            json object{{"event", "checked"},
                        {"file", file.facts.path},
                        {"network", network_key(pair.network)},
                        {"verdict", verdict_word(pair.verdict)}};
            if (!pair.reason.empty()) object["reason"] = pair.reason;
            output.event(std::move(object));
            if (pair.verdict == Verdict::Refused) ++refused;
        }
        any_nowhere = any_nowhere || (refused > 0 && refused == file.pairs.size());
    }
};

// The end of `check`: 3 when some file would go nowhere, 2 when some pair is refused.
int report_check(const PreflightReport& report, const CheckListing& listing, Output& output, bool uncertain) {
    output.say("Per network:");
    for (const std::string& line : preflight_counts(report)) output.say(line);
    const int code = listing.any_nowhere                 ? EXIT_POSTED_NOWHERE
                     : report.any_refused() || uncertain ? EXIT_PARTLY
                                                         : EXIT_ALL_POSTED;
    output.event(
        {{"event", "summary"}, {"exit_code", code}, {"files", report.files}, {"refused", report.refused_count()}});
    return code;
}

// Mastodon's own limits for `check`, when its account is given; the documented ones otherwise.
void read_instance_limits(RunSettings& settings, const CallContext& call, Output& output) {
    if (!settings.ticked(Network::Mastodon) || !missing_fields(Service::Mastodon, settings).empty()) return;
    try {
        check_account(Service::Mastodon, settings, call);
    } catch (const std::exception& error) {
        output.error("Mastodon: " + scrub_secrets(error) + " (checking against the documented limits)");
    }
}

// What the history knows of the run's pairs, a line (or an event) each.
void say_seen(Output& output, const SeenBefore& seen, const std::vector<MediaJob>& jobs, bool again) {
    for (const std::vector<SeenPair>* list : {&seen.done, &seen.uncertain}) {
        for (const SeenPair& pair : *list) {
            const std::string& path = jobs.at(pair.job).media_path;
            output.say(file_name_of(path) + " on " + std::string(network_label(pair.network)) + ": " + pair.note +
                       (again ? " (publishing again: --again)" : ""));
            output.event({{"event", "history"},
                          {"file", path},
                          {"network", network_key(pair.network)},
                          {"state", pair.record.state == HistoryState::Done ? "done" : "uncertain"},
                          {"note", pair.note},
                          {"again", again}});
        }
    }
}

// `publish` on the run session: the words and the exit code of each way a session ends.
class CommandFront : public RunFrontEnd {
public:
    CommandFront(const CommandIo& io, Output& output, bool again) : io_(io), output_(output), again_(again) {}

    int code() const { return code_; }

    void in_background(SessionStep, std::function<void(const StopPredicate&)> work,
                       std::function<void()> then) override {
        work(StopPredicate{});
        then();
    }
    LogCallback log() const override {
        return [&output = output_](const std::string& text) { output.log(text); };
    }
    StopPredicate stop() const override { return io_.stop; }
    Endpoints endpoints() const override { return io_.endpoints; }
    void note(const std::string& line) override { output_.say(line); }
    void account_checked(Service service, bool passed, const std::string& detail) override {
        say_account(output_, service, passed, detail);
    }
    PreflightHooks check_hooks() override { return {.probe = io_.probe}; }
    // Nobody is asked: the refused pairs are skipped, and said.
    bool skip_refused(const Refusals& refusals) override {
        output_.say("Left out, the platforms would refuse them:");
        std::istringstream text(refusal_text(refusals.report, refusals.jobs, refusals.jobs.size()));
        for (std::string row; std::getline(text, row);) output_.say("  " + row);
        return true;
    }
    // Nobody is asked either: what the history knows is left out unless --again, and said.
    SeenAnswer seen_before(const SeenBefore& seen, const std::vector<MediaJob>& jobs) override {
        say_seen(output_, seen, jobs, again_);
        return again_ ? SeenAnswer::PublishAgain : SeenAnswer::Skip;
    }
    bool confirm(const std::string&) override { return true; }
    void running(const std::vector<MediaJob>& jobs, const RunSettings& settings) override {
        pace_.emplace(jobs.size(), settings.dry_run ? 0.0 : typical_natural_delay(settings.delay));
    }
    RunHooks run_hooks() override {
        return {.event = [&output = output_, &pace = *pace_](const RunEvent& event) { follow(output, pace, event); },
                .errors = &io_.err};
    }
    void ended(const SessionEnd& end) override { code_ = end.end == RunEnd::Ran ? said_run(end.outcome) : said(end); }

private:
    int said(const SessionEnd& end) {
        switch (end.end) {
            case RunEnd::AccountsIncomplete:
                output_.error("Nothing was sent; these accounts are incomplete:");
                for (const std::string& text : end.lines) output_.error("  " + text);
                output_.error(
                    "Give them in the environment, in --accounts FILE, or remember them in the window "
                    "(quintaro publish --help lists the variables).");
                return EXIT_USAGE;
            case RunEnd::AccountsStopped: return EXIT_STOPPED;
            case RunEnd::AccountCheckFailed:
                output_.error("Nothing was sent: fix the accounts above first.");
                return EXIT_ACCOUNT_CHECK;
            case RunEnd::CheckStopped: output_.error("Stopped before anything was sent."); return EXIT_STOPPED;
            default:  // Invalid, CheckFailed, HistoryFailed; the other ends follow answers never given here
                output_.error(end.message);
                return EXIT_USAGE;
        }
    }
    int said_run(const RunOutcome& outcome) {
        const int code = exit_code(outcome);
        if (output_.terminal()) {
            for (const std::string& text : summary_lines(outcome)) output_.say(text);
        } else if (!outcome.dry_run) {
            output_.log("Where each file went:");
            for (const std::string& text : outcome_lines(outcome)) output_.log(text);
        }
        output_.event(summary_event(outcome, code));
        return code;
    }

    const CommandIo& io_;
    Output& output_;
    std::optional<Pace> pace_;
    bool again_;
    int code_ = EXIT_USAGE;
};

// `check`: the files against the networks' limits, each file's verdicts said as it is checked.
int run_check(RunSettings accounts, const std::vector<MediaJob>& jobs, const CommandIo& io, Output& output) {
    const CallContext call{
        .log = [&output](const std::string& text) { output.log(text); }, .stop = io.stop, .endpoints = io.endpoints};
    // The check needs no account and sends nothing: the files and the networks' limits are all
    // it reads.
    read_instance_limits(accounts, call, output);
    CheckListing listing{jobs.size(), output};
    const PreflightHooks hooks{
        .cancelled = [&io] { return io.stop && io.stop(); },
        .probe = io.probe,
        .checked = [&listing](std::size_t index, const FileCheck& file) { listing.say(index, file); }};
    const PreflightReport report = run_preflight(jobs, accounts, hooks);
    if (report.failure) {
        output.error(report.failure->what());
        return EXIT_USAGE;
    }
    if (report.cancelled) {
        output.error("Stopped before anything was sent.");
        return EXIT_STOPPED;
    }
    // What publish would leave out: what went out before counts as posted, a post that may be
    // out asks for a look.
    bool uncertain = false;
    if (!io.history.empty()) {
        try {
            RunPlan plan = run_plan(accounts);
            apply_preflight(plan, report, jobs);
            const SeenBefore seen = RunHistory(io.history).look_up(jobs, accounts, plan);
            say_seen(output, seen, jobs, false);
            uncertain = !seen.uncertain.empty();
        } catch (const AppError& error) {
            output.error(error.what());
            return EXIT_USAGE;
        }
    }
    return report_check(report, listing, output, uncertain);
}

}  // namespace

int run_publish_command(const CommandLine& line, RunSettings accounts, const CommandIo& io) {
    Output output(io, line.json);
    const std::optional<std::vector<std::string>> files = list_media_folder(line.folder);
    if (!files) {
        output.error("Cannot read the folder " + line.folder + ".");
        return EXIT_USAGE;
    }
    if (files->empty()) {
        output.error("The folder " + line.folder + " holds no images or videos.");
        return EXIT_USAGE;
    }
    accounts.platforms = {};
    for (const Network network : line.networks) accounts.platforms.tick(network);
    accounts.mode = line.mode;
    if (const std::vector<std::string> problems = caption_problems(line, *files); !problems.empty()) {
        output.error("Nothing was sent; these captions are not UTF-8 text:");
        for (const std::string& problem : problems) output.error("  " + problem);
        return EXIT_USAGE;
    }
    const std::vector<MediaJob> jobs = jobs_of(line, *files);
    if (line.command == Subcommand::Check) return run_check(std::move(accounts), jobs, io, output);

    CommandFront front(io, output, line.again);
    const auto session = std::make_shared<RunSession>(front);
    session->start({.input = validation_input(line, jobs, accounts),
                    .check_accounts = true,
                    .history = {.path = io.history, .again = line.again, .write = !line.dry_run}});
    return front.code();
}

int run_history_command(const CommandLine& line, const CommandIo& io) {
    Output output(io, line.json);
    if (io.history.empty()) {
        output.error("No publishing history is kept here.");
        return EXIT_USAGE;
    }
    std::vector<HistoryRecord> records;
    try {
        records = History::open(io.history).records_since(line.since.value_or(0));
    } catch (const AppError& error) {
        output.error(error.what());
        return EXIT_USAGE;
    }
    HistoryFilter filter;
    std::error_code ignored;
    if (!line.folder.empty())
        filter.folder = std::filesystem::absolute(line.folder, ignored).lexically_normal().string();
    for (const HistoryRecord& record : records) {
        if (!history_shows(record, filter)) continue;
        const HistoryRow row = history_row(record);
        output.say(row.time + "  " + row.file + "  " + row.network + "  " + row.state +
                   (row.detail.empty() ? "" : "  " + row.detail));
        output.event({{"time", record.updated_at},
                      {"file", record.name},
                      {"path", record.path},
                      {"network", network_key(record.network)},
                      {"account", record.account},
                      {"state", row.state},
                      {"post_id", record.post_id},
                      {"address", record.address},
                      {"reason", record.reason}});
    }
    if (records.empty()) output.say("The publishing history holds nothing yet.");
    return EXIT_ALL_POSTED;
}

int run_accounts_command(const CommandLine& line, RunSettings accounts, const CommandIo& io) {
    Output output(io, line.json);
    const CallContext call{.stop = io.stop, .endpoints = io.endpoints};
    bool any = false;
    bool all_passed = true;
    for (const ServiceRow& row : service_rows()) {
        const Service service = row.service;
        if (!has_account(service, accounts)) continue;
        any = true;
        if (const std::vector<std::string> missing = missing_account_lines({service}, accounts); !missing.empty()) {
            for (const std::string& text : missing) output.say(text);
            output.event({{"event", "account"},
                          {"service", std::string(row.key)},
                          {"passed", false},
                          {"detail", join(missing, "; ")}});
            all_passed = false;
            continue;
        }
        all_passed = check_accounts({service}, accounts, call, output) && all_passed;
    }
    if (!any) {
        output.say("No accounts: none are remembered, and neither the environment nor --accounts FILE gives one.");
    }
    return all_passed ? EXIT_ALL_POSTED : EXIT_PARTLY;
}

}  // namespace quintaro
