// The overview page: the run summary's lines and the tile values for the typical states of a
// run being prepared, the count of connected accounts, the steps of a run (mouse, keyboard and
// assistive technology) and the two action buttons.

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

#include "style/button.h"
#include "style/gradient_button.h"
#include "style/kit_colours.h"
#include "style/qt_bridge.h"
#include "ui/app.h"
#include "ui/overview_page.h"
#include "ui/radio_choice.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

using namespace quintaro;

namespace {

const QString DRY_ON = QStringLiteral("Dry run is ON — nothing will be published.");
const QString DRY_OFF = QStringLiteral("Dry run is OFF — this will publish for real.");

PlatformTicks ticks(const QStringList& keys) {
    PlatformTicks made;
    for (const QString& key : keys) made.tick(*network_from_key(key.toStdString()));
    return made;
}

QStringList summary_of(const RunOutline& outline) {
    QStringList lines;
    for (const std::string& line : run_summary_lines(outline)) lines.append(QString::fromStdString(line));
    return lines;
}

QString tile(ZeduZorivuApp& app, const char* key) { return app.overview_page()->stat_values.at(key)->text(); }

QStringList summary_label(ZeduZorivuApp& app) {
    return app.publish_page()->run_summary->text().split(QLatin1Char('\n'));
}

void press_action(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(face != nullptr);
    QCOMPARE(face->role(), QAccessible::Button);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
}

}  // namespace

class TestOverview : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void summary_lines_data();
    void summary_lines();
    void connected_counts_each_account_once();

    void tiles_and_steps_as_laid_out();
    void tiles_and_summary_follow_the_window();
    void connections_show_at_the_next_refresh();

    void steps_open_their_pages_by_mouse_and_keyboard();
    void steps_are_buttons_to_assistive_technology();
    void action_buttons_and_registration();
    void missing_hero_image_leaves_out_the_band();

private:
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
};

void TestOverview::init() {
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
}

void TestOverview::cleanup() {
    root_.reset();
    app_ = nullptr;
}

void TestOverview::summary_lines_data() {
    QTest::addColumn<QStringList>("platforms");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("files");
    QTest::addColumn<QString>("delay");
    QTest::addColumn<bool>("dry_run");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing ticked") << QStringList{} << "post" << 3 << "30" << true
                                    << QStringList{
                                           "No platforms ticked yet — open Platforms and choose where this should go.",
                                           DRY_ON};
    QTest::newRow("two ticked, empty queue")
        << QStringList{"facebook", "telegram"} << "post" << 0 << "30" << true
        << QStringList{"2 platform(s) ready, but the media queue is empty. Open Media & captions and pick a folder.",
                       DRY_ON};
    QTest::newRow("3 files, 2 networks, 30 s")
        << QStringList{"telegram", "facebook"} << "post" << 3 << "30" << true
        << QStringList{"3 file(s)  ×  2 platform(s)  =  6 post(s), as Post.", "Going to:  Facebook Page, Telegram.",
                       "With a 30s pause between jobs this takes roughly 3 minute(s).", DRY_ON};
    QTest::newRow("reel, live, delay not a number")
        << QStringList{"youtube"} << "reel" << 2 << "abc" << false
        << QStringList{"2 file(s)  ×  1 platform(s)  =  2 post(s), as Reel / Short.", "Going to:  YouTube.", DRY_OFF};
    QTest::newRow("blank delay") << QStringList{"mastodon"} << "post" << 1 << "" << true
                                 << QStringList{"1 file(s)  ×  1 platform(s)  =  1 post(s), as Post.",
                                                "Going to:  Mastodon.", DRY_ON};
    QTest::newRow("fractional delay rounds half to even")
        << QStringList{"x"} << "post" << 1 << " 12.5 " << true
        << QStringList{"1 file(s)  ×  1 platform(s)  =  1 post(s), as Post.", "Going to:  X / Twitter.",
                       "With a 12s pause between jobs this takes roughly 0 minute(s).", DRY_ON};
    QTest::newRow("all nine")
        << QStringList{"facebook",  "instagram", "youtube",  "linkedin", "x",
                       "pinterest", "reddit",    "telegram", "mastodon"}
        << "post" << 10 << "60" << true
        << QStringList{"10 file(s)  ×  9 platform(s)  =  90 post(s), as Post.",
                       "Going to:  Facebook Page, Instagram, YouTube, LinkedIn, X / Twitter, Pinterest, Reddit, "
                       "Telegram, Mastodon.",
                       "With a 60s pause between jobs this takes roughly 90 minute(s).", DRY_ON};
    QTest::newRow("nan is no number") << QStringList{"reddit"} << "post" << 1 << "nan" << true
                                      << QStringList{"1 file(s)  ×  1 platform(s)  =  1 post(s), as Post.",
                                                     "Going to:  Reddit.", DRY_ON};
}

void TestOverview::summary_lines() {
    QFETCH(QStringList, platforms);
    QFETCH(QString, mode);
    QFETCH(int, files);
    QFETCH(QString, delay);
    QFETCH(bool, dry_run);
    QFETCH(QStringList, expected);
    const RunOutline outline{.platforms = ticks(platforms),
                             .content_mode = *content_mode_from(mode.toStdString()),
                             .files = static_cast<std::size_t>(files),
                             .delay_text = delay.toStdString(),
                             .dry_run = dry_run};
    QCOMPARE(summary_of(outline), expected);
}

void TestOverview::connected_counts_each_account_once() {
    AccountState a;
    QCOMPARE(connected_accounts(a), 0);
    a.cloud.cloud_name = "cloud";  // the staging host is no network
    a.meta.pages.resize(2);
    a.youtube.service = build_youtube_service({}, {});
    a.linkedin.organizations.resize(3);
    a.x.user = XUser{};
    a.pinterest.boards.resize(1);
    a.reddit.subreddits.resize(1);
    a.telegram.validated = true;
    QCOMPARE(connected_accounts(a), 7);
    a.mastodon.profile = MastodonProfile{};
    QCOMPARE(connected_accounts(a), 8);
}

// The four tiles left to right (key, caption, accent strip) and the steps of a run top to
// bottom (title, line, the page a press opens).
void TestOverview::tiles_and_steps_as_laid_out() {
    struct TileRow {
        const char* key;
        QString caption;
        std::string_view accent;
    };
    const std::vector<TileRow> tiles{
        {"platforms", "Platforms selected", BLUE_BRIGHT},
        {"connected", "Accounts connected", CYAN},
        {"files", "Files in the queue", PURPLE_BRIGHT},
        {"mode", "Mode", ORANGE},
    };
    for (std::size_t column = 0; column < tiles.size(); ++column) {
        const TileRow& row = tiles[column];
        QLabel* value = app_->overview_page()->stat_values.at(row.key);
        QWidget* body = value->parentWidget();
        const QList<QLabel*> labels = body->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QCOMPARE(labels.size(), 2);
        QCOMPARE(labels.at(1)->text(), row.caption);
        QWidget* card = body->parentWidget();
        QWidget* strip = card->layout()->itemAt(0)->widget();
        QCOMPARE(strip->maximumHeight(), 3);
        QCOMPARE(from_qcolor(strip->palette().color(QPalette::Window)), std::string(row.accent));
        auto* grid = qobject_cast<QGridLayout*>(card->parentWidget()->layout());
        QVERIFY(grid != nullptr);
        int at_row = -1, at_column = -1, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(card), &at_row, &at_column, &rows, &columns);
        QCOMPARE(at_column, static_cast<int>(column));
    }

    struct StepRow {
        QString title;
        QString line;
        QString page;
    };
    const std::vector<StepRow> steps{
        {"Pick your platforms", "Tick the networks and choose Post or Reel/Short.", "platforms"},
        {"Connect the accounts", "One tab per platform, each with its own credentials.", "accounts"},
        {"Point at your media", "Choose the folder, then write one caption or one per file.", "media"},
        {"Dry run, then publish", "Simulate the whole run first. Nothing goes out until you say so.", "publish"},
    };
    const auto& rows = app_->overview_page()->step_rows;
    QCOMPARE(rows.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        QCOMPARE(rows[i]->number_label()->text(), QString::number(i + 1));
        QCOMPARE(rows[i]->title_label()->text(), steps[i].title);
        QCOMPARE(rows[i]->line_label()->text(), steps[i].line);
        app_->show_page(QStringLiteral("overview"));
        rows[i]->press();
        QCOMPARE(app_->current_page, steps[i].page);
    }
}

void TestOverview::tiles_and_summary_follow_the_window() {
    QCOMPARE(tile(*app_, "platforms"), QStringLiteral("0"));
    QCOMPARE(tile(*app_, "connected"), QStringLiteral("0"));
    QCOMPARE(tile(*app_, "files"), QStringLiteral("0"));
    QCOMPARE(tile(*app_, "mode"), QStringLiteral("Dry run"));

    PlatformsPage* platforms = app_->platforms_page();
    platforms->use_platforms[network_index(Network::Facebook)]->setChecked(true);
    platforms->use_platforms[network_index(Network::Instagram)]->setChecked(true);
    QCOMPARE(tile(*app_, "platforms"), QStringLiteral("2"));
    QCOMPARE(tile(*app_, "connected"), QStringLiteral("0"));  // ticking Instagram connects nothing
    QCOMPARE(summary_label(*app_),
             (QStringList{"2 platform(s) ready, but the media queue is empty. Open Media & captions and pick a folder.",
                          DRY_ON}));

    QTemporaryDir folder;
    for (const char* name : {"a.jpg", "b.png", "c.mp4", "notes.txt"}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    app_->media_page()->folder_var->setText(folder.path());
    app_->_load_folder();
    app_->media_page()->delay_var->setText(QStringLiteral("30"));
    QCOMPARE(tile(*app_, "files"), QStringLiteral("3"));
    QCOMPARE(summary_label(*app_).first(), QStringLiteral("3 file(s)  ×  2 platform(s)  =  6 post(s), as Post."));
    QCOMPARE(summary_label(*app_).at(2),
             QStringLiteral("With a 30s pause between jobs this takes roughly 3 minute(s)."));

    platforms->content_mode->set_value(QStringLiteral("reel"));
    QVERIFY(summary_label(*app_).first().endsWith(QStringLiteral("as Reel / Short.")));
    app_->media_page()->delay_var->setText(QString());
    QCOMPARE(summary_label(*app_).size(), 3);  // no estimate without a delay

    app_->publish_page()->dry_run->setChecked(false);
    QCOMPARE(tile(*app_, "mode"), QStringLiteral("LIVE"));
    QCOMPARE(summary_label(*app_).last(), DRY_OFF);
}

void TestOverview::connections_show_at_the_next_refresh() {
    app_->accounts.telegram.validated = true;
    app_->accounts.mastodon.profile = MastodonProfile{};
    QCOMPARE(tile(*app_, "connected"), QStringLiteral("0"));
    app_->show_page(QStringLiteral("accounts"));
    QCOMPARE(tile(*app_, "connected"), QStringLiteral("2"));
    app_->accounts.x.user = XUser{};
    app_->accounts_changed();  // what a connection check reports when it stores its result
    QCOMPARE(tile(*app_, "connected"), QStringLiteral("3"));
}

void TestOverview::steps_open_their_pages_by_mouse_and_keyboard() {
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    app_->show_page(QStringLiteral("overview"));
    const auto& rows = app_->overview_page()->step_rows;
    QCOMPARE(rows.size(), std::size_t{4});
    const QStringList pages{"platforms", "accounts", "media", "publish"};

    // A press on the number, the title, the line or the row itself opens the step's page.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RunStepRow* row = rows[i];
        for (QWidget* target : {static_cast<QWidget*>(row->number_label()), static_cast<QWidget*>(row->title_label()),
                                static_cast<QWidget*>(row->line_label()), static_cast<QWidget*>(row)}) {
            app_->show_page(QStringLiteral("overview"));
            QTest::mousePress(target, Qt::LeftButton, {}, QPoint(2, 2));
            QCOMPARE(app_->current_page, pages[static_cast<qsizetype>(i)]);
        }
    }
    QCOMPARE(rows[2]->number_label()->text(), QStringLiteral("3"));

    // Keyboard: reached by Tab, not by a click; Enter, Return and Space press it.
    RunStepRow* connect_row = rows[1];
    QCOMPARE(connect_row->focusPolicy(), Qt::TabFocus);
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        app_->show_page(QStringLiteral("overview"));
        QTest::keyClick(connect_row, key);
        QCOMPARE(app_->current_page, QStringLiteral("accounts"));
    }
    app_->show_page(QStringLiteral("overview"));
    QTest::keyClick(connect_row, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClick(connect_row, Qt::Key_A);
    QCOMPARE(app_->current_page, QStringLiteral("overview"));
}

void TestOverview::steps_are_buttons_to_assistive_technology() {
    RunStepRow* last = app_->overview_page()->step_rows.back();
    QCOMPARE(QAccessible::queryAccessibleInterface(last)->text(QAccessible::Name),
             QStringLiteral("Dry run, then publish"));
    press_action(last);
    QCOMPARE(app_->current_page, QStringLiteral("publish"));
}

void TestOverview::action_buttons_and_registration() {
    QWidget page;
    new QVBoxLayout(&page);
    WidgetRegistry registry;
    QStringList shown;
    int guides = 0;
    auto* overview = new OverviewPage(
        &page, registry,
        {.show_page = [&](const QString& key) { shown.append(key); }, .open_guide = [&] { ++guides; }});

    QCOMPARE(overview->start_here->text(), QStringLiteral("Start here  →"));
    overview->start_here->press();
    QCOMPARE(shown, QStringList{"platforms"});
    QTest::mouseClick(overview->guide_button, Qt::LeftButton);
    QCOMPARE(guides, 1);
    press_action(overview->guide_button);
    QCOMPARE(guides, 2);

    // The guide button follows the theme; the hero band, four tiles and the steps' card are
    // registered for it.
    QVERIFY(overview->guide_button->follow_theme);
    QVERIFY(registry.hero_frame != nullptr);
    QCOMPARE(registry.section_cards.size(), std::size_t{5});
    QCOMPARE(registry.surface_frames.size(), std::size_t{2});
    for (const auto& [key, value] : overview->stat_values) {
        QVERIFY2(
            std::find(registry.theme_labels.begin(), registry.theme_labels.end(), value) != registry.theme_labels.end(),
            key.c_str());
    }

    // In the window, a snapshot gives the button the palette's colours.
    app_->_apply_theme_snapshot(ThemeName::Light);
    Button* guide = app_->overview_page()->guide_button;
    QCOMPARE(guide->base_bg, theme_palette(ThemeName::Light).card_alt);
    QCOMPARE(guide->hover_bg, theme_palette(ThemeName::Light).select);
}

void TestOverview::missing_hero_image_leaves_out_the_band() {
    QTemporaryDir empty;
    const QByteArray before = qgetenv("QUINTARO_BRAND_DIR");
    qputenv("QUINTARO_BRAND_DIR", empty.path().toUtf8());
    QWidget page;
    new QVBoxLayout(&page);
    WidgetRegistry registry;
    auto* overview = new OverviewPage(&page, registry, {});
    qputenv("QUINTARO_BRAND_DIR", before);

    QVERIFY(registry.hero_frame == nullptr);
    QCOMPARE(overview->stat_values.size(), std::size_t{4});
    QCOMPARE(registry.section_cards.size(), std::size_t{5});
}

QTEST_MAIN(TestOverview)
#include "test_overview.moc"
