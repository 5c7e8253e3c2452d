#pragma once
// The posting run: publishes the jobs one after the other, each to every ticked network, on a
// worker thread of its own. Up to three attempts per file; a retry never re-sends the file to
// a network in its done set. Between files a randomised natural delay. Every wait honours the
// stop predicate within a quarter of a second.
//
// Usage (the window, after validation and confirmation):
//   std::thread(_posting_worker, jobs, plan, RunHooks{.log = thread_log, .stop = stop_test,
//               .progress = ..., .finished = ..., .publish_one = publisher}).detach();
// The run knows networks only by name; what a network needs travels inside `publish_one`. What
// the run produced is one value, RunOutcome, handed to the finished hook; the summary lines are
// drawn from it.
#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/errors.h"
#include "engine/media.h"
#include "engine/network.h"
#include "engine/timing.h"

namespace quintaro {

inline constexpr int RUN_RETRIES = 2;               // at most three attempts per file
inline constexpr double RETRY_BACKOFF_STEP = 20.0;  // seconds: 20 before the first retry, 40 before the second
inline constexpr double MIN_NATURAL_DELAY = 20.0;   // seconds

using NetworkSet = std::set<Network>;
// The networks that have taken one file; lives across the file's attempts.
using DoneSet = NetworkSet;

// Where a post went: the service's id and, when known, its public address.
struct PostRef {
    std::string id;
    std::string address;
};

// What one network made of one file.
enum class ResultState : std::uint8_t {
    Done,       // the network took the file
    Skipped,    // it was not sent there, on purpose (`reason`)
    Failed,     // every attempt failed; `kind` and `reason` are the last failure's
    Paused,     // the network was paused for the run: the service refused the credentials
    Uncertain,  // the request that makes the post public left, and its answer never came: the
                // post may be out, so it is not sent again without the user's word
};

// "posted", "skipped", "failed", "paused", "uncertain": the state's word in reports and events.
constexpr std::string_view result_state_word(ResultState state) {
    switch (state) {
        case ResultState::Done: return "posted";
        case ResultState::Skipped: return "skipped";
        case ResultState::Failed: return "failed";
        case ResultState::Paused: return "paused";
        case ResultState::Uncertain: break;
    }
    return "uncertain";
}

struct NetworkResult {
    Network network = Network::Facebook;
    ResultState state = ResultState::Done;
    PostRef post;                                    // Done
    std::string reason;                              // Skipped: why; Failed, Paused, Uncertain: the message, scrubbed
    std::string note;                                // Done: what went wrong after the post went out
    FailureKind kind = FailureKind::RequestRefused;  // Failed and Paused
    bool before_run = false;                         // settled before the run began (RunPlan::settled)
};

// What the run itself decides with: the ticked networks, the base delay and the dry-run switch,
// and what was settled before it began.
struct RunPlan {
    std::vector<Network> platforms;  // ticked, in the fixed publishing order
    double delay = 30.0;             // base delay between files, seconds; may be negative
    bool dry_run = true;
    // Results decided before the run, by media path: a pair the check of the batch refused is
    // Skipped with its reason. Nothing is sent for them; the outcome reports them as they stand.
    std::map<std::string, std::vector<NetworkResult>> settled;
    // Lines logged under a file's heading (a dry run's verdict on each network), by media path.
    std::map<std::string, std::vector<std::string>> file_notes;
    // Lines logged just before the summary (a dry run's counts per network).
    std::vector<std::string> summary_notes;
};

// What one attempt at one file gave: a result for every network that was tried, in the fixed
// order, and the first fault of the program one of them met (its network's result is Failed, or
// Done when the post was already out), for the error stream. A failure that belongs to no
// network (the staging host) is thrown instead.
struct AttemptReport {
    std::vector<NetworkResult> results;
    std::exception_ptr fault;
};

// Publishes one file to every ticked network neither in `done` nor in `paused`, adding each
// network to `done` the moment it has taken the file, so that nothing is sent twice whatever
// happens next.
using PublishOne = std::function<AttemptReport(const MediaJob& job, const std::string& temp_folder, DoneSet& done,
                                               const NetworkSet& paused)>;

// What became of one file: one result per ticked network, in the fixed order.
struct FileOutcome {
    std::string media_path;
    std::vector<NetworkResult> results;
    int attempts = 0;            // attempts begun
    bool failed_before = false;  // some attempt failed
    bool stopped = false;        // a stop request cut its attempts short

    // Every network took the file or skipped it on purpose.
    bool complete() const;
    // The networks that took it, in the fixed order.
    std::vector<Network> done_networks() const;
};

// The reason of a pair the run never reached because it was stopped first.
inline constexpr std::string_view NOT_SENT_STOPPED = "not sent: stopped";

// What a run produced: every file of the run, in order; one the run stopped before has no
// attempts, its verdicts from before the run and NOT_SENT_STOPPED for the rest.
struct RunOutcome {
    std::vector<FileOutcome> files;
    bool dry_run = true;
    bool stopped = false;  // the stop flag was set when the run ended
};

// The summary that ends the log: files posted on a later attempt, files posted to some networks
// only (with a warning not to re-run them), files posted nowhere, or the all-clear line.
std::vector<std::string> summary_lines(const RunOutcome& outcome);

// What a run reports as it goes, for a follower that reads events rather than log lines (the
// command line's progress lines and its JSON events).
struct RunEvent {
    enum class Kind : std::uint8_t {
        FileStarted,   // before the file's first attempt
        FileFinished,  // `file` holds its results
        Waiting,       // before a wait of `seconds`: the natural delay, or a retry's backoff
    };
    Kind kind = Kind::FileStarted;
    std::size_t number = 0;  // the file's place in the run, from 1
    std::size_t count = 0;   // the files in the run
    std::string media_path;
    const FileOutcome* file = nullptr;  // FileFinished only; valid during the call
    double seconds = 0;                 // Waiting only
    bool before_retry = false;          // Waiting only: the backoff before a retry of this file
};

struct RunHooks {
    LogCallback log;                                  // one activity-log line per call, thread-safe
    StopPredicate stop;                               // the stop flag's is-set test
    std::function<void(int)> progress;                // number of files whose attempts ended without a stop
    std::function<void(const RunOutcome&)> finished;  // called last, in every case
    std::function<void(const RunEvent&)> event;       // optional, on the run's thread
    PublishOne publish_one;                           // not called in a dry run
    std::ostream* errors = nullptr;                   // unforeseen failures; nullptr means std::cerr
};

// The run-level notice when a service refuses a network's credentials: "<label> paused for this
// run: the service refused the credentials — check the <tab> tab". That network is sent nothing
// more in the run: no retry, no later file.
std::string pause_notice(Network network);

// The wait between two files for base delay `base` (seconds): the larger of 20 and
// base + j + e, j uniform between 0 and 0.6 x base, e uniform between 0 and 15, both drawn
// fresh on every call. Safe to call from any thread.
double _natural_delay(double base);
// What that wait lasts on average (the 20 s floor taken as if it cut nothing), for estimates of
// the time left.
double typical_natural_delay(double base);

// The body of the run's worker thread. Creates the temporary run folder ("quintaro_..." in the
// system's temporary directory), posts the jobs, writes the summary, removes the folder with
// everything in it and calls hooks.finished with the outcome, also after a stop or an unforeseen
// error (a failure of no FailureKind, written, scrubbed, with its type to the error stream). Lets
// nothing escape: a worker thread that throws would end the program. Returns the outcome too.
RunOutcome _posting_worker(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks);

}  // namespace quintaro
