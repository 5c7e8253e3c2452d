#include "ui/reporting.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <utility>

#include "engine/scrub.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/settings.h"

namespace quintaro {

namespace {

// How long one turn of the event loop may spend on queued calls before it lets painting and
// input have their turn.
constexpr qint64 DRAIN_SLICE_MS = 8;

}  // namespace

UiHandoff::UiHandoff(QObject* receiver) : receiver_(receiver) {}

void UiHandoff::post(std::function<void()> call) {
    const std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) return;
    pending_.push_back(std::move(call));
    schedule_locked();
}

// Posting under the lock is what makes detach() safe: once it has returned no event can be
// aimed at the receiver, and the receiver's destructor removes those already posted.
void UiHandoff::schedule_locked() {
    if (scheduled_ || receiver_ == nullptr) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(receiver_, [this] { drain(); }, Qt::QueuedConnection);
}

void UiHandoff::detach() {
    std::deque<std::function<void()>> dropped;
    {
        const std::lock_guard lock(mutex_);
        receiver_ = nullptr;
        dropped.swap(pending_);
    }
}

bool UiHandoff::detached() const {
    const std::lock_guard lock(mutex_);
    return receiver_ == nullptr;
}

// Runs on the receiver's thread. A call may open a modal dialog whose own event loop drains
// further calls; clearing `scheduled_` first lets later posts schedule that drain.
void UiHandoff::drain() {
    {
        const std::lock_guard lock(mutex_);
        scheduled_ = false;
    }
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> call;
        {
            const std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            if (slice.elapsed() >= DRAIN_SLICE_MS) {
                schedule_locked();
                return;
            }
            call = std::move(pending_.front());
            pending_.pop_front();
        }
        call();
    }
}

QString format_log_entry(const QTime& at, const QString& message) {
    return QLatin1Char('[') + at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
           to_qstring(scrub_secrets(to_std(message)));
}

bool ask_yes_no_dialog(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void show_error_dialog(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

QString pick_folder_dialog(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

// ---------------------------------------------------------------------------------------------
// The window's reporting functions

ZeduZorivuApp::~ZeduZorivuApp() {
    handoff_->detach();
}

// The log is a plain-text document: appending lays out the new line only, however long the
// log has grown.
void ZeduZorivuApp::_log(const QString& message) {
    const QString entry = format_log_entry(QTime::currentTime(), message);
    if (!log_text) {
        early_log_.append(entry);
        return;
    }
    log_text->appendPlainText(entry);
    QScrollBar* bar = log_text->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ZeduZorivuApp::_thread_log(const std::string& message) {
    thread_logger()(message);
}

LogCallback ZeduZorivuApp::thread_logger() const {
    return [handoff = handoff_, self = const_cast<ZeduZorivuApp*>(this)](const std::string& message) {
        handoff->post([self, text = to_qstring(message)] { self->_log(text); });
    };
}

void ZeduZorivuApp::_gui_error(const QString& message) {
    show_error(APP_NAME, message);
}

}  // namespace quintaro
