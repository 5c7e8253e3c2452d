#include "publishing/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "engine/errors.h"
#include "engine/text.h"
#include "publishing/validation.h"

namespace quintaro {
namespace {

// Whether the run stopped before it reached the pair.
bool not_sent_for_stop(const NetworkResult& result) {
    return result.state == ResultState::Failed && result.kind == FailureKind::Stopped;
}

std::string result_line(const NetworkResult& result) {
    const std::string label = "  " + std::string(network_label(result.network)) + ": ";
    if (not_sent_for_stop(result)) return label + std::string(NOT_SENT_STOPPED);
    std::string line = label + std::string(result_state_word(result.state));
    if (result.state == ResultState::Done) {
        if (!result.post.address.empty()) {
            line += " " + result.post.address;
        } else if (!result.post.id.empty()) {
            line += " (id " + result.post.id + ")";
        }
        return result.note.empty() ? line : line + " \u2014 " + result.note;
    }
    return result.reason.empty() ? line : line + ": " + result.reason;
}

// The reason column: why a pair is not done, or what went wrong after a post went out.
const std::string& reason_of(const NetworkResult& result) {
    return result.state == ResultState::Done ? result.note : result.reason;
}

// A CSV cell: quoted when it holds a separator, quote or line break. A cell that a spreadsheet
// would run as a formula (=, +, -, @, tab, carriage return first) gets a leading apostrophe.
std::string csv_cell(std::string_view text) {
    std::string cell(text);
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell.front()) != std::string_view::npos) {
        cell.insert(cell.begin(), '\'');
    }
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    return "\"" + replace_all(cell, "\"", "\"\"") + "\"";
}

// Does `outcome` hold `network` for `file`, and in what state.
const NetworkResult* result_of(const FileOutcome& file, Network network) {
    const auto found = std::find_if(file.results.begin(), file.results.end(),
                                    [network](const NetworkResult& result) { return result.network == network; });
    return found == file.results.end() ? nullptr : &*found;
}

// Whether a retry sends the pair: it failed, was paused or never reached; an uncertain one only
// on the user's word. A pair the check before the run refused never is.
bool to_retry(const NetworkResult* result, bool resend_uncertain) {
    if (result == nullptr) return true;
    if (result->state == ResultState::Uncertain) return resend_uncertain;
    return result->state == ResultState::Failed || result->state == ResultState::Paused;
}

}  // namespace

std::vector<std::string> outcome_lines(const RunOutcome& outcome) {
    std::vector<std::string> lines;
    for (const FileOutcome& file : outcome.files) {
        lines.push_back(file_name_of(file.media_path));
        for (const NetworkResult& result : file.results) lines.push_back(result_line(result));
    }
    return lines;
}

std::string report_csv(const RunOutcome& outcome) {
    std::string csv = "file,network,state,id,address,reason\r\n";
    for (const FileOutcome& file : outcome.files) {
        for (const NetworkResult& result : file.results) {
            csv += csv_cell(file.media_path) + "," + std::string(network_key(result.network)) + "," +
                   std::string(result_state_word(result.state)) + "," + csv_cell(result.post.id) + "," +
                   csv_cell(result.post.address) + "," + csv_cell(reason_of(result)) + "\r\n";
        }
    }
    return csv;
}

std::string report_json(const RunOutcome& outcome) {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const FileOutcome& file : outcome.files) {
        nlohmann::ordered_json results = nlohmann::ordered_json::array();
        for (const NetworkResult& result : file.results) {
            nlohmann::ordered_json entry = {{"network", network_key(result.network)},
                                            {"state", result_state_word(result.state)}};
            if (!result.post.id.empty()) entry["id"] = result.post.id;
            if (!result.post.address.empty()) entry["address"] = result.post.address;
            if (!reason_of(result).empty()) entry["reason"] = reason_of(result);
            results.push_back(std::move(entry));
        }
        files.push_back({{"file", file.media_path}, {"results", std::move(results)}});
    }
    const nlohmann::ordered_json report = {
        {"dry_run", outcome.dry_run}, {"stopped", outcome.stopped}, {"files", std::move(files)}};
    // Invalid UTF-8 in a file name is replaced rather than failing the whole report.
    return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void write_report(const std::string& path, const RunOutcome& outcome) {
    const bool json = lower(std::filesystem::path(path).extension().string()) == ".json";
    const std::string text = json ? report_json(outcome) : report_csv(outcome);
    const std::string temporary = path + ".part-" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw AppError("Could not write the report to " + path + ".", FailureKind::RequestRefused);
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw AppError("Could not write the report to " + path + ": " + error.message() + ".",
                       FailureKind::RequestRefused);
    }
}

std::optional<FileStamp> file_stamp(const std::string& path) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return std::nullopt;
    return FileStamp{size,
                     static_cast<std::int64_t>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count())};
}

std::map<std::string, FileStamp> file_stamps(const std::vector<MediaJob>& jobs) {
    std::map<std::string, FileStamp> stamps;
    for (const MediaJob& job : jobs) {
        if (const std::optional<FileStamp> stamp = file_stamp(job.media_path)) stamps[job.media_path] = *stamp;
    }
    return stamps;
}

RetryPlan plan_retry(const std::vector<MediaJob>& jobs, const std::vector<Network>& networks, const RunOutcome& outcome,
                     const std::map<std::string, FileStamp>& stamps, bool resend_uncertain) {
    if (outcome.dry_run) return {};
    std::map<std::string, const FileOutcome*> begun;
    for (const FileOutcome& file : outcome.files) begun[file.media_path] = &file;
    RetryPlan plan;
    std::vector<bool> wanted(NETWORK_COUNT, false);
    for (const MediaJob& job : jobs) {
        const auto found = begun.find(job.media_path);
        const FileOutcome* file = found == begun.end() ? nullptr : found->second;
        std::vector<Network> missing;
        std::vector<NetworkResult> kept;
        for (const Network network : networks) {
            const NetworkResult* result = file ? result_of(*file, network) : nullptr;
            if (result && result->state == ResultState::Uncertain) plan.uncertain.emplace_back(job.media_path, network);
            if (to_retry(result, resend_uncertain)) {
                missing.push_back(network);
            } else {
                kept.push_back(*result);
            }
        }
        if (missing.empty()) continue;
        const auto stamp = stamps.find(job.media_path);
        if (stamp == stamps.end() || file_stamp(job.media_path) != stamp->second) {
            plan.changed.push_back(job.media_path);
            continue;
        }
        for (const Network network : missing) wanted[network_index(network)] = true;
        plan.pairs += missing.size();
        plan.jobs.push_back(job);
        if (!kept.empty()) plan.settled[job.media_path] = std::move(kept);
    }
    for (const Network network : ALL_NETWORKS) {
        if (wanted[network_index(network)]) plan.networks.push_back(network);
    }
    // A network wanted for some files only is settled for the others as it stands.
    for (const MediaJob& job : plan.jobs) {
        std::vector<NetworkResult>& settled = plan.settled[job.media_path];
        std::erase_if(settled, [&](const NetworkResult& result) { return !wanted[network_index(result.network)]; });
        if (settled.empty()) plan.settled.erase(job.media_path);
    }
    return plan;
}

RetryRun retry_run(const RetryPlan& retry, RunSettings settings) {
    settings.platforms = {};
    for (const Network network : retry.networks) settings.platforms.tick(network);
    settings.dry_run = false;
    RunPlan plan{.platforms = retry.networks, .delay = settings.delay, .dry_run = false};
    plan.settled = retry.settled;
    return {retry.jobs, std::move(settings), std::move(plan)};
}

RunSettings retry_settings(const RunSettings& last, const Accounts& now, const RetryPlan& plan) {
    ValidationInput input;
    input.take_accounts(now);
    for (const Network network : plan.networks) input.platforms.tick(network);
    input.content_mode = last.mode;
    input.networks_at_once = last.networks_at_once;
    input.dry_run = false;
    check_run_accounts(plan.jobs, input);
    return build_run_settings(input, last.delay);
}

std::string destination_of(Network network, const Accounts& accounts) {
    switch (network) {
        case Network::Facebook:
        case Network::Instagram: {
            const ManagedMetaAccount* page = accounts.meta.chosen_page();
            return page ? page->page_id + " " + page->ig_id : std::string();
        }
        case Network::YouTube: return accounts.youtube.channel_name;
        case Network::LinkedIn: return accounts.linkedin.chosen_org().value_or("");
        case Network::X: return accounts.x.user ? accounts.x.user->handle : std::string();
        case Network::Pinterest: return accounts.pinterest.chosen_board_id();
        // The subreddit by its name, which Reddit matches without case; the chooser's text also
        // shows its title, which its moderators may change between two runs.
        case Network::Reddit: return trim(accounts.reddit.username) + " " + lower(accounts.reddit.chosen_subreddit());
        case Network::Telegram: return trim(accounts.telegram.chat_id);
        case Network::Mastodon: break;
    }
    const MastodonAccount& mastodon = accounts.mastodon;
    return mastodon.profile ? mastodon.profile->display_name() : std::string();
}

std::vector<Network> moved_destinations(const RunSettings& last, const Accounts& now,
                                        const std::vector<Network>& networks) {
    std::vector<Network> moved;
    for (const Network network : networks) {
        // A network not connected now has no destination to compare: its account check says so.
        const std::string here = destination_of(network, now);
        if (!here.empty() && here != destination_of(network, last)) moved.push_back(network);
    }
    return moved;
}

RunOutcome merge_retry(const RunOutcome& run, const RunOutcome& retry) {
    RunOutcome merged = run;
    merged.stopped = retry.stopped;
    for (const FileOutcome& again : retry.files) {
        const auto file = std::find_if(merged.files.begin(), merged.files.end(),
                                       [&](const FileOutcome& kept) { return kept.media_path == again.media_path; });
        if (file == merged.files.end()) continue;
        for (const NetworkResult& result : again.results) {
            if (result.before_run) continue;  // settled from the earlier run: its own result stands
            const auto old = std::find_if(file->results.begin(), file->results.end(),
                                          [&](const NetworkResult& kept) { return kept.network == result.network; });
            if (old != file->results.end()) *old = result;
        }
        file->attempts += again.attempts;
        file->failed_before = file->failed_before || again.failed_before;
        file->stopped = again.stopped;
    }
    return merged;
}

std::string retry_question(const RetryPlan& plan) {
    std::vector<std::string> labels;
    for (const Network network : plan.networks) labels.emplace_back(network_label(network));
    std::string text = plan.empty()
                           ? std::string("Nothing failed that could be retried.")
                           : "Retry " + count_of(plan.jobs.size(), "file", "files") + " on " +
                                 count_of(plan.networks.size(), "network", "networks") + " (" + join(labels, ", ") +
                                 ")?\nOnly what did not go out is sent; nothing is posted twice.";
    if (!plan.uncertain.empty()) {
        std::vector<std::string> pairs;
        for (const auto& [path, network] : plan.uncertain) {
            pairs.push_back(file_name_of(path) + " on " + std::string(network_label(network)));
        }
        text += "\n\nNo answer came for " + join(pairs, ", ") +
                ": the post may be out already. Look at the account first; these are sent again only if you "
                "choose \u201c" +
                std::string(RESEND_UNCERTAIN_CHOICE) + "\u201d.";
    }
    if (!plan.changed.empty()) {
        std::vector<std::string> names;
        for (const std::string& path : plan.changed) names.push_back(file_name_of(path));
        text += "\n\nLeft out, changed on disk since the run: " + join(names, ", ");
    }
    return text;
}

}  // namespace quintaro
