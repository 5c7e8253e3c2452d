#pragma once
// One run from what the user gave to what it produced, the same for the window and the command
// line: validate → check the accounts → check every file against the networks' limits → the
// refused pairs → the confirmation → plan → the posting run → its outcome. What a run decides is
// decided here; a front end says it in its own words and answers the questions.
//
// The session never holds up its front end. The long steps (the check of the files, the run) go
// through the front end's `in_background`, whose `then` carries the session on where the front
// end asks its questions: the window's thread, where a modal question waits for its answer while
// the run waits too; the command line's only thread, where both steps simply run in turn.
//
// Usage (a front end that lives as long as the session may still call it):
//   auto session = std::make_shared<RunSession>(front_end);
//   session->start(RunRequest{.input = input});             // ends in front_end.ended(...), once
//   session->start_planned(jobs, settings, plan);           // a retry: straight to the run
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "engine/media.h"
#include "engine/posting_run.h"
#include "publishing/account_checks.h"
#include "publishing/preflight.h"
#include "publishing/run_history.h"
#include "publishing/run_report.h"
#include "publishing/run_settings.h"
#include "publishing/validation.h"

namespace quintaro {

struct RunRequest {
    ValidationInput input;
    // Run each needed service's account check before anything else (the command line); the
    // window's tabs have checked theirs, and validation reads what they found.
    bool check_accounts = false;
    // The publishing history: the pairs it knows are looked up before the run and the run is
    // written into it; an empty path runs without it.
    HistoryUse history;
};

// How a session ended.
enum class RunEnd : std::uint8_t {
    Invalid,             // validation refused the input: `message`
    AccountsIncomplete,  // needed credentials are blank: `lines`
    AccountCheckFailed,  // a service refused its account check (each said through account_checked)
    AccountsStopped,     // a stop came during the account checks
    CheckFailed,         // no file's header could be read (a broken install): `message`
    CheckStopped,        // a stop came during the check of the files
    HistoryFailed,       // the publishing history could not be read or written: `message`
    HistoryDeclined,     // the front end would not go on with pairs the history knows
    NothingAllowed,      // the front end would not go on with every pair refused
    RefusalsDeclined,    // the front end would not skip the refused pairs
    NotConfirmed,        // the confirmation was declined
    Ran,                 // the run ended: `outcome`, `stamps`
};

struct SessionEnd {
    RunEnd end = RunEnd::Ran;
    std::string message;
    std::vector<std::string> lines;
    RunOutcome outcome;
    std::map<std::string, FileStamp> stamps;  // the files' stamps as the run began, for a retry
    bool sent_nothing() const { return end != RunEnd::Ran; }
};

// The refused pairs of a live run, before anything is sent.
struct Refusals {
    const PreflightReport& report;
    const std::vector<MediaJob>& jobs;  // the jobs the report was made of
    bool nothing_allowed;               // every pair of every file is refused
};

// Which long step `in_background` runs.
enum class SessionStep : std::uint8_t { Check, Run };

// What the session asks of the one who runs it. Every call but the hooks' is made on the
// questions' thread; the hooks' callables run on the step's own thread and must not reach a front
// end that may be gone by then.
class RunFrontEnd {
public:
    virtual ~RunFrontEnd() = default;

    // Runs `work` away from the questions' thread (or right here), then `then` back on it; drops
    // `then` when the front end is gone. `superseded` turns true when the work should give up.
    virtual void in_background(SessionStep step, std::function<void(const StopPredicate& superseded)> work,
                               std::function<void()> then) = 0;

    // Where the services' calls log (any thread), the run's stop flag, and the services' addresses.
    virtual LogCallback log() const = 0;
    virtual StopPredicate stop() const = 0;
    virtual Endpoints endpoints() const = 0;
    // A line found while the input is checked (the caption note), on the questions' thread.
    virtual void note(const std::string& line) = 0;

    // One service's account check (RunRequest::check_accounts): the line found, or why it failed.
    virtual void account_checked(Service, bool /*passed*/, const std::string& /*detail*/) {}

    // The check of `files` files begins; then its hooks (progress, probe), for the check's thread.
    virtual void checking(std::size_t /*files*/) {}
    virtual PreflightHooks check_hooks() = 0;

    // A live run with refused pairs: true skips them and goes on, false ends the session.
    virtual bool skip_refused(const Refusals& refusals) = 0;
    // Pairs the history knows (published before, or maybe): leave them out, publish them again,
    // or end the session. Asked only when there are some.
    virtual SeenAnswer seen_before(const SeenBefore& /*seen*/, const std::vector<MediaJob>& /*jobs*/) {
        return SeenAnswer::Skip;
    }
    // The yes/no question before the run (confirmation_text, and the pairs left out).
    virtual bool confirm(const std::string& question) = 0;

    // The run begins with `jobs` and `settings`; then its hooks for the run's thread (progress,
    // events, errors: the session sets the log, the stop flag and the publisher), and the publisher.
    virtual void running(const std::vector<MediaJob>& /*jobs*/, const RunSettings& /*settings*/) {}
    virtual RunHooks run_hooks() = 0;
    virtual PublishOne publisher(RunSettings settings, CallContext call);

    // The session's end, whatever it was; called once.
    virtual void ended(const SessionEnd& end) = 0;
};

class RunSession : public std::enable_shared_from_this<RunSession> {
public:
    explicit RunSession(RunFrontEnd& front) : front_(front) {}

    // The whole sequence, from the input to the end.
    void start(RunRequest request);
    // The run of jobs whose plan is already made (a retry of what failed): the run and its end.
    // `history`: the history to write the run into (a retry's resend of uncertain pairs is `again`).
    void start_planned(std::vector<MediaJob> jobs, RunSettings settings, RunPlan plan, HistoryUse history = {});

private:
    bool checked_accounts(RunRequest& request);
    // Opens the history the run uses; false after ending the session when it cannot.
    bool opened_history();
    void check_files();
    void decide(const PreflightReport& report);
    // Where the publishing history will join: the plan, made in one place, is where every pair can
    // be looked up before the run, and the run's call context, made in one place, is where each
    // pair can be claimed and recorded around its making-public request.
    RunPlan plan_of(const PreflightReport& report) const;
    CallContext run_call() const;
    void run(RunPlan plan);
    void end(SessionEnd end);

    RunFrontEnd& front_;
    std::vector<MediaJob> jobs_;
    RunSettings settings_;
    HistoryUse history_use_;
    std::shared_ptr<RunHistory> history_;
    SeenBefore seen_;              // what the history knew of the pairs, found during the check
    std::string history_failure_;  // why it could not be read, found during the check
    bool again_ = false;           // the user's word to send the seen pairs again
};

// The services a run of `settings` on `jobs` needs, each once, in the accounts tabs' order;
// Cloudinary when some network fetches the files from a public address.
std::vector<Service> services_for(const RunSettings& settings, const std::vector<MediaJob>& jobs);

// The confirmation question: confirmation_text, and in a live run the refused pairs left out.
std::string confirmation_question(const std::vector<MediaJob>& jobs, const RunSettings& settings, std::size_t refused);

}  // namespace quintaro
