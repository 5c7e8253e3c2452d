#include "publishing/preflight.h"

#include <algorithm>
#include <array>
#include <map>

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

bool PreflightReport::any_refused() const { return refused_count() > 0; }

std::size_t PreflightReport::refused_count() const {
    std::size_t count = 0;
    for (const FileCheck& file : files) {
        count += static_cast<std::size_t>(std::count_if(file.pairs.begin(), file.pairs.end(), [](const PairCheck& pair) {
            return pair.verdict == Verdict::Refused;
        }));
    }
    return count;
}

PreflightReport run_preflight(const std::vector<MediaJob>& jobs, const RunSettings& settings,
                              const PreflightHooks& hooks) {
    PreflightReport report;
    report.files.reserve(jobs.size());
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
        report.files.push_back(std::move(file));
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
    std::map<Network, std::array<std::size_t, 3>> counts;
    for (const FileCheck& file : report.files) {
        for (const PairCheck& pair : file.pairs) ++counts[pair.network][static_cast<std::size_t>(pair.verdict)];
    }
    std::vector<std::string> lines;
    for (const auto& [network, count] : counts) {
        std::vector<std::string> parts{count_of(count[0], "ok", "ok")};
        if (count[1] > 0) parts.push_back(count_of(count[1], "warning", "warnings"));
        if (count[2] > 0) parts.push_back(count_of(count[2], "refused", "refused"));
        lines.push_back("  " + std::string(network_label(network)) + ": " + join(parts, ", "));
    }
    return lines;
}

std::string refusal_text(const PreflightReport& report, std::size_t per_network) {
    std::map<Network, std::vector<std::string>> refused;
    for (const FileCheck& file : report.files) {
        for (const PairCheck& pair : file.pairs) {
            if (pair.verdict == Verdict::Refused) {
                refused[pair.network].push_back(file_name_of(file.facts.path) + ": " + pair.reason);
            }
        }
    }
    std::vector<std::string> lines;
    for (const auto& [network, entries] : refused) {
        if (!lines.empty()) lines.emplace_back();  // a blank line between networks
        lines.push_back(std::string(network_label(network)) + " would refuse " +
                        count_of(entries.size(), "file", "files") + ":");
        for (std::size_t i = 0; i < entries.size() && i < per_network; ++i) lines.push_back("  \u2022 " + entries[i]);
        if (entries.size() > per_network) {
            lines.push_back("  \u2026 and " + std::to_string(entries.size() - per_network) + " more");
        }
    }
    return join(lines, "\n");
}

void apply_preflight(RunPlan& plan, const PreflightReport& report) {
    for (const FileCheck& file : report.files) {
        std::vector<NetworkResult> skipped;
        for (const PairCheck& pair : file.pairs) {
            if (pair.verdict != Verdict::Refused) continue;
            skipped.push_back({.network = pair.network, .state = ResultState::Skipped, .reason = pair.reason});
        }
        if (!skipped.empty()) plan.settled[file.facts.path] = std::move(skipped);
        if (plan.dry_run) plan.file_notes[file.facts.path] = preflight_lines(file);
    }
    if (plan.dry_run && !report.files.empty()) {
        plan.summary_notes.emplace_back("Check of every file on every selected platform:");
        for (std::string& line : preflight_counts(report)) plan.summary_notes.push_back(std::move(line));
    }
}

}  // namespace quintaro
