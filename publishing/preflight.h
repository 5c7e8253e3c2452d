#pragma once
// The check of a whole batch before anything is sent: every file's header is read once and
// checked against every ticked network's limits (limits.h). A dry run logs every verdict; a
// live run asks, when some pair would be refused, whether to skip those pairs or cancel, and
// the run then never sends them.
//
// Usage (off the window's thread):
//   const PreflightReport report = run_preflight(jobs, settings, {.progress = ..., .cancelled = ...});
//   if (report.failure) show(report.failure->what()) ... and send nothing
//   if (report.any_refused()) ask(refusal_text(report, jobs)) ...
//   RunPlan plan = run_plan(settings);
//   apply_preflight(plan, report, jobs);
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/media.h"
#include "engine/media_probe.h"
#include "engine/posting_run.h"
#include "publishing/limits.h"
#include "publishing/run_settings.h"

namespace quintaro {

// One file's facts and its verdict on each ticked network, in the fixed order: handed to the
// `checked` hook as each file is checked, and not kept.
struct FileCheck {
    MediaFacts facts;
    std::vector<PairCheck> pairs;
};

// One refused pair: the file by its place in the jobs, the reason by its place in the report's
// reasons (many files share one reason).
struct Refusal {
    std::uint32_t file = 0;
    Network network = Network::Facebook;
    std::uint32_t reason = 0;
};

// What a run needs of the check, and no more: the refused pairs, the counts, and in a dry run the
// verdict lines of each file. A live run's report stays small however many files pass.
struct PreflightReport {
    std::size_t files = 0;  // files checked, in queue order; fewer than the jobs when cancelled
    std::size_t pairs = 0;  // pairs checked
    bool cancelled = false;
    std::vector<Refusal> refusals;                                   // in queue order, then the fixed network order
    std::vector<std::string> reasons;                                // each refusal's text, once
    std::array<std::array<std::size_t, 3>, NETWORK_COUNT> counts{};  // per network: ok, warning, refused
    std::vector<std::vector<std::string>> notes;                     // dry run only: each file's verdict lines
    // Why no file could be read at all (the header reader's module is missing or broken): the
    // check ended there and nothing may be sent.
    std::optional<AppError> failure;

    bool any_refused() const { return !refusals.empty(); }
    std::size_t refused_count() const { return refusals.size(); }
    const std::string& reason_of(const Refusal& refusal) const { return reasons[refusal.reason]; }
};

struct PreflightHooks {
    std::function<void(std::size_t checked, std::size_t total)> progress;   // after each file
    std::function<bool()> cancelled;                                        // asked before each file
    std::function<MediaFacts(const std::string& path)> probe;               // empty: probe_media
    std::function<void(std::size_t index, const FileCheck& file)> checked;  // optional, after each file
};

// Checks every job on every ticked network. Never throws for the reader's failure: it ends the
// check as the report's `failure`, so a worker that runs the check never throws.
PreflightReport run_preflight(const std::vector<MediaJob>& jobs, const RunSettings& settings,
                              const PreflightHooks& hooks = {});

// A file's verdicts as log lines: "  Telegram: ok", "  X: warning: the text will be cut ...",
// "  Instagram: refused: the image is 2000x1000 px, shape 2:1; ...".
std::vector<std::string> preflight_lines(const FileCheck& file);

// The counts per network, one line each: "  X: 8 ok, 1 warning, 2 refused".
std::vector<std::string> preflight_counts(const PreflightReport& report);

// The refused pairs of `jobs` (the jobs the report was made of) grouped by network, for the
// question before a run: at most `per_network` files under each network, then "… and N more".
std::string refusal_text(const PreflightReport& report, const std::vector<MediaJob>& jobs, std::size_t per_network = 3);

// Whether the check refused every pair of every file: a live run would send nothing at all.
bool nothing_allowed(const PreflightReport& report);
// What the user reads then: "Nothing can be sent: …" and the refusals.
std::string nothing_allowed_text(const PreflightReport& report, const std::vector<MediaJob>& jobs);

// Settles every refused pair as Skipped with its reason, so the run never sends it; in a dry run
// also the per-file verdict lines and the counts per network.
void apply_preflight(RunPlan& plan, const PreflightReport& report, const std::vector<MediaJob>& jobs);

}  // namespace quintaro
