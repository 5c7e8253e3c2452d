#pragma once
// How everything reports to the user: the UI hand-off that workers use to reach the window,
// the activity log's entry format, and the dialogs behind the window's dialog seams.
//
// Usage, from a worker that may outlive the window:
//     auto handoff = app->ui_handoff();            // taken on the UI thread
//     std::thread([handoff, self = app] {
//         ... work ...
//         handoff->post([self] { self->_posting_finished(); });  // runs only if the window lives
//     }).detach();

#include <QString>
#include <QTime>
#include <deque>
#include <functional>
#include <mutex>

class QObject;
class QWidget;

namespace quintaro {

// Queues calls on the event loop of a receiver that lives on the UI thread. Once detached
// (the receiver's destructor does it) every call is dropped without a word. Calls run in the
// order they were posted; a long queue is worked off in slices so that painting and input
// keep their turn between them.
class UiHandoff {
public:
    explicit UiHandoff(QObject* receiver);
    UiHandoff(const UiHandoff&) = delete;
    UiHandoff& operator=(const UiHandoff&) = delete;

    // From any thread; never throws, never blocks on the UI thread.
    void post(std::function<void()> call);
    // On the receiver's thread, before the receiver goes: drops what is queued and all later posts.
    void detach();
    bool detached() const;

private:
    void schedule_locked();
    void drain();

    mutable std::mutex mutex_;
    QObject* receiver_;  // null once detached
    std::deque<std::function<void()>> pending_;
    bool scheduled_ = false;
};

// One activity-log entry: "[HH:MM:SS] " and the message with its secrets hidden.
QString format_log_entry(const QTime& at, const QString& message);

// The dialogs the window's seams open by default.
bool ask_yes_no_dialog(QWidget* parent, const QString& title, const QString& text);
void show_error_dialog(QWidget* parent, const QString& title, const QString& text);
// The chosen folder, or an empty text when the user cancelled.
QString pick_folder_dialog(QWidget* parent, const QString& title);

}  // namespace quintaro
