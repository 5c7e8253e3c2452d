#pragma once
// The check of a whole batch before anything is sent: every file's header is read once and
// checked against every ticked network's limits (limits.h). A dry run logs every verdict; a
// live run asks, when some pair would be refused, whether to skip those pairs or cancel, and
// the run then never sends them.
//
// Usage (off the window's thread):
//   const PreflightReport report = run_preflight(jobs, settings, {.progress = ..., .cancelled = ...});
//   if (report.failure) show(report.failure->what()) ... and send nothing
//   if (report.any_refused()) ask(refusal_text(report)) ...
//   RunPlan plan = run_plan(settings);
//   apply_preflight(plan, report);
#include <cstddef>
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

// One file's facts and its verdict on each ticked network, in the fixed order.
struct FileCheck {
    MediaFacts facts;
    std::vector<PairCheck> pairs;
};

struct PreflightReport {
    std::vector<FileCheck> files;  // in queue order; fewer than the jobs when cancelled or failed
    bool cancelled = false;
    // Why no file could be read at all (the header reader's module is missing or broken): the
    // check ended there and nothing may be sent.
    std::optional<AppError> failure;

    bool any_refused() const;
    std::size_t refused_count() const;
};

struct PreflightHooks {
    std::function<void(std::size_t checked, std::size_t total)> progress;  // after each file
    std::function<bool()> cancelled;                                        // asked before each file
    std::function<MediaFacts(const std::string& path)> probe;               // empty: probe_media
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

// The refused pairs grouped by network, for the question before a run: at most `per_network`
// files under each network, then "… and N more".
std::string refusal_text(const PreflightReport& report, std::size_t per_network = 3);

// Settles every refused pair as Skipped with its reason, so the run never sends it; in a dry run
// also the per-file verdict lines and the counts per network.
void apply_preflight(RunPlan& plan, const PreflightReport& report);

}  // namespace quintaro
