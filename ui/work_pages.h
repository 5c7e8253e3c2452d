#pragma once
// The work pages (platforms, media and captions, publish, activity log): each a class that
// builds its widgets into its page's content frame, registers the themed ones, and offers the
// window what validation reads and what the run reports to. The widgets stay reachable as
// members for the window's own wiring and for tests; nothing else builds or restyles them.
//
// Usage (the window, once its six page frames exist):
//   platforms_ = new PlatformsPage(pages["platforms"], *this);
//   media_ = new MediaPage(pages["media"], *this, {.choose_folder = [this] { _choose_folder(); }, ...});
//   ... _validation_input() reads platforms_->selected(), media_->delay_text(), ...
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QSpinBox>
#include <QStringList>
#include <QUrl>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "publishing/run_settings.h"
#include "ui/registry.h"

namespace quintaro {

class HoverButton;
class RadioChoice;

// The section cards of one page, in their order on the page.
using SectionCards = std::vector<QPointer<QWidget>>;

class PlatformsPage : public QObject {
    Q_OBJECT

public:
    PlatformsPage(QWidget* page, WidgetRegistry& registry);

    PlatformTicks selected() const;
    ContentMode mode() const;
    const SectionCards& cards() const { return cards_; }

    std::array<QPointer<QCheckBox>, NETWORK_COUNT> use_platforms;  // fixed key order
    RadioChoice* content_mode = nullptr;                           // "post" or "reel"

private:
    WidgetRegistry& registry_;
    SectionCards cards_;
};

struct MediaCommands {
    std::function<void()> choose_folder;
    std::function<void()> load_folder;
    std::function<void()> selection_changed;
    std::function<void()> load_captions;  // "Load captions from .txt files"
};

class MediaPage : public QObject {
    Q_OBJECT

public:
    MediaPage(QWidget* page, WidgetRegistry& registry, MediaCommands commands);

    const SectionCards& cards() const { return cards_; }

    QPointer<QLineEdit> folder_var;
    QPointer<QLineEdit> delay_var;
    QPointer<QListWidget> media_list;
    QPointer<QLabel> file_count;
    RadioChoice* caption_mode = nullptr;  // "single" or "perfile"
    QPointer<QPlainTextEdit> common_caption;
    QPointer<QPlainTextEdit> file_caption;
    QPointer<HoverButton> load_captions_btn;

private:
    WidgetRegistry& registry_;
    MediaCommands commands_;
    SectionCards cards_;
};

struct PublishCommands {
    std::function<void()> start;
    std::function<void()> stop;
    std::function<void()> retry;        // "Retry what failed"
    std::function<void()> save_report;  // "Save report…"
};

class PublishPage : public QObject {
    Q_OBJECT

public:
    PublishPage(QWidget* page, WidgetRegistry& registry, PublishCommands commands);

    bool dry_run_ticked() const { return dry_run && dry_run->isChecked(); }
    // How many networks of one file publish at the same time.
    int networks_at_once_value() const {
        return networks_at_once ? networks_at_once->value() : DEFAULT_NETWORKS_AT_ONCE;
    }
    // START, STOP and the status line for a run that starts (`files` to post) or ends.
    // The check of the batch before a run: START off, STOP on, the bar counting files checked.
    void show_check_started(int files);
    void show_run_started(int files);
    void show_run_ended();
    void show_progress(int done);
    // After a run: whether "Retry what failed" and "Save report…" have something to act on.
    void show_after_run(bool can_retry, bool has_report);
    const SectionCards& cards() const { return cards_; }

    QPointer<QCheckBox> dry_run;
    QPointer<QSpinBox> networks_at_once;
    QPointer<HoverButton> start_btn;
    QPointer<HoverButton> stop_btn;
    QPointer<HoverButton> retry_btn;
    QPointer<HoverButton> report_btn;
    QPointer<QProgressBar> progress;
    QPointer<QLabel> run_summary;
    QPointer<QLabel> status_label;

private:
    WidgetRegistry& registry_;
    PublishCommands commands_;
    SectionCards cards_;
};

class ActivityPage : public QObject {
    Q_OBJECT

public:
    ActivityPage(QWidget* page, WidgetRegistry& registry);

    // Appends entries (already formatted) and keeps the end in view.
    void append(const QStringList& entries);

    QPointer<QPlainTextEdit> log_text;
    // Opens a web address from the log: a click on it, or Enter with the caret in it.
    std::function<void(const QUrl&)> open_address;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WidgetRegistry& registry_;
};

}  // namespace quintaro
