#include "publishing/run_history.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "engine/errors.h"
#include "publishing/run_report.h"

namespace quintaro {
namespace {

// Whether the plan sends `network` the file at `path`: it is ticked and nothing settled it.
bool plan_sends(const RunPlan& plan, const std::string& path, Network network) {
    if (std::find(plan.platforms.begin(), plan.platforms.end(), network) == plan.platforms.end()) return false;
    const auto settled = plan.settled.find(path);
    if (settled == plan.settled.end()) return true;
    return std::none_of(settled->second.begin(), settled->second.end(),
                        [network](const NetworkResult& result) { return result.network == network; });
}

NetworkResult settled_from_history(const SeenPair& seen) {
    if (seen.record.state == HistoryState::Done) {
        return {.network = seen.network,
                .state = ResultState::Done,
                .post = {.id = seen.record.post_id, .address = seen.record.address},
                .note = seen.note,
                .before_run = true};
    }
    return {.network = seen.network,
            .state = ResultState::Uncertain,
            .reason = seen.note,
            .kind = FailureKind::NoConnection,
            .before_run = true};
}

}  // namespace

HistoryRow history_row(const HistoryRecord& record) {
    return {.time = local_minute(record.updated_at),
            .file = record.name,
            .network = std::string(network_label(record.network)),
            .state = record.uncertain ? "uncertain" : std::string(history_state_name(record.state)),
            .detail = record.state == HistoryState::Failed ? record.reason : record.address};
}

bool history_shows(const HistoryRecord& record, const HistoryFilter& filter) {
    if (filter.network && record.network != *filter.network) return false;
    if (!filter.state.empty() && history_row(record).state != filter.state) return false;
    if (filter.folder.empty()) return true;
    const std::string prefix = filter.folder.ends_with('/') ? filter.folder : filter.folder + "/";
    return record.path.starts_with(prefix);
}

std::string seen_before_text(const SeenBefore& seen, const std::vector<MediaJob>& jobs) {
    std::string text = "The publishing history knows some of these files:\n";
    for (const std::vector<SeenPair>* list : {&seen.done, &seen.uncertain}) {
        for (const SeenPair& pair : *list) {
            text += "\n" + file_name_of(jobs.at(pair.job).media_path) + " on " +
                    std::string(network_label(pair.network)) + ": " + pair.note;
        }
    }
    return text +
           "\n\nSkip these: they are not sent again; the rest goes out.\n"
           "Publish again: they go out once more.";
}

void leave_out(RunPlan& plan, const std::vector<MediaJob>& jobs, const SeenBefore& seen) {
    for (const std::vector<SeenPair>* list : {&seen.done, &seen.uncertain}) {
        for (const SeenPair& pair : *list)
            plan.settled[jobs.at(pair.job).media_path].push_back(settled_from_history(pair));
    }
}

RunHistory::RunHistory(const std::string& path) : history_(History::open(path)) {}

SeenBefore RunHistory::look_up(const std::vector<MediaJob>& jobs, const RunSettings& settings, const RunPlan& plan,
                               const History::DigestHooks& hooks) {
    std::vector<std::string> paths;
    paths.reserve(jobs.size());
    for (const MediaJob& job : jobs) paths.push_back(job.media_path);
    const std::vector<FileDigest> digests = history_.digests_of(paths, hooks);
    std::vector<HistoryPair> pairs;
    std::vector<std::pair<std::size_t, Network>> where;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        digests_[jobs[i].media_path] = digests.at(i);
        for (const Network network : plan.platforms) {
            if (!plan_sends(plan, jobs[i].media_path, network)) continue;
            pairs.push_back({digests[i], jobs[i].media_path, network, destination_of(network, settings)});
            where.emplace_back(i, network);
        }
    }
    SeenBefore seen;
    for (auto& [index, record] : history_.look_up_all(pairs)) {
        std::string note = history_note(record);
        if (note.empty()) continue;  // failed before: it may go again
        const bool done = record.state == HistoryState::Done;
        SeenPair found{where.at(index).first, where.at(index).second, std::move(record), std::move(note)};
        (done ? seen.done : seen.uncertain).push_back(std::move(found));
    }
    return seen;
}

HistoryPair RunHistory::pair_of(const std::string& media_path, Network network, const RunSettings& settings) {
    const auto known = digests_.find(media_path);
    const FileDigest digest = known != digests_.end() ? known->second : history_.digest_of(media_path);
    return {digest, media_path, network, destination_of(network, settings)};
}

void RunHistory::record_turns(CallContext& call, const RunSettings& settings, bool again) {
    call.record_turn = [this, settings, again](CallContext& turn, const std::string& media_path, Network network) {
        HistoryPair pair;
        {
            const std::lock_guard<std::mutex> hold(lock_);
            pair = pair_of(media_path, network, settings);
        }
        // A client may send its making-public request twice (mended after a refusal): the pair
        // is claimed once per turn.
        auto claimed = std::make_shared<bool>(false);
        turn.before_making_public = [this, pair, again, claimed] {
            if (*claimed) return;
            if (!history_.begin_sending(pair, again)) {
                {
                    const std::lock_guard<std::mutex> hold(lock_);
                    refused_.emplace(pair.path, pair.network);
                }
                throw AppError(
                    "Not sent: the publishing history says this file is already published there, or "
                    "being published by another run.",
                    FailureKind::RequestRefused);
            }
            *claimed = true;
        };
        turn.after_made_public = [this, pair](const std::string& id) { history_.record_done(pair, id, {}); };
    };
}

void RunHistory::record_outcome(const RunOutcome& outcome, const RunSettings& settings) {
    for (const FileOutcome& file : outcome.files) {
        for (const NetworkResult& result : file.results) {
            if (result.before_run) continue;  // decided before the run: nothing new to write
            if (refused_.contains({file.media_path, result.network})) continue;
            if (result.state != ResultState::Done && result.state != ResultState::Failed) continue;
            const HistoryPair pair = pair_of(file.media_path, result.network, settings);
            if (result.state == ResultState::Done) {
                history_.record_done(pair, result.post.id, result.post.address);
            } else {
                history_.record_failed(pair, result.kind, result.reason);
            }
        }
    }
}

}  // namespace quintaro
