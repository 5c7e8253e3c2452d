#pragma once
// The posting run: publishes the jobs one after the other, each to every ticked network, on a
// worker thread of its own. Up to three attempts per file; a retry never re-sends the file to
// a network in its done set. Between files a randomised natural delay. Every wait honours the
// stop predicate within a quarter of a second.
//
// Usage (the window, after validation and confirmation):
//   std::thread(_posting_worker, jobs, plan, RunHooks{.log = thread_log, .stop = stop_test,
//               .progress = ..., .finished = ..., .publish_one = publisher}).detach();
// The run knows networks only by key; what a network needs travels inside `publish_one`.
#include <functional>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "engine/media.h"
#include "engine/timing.h"

namespace quintaro {

inline constexpr int RUN_RETRIES = 2;                 // at most three attempts per file
inline constexpr double RETRY_BACKOFF_STEP = 20.0;   // seconds: 20 before the first retry, 40 before the second
inline constexpr double MIN_NATURAL_DELAY = 20.0;    // seconds

// The platform keys that have taken one file; lives across the file's attempts.
using DoneSet = std::set<std::string>;

// What the run itself decides with: the ticked networks, the base delay and the dry-run switch.
struct RunPlan {
    std::vector<std::string> platforms;  // ticked keys, in the fixed publishing order
    double delay = 30.0;                 // base delay between files, seconds; may be negative
    bool dry_run = true;
};

// Publishes one file to every ticked network not in `done`, adding each network as it succeeds
// (also when a later one fails); throws the first failure.
using PublishOne = std::function<void(const MediaJob& job, const std::string& temp_folder, DoneSet& done)>;

struct RunHooks {
    LogCallback log;                      // one activity-log line per call, thread-safe
    StopPredicate stop;                   // the stop flag's is-set test
    std::function<void(int)> progress;    // number of files whose attempts ended without a stop
    std::function<void()> finished;       // called last, in every case
    PublishOne publish_one;               // not called in a dry run
    std::ostream* errors = nullptr;       // unforeseen failures; nullptr means std::cerr
};

// The wait between two files for base delay `base` (seconds): the larger of 20 and
// base + j + e, j uniform between 0 and 0.6 x base, e uniform between 0 and 15, both drawn
// fresh on every call. Safe to call from any thread.
double _natural_delay(double base);

// The body of the run's worker thread. Creates the temporary run folder ("quintaro_..." in the
// system's temporary directory), posts the jobs, writes the summary, removes the folder with
// everything in it and calls hooks.finished, also after a stop or an unforeseen error (which is
// written, scrubbed, with its type to the error stream). Lets nothing escape: a worker thread
// that throws would end the program.
void _posting_worker(const std::vector<MediaJob>& jobs, const RunPlan& plan, const RunHooks& hooks);

}  // namespace quintaro
