// START, STOP and the end of a run, on the UI thread. The run itself is the engine's
// (engine/posting_run.h) on a worker of the window's launcher that reaches the window only
// through the UI hand-off.

#include <QProgressBar>

#include "engine/errors.h"
#include "engine/text.h"
#include "style/colouring.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/work_pages.h"
#include "ui/hover_button.h"
#include "ui/settings.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

// The launcher's slot of the posting run: the publish page's run status.
constexpr char RUN_SLOT = 0;

// What the posting worker hands back: the outcome, and the files' stamps as the run began.
struct FinishedRun {
    RunOutcome outcome;
    std::map<std::string, FileStamp> stamps;
};

}  // namespace

void ZeduZorivuApp::_start_posting() {
    if (run_active_) return;  // START is disabled while a run is under way
    // A run without the remembered accounts would miss networks the user expects it to reach.
    if (_wait_for_remembered(QStringLiteral("START goes on once the remembered accounts are loaded."),
                             [this] { _start_posting(); })) {
        return;
    }
    auto run = std::make_shared<ValidationResult>();
    try {
        *run = _validate_and_build();
    } catch (const AppError& error) {
        _gui_error(QString::fromUtf8(error.what()));
        return;
    }
    // Every file is checked against every ticked network before anything is sent: off the UI
    // thread, counted on the progress bar, and STOP ends it.
    stop_event->clear();
    run_active_ = true;
    publish_->show_check_started(static_cast<int>(run->jobs.size()));
    _log(QStringLiteral("Checking %1 files against the selected platforms ...").arg(run->jobs.size()));
    const std::shared_ptr<UiHandoff> handoff = handoff_;
    const std::shared_ptr<const StopEvent> stop_flag = stop_event;
    PreflightHooks hooks{
        .progress = [handoff, self = this](std::size_t checked, std::size_t) {
            handoff->post([self, checked] { self->publish_->show_progress(static_cast<int>(checked)); });
        },
        .cancelled = [stop_flag] { return stop_flag->is_set(); },
        .probe = probe,
    };
    launcher_.launch(
        &RUN_SLOT,
        [run, hooks = std::move(hooks)](const StopPredicate& superseded) {
            PreflightHooks own = hooks;
            own.cancelled = [cancelled = hooks.cancelled, superseded] { return cancelled() || superseded(); };
            return run_preflight(run->jobs, run->settings, own);
        },
        [this, run](const PreflightReport& report) { _preflight_finished(run, report); });
}

void ZeduZorivuApp::_end_before_sending(const QString& why) {
    run_active_ = false;
    publish_->show_run_ended();
    if (!why.isEmpty()) _log(why);
}

void ZeduZorivuApp::_preflight_finished(const std::shared_ptr<ValidationResult>& run, const PreflightReport& report) {
    if (report.failure) {
        const QString why = QString::fromUtf8(report.failure->what());
        _gui_error(why);
        return _end_before_sending(why);
    }
    if (report.cancelled || stop_event->is_set()) {
        return _end_before_sending(QStringLiteral("Check stopped: nothing was sent."));
    }
    const std::size_t refused = report.refused_count();
    if (!run->settings.dry_run && nothing_allowed(report)) {
        show_nothing_to_send(APP_NAME, to_qstring(nothing_allowed_text(report, run->jobs)));
        return _end_before_sending(QStringLiteral("Nothing was sent: every file would be refused on every selected platform."));
    }
    if (refused > 0 && !run->settings.dry_run &&
        !ask_skip_refused(APP_NAME, QStringLiteral("Some files would be refused:\n\n") +
                                        to_qstring(refusal_text(report, run->jobs)))) {
        return _end_before_sending(QStringLiteral("Cancelled: nothing was sent."));
    }
    QString question = to_qstring(confirmation_text(run->jobs, run->settings));
    if (refused > 0 && !run->settings.dry_run) {
        question += refused == 1 ? QStringLiteral("\n\nLeft out: 1 file-and-platform pair that would be refused.")
                                 : QStringLiteral("\n\nLeft out: %1 file-and-platform pairs that would be refused.")
                                       .arg(refused);
    }
    if (!ask_yes_no(APP_NAME, question)) return _end_before_sending();

    RunPlan plan = run_plan(run->settings);
    apply_preflight(plan, report, run->jobs);
    _launch_run(run->jobs, run->settings, std::move(plan));
}

void ZeduZorivuApp::_launch_run(std::vector<MediaJob> jobs, const RunSettings& settings, RunPlan plan, bool retry) {
    run_active_ = true;
    publish_->show_run_started(static_cast<int>(jobs.size()));
    running_ = RunInput{.jobs = jobs, .settings = settings, .stamps = {}, .retry = retry};

    // The worker holds the hand-off, the stop flag and its input, never the window: the
    // window's pointer travels only inside calls that the hand-off runs while it exists.
    const LogCallback log = thread_logger();
    const StopPredicate stop = std::shared_ptr<const StopEvent>(stop_event);
    const std::shared_ptr<UiHandoff> handoff = handoff_;
    RunHooks hooks{
        .log = log,
        .stop = stop,
        .progress = [handoff, self = this](int done) {
            handoff->post([self, done] {
                self->publish_->show_progress(done);
            });
        },
        .publish_one = make_publisher(settings, CallContext{.log = log, .stop = stop, .endpoints = endpoints}),
    };
    // The run keeps to its own stop flag: it ignores the launcher's, so a closing window lets
    // it go on to its end. Its end reaches the window as the launch's delivery.
    worker = launcher_.launch(
        &RUN_SLOT,
        [jobs = std::move(jobs), plan = std::move(plan), hooks = std::move(hooks)] {
            // The files' stamps as the run begins, so that a retry can leave out a file changed
            // since. Read here, not on the UI thread: a large folder on a slow disk takes a while.
            std::map<std::string, FileStamp> stamps = file_stamps(jobs);
            return FinishedRun{.outcome = _posting_worker(jobs, plan, hooks), .stamps = std::move(stamps)};
        },
        [this](const FinishedRun& run) {
            if (running_) running_->stamps = run.stamps;
            _posting_finished(run.outcome);
        });
}

// The retry of what the last run (with its earlier retries) did not send, with the accounts as
// they stand now: a network that now publishes somewhere else drops the retry, and the accounts
// the retry needs are checked as at START.
void ZeduZorivuApp::_retry_failed() {
    if (run_active_ || !last_run || !last_outcome) return;
    if (_wait_for_remembered(QStringLiteral("The retry goes on once the remembered accounts are loaded."),
                             [this] { _retry_failed(); })) {
        return;
    }
    const std::vector<Network> networks = last_run->settings.platforms.ticked_networks();
    RetryPlan plan = plan_retry(last_run->jobs, networks, *last_outcome, last_run->stamps);
    if (plan.empty() && plan.uncertain.empty()) {
        const QString why = plan.changed.empty()
                                ? QStringLiteral("Nothing to retry: every file went out or was skipped on purpose.")
                                : QStringLiteral("Nothing to retry: every file left to send changed on disk since the run.");
        _gui_error(why);
        return;
    }
    const RetryPlan widest = plan_retry(last_run->jobs, networks, *last_outcome, last_run->stamps, true);
    if (const std::vector<Network> moved = moved_destinations(last_run->settings, accounts, widest.networks);
        !moved.empty()) {
        std::vector<std::string> labels;
        for (const Network network : moved) labels.emplace_back(network_label(network));
        _gui_error(QStringLiteral("The accounts changed since the run: ") + to_qstring(join(labels, ", ")) +
                   QStringLiteral(" would now publish somewhere else, so the retry was dropped. Start a new run."));
        last_run.reset();
        publish_->show_after_run(false, true);
        return;
    }
    const RetryChoice choice =
        ask_retry(APP_NAME, to_qstring(retry_question(plan)), !plan.empty(), !plan.uncertain.empty());
    if (choice == RetryChoice::Cancel) return;
    if (choice == RetryChoice::RetryWithUncertain) plan = widest;
    RunSettings settings;
    try {
        settings = retry_settings(last_run->settings, accounts, plan);
    } catch (const AppError& error) {
        _gui_error(QString::fromUtf8(error.what()));
        return;
    }
    for (const std::string& path : plan.changed) {
        _log(QStringLiteral("Left out of the retry, changed on disk since the run: ") + to_qstring(path));
    }
    RetryRun retry = retry_run(plan, std::move(settings));
    stop_event->clear();
    const std::string question = retry_question(plan);
    _log(to_qstring(question.substr(0, question.find('\n'))));
    _launch_run(std::move(retry.jobs), retry.settings, std::move(retry.plan), /*retry=*/true);
}

void ZeduZorivuApp::_save_report() {
    if (!last_outcome) return;
    const QString path = pick_report_path(QStringLiteral("Save report"));
    if (path.isEmpty()) return;
    try {
        write_report(to_std(path), *last_outcome);
        _log(QStringLiteral("Report saved to ") + path);
    } catch (const AppError& error) {
        _gui_error(QString::fromUtf8(error.what()));
    }
}

void ZeduZorivuApp::_forget_last_run() {
    last_run.reset();
    if (publish_ && !run_active_) publish_->show_after_run(false, last_outcome.has_value());
}

void ZeduZorivuApp::_stop_posting() {
    stop_event->set();
    _log(QStringLiteral("Stop requested — finishing current file ..."));
}

void ZeduZorivuApp::_posting_finished(const RunOutcome& outcome) {
    run_active_ = false;
    if (running_ && running_->retry && last_run && last_outcome) {
        // One report for the run and its retries; the next retry starts from the whole.
        last_outcome = merge_retry(*last_outcome, outcome);
    } else {
        last_outcome = outcome;
        last_run = std::move(running_);
    }
    running_.reset();
    publish_->show_run_ended();
    if (!outcome.dry_run && !outcome.files.empty()) {
        QStringList lines{QStringLiteral("Where each file went:")};
        for (const std::string& line : outcome_lines(outcome)) lines.append(to_qstring(line));
        _log_lines(lines);
    }
    _log(QStringLiteral("All jobs finished."));
    bool can_retry = false;
    if (last_run) {
        const RetryPlan plan =
            plan_retry(last_run->jobs, last_run->settings.platforms.ticked_networks(), *last_outcome, last_run->stamps);
        can_retry = !plan.empty() || !plan.changed.empty() || !plan.uncertain.empty();
    }
    publish_->show_after_run(can_retry, true);
}

}  // namespace quintaro
