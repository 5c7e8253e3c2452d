#include "publishing/preflight.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "engine/text.h"

namespace quintaro {
namespace {

std::string verdict_line(const PairCheck& pair) {
    const std::string label(network_label(pair.network));
    switch (pair.verdict) {
        case Verdict::Ok: return "  " + label + ": ok";
        case Verdict::Warning: return "  " + label + ": warning: " + pair.reason;
        case Verdict::Refused: return "  " + label + ": refused: " + pair.reason;
    }
    return "  " + label;
}

}  // namespace

PreflightReport run_preflight(const std::vector<MediaJob>& jobs, const RunSettings& settings,
                              const PreflightHooks& hooks) {
    PreflightReport report;
    std::unordered_map<std::string, std::uint32_t> reason_numbers;  // lives for the check only
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (hooks.cancelled && hooks.cancelled()) {
            report.cancelled = true;
            break;
        }
        const MediaJob& job = jobs[i];
        FileCheck file;
        try {
            file.facts = hooks.probe ? hooks.probe(job.media_path) : probe_media(job.media_path);
        } catch (const AppError& error) {
            report.failure = error;
            break;
        }
        for (const Network network : ALL_NETWORKS) {
            if (settings.ticked(network)) file.pairs.push_back(check_pair(network, file.facts, job.caption, settings));
        }
        for (const PairCheck& pair : file.pairs) {
            ++report.counts[network_index(pair.network)][static_cast<std::size_t>(pair.verdict)];
            if (pair.verdict != Verdict::Refused) continue;
            const auto [known, added] =
                reason_numbers.try_emplace(pair.reason, static_cast<std::uint32_t>(report.reasons.size()));
            if (added) report.reasons.push_back(pair.reason);
            report.refusals.push_back({static_cast<std::uint32_t>(i), pair.network, known->second});
        }
        report.pairs += file.pairs.size();
        ++report.files;
        if (settings.dry_run) report.notes.push_back(preflight_lines(file));
        if (hooks.checked) hooks.checked(i, file);
        if (hooks.progress) hooks.progress(i + 1, jobs.size());
    }
    return report;
}

std::vector<std::string> preflight_lines(const FileCheck& file) {
    std::vector<std::string> lines;
    lines.reserve(file.pairs.size());
    for (const PairCheck& pair : file.pairs) lines.push_back(verdict_line(pair));
    return lines;
}

std::vector<std::string> preflight_counts(const PreflightReport& report) {
    std::vector<std::string> lines;
    for (const Network network : ALL_NETWORKS) {
        const std::array<std::size_t, 3>& count = report.counts[network_index(network)];
        if (count[0] + count[1] + count[2] == 0) continue;
        std::vector<std::string> parts{count_of(count[0], "ok", "ok")};
        if (count[1] > 0) parts.push_back(count_of(count[1], "warning", "warnings"));
        if (count[2] > 0) parts.push_back(count_of(count[2], "refused", "refused"));
        lines.push_back("  " + std::string(network_label(network)) + ": " + join(parts, ", "));
    }
    return lines;
}

std::string refusal_text(const PreflightReport& report, const std::vector<MediaJob>& jobs, std::size_t per_network) {
    std::vector<std::string> lines;
    for (const Network network : ALL_NETWORKS) {
        std::vector<const Refusal*> refused;
        for (const Refusal& refusal : report.refusals) {
            if (refusal.network == network) refused.push_back(&refusal);
        }
        if (refused.empty()) continue;
        if (!lines.empty()) lines.emplace_back();  // a blank line between networks
        lines.push_back(std::string(network_label(network)) + " would refuse " +
                        count_of(refused.size(), "file", "files") + ":");
        for (std::size_t i = 0; i < refused.size() && i < per_network; ++i) {
            lines.push_back("  \u2022 " + file_name_of(jobs.at(refused[i]->file).media_path) + ": " +
                            report.reason_of(*refused[i]));
        }
        if (refused.size() > per_network) {
            lines.push_back("  \u2026 and " + std::to_string(refused.size() - per_network) + " more");
        }
    }
    return join(lines, "\n");
}

bool nothing_allowed(const PreflightReport& report) {
    return report.pairs > 0 && report.refused_count() == report.pairs;
}

std::string nothing_allowed_text(const PreflightReport& report, const std::vector<MediaJob>& jobs) {
    return "Nothing can be sent: every file would be refused on every selected platform.\n\n" +
           refusal_text(report, jobs);
}

void apply_preflight(RunPlan& plan, const PreflightReport& report, const std::vector<MediaJob>& jobs) {
    for (const Refusal& refusal : report.refusals) {
        plan.settled[jobs.at(refusal.file).media_path].push_back(
            {.network = refusal.network, .state = ResultState::Skipped, .reason = report.reason_of(refusal)});
    }
    for (std::size_t i = 0; i < report.notes.size() && plan.dry_run; ++i) {
        plan.file_notes[jobs.at(i).media_path] = report.notes[i];
    }
    if (plan.dry_run && report.files > 0) {
        plan.summary_notes.emplace_back("Check of every file on every selected platform:");
        for (std::string& line : preflight_counts(report)) plan.summary_notes.push_back(std::move(line));
    }
}

}  // namespace quintaro
