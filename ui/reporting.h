#pragma once
// How everything reports to the user: the UI hand-off that workers use to reach the window,
// the activity log's entry format, and the dialogs behind the window's dialog seams.
//
// The window's own background work starts through its WorkerLauncher (ui/worker_launcher.h),
// which hands results back through this hand-off.
//
// Usage, from a worker that may outlive the window:
//     auto handoff = app->ui_handoff();            // taken on the UI thread
//     std::thread([handoff, self = app] {
//         ... work ...
//         handoff->post([self] { self->_posting_finished(); });  // runs only if the window lives
//     }).detach();

#include <QString>
#include <QStringList>
#include <QTime>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include "publishing/run_history.h"

class QObject;
class QWidget;

namespace quintaro {

// Queues calls and log lines on the event loop of a receiver that lives on the UI thread.
// Once detached (the receiver's destructor does it) everything is dropped without a word.
// Calls and lines run in the order they were posted; a run of consecutive lines reaches the
// line sink in one batch (one append and one scroll for many lines), and a long queue is
// worked off in slices so that painting and input keep their turn between them.
class UiHandoff {
public:
    using LineSink = std::function<void(const QStringList& lines)>;

    UiHandoff(QObject* receiver, LineSink line_sink);
    UiHandoff(const UiHandoff&) = delete;
    UiHandoff& operator=(const UiHandoff&) = delete;

    // From any thread; never throws, never waits for the UI thread.
    void post(std::function<void()> call);
    void post_line(QString line);
    // On the receiver's thread, before the receiver goes: drops what is queued and all later posts.
    void detach();
    bool detached() const;

private:
    using Item = std::variant<std::function<void()>, QString>;

    void push(Item item);
    void schedule_locked();
    void drain();
    // Takes the front item, or with lines, up to a batch of consecutive lines.
    bool take_locked(std::function<void()>& call, QStringList& lines);

    mutable std::mutex mutex_;
    QObject* receiver_;  // null once detached
    LineSink line_sink_;
    std::deque<Item> pending_;
    bool scheduled_ = false;
};

// One activity-log entry: "[HH:MM:SS] " and the message with its secrets hidden.
QString format_log_entry(const QTime& at, const QString& message);

// The dialogs the window's seams open by default.
bool ask_yes_no_dialog(QWidget* parent, const QString& title, const QString& text);
void show_error_dialog(QWidget* parent, const QString& title, const QString& text);
// The question when some files would be refused: true for "Skip these and publish the rest",
// false for "Cancel" (the default button, and what Escape gives).
bool ask_skip_refused_dialog(QWidget* parent, const QString& title, const QString& text);
// The answer to the retry question: the pairs that failed, those and the uncertain ones too, or
// nothing.
enum class RetryChoice : std::uint8_t { Cancel, Retry, RetryWithUncertain };
// The retry question: "Retry" when `can_retry`, RESEND_UNCERTAIN_CHOICE when `can_resend`, and
// "Cancel", the default button and what Escape gives.
RetryChoice ask_retry_dialog(QWidget* parent, const QString& title, const QString& text, bool can_retry,
                             bool can_resend);
// The question when the publishing history knows some of a run's pairs: "Skip these" (the
// default), "Publish again", and "Cancel", which Escape gives.
SeenAnswer ask_seen_before_dialog(QWidget* parent, const QString& title, const QString& text);
// The answer when nothing of a run can be sent, with its one button.
void show_nothing_to_send_dialog(QWidget* parent, const QString& title, const QString& text);
// The chosen path for a report (CSV or JSON), or an empty text when the user cancelled.
QString pick_report_path_dialog(QWidget* parent, const QString& title);
// The chosen folder, or an empty text when the user cancelled.
QString pick_folder_dialog(QWidget* parent, const QString& title);

}  // namespace quintaro
