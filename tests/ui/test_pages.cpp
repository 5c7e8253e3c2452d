// The work pages in the window: loading the media folder, captions, validation through the
// dialog seam, the confirmation, runs started from START (dry and live, with STOP), the UI
// hand-off after the window is gone, and the activity log.

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/module.h"
#include "engine/timing.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/card_ring.h"
#include "ui/history_view.h"
#include "ui/hover_button.h"
#include "ui/radio_choice.h"
#include "ui/reporting.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

using namespace quintaro;

namespace {

constexpr int RUN_TIMEOUT_MS = 5000;

void make_files(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        QFile file(folder + QLatin1Char('/') + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

// The log's lines without their "[HH:MM:SS] " stamps.
QStringList log_messages(const ZeduZorivuApp& app) {
    static const QRegularExpression stamp(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "));
    QStringList messages;
    for (QString line : app.activity_page()->log_text->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        messages.append(line.remove(stamp));
    }
    return messages;
}

bool log_has(const ZeduZorivuApp& app, const QString& message) { return log_messages(app).contains(message); }

// A button reached by Tab and pressed with Space, as a keyboard user does.
void press_by_keyboard(QWidget* button) {
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
}

QString accessible_name(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

// A clock whose sleeps pass at once, except that while the gate is closed a sleep holds the
// worker until the gate opens or the run is asked to stop (bounded, so a fault cannot hang).
// A sleep that the stop event ends lets no virtual time pass.
class GatedClock {
public:
    explicit GatedClock(std::shared_ptr<StopEvent> stop) : stop_(std::move(stop)) {
        timing::install(
            {[this] { return now(); }, [this](double seconds, const StopEvent* wake) { sleep(seconds, wake); }});
    }
    ~GatedClock() { timing::install({}); }

    void open() { open_ = true; }
    double slept_while_held() const { return held_sleep_.load(); }

private:
    double now() const {
        const std::lock_guard lock(mutex_);
        return time_;
    }
    void sleep(double seconds, const StopEvent* wake) {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        bool held = false;
        while (!open_ && !stop_->is_set() && std::chrono::steady_clock::now() < give_up) {
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (wake && wake->is_set()) return;
        if (held || stop_->is_set()) held_sleep_ = held_sleep_.load() + seconds;
        const std::lock_guard lock(mutex_);
        time_ += seconds;
    }

    std::shared_ptr<StopEvent> stop_;
    std::atomic<bool> open_{false};
    std::atomic<double> held_sleep_{0};
    mutable std::mutex mutex_;
    double time_ = 1000.0;
};

// A publisher that counts the files it was given and marks every ticked network done.
struct FakePublisher {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    // The token of the last run's publisher: it expires once that run's worker has ended.
    std::shared_ptr<std::weak_ptr<int>> last_run = std::make_shared<std::weak_ptr<int>>();

    std::function<PublishOne(RunSettings, CallContext)> factory() {
        return [calls = calls, last_run = last_run](RunSettings settings, CallContext) -> PublishOne {
            auto token = std::make_shared<int>(0);
            *last_run = token;
            return [calls, token, settings](const MediaJob&, const std::string&, DoneSet& done, const NetworkSet&) {
                ++*calls;
                AttemptReport report;
                for (const Network network : settings.platforms.ticked_networks()) {
                    done.insert(network);
                    report.results.push_back({.network = network});
                }
                return report;
            };
        };
    }
    bool run_ended() const { return last_run->expired(); }
};

}  // namespace

class TestPages : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initial_state();
    void accessible_names();
    void overview_watchers();
    void load_folder_sorts_counts_and_logs();
    void load_without_a_folder_data();
    void load_without_a_folder();
    void load_finds_nothing_supported();
    void choose_folder_through_the_seam();
    void captions_stashed_on_selection_and_at_start();
    void captions_from_text_files();
    void validation_messages_in_order();
    void confirmation_text_and_declining();
    void dry_run_of_three_files();
    void refused_files_cancel_or_skip();
    void the_history_asks_before_sending_again();
    void stop_during_the_check();
    void a_broken_header_reader_stops_the_check();
    void refusal_dialog_by_keyboard();
    void refusal_dialog_pictures();
    void retry_what_failed_and_the_report();
    void addresses_in_the_log_open_by_click_and_enter();
    void after_run_pictures();
    void stop_during_natural_delay_of_a_live_run();
    void closing_the_window_during_a_run();
    void handoff_after_the_window_is_gone();
    void log_entry_format_and_scrubbing();

private:
    void fresh_window();
    // A folder with `names`, loaded into the queue.
    void load(const QStringList& names);
    void tick(Network network) { app_->platforms_page()->use_platforms[network_index(network)]->setChecked(true); }
    // START, then the check of the batch that runs before any question.
    void start() {
        app_->_start_posting();
        QTRY_VERIFY_WITH_TIMEOUT(app_->publish_page()->status_label->text() != QStringLiteral("Checking files ..."),
                                 RUN_TIMEOUT_MS);
    }
    // Ticks Telegram with a successful check behind it: the smallest valid run.
    void ready_telegram() {
        tick(Network::Telegram);
        app_->accounts.telegram.validated = true;
    }

    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
    std::unique_ptr<QTemporaryDir> dir_;
    QStringList errors_;
    QStringList questions_;
    bool answer_ = true;
    QStringList skip_questions_;
    bool skip_answer_ = true;
    RetryChoice retry_answer_ = RetryChoice::Retry;
    QStringList nothing_notices_;
    // What the check reads of each file, by name; files not named read as a small good file.
    std::map<std::string, MediaFacts> facts_;
};

void TestPages::fresh_window() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
    errors_.clear();
    questions_.clear();
    answer_ = true;
    app_->show_error = [this](const QString& title, const QString& text) {
        QCOMPARE(title, QStringLiteral("Quintaro"));
        errors_.append(text);
    };
    app_->ask_yes_no = [this](const QString& title, const QString& text) {
        [&] { QCOMPARE(title, QStringLiteral("Quintaro")); }();
        questions_.append(text);
        return answer_;
    };
    retry_answer_ = RetryChoice::Retry;
    app_->ask_retry = [this](const QString& title, const QString& text, bool can_retry, bool can_resend) {
        [&] { QCOMPARE(title, QStringLiteral("Quintaro")); }();
        questions_.append(text);
        if (retry_answer_ == RetryChoice::Retry && !can_retry) return RetryChoice::Cancel;
        if (retry_answer_ == RetryChoice::RetryWithUncertain && !can_resend) return RetryChoice::Cancel;
        return retry_answer_;
    };
    nothing_notices_.clear();
    app_->show_nothing_to_send = [this](const QString& title, const QString& text) {
        QCOMPARE(title, QStringLiteral("Quintaro"));
        nothing_notices_.append(text);
    };
    app_->pick_folder = [](const QString&) { return QString(); };
    skip_questions_.clear();
    skip_answer_ = true;
    facts_.clear();
    app_->ask_skip_refused = [this](const QString& title, const QString& text) {
        [&] { QCOMPARE(title, QStringLiteral("Quintaro")); }();
        skip_questions_.append(text);
        return skip_answer_;
    };
    // The test's files hold one byte: the check reads what the test says they are.
    app_->probe = [this](const std::string& path) {
        const std::string name = file_name_of(path);
        MediaFacts facts =
            facts_.contains(name) ? facts_.at(name) : MediaFacts{.bytes = 1000, .width = 720, .height = 720};
        facts.path = path;
        facts.is_video = MediaJob{path, {}}.is_video();
        if (facts.format.empty()) facts.format = facts.is_video ? "mp4" : "jpeg";
        if (facts.is_video && facts.seconds == 0) facts.seconds = 10;
        return facts;
    };
}

void TestPages::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    fresh_window();
}

void TestPages::cleanup() {
    root_.reset();
    app_ = nullptr;
    dir_.reset();
}

void TestPages::load(const QStringList& names) {
    make_files(dir_->path(), names);
    app_->media_page()->folder_var->setText(dir_->path());
    app_->_load_folder();
}

void TestPages::initial_state() {
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QVERIFY(!app_->publish_page()->stop_btn->enabled());
    QVERIFY(app_->publish_page()->dry_run->isChecked());
    QCOMPARE(app_->media_page()->delay_var->text(), QStringLiteral("30"));
    // Networks at once: 1 to 9, four by default, read into the run's input.
    QSpinBox* at_once = app_->publish_page()->networks_at_once;
    QCOMPARE(at_once->value(), 4);
    QCOMPARE(at_once->minimum(), 1);
    QCOMPARE(at_once->maximum(), 9);
    QCOMPARE(app_->_validation_input().networks_at_once, 4);
    at_once->setValue(1);
    QCOMPARE(app_->_validation_input().networks_at_once, 1);
    QCOMPARE(app_->platforms_page()->content_mode->value(), QStringLiteral("post"));
    QCOMPARE(app_->media_page()->caption_mode->value(), QStringLiteral("single"));
    QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Ready"));
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("0 files"));
    for (const QPointer<QCheckBox>& tick : app_->platforms_page()->use_platforms) QVERIFY(tick && !tick->isChecked());
    QCOMPARE(app_->platforms_page()->use_platforms[network_index(Network::X)]->text(), QStringLiteral("X / Twitter"));
    QCOMPARE(app_->theme_status_label.data(), app_->publish_page()->status_label.data());
    QCOMPARE(app_->theme_log_bg_frames.size(), std::size_t{1});

    // Section cards: the summary card first, then the others of the four pages in their order,
    // each outlined in CARD_EDGE.
    QVERIFY(app_->section_cards.size() >= 7);
    for_each_live(app_->section_cards,
                  [](QWidget& card) { QCOMPARE(card_ring(&card).value_or(""), std::string(ui::CARD_EDGE)); });
    const auto& cards = app_->section_cards;
    auto position = [&](QWidget* w) { return std::find(cards.begin(), cards.end(), w) - cards.begin(); };
    QWidget* summary_card = app_->publish_page()->run_summary->parentWidget();
    QWidget* folder_card = app_->media_page()->folder_var->parentWidget()->parentWidget()->parentWidget();
    QWidget* status_card = app_->publish_page()->status_label->parentWidget()->parentWidget();
    QVERIFY(position(summary_card) < position(app_->accounts_page()->card()));
    QVERIFY(position(app_->accounts_page()->card()) < position(folder_card));
    QCOMPARE(position(status_card), std::ptrdiff_t(cards.size()) - 1);
}

void TestPages::accessible_names() {
    const std::pair<QWidget*, const char*> fields[] = {
        {app_->media_page()->folder_var, "Media folder"},
        {app_->media_page()->delay_var, "Delay after each media job"},
        {app_->media_page()->common_caption, "Common caption / description"},
        {app_->media_page()->file_caption, "Selected file caption / description"},
        {app_->media_page()->media_list, "Media queue (alphabetical)"},
        {app_->activity_page()->log_text, "Activity log"},
    };
    for (const auto& [widget, name] : fields) QCOMPARE(accessible_name(widget), QString::fromUtf8(name));
    QCOMPARE(accessible_name(app_->publish_page()->networks_at_once), QStringLiteral("Networks at once"));
    QCOMPARE(accessible_name(app_->publish_page()->start_btn), QStringLiteral("▶  START"));
    // The status line reads out the state it shows, not a fixed caption.
    QCOMPARE(accessible_name(app_->publish_page()->status_label), QStringLiteral("Ready"));
}

// Ticks, the content mode, dry run and the delay refresh the overview; the caption mode does
// not. (Disconnecting reports whether the window was listening.)
void TestPages::overview_watchers() {
    for (const QPointer<QCheckBox>& tick : app_->platforms_page()->use_platforms) {
        QVERIFY(QObject::disconnect(tick, SIGNAL(toggled(bool)), app_, nullptr));
    }
    QVERIFY(QObject::disconnect(app_->publish_page()->dry_run, SIGNAL(toggled(bool)), app_, nullptr));
    QVERIFY(QObject::disconnect(app_->media_page()->delay_var, SIGNAL(textChanged(QString)), app_, nullptr));
    QVERIFY(QObject::disconnect(app_->platforms_page()->content_mode, SIGNAL(changed(QString)), app_, nullptr));
    QVERIFY(!QObject::disconnect(app_->media_page()->caption_mode, SIGNAL(changed(QString)), app_, nullptr));
}

void TestPages::load_folder_sorts_counts_and_logs() {
    QStringList names{"clip2.mp4", "clip10.mp4", "PHOTO.JPG", "Clip.MOV", ".hidden.png", "b.webp",
                      "a.jpeg",    "c.m4v",      "d.png",     "e.jpg",    "f.mp4",       "g.mov"};
    make_files(dir_->path(), {"notes.txt", "archive.gif"});
    QVERIFY(QDir(dir_->path()).mkdir("sub"));
    make_files(dir_->path() + "/sub", {"inner.jpg"});
    app_->media_page()->folder_var->setText(QStringLiteral("  ") + dir_->path() + QStringLiteral(" "));
    load(names);

    QStringList shown;
    for (int i = 0; i < app_->media_page()->media_list->count(); ++i)
        shown.append(app_->media_page()->media_list->item(i)->text());
    names.sort(Qt::CaseSensitive);
    QCOMPARE(shown, names);
    QCOMPARE(app_->media_queue.files().size(), std::size_t{12});
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("12 files"));
    QVERIFY(log_has(*app_, QStringLiteral("Loaded 12 media files from ") + QDir::toNativeSeparators(dir_->path())));
}

void TestPages::load_without_a_folder_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks") << QStringLiteral("   ");
    QTest::newRow("missing") << QStringLiteral("/no/such/folder/at/all");
    QTest::newRow("a file") << QStringLiteral("FILE");
}

void TestPages::load_without_a_folder() {
    QFETCH(QString, field);
    load({"a.jpg", "b.jpg"});
    app_->media_page()->media_list->setCurrentRow(0);
    app_->media_page()->file_caption->setPlainText(QStringLiteral("kept in the box"));
    const int lines_before = log_messages(*app_).size();

    app_->media_page()->folder_var->setText(field == QLatin1String("FILE") ? dir_->path() + QStringLiteral("/a.jpg")
                                                                           : field);
    app_->_load_folder();
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("No folder selected"));
    QVERIFY(app_->media_queue.files().empty());
    QCOMPARE(app_->media_page()->media_list->count(), 0);
    QCOMPARE(app_->media_page()->file_caption->toPlainText(), QStringLiteral("kept in the box"));
    QCOMPARE(log_messages(*app_).size(), lines_before);
}

void TestPages::load_finds_nothing_supported() {
    load({"notes.txt"});
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("0 files"));
    QVERIFY(log_has(*app_, QStringLiteral("No supported media files in ") + QDir::toNativeSeparators(dir_->path()) +
                               QStringLiteral(" (looked for .jpeg, .jpg, .m4v, .mov, .mp4, .png, .webp)")));
}

void TestPages::choose_folder_through_the_seam() {
    make_files(dir_->path(), {"a.jpg"});
    QStringList titles;
    app_->pick_folder = [&](const QString& title) {
        titles.append(title);
        return QString();  // cancelled
    };
    app_->media_page()->folder_var->setText(QStringLiteral("unchanged"));
    app_->_choose_folder();
    QCOMPARE(app_->media_page()->folder_var->text(), QStringLiteral("unchanged"));
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("0 files"));

    app_->pick_folder = [&](const QString& title) {
        titles.append(title);
        return dir_->path();
    };
    app_->_choose_folder();
    QCOMPARE(titles, QStringList({"Choose media folder", "Choose media folder"}));
    QCOMPARE(app_->media_page()->folder_var->text(), QDir::toNativeSeparators(dir_->path()));
    QCOMPARE(app_->media_page()->file_count->text(), QStringLiteral("1 files"));
}

void TestPages::captions_stashed_on_selection_and_at_start() {
    load({"a.jpg", "b.jpg", "c.jpg"});
    const std::string a = app_->media_queue.files()[0];
    const std::string b = app_->media_queue.files()[1];
    app_->media_page()->caption_mode->set_value(QStringLiteral("perfile"));

    app_->media_page()->media_list->setCurrentRow(0);
    app_->media_page()->file_caption->setPlainText(QStringLiteral("  first  "));
    app_->media_page()->media_list->setCurrentRow(1);  // stashes a's caption, shows b's (none)
    QCOMPARE(app_->media_queue.captions().at(a), std::string("first"));
    QCOMPARE(app_->media_page()->file_caption->toPlainText(), QString());

    app_->media_page()->media_list->setCurrentRow(0);
    QCOMPARE(app_->media_page()->file_caption->toPlainText(), QStringLiteral("first"));
    app_->media_page()->file_caption->clear();
    app_->media_page()->media_list->setCurrentRow(1);  // an emptied box removes the caption
    QVERIFY(!app_->media_queue.captions().contains(a));

    // Typed and START pressed at once: the caption still counts.
    ready_telegram();
    answer_ = false;
    app_->media_page()->file_caption->setPlainText(QStringLiteral("second"));
    start();
    QCOMPARE(app_->media_queue.captions().at(b), std::string("second"));
    QVERIFY(errors_.isEmpty());
    QCOMPARE(questions_.size(), 1);
    // Two of three files have no caption: the note reaches the log before the question.
    QVERIFY(log_has(*app_, QStringLiteral("Note: 2 file(s) have no caption and will go out with an empty one: "
                                          "a.jpg, c.jpg")));
}

// The .txt file beside a medium is its caption; a file without one keeps what was typed. The
// button works from the keyboard.
void TestPages::captions_from_text_files() {
    HoverButton* button = app_->media_page()->load_captions_btn;
    press_by_keyboard(button);
    QVERIFY(log_has(*app_, QStringLiteral("Load a media folder first: its .txt files hold the captions.")));

    load({"a.jpg", "b.jpg", "c.mp4"});
    for (const auto& [name, text] :
         {std::pair{"a.txt", "Harbour at dawn\n"}, std::pair{"c.txt", "\xEF\xBB\xBFQuay\r\n"}}) {
        QFile file(dir_->path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    const std::vector<std::string> files = app_->media_queue.files();
    app_->media_page()->media_list->setCurrentRow(1);
    app_->media_page()->file_caption->setPlainText(QStringLiteral("typed for b"));
    app_->media_page()->media_list->setCurrentRow(2);
    app_->media_page()->file_caption->setPlainText(QStringLiteral("typed for c, replaced by its file"));

    press_by_keyboard(button);
    QCOMPARE(app_->media_page()->caption_mode->value(), QStringLiteral("perfile"));
    QCOMPARE(app_->media_queue.captions(),
             (std::map<std::string, std::string>{
                 {files[0], "Harbour at dawn"}, {files[1], "typed for b"}, {files[2], "Quay"}}));
    QCOMPARE(app_->media_page()->file_caption->toPlainText(), QStringLiteral("Quay"));
    QVERIFY(log_has(*app_, QStringLiteral("Loaded captions for 2 of 3 files from the .txt files beside them.")));
}

void TestPages::validation_messages_in_order() {
    struct Case {
        const char* name;
        std::function<void(TestPages&)> setup;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"nothing ticked", [](TestPages& t) { t.load({"a.jpg"}); }, "Select at least one platform."},
        {"empty queue", [](TestPages& t) { t.ready_telegram(); }, "Choose a media folder and reload first."},
        {"reel with an image",
         [](TestPages& t) {
             t.load({"a.jpg", "b.mp4"});
             t.ready_telegram();
             t.app_->platforms_page()->content_mode->set_value("reel");
         },
         "Reel / Short mode only supports MP4/MOV/M4V video files."},
        {"YouTube with an image",
         [](TestPages& t) {
             t.load({"a.jpg"});
             t.tick(Network::YouTube);
         },
         "YouTube cannot publish images. Remove image files or disable YouTube."},
        {"Instagram without a Page",
         [](TestPages& t) {
             t.load({"a.mp4"});
             t.tick(Network::Instagram);
         },
         "Connect a Facebook Page first (Meta tab)."},
        {"YouTube before Reddit",
         [](TestPages& t) {
             t.load({"a.mp4"});
             t.tick(Network::YouTube);
             t.tick(Network::Reddit);
         },
         "Connect YouTube first (OAuth client JSON + Connect YouTube)."},
        {"Telegram unchecked",
         [](TestPages& t) {
             t.load({"a.mp4"});
             t.tick(Network::Telegram);
         },
         "Test the Telegram connection first."},
        {"Mastodon not connected",
         [](TestPages& t) {
             t.load({"a.mp4"});
             t.tick(Network::Mastodon);
         },
         "Connect Mastodon first."},
        {"delay not a number",
         [](TestPages& t) {
             t.load({"a.mp4"});
             t.ready_telegram();
             t.app_->media_page()->delay_var->setText("abc");
         },
         "Delay must be a number of seconds."},
    };
    for (const Case& c : cases) {
        fresh_window();
        dir_ = std::make_unique<QTemporaryDir>();
        c.setup(*this);
        const std::vector<std::string> queue = app_->media_queue.files();
        const QString delay = app_->media_page()->delay_var->text();
        start();
        QVERIFY2(errors_ == QStringList{QString::fromUtf8(c.message)}, c.name);
        QVERIFY2(questions_.isEmpty(), c.name);
        QVERIFY2(app_->publish_page()->start_btn->enabled() && !app_->publish_page()->stop_btn->enabled(), c.name);
        QVERIFY2(!app_->worker.has_value(), c.name);
        QVERIFY2(app_->media_queue.files() == queue && app_->media_page()->delay_var->text() == delay, c.name);
    }
}

void TestPages::confirmation_text_and_declining() {
    load({"a.mp4", "b.mp4", "c.mp4"});
    ready_telegram();
    tick(Network::Mastodon);
    app_->accounts.mastodon.profile = MastodonProfile{"me", "social.example"};
    app_->media_page()->delay_var->setText(QStringLiteral("12.5"));
    answer_ = false;
    start();
    QCOMPARE(questions_, QStringList{QStringLiteral("Publish to: telegram, mastodon\nMode: post\nFiles: 3\n"
                                                    "Delay: 12.5s per job\n\nDRY RUN — nothing will be published.")});
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QVERIFY(!app_->publish_page()->stop_btn->enabled());
    QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Ready"));
    QVERIFY(!app_->worker.has_value());

    app_->publish_page()->dry_run->setChecked(false);
    start();
    QVERIFY(questions_.last().endsWith(QStringLiteral("\n\nProceed with real posting?")));
}

void TestPages::dry_run_of_three_files() {
    timing::VirtualClock clock;
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"c.jpg", "a.jpg", "b.mp4"});
    ready_telegram();
    app_->media_page()->common_caption->setPlainText(QStringLiteral("Hello\nworld"));
    const int lines_before = log_messages(*app_).size();

    // The page while the run is under way, looked at just after the confirmation: the dry run may
    // end before the check's wait below gives control back.
    bool looked = false;
    app_->ask_yes_no = [this, &looked](const QString&, const QString& text) {
        questions_.append(text);
        QTimer::singleShot(0, app_, [this, &looked] {
            looked = true;
            QVERIFY(app_->worker.has_value());
            QVERIFY(!app_->publish_page()->start_btn->enabled());
            QVERIFY(app_->publish_page()->stop_btn->enabled());
            QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Posting ..."));
            QCOMPARE(from_qcolor(app_->publish_page()->status_label->palette().color(QPalette::WindowText)),
                     std::string(ui::BLUE_BRIGHT));
            QCOMPARE(app_->publish_page()->progress->maximum(), 3);
        });
        return true;
    };
    start();

    QTRY_VERIFY_WITH_TIMEOUT(log_has(*app_, QStringLiteral("All jobs finished.")), RUN_TIMEOUT_MS);
    QStringList lines = log_messages(*app_).mid(lines_before);
    static const QRegularExpression waited(
        QStringLiteral("^  \\(Live runs would wait about (\\d+)s here — skipped for the dry run\\.\\)$"));
    int waits = 0;
    for (QString& line : lines) {
        const QRegularExpressionMatch match = waited.match(line);
        if (!match.hasMatch()) continue;
        ++waits;
        QVERIFY(match.captured(1).toInt() >= 30 && match.captured(1).toInt() <= 63);
        line = QStringLiteral("<wait>");
    }
    QCOMPARE(waits, 2);
    QStringList expected{QStringLiteral("Checking 3 files against the selected platforms ...")};
    const char* files[] = {"a.jpg", "b.mp4", "c.jpg"};
    for (int i = 0; i < 3; ++i) {
        expected << QStringLiteral("[%1/3] %2").arg(i + 1).arg(QString::fromUtf8(files[i]))
                 << QStringLiteral("  Caption: Hello world") << QStringLiteral("  Telegram: ok")
                 << QStringLiteral("  DRY RUN OK - no API calls made.")
                 << QStringLiteral("  ALL SELECTED PLATFORMS DONE.");
        if (i < 2) expected << QStringLiteral("<wait>");
    }
    expected << QStringLiteral("Check of every file on every selected platform:") << QStringLiteral("  Telegram: 3 ok")
             << QStringLiteral("Dry run complete — every file passed every check, and nothing went out.")
             << QStringLiteral("All jobs finished.");
    QCOMPARE(lines, expected);

    QCOMPARE(app_->publish_page()->progress->value(), 3);
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QVERIFY(!app_->publish_page()->stop_btn->enabled());
    QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Ready"));
    QCOMPARE(from_qcolor(app_->publish_page()->status_label->palette().color(QPalette::WindowText)),
             std::string(ui::TEXT_MUTED));
    QCOMPARE(publisher.calls->load(), 0);
    QCOMPARE(clock.slept_total(), 0.0);
    QVERIFY(looked);
}

// A live run whose check finds a file Telegram would refuse: one question lists it; "Cancel"
// sends nothing, "Skip these and publish the rest" sends only the other file.
void TestPages::refused_files_cancel_or_skip() {
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"a.jpg", "b.jpg"});
    ready_telegram();
    app_->publish_page()->dry_run->setChecked(false);
    facts_["a.jpg"] = MediaFacts{.bytes = 20'000'000, .width = 720, .height = 720};
    const QString listed = QStringLiteral(
        "Some files would be refused:\n\nTelegram would refuse 1 file:\n"
        "  \u2022 a.jpg: the image is 20 MB; Telegram takes at most 10 MB");

    skip_answer_ = false;
    start();
    QCOMPARE(skip_questions_, QStringList{listed});
    QVERIFY(questions_.isEmpty());
    QVERIFY(log_has(*app_, QStringLiteral("Cancelled: nothing was sent.")));
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QVERIFY(!app_->worker.has_value());

    skip_answer_ = true;
    start();
    QCOMPARE(skip_questions_.size(), 2);
    QCOMPARE(questions_.size(), 1);
    QVERIFY(questions_.last().endsWith(
        QStringLiteral("Proceed with real posting?\n\nLeft out: 1 file-and-platform pair that would be refused.")));
    QTRY_VERIFY_WITH_TIMEOUT(log_has(*app_, QStringLiteral("All jobs finished.")), RUN_TIMEOUT_MS);
    QCOMPARE(publisher.calls->load(), 1);
    QVERIFY(log_has(*app_, QStringLiteral("  Skipped on Telegram: the image is 20 MB; Telegram takes at most 10 MB")));
    QVERIFY(log_has(*app_, QStringLiteral("SKIPPED — not sent, the platform would refuse it: a.jpg on Telegram (the "
                                          "image is 20 MB; Telegram takes at most 10 MB)")));
    QVERIFY(app_->last_outcome.has_value());
    QCOMPARE(app_->last_outcome->files.at(0).results.at(0).state, ResultState::Skipped);

    // When every pair would be refused, nothing can be sent: one notice says why, no choice.
    facts_["b.jpg"] = facts_["a.jpg"];
    start();
    QCOMPARE(skip_questions_.size(), 2);
    QCOMPARE(nothing_notices_.size(), 1);
    QVERIFY(nothing_notices_[0].startsWith(
        QStringLiteral("Nothing can be sent: every file would be refused on every selected platform.\n\n"
                       "Telegram would refuse 2 files:")));
    QVERIFY(
        log_has(*app_, QStringLiteral("Nothing was sent: every file would be refused on every selected platform.")));
    QCOMPARE(publisher.calls->load(), 1);
    QVERIFY(app_->publish_page()->start_btn->enabled());
}

// With a publishing history, a second START of the same files asks first: "Skip these" sends
// nothing again, "Cancel" ends before the confirmation, "Publish again" sends them.
void TestPages::the_history_asks_before_sending_again() {
    timing::VirtualClock clock;  // the natural delay between the files passes at once
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    const QTemporaryDir state;
    app_->history_file = (state.path() + QStringLiteral("/history.sqlite3")).toStdString();
    load({"a.jpg", "b.jpg"});
    for (const char* name : {"a.jpg", "b.jpg"}) {
        QFile file(dir_->path() + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("content of ") + name);  // two files, not one file twice
    }
    ready_telegram();
    app_->publish_page()->dry_run->setChecked(false);
    QStringList seen;
    SeenAnswer answer = SeenAnswer::Skip;
    app_->ask_seen_before = [&](const QString& title, const QString& text) {
        [&] { QCOMPARE(title, QStringLiteral("Quintaro")); }();
        seen.append(text);
        return answer;
    };
    const auto run_to_the_end = [this] {
        start();
        QTRY_VERIFY_WITH_TIMEOUT(!app_->_run_active(), RUN_TIMEOUT_MS);
    };

    run_to_the_end();
    QVERIFY(seen.isEmpty());
    QCOMPARE(publisher.calls->load(), 2);

    run_to_the_end();
    QCOMPARE(seen.size(), 1);
    QVERIFY(
        seen[0].startsWith(QStringLiteral("The publishing history knows some of these files:\n\na.jpg on Telegram: "
                                          "already published on ")));
    QVERIFY(seen[0].contains(QStringLiteral("\nb.jpg on Telegram: already published on ")));
    QCOMPARE(publisher.calls->load(), 2);

    answer = SeenAnswer::Cancel;
    const int confirmations = questions_.size();
    start();
    QCOMPARE(questions_.size(), confirmations);
    QVERIFY(log_has(*app_, QStringLiteral("Cancelled: nothing was sent.")));

    answer = SeenAnswer::PublishAgain;
    run_to_the_end();
    QCOMPARE(publisher.calls->load(), 4);

    // The activity page's view lists what went where, through its filters; an address opens.
    HistoryView* view = app_->history_view();
    QTRY_COMPARE_WITH_TIMEOUT(view->list->topLevelItemCount(), 2, RUN_TIMEOUT_MS);
    QCOMPARE(view->list->topLevelItem(0)->text(2), QStringLiteral("Telegram"));
    QCOMPARE(view->list->topLevelItem(0)->text(3), QStringLiteral("done"));
    view->state_filter->setCurrentIndex(view->state_filter->findText(QStringLiteral("Failed")));
    QCOMPARE(view->list->topLevelItemCount(), 0);
    view->state_filter->setCurrentIndex(0);
    view->network_filter->setCurrentIndex(view->network_filter->findText(QStringLiteral("Mastodon")));
    QCOMPARE(view->list->topLevelItemCount(), 0);
    view->network_filter->setCurrentIndex(0);
    QCOMPARE(view->list->accessibleName(), QStringLiteral("Publishing history"));

    // "Forget history…" asks first; yes deletes the file and empties the view.
    answer_ = false;
    view->forget_button->press();
    QVERIFY(QFile::exists(QString::fromStdString(app_->history_file)));
    answer_ = true;
    view->forget_button->press();
    QVERIFY(!QFile::exists(QString::fromStdString(app_->history_file)));
    QTRY_COMPARE_WITH_TIMEOUT(view->list->topLevelItemCount(), 0, RUN_TIMEOUT_MS);
    QVERIFY(log_has(*app_, QStringLiteral("The publishing history was forgotten.")));
}

// STOP while the files are checked ends the check: no question, nothing sent.
void TestPages::stop_during_the_check() {
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"a.jpg", "b.jpg", "c.jpg"});
    ready_telegram();
    std::atomic<int> probed{0};
    app_->probe = [this, &probed](const std::string& path) {
        if (++probed == 1) app_->stop_event->set();  // as if STOP were pressed during the first file
        return MediaFacts{.path = path, .bytes = 1000, .format = "jpeg", .width = 10, .height = 10};
    };
    start();
    QVERIFY(log_has(*app_, QStringLiteral("Check stopped: nothing was sent.")));
    QCOMPARE(probed.load(), 1);
    QVERIFY(questions_.isEmpty() && skip_questions_.isEmpty());
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QVERIFY(!app_->publish_page()->stop_btn->enabled());
    QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Ready"));
    QCOMPARE(publisher.calls->load(), 0);
}

// A broken install: the check cannot load the header reader. The window shows why through its
// error dialog, stays up, and starts nothing.
void TestPages::a_broken_header_reader_stops_the_check() {
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"a.jpg", "b.jpg"});
    ready_telegram();
    app_->probe = [](const std::string&) -> MediaFacts {
        module_symbol("libquintaro_probe_gone.so", PROBE_MODULE_ENTRY, PROBE_MODULE_TASK);
        return {};
    };
    start();
    QCOMPARE(errors_.size(), 1);
    QVERIFY2(errors_[0].startsWith(QStringLiteral("Cannot read media headers: the module libquintaro_probe_gone.so is "
                                                  "missing or broken (")),
             qPrintable(errors_[0]));
    QVERIFY2(errors_[0].endsWith(QStringLiteral("). Reinstall Quintaro.")), qPrintable(errors_[0]));
    QVERIFY(log_has(*app_, errors_[0]));
    QVERIFY(questions_.isEmpty() && skip_questions_.isEmpty());
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QCOMPARE(app_->publish_page()->status_label->text(), QStringLiteral("Ready"));
    QCOMPARE(publisher.calls->load(), 0);
}

// The question works from the keyboard alone: Escape cancels, Cancel is the default, and Tab
// reaches the skip button.
void TestPages::refusal_dialog_by_keyboard() {
    const auto answer_with = [](std::function<void(QWidget*)> keys) {
        QTimer::singleShot(0, [keys] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            keys(box);
        });
        return ask_skip_refused_dialog(nullptr, QStringLiteral("Quintaro"), QStringLiteral("X would refuse 1 file"));
    };
    QVERIFY(!answer_with([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }));
    QVERIFY(!answer_with([](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }));
    QVERIFY(answer_with([](QWidget* box) {
        QWidget* skip = nullptr;
        for (QPushButton* button : box->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Skip these and publish the rest")) skip = button;
        }
        QVERIFY(skip);
        QVERIFY(skip->focusPolicy() & Qt::TabFocus);
        skip->setFocus();
        QTest::keyClick(skip, Qt::Key_Space);
    }));
}

// Pictures of the question over the window, for looking at (QUINTARO_SCREENSHOT_DIR, a real
// display: the screen is grabbed with the dialog on it).
void TestPages::refusal_dialog_pictures() {
    const QString shots = qEnvironmentVariable("QUINTARO_SCREENSHOT_DIR");
    if (shots.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("pictures only on request, under a real display");
    }
    PreflightReport report;
    std::vector<MediaJob> jobs;
    report.reasons = {"the image is 4000\u00d71500 px, shape 2.67:1; Instagram takes 1:1.25 to 1.91:1",
                      "the video is 24:10 long; X takes at most 20:00",
                      "the video is 180 MB; Telegram takes at most 50 MB"};
    for (const char* name : {"beach_panorama.jpg", "city_wide.jpg", "harbour.jpg", "long_walk.jpg", "sunrise.jpg"}) {
        report.refusals.push_back({static_cast<std::uint32_t>(jobs.size()), Network::Instagram, 0});
        jobs.push_back({std::string("/m/") + name, ""});
    }
    report.refusals.push_back({static_cast<std::uint32_t>(jobs.size()), Network::X, 1});
    report.refusals.push_back({static_cast<std::uint32_t>(jobs.size()), Network::Telegram, 2});
    jobs.push_back({"/m/interview.mp4", ""});
    const QString text = QStringLiteral("Some files would be refused:\n\n") + to_qstring(refusal_text(report, jobs));
    for (const QSize size : {QSize(1180, 760), QSize(1920, 1080)}) {
        root_->resize(size);
        root_->show();
        QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
        QTimer::singleShot(500, [&] {
            QWidget* box = QApplication::activeModalWidget();
            QVERIFY(box);
            const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
            QVERIFY(screen.save(QDir(shots).filePath(QStringLiteral("preflight_dialog_%1.png").arg(size.width()))));
            QTest::keyClick(box, Qt::Key_Escape);
        });
        QVERIFY(!ask_skip_refused_dialog(root_.get(), QStringLiteral("Quintaro"), text));
    }
}

// A live run where Mastodon refuses b.jpg: the end lists where each file went, the report is
// saved where the user chose, and "Retry what failed" sends b.jpg to Mastodon only. Other ticks
// make the retry unavailable.
void TestPages::retry_what_failed_and_the_report() {
    auto sent = std::make_shared<std::vector<std::string>>();
    auto mastodon_down = std::make_shared<std::atomic<bool>>(true);
    auto tokens = std::make_shared<std::vector<std::string>>();  // Mastodon's token in each run
    app_->make_publisher = [sent, mastodon_down, tokens](RunSettings settings, CallContext) -> PublishOne {
        tokens->push_back(settings.mastodon.token);
        return [sent, mastodon_down, settings](const MediaJob& job, const std::string&, DoneSet& done,
                                               const NetworkSet& closed) {
            AttemptReport report;
            for (const Network network : settings.platforms.ticked_networks()) {
                if (done.contains(network) || closed.contains(network)) continue;
                const std::string name = file_name_of(job.media_path);
                if (network == Network::Mastodon && *mastodon_down && name == "b.jpg") {
                    report.results.push_back({.network = network, .state = ResultState::Failed, .reason = "busy"});
                    continue;
                }
                sent->push_back(name + ":" + std::string(network_key(network)));
                done.insert(network);
                report.results.push_back(
                    {.network = network,
                     .post = {"7", "https://posts.example/" + std::string(network_key(network)) + "/7"}});
            }
            return report;
        };
    };
    timing::VirtualClock clock;
    load({"a.jpg", "b.jpg"});
    ready_telegram();
    tick(Network::Mastodon);
    app_->accounts.mastodon.profile = MastodonProfile{"me", "social.example"};
    app_->publish_page()->dry_run->setChecked(false);
    QVERIFY(!app_->publish_page()->retry_btn->enabled());
    QVERIFY(!app_->publish_page()->report_btn->enabled());

    start();
    QTRY_VERIFY_WITH_TIMEOUT(log_has(*app_, QStringLiteral("All jobs finished.")), RUN_TIMEOUT_MS);
    const QStringList lines = log_messages(*app_);
    const qsizetype end = lines.indexOf(QStringLiteral("Where each file went:"));
    QVERIFY(end > 0);
    QCOMPARE(
        lines.mid(end + 1, 6),
        (QStringList{QStringLiteral("a.jpg"), QStringLiteral("  Telegram: posted https://posts.example/telegram/7"),
                     QStringLiteral("  Mastodon: posted https://posts.example/mastodon/7"), QStringLiteral("b.jpg"),
                     QStringLiteral("  Telegram: posted https://posts.example/telegram/7"),
                     QStringLiteral("  Mastodon: failed: busy")}));
    QVERIFY(app_->publish_page()->retry_btn->enabled());
    QVERIFY(app_->publish_page()->report_btn->enabled());

    // The report goes where the user chose; cancelling the choice writes nothing.
    QString chosen;
    app_->pick_report_path = [&chosen](const QString& title) {
        [&] { QCOMPARE(title, QStringLiteral("Save report")); }();
        return chosen;
    };
    app_->publish_page()->report_btn->press();
    QCOMPARE(QDir(dir_->path()).entryList({QStringLiteral("*.json")}).size(), 0);
    chosen = dir_->path() + QStringLiteral("/run.json");
    press_by_keyboard(app_->publish_page()->report_btn);
    QFile saved(chosen);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QVERIFY(saved.readAll().contains("\"reason\": \"busy\""));
    QVERIFY(log_has(*app_, QStringLiteral("Report saved to ") + chosen));

    // The retry takes the accounts as they are now: a Mastodon tab that no longer passes its
    // check stops it, a new token goes with it, and a new account drops the retry.
    const MastodonProfile profile = *app_->accounts.mastodon.profile;
    app_->accounts.mastodon.profile.reset();
    errors_.clear();
    press_by_keyboard(app_->publish_page()->retry_btn);
    QCOMPARE(errors_, QStringList{QStringLiteral("Connect Mastodon first.")});
    QVERIFY(!app_->_run_active());
    app_->accounts.mastodon.profile = profile;
    app_->accounts.mastodon.token = QStringLiteral(" fresh-token ").toStdString();

    // The retry: its own question, then b.jpg to Mastodon and nothing else.
    *mastodon_down = false;
    questions_.clear();
    const std::size_t sent_before = sent->size();
    press_by_keyboard(app_->publish_page()->retry_btn);
    QCOMPARE(questions_, QStringList{QStringLiteral("Retry 1 file on 1 network (Mastodon)?\n"
                                                    "Only what did not go out is sent; nothing is posted twice.")});
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_run_active(), RUN_TIMEOUT_MS);
    QCOMPARE(std::vector<std::string>(sent->begin() + static_cast<std::ptrdiff_t>(sent_before), sent->end()),
             std::vector<std::string>{"b.jpg:mastodon"});
    QVERIFY(!app_->publish_page()->retry_btn->enabled());  // nothing left
    QCOMPARE(tokens->back(), std::string("fresh-token"));
    // One report for the run and its retry: b.jpg's Mastodon pair now posted, a.jpg's as it was.
    QCOMPARE(app_->last_outcome->files.size(), std::size_t{2});
    QCOMPARE(app_->last_outcome->files[1].results[1].state, ResultState::Done);
    QCOMPARE(app_->last_outcome->files[0].results[1].state, ResultState::Done);

    // After another failure, a file changed since the run began is not sent again; changing the
    // ticks takes the retry away.
    *mastodon_down = true;
    load({"a.jpg", "b.jpg"});
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_run_active() && app_->publish_page()->retry_btn->enabled(), RUN_TIMEOUT_MS);
    QFile changed(dir_->path() + QStringLiteral("/b.jpg"));
    QVERIFY(changed.open(QIODevice::Append));
    changed.write("edited");
    changed.close();
    errors_.clear();
    press_by_keyboard(app_->publish_page()->retry_btn);
    QCOMPARE(errors_,
             QStringList{QStringLiteral("Nothing to retry: every file left to send changed on disk since the run.")});
    QVERIFY(!app_->_run_active());

    // A Mastodon account that is another one now drops the retry instead of splitting the batch.
    load({"a.jpg", "b.jpg"});
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_run_active() && app_->publish_page()->retry_btn->enabled(), RUN_TIMEOUT_MS);
    app_->accounts.mastodon.profile = MastodonProfile{"someone_else", "social.example"};
    errors_.clear();
    press_by_keyboard(app_->publish_page()->retry_btn);
    QCOMPARE(errors_, QStringList{QStringLiteral("The accounts changed since the run: Mastodon would now publish "
                                                 "somewhere else, so the retry was dropped. Start a new run.")});
    QVERIFY(!app_->publish_page()->retry_btn->enabled());
    start();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->_run_active() && app_->publish_page()->retry_btn->enabled(), RUN_TIMEOUT_MS);
    tick(Network::X);
    QVERIFY(!app_->publish_page()->retry_btn->enabled());
    QVERIFY(!app_->last_run.has_value());
}

// An address in the log opens with a click on it, and with Enter when the caret is in it.
void TestPages::addresses_in_the_log_open_by_click_and_enter() {
    QList<QUrl> opened;
    app_->activity_page()->open_address = [&opened](const QUrl& address) { opened.append(address); };
    app_->_log(QStringLiteral("  Telegram: posted https://t.me/news/7"));
    root_->show();
    app_->show_page(QStringLiteral("activity"));
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QPlainTextEdit* log = app_->activity_page()->log_text;

    QTextCursor cursor = log->document()->find(QStringLiteral("t.me/news"));
    QVERIFY(!cursor.isNull());
    cursor.clearSelection();
    log->setTextCursor(cursor);
    log->setFocus();
    QTest::keyClick(log, Qt::Key_Return);
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://t.me/news/7"))});

    const QPoint on_address = log->cursorRect(cursor).center();
    QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, on_address);
    QCOMPARE(opened.size(), 2);
    cursor.movePosition(QTextCursor::StartOfBlock);
    QTest::mouseClick(log->viewport(), Qt::LeftButton, Qt::NoModifier, log->cursorRect(cursor).center());
    QCOMPARE(opened.size(), 2);  // the line's start is no address
}

// Pictures of the end of a run in the log and of the retry's question (QUINTARO_SCREENSHOT_DIR,
// under a real display).
void TestPages::after_run_pictures() {
    const QString shots = qEnvironmentVariable("QUINTARO_SCREENSHOT_DIR");
    if (shots.isEmpty() || QGuiApplication::platformName() != QStringLiteral("xcb")) {
        QSKIP("pictures only on request, under a real display");
    }
    RunOutcome outcome;
    outcome.dry_run = false;
    outcome.files.push_back(
        {.media_path = "/m/harbour.jpg",
         .results = {{.network = Network::X, .post = {"1867", "https://x.com/orvanel/status/1867"}},
                     {.network = Network::Telegram, .post = {"42", "https://t.me/orvanel_news/42"}},
                     {.network = Network::Mastodon, .post = {"1133", "https://social.example/@orvanel/1133"}}}});
    outcome.files.push_back({.media_path = "/m/interview.mp4",
                             .results = {{.network = Network::X,
                                          .state = ResultState::Skipped,
                                          .reason = "the video is 24:10 long; X takes at most 20:00",
                                          .before_run = true},
                                         {.network = Network::Telegram, .post = {"43", "https://t.me/orvanel_news/43"}},
                                         {.network = Network::Mastodon,
                                          .state = ResultState::Failed,
                                          .reason = "Mastodon status creation failed (HTTP 503)"}}});
    QStringList lines{QStringLiteral("Where each file went:")};
    for (const std::string& line : outcome_lines(outcome)) lines.append(to_qstring(line));
    app_->_log_lines(lines);
    app_->_log(QStringLiteral("All jobs finished."));
    root_->resize(1180, 760);
    root_->show();
    app_->show_page(QStringLiteral("activity"));
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QVERIFY(root_->grab().save(QDir(shots).filePath(QStringLiteral("run_end_log_1180.png"))));

    RetryPlan plan;
    plan.jobs = {{"/m/interview.mp4", ""}};
    plan.networks = {Network::Mastodon};
    plan.changed = {"/m/harbour_edit.jpg"};
    plan.uncertain = {{"/m/harbour.jpg", Network::Reddit}};
    app_->show_page(QStringLiteral("publish"));
    QTimer::singleShot(500, [&] {
        QWidget* box = QApplication::activeModalWidget();
        QVERIFY(box);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(
            QDir(shots).filePath(QStringLiteral("retry_question_1180.png"))));
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ask_retry_dialog(root_.get(), QStringLiteral("Quintaro"), to_qstring(retry_question(plan)), true, true);
}

void TestPages::stop_during_natural_delay_of_a_live_run() {
    GatedClock clock(app_->stop_event);
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"a.jpg", "b.jpg", "c.jpg"});
    ready_telegram();
    app_->publish_page()->dry_run->setChecked(false);
    const int lines_before = log_messages(*app_).size();

    start();
    static const QRegularExpression waiting(QStringLiteral("^  Waiting (\\d+)s \\(natural delay\\) \\.\\.\\.$"));
    QTRY_VERIFY_WITH_TIMEOUT(!log_messages(*app_).filter(waiting).isEmpty(), RUN_TIMEOUT_MS);
    QCOMPARE(app_->publish_page()->progress->value(), 1);
    app_->publish_page()->stop_btn->press();
    QVERIFY(app_->publish_page()->stop_btn->enabled());
    QVERIFY(!app_->publish_page()->start_btn->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(log_has(*app_, QStringLiteral("All jobs finished.")), RUN_TIMEOUT_MS);

    const QStringList lines = log_messages(*app_).mid(lines_before);
    const QStringList expected_tail{QStringLiteral("Stop requested — finishing current file ..."),
                                    QStringLiteral("Stopped before the next file."),
                                    QStringLiteral("Where each file went:"),
                                    QStringLiteral("a.jpg"),
                                    QStringLiteral("  Telegram: posted"),
                                    QStringLiteral("b.jpg"),
                                    QStringLiteral("  Telegram: not sent: stopped"),
                                    QStringLiteral("c.jpg"),
                                    QStringLiteral("  Telegram: not sent: stopped"),
                                    QStringLiteral("All jobs finished.")};
    QCOMPARE(lines.mid(lines.size() - expected_tail.size()), expected_tail);
    QVERIFY(lines.filter(QStringLiteral("[2/3]")).isEmpty());
    QVERIFY(!lines.contains(QStringLiteral("Every file went out to every selected platform.")));
    QCOMPARE(publisher.calls->load(), 1);
    QCOMPARE(clock.slept_while_held(), 0.0);  // the wait woke on the stop event, not at a slice's end
    QCOMPARE(app_->publish_page()->progress->value(), 1);
    QVERIFY(app_->publish_page()->start_btn->enabled());
    QTRY_VERIFY_WITH_TIMEOUT(publisher.run_ended(), RUN_TIMEOUT_MS);
}

void TestPages::closing_the_window_during_a_run() {
    GatedClock clock(app_->stop_event);
    FakePublisher publisher;
    app_->make_publisher = publisher.factory();
    load({"a.jpg", "b.jpg", "c.jpg"});
    ready_telegram();
    app_->publish_page()->dry_run->setChecked(false);
    start();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.calls->load() == 1, RUN_TIMEOUT_MS);
    const std::shared_ptr<UiHandoff> handoff = app_->ui_handoff();

    root_.reset();  // the window closes while the worker waits
    app_ = nullptr;
    QVERIFY(handoff->detached());
    clock.open();
    QTRY_VERIFY_WITH_TIMEOUT(publisher.run_ended(), RUN_TIMEOUT_MS);  // the run went on to its end
    QCOMPARE(publisher.calls->load(), 3);
    QCoreApplication::processEvents();  // nothing of it reaches a window
}

void TestPages::handoff_after_the_window_is_gone() {
    bool ran_late = false;
    bool ran = false;
    const LogCallback logger = app_->thread_logger();
    const std::shared_ptr<UiHandoff> handoff = app_->ui_handoff();
    app_->_ui([&ran](int value) { ran = value == 7; }, 7);
    QTRY_VERIFY(ran);

    handoff->post([&ran_late] { ran_late = true; });  // queued, never run: the window goes first
    root_.reset();
    app_ = nullptr;
    std::thread worker([&] {
        logger("late line");
        handoff->post([&ran_late] { ran_late = true; });
    });
    worker.join();
    logger("late line from the UI thread");
    QCoreApplication::processEvents();
    QVERIFY(!ran_late);
}

void TestPages::log_entry_format_and_scrubbing() {
    QCOMPARE(format_log_entry(QTime(9, 5, 7), QStringLiteral("Loaded 3 media files from X")),
             QStringLiteral("[09:05:07] Loaded 3 media files from X"));

    const LogCallback logger = app_->thread_logger();
    std::thread worker([logger] {
        for (int i = 0; i < 200; ++i) logger("line " + std::to_string(i));
        logger("GET https://graph.example/me?access_token=EAAB123secret&fields=id failed");
    });
    worker.join();
    QTRY_VERIFY(log_has(*app_, QStringLiteral("GET https://graph.example/me?access_token=<hidden>&fields=id failed")));
    QVERIFY(!app_->activity_page()->log_text->toPlainText().contains(QStringLiteral("EAAB123secret")));
    // Lines from one thread keep their order.
    const QStringList lines = log_messages(*app_);
    QCOMPARE(lines.indexOf(QStringLiteral("line 0")) + 199, lines.indexOf(QStringLiteral("line 199")));

    app_->_log(QStringLiteral("Ready check"));
    QScrollBar* bar = app_->activity_page()->log_text->verticalScrollBar();
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(app_->activity_page()->log_text->isReadOnly());
}

QTEST_MAIN(TestPages)
#include "test_pages.moc"
