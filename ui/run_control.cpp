// START, STOP and the end of a run, on the UI thread: the window's front end on the run session
// (publishing/run_session.h), which decides every step of a run and asks the window here.

#include <QProgressBar>

#include "engine/errors.h"
#include "engine/text.h"
#include "memory/settings.h"
#include "publishing/history.h"
#include "publishing/run_session.h"
#include "style/colouring.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/history_view.h"
#include "ui/hover_button.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

namespace quintaro {

namespace {

// The launcher's slot of the session's long steps: the publish page's run status.
constexpr char RUN_SLOT = 0;

}  // namespace

// The window's side of a run session: the dialogs, the log and the publish page on the UI thread;
// the check and the run on the launcher's workers, which reach the window only through the UI
// hand-off, so the session's next step runs on the UI thread where its questions are modal.
class ZeduZorivuApp::SessionFront : public RunFrontEnd {
public:
    explicit SessionFront(ZeduZorivuApp& app) : app_(app) {}

    bool retry = false;  // the session runs a retry of last_run

    void in_background(SessionStep step, std::function<void(const StopPredicate&)> work,
                       std::function<void()> then) override {
        const std::thread::id id = app_.launcher_.launch(&RUN_SLOT, std::move(work), std::move(then));
        if (step == SessionStep::Run) app_.worker = id;
    }
    LogCallback log() const override { return app_.thread_logger(); }
    StopPredicate stop() const override { return std::shared_ptr<const StopEvent>(app_.stop_event); }
    Endpoints endpoints() const override { return app_.endpoints; }
    void note(const std::string& line) override { app_._log(to_qstring(line)); }

    // Every file is checked against every ticked network before anything is sent, counted on the
    // progress bar; STOP ends it.
    void checking(std::size_t files) override {
        app_.stop_event->clear();
        app_.run_active_ = true;
        app_.publish_->show_check_started(static_cast<int>(files));
        app_._log(QStringLiteral("Checking %1 files against the selected platforms ...").arg(files));
    }
    PreflightHooks check_hooks() override {
        return {.progress = [shown = progress_shown()](std::size_t checked,
                                                       std::size_t) { shown(static_cast<int>(checked)); },
                .probe = app_.probe};
    }
    bool skip_refused(const Refusals& refusals) override {
        if (refusals.nothing_allowed) {
            app_.show_nothing_to_send(APP_NAME, to_qstring(nothing_allowed_text(refusals.report, refusals.jobs)));
            return false;
        }
        return app_.ask_skip_refused(APP_NAME, QStringLiteral("Some files would be refused:\n\n") +
                                                   to_qstring(refusal_text(refusals.report, refusals.jobs)));
    }
    SeenAnswer seen_before(const SeenBefore& seen, const std::vector<MediaJob>& jobs) override {
        return app_.ask_seen_before(APP_NAME, to_qstring(seen_before_text(seen, jobs)));
    }
    bool confirm(const std::string& question) override { return app_.ask_yes_no(APP_NAME, to_qstring(question)); }

    void running(const std::vector<MediaJob>& jobs, const RunSettings& settings) override {
        app_.run_active_ = true;
        app_.publish_->show_run_started(static_cast<int>(jobs.size()));
        app_.running_ = RunInput{.jobs = jobs, .settings = settings, .stamps = {}, .retry = retry};
    }
    RunHooks run_hooks() override { return {.progress = progress_shown()}; }
    PublishOne publisher(RunSettings settings, CallContext call) override {
        return app_.make_publisher(std::move(settings), std::move(call));
    }

    void ended(const SessionEnd& end) override {
        switch (end.end) {
            case RunEnd::Ran:
                if (app_.running_) app_.running_->stamps = end.stamps;
                return app_._posting_finished(end.outcome);
            case RunEnd::Invalid: return app_._gui_error(QString::fromUtf8(end.message));
            case RunEnd::CheckFailed:
                app_._gui_error(QString::fromUtf8(end.message));
                return app_._end_before_sending(QString::fromUtf8(end.message));
            case RunEnd::CheckStopped:
                return app_._end_before_sending(QStringLiteral("Check stopped: nothing was sent."));
            case RunEnd::NothingAllowed:
                return app_._end_before_sending(
                    QStringLiteral("Nothing was sent: every file would be refused on every selected platform."));
            case RunEnd::RefusalsDeclined:
            case RunEnd::HistoryDeclined:
                return app_._end_before_sending(QStringLiteral("Cancelled: nothing was sent."));
            case RunEnd::HistoryFailed:
                app_._gui_error(QString::fromUtf8(end.message));
                return app_._end_before_sending(QString::fromUtf8(end.message));
            default: return app_._end_before_sending();  // declined; the window checks no account here
        }
    }

private:
    // A hook, for a worker, that shows a count on the progress bar: through the hand-off, never
    // through the window itself, which may be gone when the worker calls.
    std::function<void(int)> progress_shown() const {
        return [handoff = app_.handoff_, self = &app_](int shown) {
            handoff->post([self, shown] { self->publish_->show_progress(shown); });
        };
    }

    ZeduZorivuApp& app_;
};

ZeduZorivuApp::SessionFront& ZeduZorivuApp::_session_front() {
    if (!session_front_) session_front_ = std::make_shared<SessionFront>(*this);
    return *session_front_;
}

void ZeduZorivuApp::_start_posting() {
    if (run_active_) return;  // START is disabled while a run is under way
    // A run without the remembered accounts would miss networks the user expects it to reach.
    if (_wait_for_remembered(QStringLiteral("START goes on once the remembered accounts are loaded."),
                             [this] { _start_posting(); })) {
        return;
    }
    _stash_file_caption();
    _session_front().retry = false;
    const ValidationInput input = _validation_input();
    std::make_shared<RunSession>(_session_front())
        ->start({.input = input, .history = {.path = history_file, .write = !input.dry_run}});
}

void ZeduZorivuApp::_end_before_sending(const QString& why) {
    run_active_ = false;
    publish_->show_run_ended();
    if (!why.isEmpty()) _log(why);
}

void ZeduZorivuApp::_launch_run(std::vector<MediaJob> jobs, const RunSettings& settings, RunPlan plan, bool retry,
                                bool again) {
    _session_front().retry = retry;
    std::make_shared<RunSession>(_session_front())
        ->start_planned(std::move(jobs), settings, std::move(plan), {.path = history_file, .again = again});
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
        const QString why =
            plan.changed.empty()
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
    _launch_run(std::move(retry.jobs), retry.settings, std::move(retry.plan), /*retry=*/true,
                /*again=*/choice == RetryChoice::RetryWithUncertain);
}

void ZeduZorivuApp::_refresh_history() {
    if (!history_view_) return;
    if (history_file.empty()) return history_view_->show_note(QStringLiteral("No publishing history is kept."));
    struct Read {
        std::vector<HistoryRecord> records;
        std::string failure;
    };
    launcher_.launch(
        &history_view_,
        [path = history_file] {
            Read read;
            try {
                read.records = History::open(path).records_since(0);
            } catch (const std::exception& error) {
                read.failure = error.what();
            }
            return read;
        },
        [this](Read read) {
            if (!read.failure.empty()) return history_view_->show_note(QString::fromUtf8(read.failure));
            history_view_->show_records(std::move(read.records));
        });
}

void ZeduZorivuApp::_forget_history() {
    if (history_file.empty() || run_active_) return;
    if (!ask_yes_no(APP_NAME, QStringLiteral("Forget the publishing history?\n\nEvery record of what went where is "
                                             "deleted from this computer: files published before could then be "
                                             "published again."))) {
        return;
    }
    try {
        forget_history(history_file);
        _log(QStringLiteral("The publishing history was forgotten."));
    } catch (const AppError& error) {
        _gui_error(QString::fromUtf8(error.what()));
    }
    _refresh_history();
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
    _refresh_history();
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
