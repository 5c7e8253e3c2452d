#pragma once
// The publishing history in a run: before it, every pair the run would send is looked up and the
// ones the history says not to send are left out of the plan; during it, each network's turn is
// written ahead of its making-public request and done right after; at its end, each pair's
// result is written back with the post's address.
//
// Usage (the run session):
//   RunHistory history(use.path);                                  // AppError (LocalFile)
//   SeenBefore seen = history.look_up(jobs, settings, plan);       // off the questions' thread
//   leave_out(plan, jobs, seen);                                   // unless the user says again
//   history.record_turns(call, use.again);                         // the run's context
//   history.record_outcome(outcome);                               // when the run has ended
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/call_context.h"
#include "engine/media.h"
#include "engine/posting_run.h"
#include "publishing/history.h"
#include "publishing/run_settings.h"

namespace quintaro {

// What a run does with the history.
struct HistoryUse {
    std::string path;    // the history file; empty: nothing is read or written
    bool again = false;  // done and uncertain pairs go out again: the user's word
    bool write = true;   // false: looked up only (a check, a dry run)
};

// One pair of the run that the history knows.
struct SeenPair {
    std::size_t job = 0;  // its file: an index into the run's jobs
    Network network = Network::Facebook;
    HistoryRecord record;
    std::string note;  // history_note(record): what the front end says of it
};

// What the front end answers when the history knows some of a run's pairs.
enum class SeenAnswer : std::uint8_t { Skip, PublishAgain, Cancel };

// What the history knows of a run's pairs before it begins.
struct SeenBefore {
    std::vector<SeenPair> done;       // published before
    std::vector<SeenPair> uncertain;  // may have been published, or another run is publishing it
    bool empty() const { return done.empty() && uncertain.empty(); }
};

// One record as the listings show it (the command line's `history`, the window's history view).
struct HistoryRow {
    std::string time;     // "2026-12-10 14:02", local: the record's last change
    std::string file;     // the file's name
    std::string network;  // its label: "Telegram"
    std::string state;    // "done", "failed", "uncertain" or "sending" (another run, still alive)
    std::string detail;   // the post's address, or what refused it
};
HistoryRow history_row(const HistoryRecord& record);

// Which records a listing shows: a network, a state word of HistoryRow, files under a folder.
struct HistoryFilter {
    std::optional<Network> network;
    std::string state;   // empty: every state
    std::string folder;  // absolute and normalised; empty: everywhere
};
bool history_shows(const HistoryRecord& record, const HistoryFilter& filter);

// The window's question about them: one line per pair ("a.jpg on Telegram: already published on
// 2026-12-10 14:02: https://t.me/news/7"), then what each answer does.
std::string seen_before_text(const SeenBefore& seen, const std::vector<MediaJob>& jobs);

// Settles the seen pairs in `plan`, so the run never sends them: a done one as posted before, with
// its address; the others as uncertain, with the history's note as the reason.
void leave_out(RunPlan& plan, const std::vector<MediaJob>& jobs, const SeenBefore& seen);

class RunHistory {
public:
    // Opens the history at `path`: AppError of kind LocalFile naming it when it cannot.
    explicit RunHistory(const std::string& path);

    // The files' digests (read only when new or changed) and the records of every pair `plan`
    // would send. AppError (LocalFile) when a file cannot be read.
    SeenBefore look_up(const std::vector<MediaJob>& jobs, const RunSettings& settings, const RunPlan& plan,
                       const History::DigestHooks& hooks = {});

    // Makes the run's context write each turn ahead: claimed just before its making-public
    // request (a pair another run is sending, or one done or uncertain without `again`, ends
    // the turn with nothing sent) and done with the post's id right after the answer.
    void record_turns(CallContext& call, const RunSettings& settings, bool again);

    // The run's results: each pair done with its address, each failure with its kind. A pair
    // whose answer never came stays as it was written ahead: uncertain for the next run.
    void record_outcome(const RunOutcome& outcome, const RunSettings& settings);

private:
    HistoryPair pair_of(const std::string& media_path, Network network, const RunSettings& settings);

    History history_;
    std::map<std::string, FileDigest> digests_;  // by media path, from look_up or the first turn
    // The turns the history refused to claim: what the history holds of them stands.
    std::set<std::pair<std::string, Network>> refused_;
    std::mutex lock_;  // the turns of a file run side by side
};

}  // namespace quintaro
