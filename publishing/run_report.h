#pragma once
// What a finished run leaves the user to act on, all read from its outcome value: where each file
// went (with the posts' addresses), the report saved on request, and the retry of exactly the
// pairs of file and network that are not done.
//
// Usage (the window, after a run):
//   for (const std::string& line : outcome_lines(outcome)) log(line);
//   write_report(chosen_path, outcome);                       // .json, else CSV
//   const RetryPlan retry = plan_retry(jobs, outcome, stamps); // stamps taken when the run began
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/media.h"
#include "engine/posting_run.h"
#include "publishing/run_settings.h"

namespace quintaro {

// The end of a run, per file: "a.jpg" and under it one line per network,
// "  Telegram: posted https://t.me/news/7", "  X: skipped: <why>", "  Mastodon: failed: <why>".
std::vector<std::string> outcome_lines(const RunOutcome& outcome);

// The report: one row per file and network (file, network, state, id, address, reason).
std::string report_csv(const RunOutcome& outcome);
std::string report_json(const RunOutcome& outcome);
// Writes the report to `path`: JSON when the name ends in ".json" (any case), else CSV. The file
// appears whole or not at all; an AppError says why it could not be written.
void write_report(const std::string& path, const RunOutcome& outcome);

// A file's size and modification time, to tell whether it changed since a run began.
struct FileStamp {
    std::uintmax_t size = 0;
    std::int64_t modified = 0;  // nanoseconds of the file clock
    bool operator==(const FileStamp&) const = default;
};
std::optional<FileStamp> file_stamp(const std::string& path);
// The stamps of the files that can be read now; a file that cannot is left out (and so left out of
// a retry).
std::map<std::string, FileStamp> file_stamps(const std::vector<MediaJob>& jobs);

// The pairs of file and network of the last run that are not done: every network that failed,
// was paused or never reached a file (a stop), and every network of a file the run never began.
struct RetryPlan {
    std::vector<MediaJob> jobs;  // in the run's order
    // Pairs whose making-public request got no answer: left out unless the plan was asked to
    // send them again, and named in the question either way.
    std::vector<std::pair<std::string, Network>> uncertain;
    std::vector<Network> networks;                              // with a pair to retry, in the fixed order
    std::map<std::string, std::vector<NetworkResult>> settled;  // per file: the networks not to send again
    std::vector<std::string> changed;                           // left out: changed on disk since the run
    std::size_t pairs = 0;

    bool empty() const { return jobs.empty(); }
};

// `jobs` and `networks` are the last run's; `stamps` the files' stamps when it began. A file whose
// stamp differs now (or that is gone) is left out and named in `changed`. An uncertain pair is
// sent again only with `resend_uncertain`, the user's explicit word.
RetryPlan plan_retry(const std::vector<MediaJob>& jobs, const std::vector<Network>& networks, const RunOutcome& outcome,
                     const std::map<std::string, FileStamp>& stamps, bool resend_uncertain = false);

// The run and its retry as one outcome: each pair the retry tried takes the retry's result, every
// other stands as the run left it. Files stay in the run's order.
RunOutcome merge_retry(const RunOutcome& run, const RunOutcome& retry);

// The retry's settings and plan, from the last run's settings: only the retry's networks ticked,
// the pairs not to send again settled, the retry's files only.
struct RetryRun {
    std::vector<MediaJob> jobs;
    RunSettings settings;
    RunPlan plan;
};
RetryRun retry_run(const RetryPlan& retry, RunSettings settings);

// The retry's settings: the last run's choices with the accounts as they stand now, checked for
// the retry's networks as a run checks them. Throws AppError with the first failed check's
// message, so a retry never sends credentials the user has since replaced.
RunSettings retry_settings(const RunSettings& last, const Accounts& now, const RetryPlan& plan);

// Where `network` publishes with `accounts`: the chosen Page (and its Instagram account), the
// organization, board, subreddit, chat, channel or account. Empty when nothing is chosen.
std::string destination_of(Network network, const Accounts& accounts);
// The networks among `networks` that would publish somewhere else now than in the last run: a
// retry of those would split one batch over two places, so the retry is dropped instead. A
// network with no destination now (not connected) is left to the retry's account check.
std::vector<Network> moved_destinations(const RunSettings& last, const Accounts& now,
                                        const std::vector<Network>& networks);

// The choice that sends the uncertain pairs again too.
inline constexpr std::string_view RESEND_UNCERTAIN_CHOICE = "Retry and send the uncertain again";

// The retry's question: "Retry 3 files on 2 networks (Telegram, Mastodon)?", with the uncertain
// pairs and the files left out named below it.
std::string retry_question(const RetryPlan& plan);

}  // namespace quintaro
