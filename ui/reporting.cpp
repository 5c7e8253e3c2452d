#include "ui/reporting.h"

#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <utility>

#include "engine/scrub.h"
#include "memory/settings.h"
#include "publishing/run_report.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/work_pages.h"

namespace quintaro {

namespace {

// How long one turn of the event loop may spend on queued calls before it lets painting and
// input have their turn.
constexpr qint64 DRAIN_SLICE_MS = 8;
// Most lines shown by one append: enough to make appending cheap, few enough to lay out
// well within a slice.
constexpr qsizetype LINE_BATCH = 256;

}  // namespace

UiHandoff::UiHandoff(QObject* receiver, LineSink line_sink) : receiver_(receiver), line_sink_(std::move(line_sink)) {}

void UiHandoff::post(std::function<void()> call) { push(std::move(call)); }

void UiHandoff::post_line(QString line) { push(std::move(line)); }

void UiHandoff::push(Item item) {
    const std::lock_guard lock(mutex_);
    if (receiver_ == nullptr) return;
    pending_.push_back(std::move(item));
    schedule_locked();
}

// Posting under the lock is what makes detach() safe: once it has returned no event can be
// aimed at the receiver, and the receiver's destructor removes those already posted.
void UiHandoff::schedule_locked() {
    if (scheduled_ || receiver_ == nullptr) return;
    scheduled_ = true;
    QMetaObject::invokeMethod(
        receiver_, [this] { drain(); }, Qt::QueuedConnection);
}

void UiHandoff::detach() {
    std::deque<Item> dropped;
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

bool UiHandoff::take_locked(std::function<void()>& call, QStringList& lines) {
    if (pending_.empty()) return false;
    if (auto* front = std::get_if<std::function<void()>>(&pending_.front())) {
        call = std::move(*front);
        pending_.pop_front();
        return true;
    }
    while (!pending_.empty() && lines.size() < LINE_BATCH) {
        auto* line = std::get_if<QString>(&pending_.front());
        if (line == nullptr) break;
        lines.append(std::move(*line));
        pending_.pop_front();
    }
    return true;
}

// Runs on the receiver's thread. A call may open a modal dialog whose own event loop drains
// further items; clearing `scheduled_` first lets later posts schedule that drain.
void UiHandoff::drain() {
    {
        const std::lock_guard lock(mutex_);
        scheduled_ = false;
    }
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> call;
        QStringList lines;
        {
            const std::lock_guard lock(mutex_);
            if (pending_.empty()) return;
            if (slice.elapsed() >= DRAIN_SLICE_MS) {
                schedule_locked();
                return;
            }
            take_locked(call, lines);
        }
        if (call) call();
        else if (!lines.isEmpty() && line_sink_) line_sink_(lines);
    }
}

QString format_log_entry(const QTime& at, const QString& message) {
    return QLatin1Char('[') + at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("] ") +
           to_qstring(scrub_secrets(to_std(message)));
}

bool ask_yes_no_dialog(QWidget* parent, const QString& title, const QString& text) {
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool ask_skip_refused_dialog(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* skip = box.addButton(QStringLiteral("Skip these and publish the rest"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == skip;
}

RetryChoice ask_retry_dialog(QWidget* parent, const QString& title, const QString& text, bool can_retry,
                             bool can_resend) {
    QMessageBox box(can_resend ? QMessageBox::Warning : QMessageBox::Question, title, text, QMessageBox::NoButton,
                    parent);
    QPushButton* retry = can_retry ? box.addButton(QStringLiteral("Retry"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* resend =
        can_resend ? box.addButton(to_qstring(std::string(RESEND_UNCERTAIN_CHOICE)), QMessageBox::DestructiveRole)
                   : nullptr;
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(retry ? retry : cancel);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == retry && retry) return RetryChoice::Retry;
    if (box.clickedButton() == resend && resend) return RetryChoice::RetryWithUncertain;
    return RetryChoice::Cancel;
}

SeenAnswer ask_seen_before_dialog(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    QPushButton* skip = box.addButton(QStringLiteral("Skip these"), QMessageBox::AcceptRole);
    QPushButton* again = box.addButton(QStringLiteral("Publish again"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    box.setDefaultButton(skip);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == skip) return SeenAnswer::Skip;
    if (box.clickedButton() == again) return SeenAnswer::PublishAgain;
    return SeenAnswer::Cancel;
}

void show_nothing_to_send_dialog(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::NoButton, parent);
    box.setEscapeButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    box.exec();
}

void show_error_dialog(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::critical(parent, title, text);
}

QString pick_report_path_dialog(QWidget* parent, const QString& title) {
    return QFileDialog::getSaveFileName(parent, title, QStringLiteral("quintaro-report.csv"),
                                        QStringLiteral("CSV (*.csv);;JSON (*.json)"));
}

QString pick_folder_dialog(QWidget* parent, const QString& title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

// ---------------------------------------------------------------------------------------------
// The window's reporting functions

ZeduZorivuApp::~ZeduZorivuApp() { handoff_->detach(); }

void ZeduZorivuApp::_log(const QString& message) { _log_lines({message}); }

// The log is a plain-text document: appending lays out the new lines only, however long the
// log has grown. Lines that arrive together are appended, and scrolled to, in one go: every
// scroll moves the view's pixels.
void ZeduZorivuApp::_log_lines(const QStringList& messages) {
    const QTime now = QTime::currentTime();
    QStringList entries;
    entries.reserve(messages.size());
    for (const QString& message : messages) entries.append(format_log_entry(now, message));
    if (!activity_) {
        early_log_.append(entries);
        return;
    }
    activity_->append(entries);
}

void ZeduZorivuApp::_thread_log(const std::string& message) { handoff_->post_line(to_qstring(message)); }

LogCallback ZeduZorivuApp::thread_logger() const {
    return [handoff = handoff_](const std::string& message) { handoff->post_line(to_qstring(message)); };
}

void ZeduZorivuApp::_gui_error(const QString& message) {
    show_error(APP_NAME, to_qstring(scrub_secrets(to_std(message))));
}

}  // namespace quintaro
