// START, STOP and the end of a run, on the UI thread. The run itself is the engine's
// (engine/posting_run.h) on a worker of the window's launcher that reaches the window only
// through the UI hand-off.

#include <QProgressBar>

#include "engine/errors.h"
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

}  // namespace

void ZeduZorivuApp::_start_posting() {
    if (run_active_) return;  // START is disabled while a run is under way
    ValidationResult run;
    try {
        run = _validate_and_build();
    } catch (const AppError& error) {
        _gui_error(QString::fromUtf8(error.what()));
        return;
    }
    if (!ask_yes_no(APP_NAME, to_qstring(confirmation_text(run.jobs, run.settings)))) return;

    stop_event->clear();
    run_active_ = true;
    publish_->show_run_started(static_cast<int>(run.jobs.size()));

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
        .publish_one = make_publisher(run.settings, CallContext{.log = log, .stop = stop, .endpoints = endpoints}),
    };
    // The run keeps to its own stop flag: it ignores the launcher's, so a closing window lets
    // it go on to its end. Its end reaches the window as the launch's delivery.
    worker = launcher_.launch(
        &RUN_SLOT,
        [jobs = std::move(run.jobs), plan = run_plan(run.settings), hooks = std::move(hooks)] {
            return _posting_worker(jobs, plan, hooks);
        },
        [this](const RunOutcome& outcome) { _posting_finished(outcome); });
}

void ZeduZorivuApp::_stop_posting() {
    stop_event->set();
    _log(QStringLiteral("Stop requested — finishing current file ..."));
}

void ZeduZorivuApp::_posting_finished(const RunOutcome& outcome) {
    run_active_ = false;
    last_outcome = outcome;
    publish_->show_run_ended();
    _log(QStringLiteral("All jobs finished."));
}

}  // namespace quintaro
