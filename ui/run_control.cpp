// START, STOP and the end of a run, on the UI thread. The run itself is the engine's
// (engine/posting_run.h) on a detached worker thread that reaches the window only through
// the UI hand-off.

#include <QProgressBar>
#include <thread>

#include "engine/errors.h"
#include "style/colouring.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/work_pages.h"
#include "ui/hover_button.h"
#include "ui/settings.h"
#include "ui/themes.h"

namespace quintaro {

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
        .finished = [handoff, self = this](const RunOutcome& outcome) {
            handoff->post([self, outcome] { self->_posting_finished(outcome); });
        },
        .publish_one = make_publisher(run.settings, log, stop),
    };
    std::thread thread([jobs = std::move(run.jobs), plan = run_plan(run.settings), hooks = std::move(hooks)] {
        _posting_worker(jobs, plan, hooks);
    });
    worker = thread.get_id();
    thread.detach();  // the run must not hold the program open when the window closes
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
