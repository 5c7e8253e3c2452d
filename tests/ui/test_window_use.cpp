// The window as a keyboard, screen-reader and pointer user meets it: Tab order and Enter/Space,
// Press actions that return at once, the main window's role, buttons that redraw for their
// new state, rows that keep still when a status changes, text that shows whole at any width,
// visible radio indicators, and typed credentials hidden wherever they are echoed.

#include <QAccessible>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>
#include <cstdlib>
#include <memory>

#include "engine/scrub.h"
#include "style/qt_bridge.h"
#include "tests/support/fake_service.h"
#include "tests/support/pointer_events.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/nav_entry.h"
#include "ui/radio_choice.h"
#include "ui/status_line.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

using namespace quintaro;
using quintaro::testing::FakeService;

namespace {

constexpr const char* BOT_TOKEN = "123456:TESTTOKEN_abc-DEF";

QWidget* tab_named(QTabWidget* notebook, const QString& title) {
    for (int i = 0; i < notebook->count(); ++i) {
        if (notebook->tabText(i) == title) return notebook->widget(i);
    }
    return nullptr;
}

template <class W>
W* child_named(QWidget* parent, const QString& name) {
    for (W* w : parent->findChildren<W*>()) {
        if (w->accessibleName() == name || w->property("text").toString() == name) return w;
    }
    return nullptr;
}

}  // namespace

class TestWindowUse : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void main_window_is_a_frame_named_by_its_title();
    void tab_reaches_navigation_and_buttons_and_keys_activate_them();
    void press_action_returns_before_the_question_is_answered();
    void hover_buttons_redraw_for_their_new_state();
    void delay_hint_shows_every_line_data();
    void delay_hint_shows_every_line();
    void status_row_keeps_still_and_status_stays_readable();
    void radio_indicators_are_visible();
    void queue_selection_is_flat_blue();
    void log_caret_is_log_fg();
    void bare_token_echoed_by_a_service_is_hidden();

private:
    void show_at(int width);

    std::unique_ptr<FakeService> fake_;
    std::unique_ptr<QWidget> root_;
    ZeduZorivuApp* app_ = nullptr;
    QStringList questions_;
};

void TestWindowUse::init() {
    fake_ = std::make_unique<FakeService>();
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(root_.get());
    app_->endpoints.telegram = fake_->url();
    questions_.clear();
    app_->show_error = [](const QString&, const QString&) {};
    app_->ask_yes_no = [this](const QString&, const QString& text) {
        questions_.append(text);
        return false;
    };
}

void TestWindowUse::cleanup() {
    root_.reset();
    app_ = nullptr;
    fake_.reset();
    forget_all_secrets();
}

void TestWindowUse::show_at(int width) {
    root_->resize(width, 1000);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QApplication::processEvents();
}

void TestWindowUse::main_window_is_a_frame_named_by_its_title() {
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(root_.get());
    QVERIFY(window != nullptr);
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), root_->windowTitle());
    QVERIFY(!root_->windowTitle().isEmpty());
}

void TestWindowUse::tab_reaches_navigation_and_buttons_and_keys_activate_them() {
    show_at(1280);
    NavEntry* overview = app_->nav_buttons().at("overview");
    NavEntry* media = app_->nav_buttons().at("media");
    QCOMPARE(overview->focusPolicy(), Qt::TabFocus);  // a click gives no focus: the mouse look is unchanged
    overview->setFocus(Qt::TabFocusReason);
    // Tab walks the sidebar in its order: overview, platforms, accounts, media ...
    for (const char* next : {"platforms", "accounts", "media"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), app_->nav_buttons().at(next).data());
    }
    QTest::keyClick(media, Qt::Key_Return);
    QCOMPARE(app_->current_page, QStringLiteral("media"));
    app_->nav_buttons().at("publish")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(app_->nav_buttons().at("publish"), Qt::Key_Space);
    QCOMPARE(app_->current_page, QStringLiteral("publish"));

    // START takes focus by Tab and acts on Space; its focus mark is drawn only while it has focus.
    QCOMPARE(app_->publish_page()->start_btn->focusPolicy(), Qt::TabFocus);
    app_->publish_page()->start_btn->setFocus(Qt::TabFocusReason);
    QVERIFY(app_->publish_page()->start_btn->hasFocus());
    const QImage focused = app_->publish_page()->start_btn->grab().toImage();
    overview->setFocus(Qt::TabFocusReason);
    QVERIFY(!app_->publish_page()->start_btn->hasFocus());
    const QImage unfocused = app_->publish_page()->start_btn->grab().toImage();
    QVERIFY(focused != unfocused);
    app_->publish_page()->start_btn->setFocus(Qt::TabFocusReason);
    QTest::keyClick(app_->publish_page()->start_btn,
                    Qt::Key_Space);  // no media: the error seam answers, nothing starts
    QVERIFY(!app_->_run_active());
}

void TestWindowUse::press_action_returns_before_the_question_is_answered() {
    const QString folder = QDir::tempPath() + QStringLiteral("/quintaro_window_use");
    QDir().mkpath(folder);
    QFile file(folder + QStringLiteral("/a.jpg"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    app_->media_page()->folder_var->setText(folder);
    app_->_load_folder();
    app_->platforms_page()->use_platforms[network_index(Network::Telegram)]->setChecked(true);
    app_->accounts.telegram.validated = true;

    QAccessibleInterface* start = QAccessible::queryAccessibleInterface(app_->publish_page()->start_btn);
    start->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QVERIFY(questions_.isEmpty());  // the action came back before the question was asked
    QTRY_COMPARE(questions_.size(), 1);
    QVERIFY(!app_->_run_active());  // declined
    QDir(folder).removeRecursively();
}

void TestWindowUse::hover_buttons_redraw_for_their_new_state() {
    show_at(1280);
    app_->show_page("publish");
    QApplication::processEvents();
    HoverButton* start = app_->publish_page()->start_btn;
    HoverButton* stop = app_->publish_page()->stop_btn;
    const std::string hover_bg = start->_hover_bg;

    // The pointer rests on START while a run begins and ends.
    QCursor::setPos(start->mapToGlobal(testing::inside(start)));
    testing::send_enter(start);
    QCOMPARE(start->shown_bg(), hover_bg);
    start->set_state("disabled");
    QCOMPARE(start->shown_bg(), start->_base_bg);  // not pale while disabled
    start->set_state("normal");
    QCOMPARE(start->shown_bg(), hover_bg);  // lit at once: the pointer is on it

    // STOP lit under the pointer, then disabled: back to its base colour.
    stop->set_state("normal");
    QCursor::setPos(stop->mapToGlobal(testing::inside(stop)));
    testing::send_enter(stop);
    QCOMPARE(stop->shown_bg(), stop->_hover_bg);
    stop->set_state("disabled");
    QCOMPARE(stop->shown_bg(), stop->_base_bg);

    // Enabled again after the pointer went elsewhere: the base colour, not a stale hover.
    QCursor::setPos(root_->mapToGlobal(QPoint(2, 2)));
    start->set_state("disabled");
    start->set_state("normal");
    QCOMPARE(start->shown_bg(), start->_base_bg);
}

void TestWindowUse::delay_hint_shows_every_line_data() {
    QTest::addColumn<int>("width");
    for (const int width : {1180, 1366, 1600, 1920}) QTest::addRow("%d px", width) << width;
}

void TestWindowUse::delay_hint_shows_every_line() {
    QFETCH(int, width);
    show_at(width);
    app_->show_page("media");
    QApplication::processEvents();
    QLabel* hint = nullptr;
    for (QLabel* label : app_->pages().at("media")->findChildren<QLabel*>()) {
        if (label->text().startsWith(QStringLiteral("A random extra wait"))) hint = label;
    }
    QVERIFY(hint != nullptr);
    QVERIFY(hint->wordWrap());
    // The label is as high as its text wrapped at the width it really has.
    const int needed = hint->heightForWidth(hint->width());
    QVERIFY2(hint->height() >= needed, qPrintable(QString("%1 < %2").arg(hint->height()).arg(needed)));
    QVERIFY(hint->height() >= 2 * hint->fontMetrics().lineSpacing());
}

void TestWindowUse::status_row_keeps_still_and_status_stays_readable() {
    show_at(1280);
    app_->show_page("accounts");
    QWidget* telegram = tab_named(app_->accounts_page()->notebook(), QStringLiteral("Telegram"));
    app_->accounts_page()->notebook()->setCurrentWidget(telegram);
    QApplication::processEvents();
    auto* chat_id = child_named<QLineEdit>(telegram, QStringLiteral("Chat ID"));
    HoverButton* test = child_named<HoverButton>(telegram, QStringLiteral("Test Connection"));
    StatusLine* status = telegram->findChild<StatusLine*>();
    QVERIFY(chat_id && test && status);
    const QRect entry_before = chat_id->geometry();
    const QRect button_before = test->geometry();

    const QString long_status =
        QStringLiteral("Connected: @quintaro_test_bot → Quintaro release announcements channel");
    app_->accounts_page()->tab(QStringLiteral("Telegram"))->set_status(app_->accounts.telegram_status, long_status);
    QApplication::processEvents();
    QCOMPARE(chat_id->geometry(), entry_before);
    QCOMPARE(test->geometry(), button_before);
    QCOMPARE(status->toolTip(), long_status);
    QCOMPARE(QAccessible::queryAccessibleInterface(status)->text(QAccessible::Name), long_status);
    QVERIFY(status->shown_text().size() <= long_status.size());
}

void TestWindowUse::radio_indicators_are_visible() {
    show_at(1280);
    app_->show_page("platforms");
    QApplication::processEvents();
    QRadioButton* reel = app_->platforms_page()->content_mode->button_for(QStringLiteral("reel"));
    QRadioButton* post = app_->platforms_page()->content_mode->button_for(QStringLiteral("post"));
    QVERIFY(post->isChecked());
    const QImage off = reel->grab().toImage();
    const QImage on = post->grab().toImage();
    const auto count = [](const QImage& image, const QColor& colour) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width() / 3; ++x) n += QColor(image.pixel(x, y)) == colour;
        }
        return n;
    };
    // The ring of an unchosen one shows, in the muted text that stands out from the card.
    QVERIFY(count(off, to_qcolor(theme_palette(ThemeName::Dark).muted)) > 0);
    QVERIFY(count(on, to_qcolor(ui::BLUE)) > 0);  // the chosen one's dot
    QCOMPARE(count(off, to_qcolor(ui::BLUE)), 0);
}

void TestWindowUse::queue_selection_is_flat_blue() {
    show_at(1280);
    app_->show_page("media");
    app_->media_page()->media_list->addItems({QStringLiteral("a.jpg"), QStringLiteral("b.jpg")});
    app_->media_page()->media_list->setCurrentRow(0);
    QApplication::processEvents();
    const QRect row = app_->media_page()->media_list->visualItemRect(app_->media_page()->media_list->item(0));
    const QImage image = app_->media_page()->media_list->viewport()->grab().toImage();
    // Down the left edge of the chosen row, below its text: one colour, BLUE.
    for (int y = row.top() + 1; y < row.bottom(); ++y)
        QCOMPARE(QColor(image.pixel(row.left() + 1, y)), to_qcolor(ui::BLUE));
}

void TestWindowUse::log_caret_is_log_fg() {
    show_at(1280);
    app_->show_page("activity");
    QPlainTextEdit* log = app_->activity_page()->log_text;
    log->clear();
    root_->activateWindow();
    log->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    const QImage image = log->viewport()->grab().toImage();
    int caret = 0;
    int cream = 0;
    for (int y = 0; y < std::min(image.height(), 40); ++y) {
        for (int x = 0; x < std::min(image.width(), 40); ++x) {
            const QColor colour(image.pixel(x, y));
            caret += colour == to_qcolor(ui::LOG_FG);
            cream += colour == QColor(QStringLiteral("#faf7f0"));
        }
    }
    QVERIFY(caret > 0);
    QCOMPARE(cream, 0);
}

void TestWindowUse::bare_token_echoed_by_a_service_is_hidden() {
    // The service quotes the token without its "bot" prefix, in a form no pattern knows.
    const std::string path = std::string("/bot") + BOT_TOKEN + "/getMe";
    fake_->reply("POST", path, {401, std::string(R"({"ok":false,"description":"bad )") + BOT_TOKEN + R"( rejected"})"});
    QWidget* telegram = tab_named(app_->accounts_page()->notebook(), QStringLiteral("Telegram"));
    child_named<QLineEdit>(telegram, QStringLiteral("Bot Token"))->setText(QString::fromUtf8(BOT_TOKEN));
    child_named<QLineEdit>(telegram, QStringLiteral("Chat ID"))->setText(QStringLiteral("42"));
    child_named<HoverButton>(telegram, QStringLiteral("Test Connection"))->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.telegram_status.startsWith(QStringLiteral("Failed: ")), 5000);
    QVERIFY2(!app_->accounts.telegram_status.contains(QStringLiteral("TESTTOKEN")),
             qPrintable(app_->accounts.telegram_status));
    app_->_log(QStringLiteral("echo: ") + QString::fromUtf8(BOT_TOKEN));
    QVERIFY(!app_->activity_page()->log_text->toPlainText().contains(QStringLiteral("TESTTOKEN")));
    // Replaced by another value, the old one is no longer hidden.
    child_named<QLineEdit>(telegram, QStringLiteral("Bot Token"))->setText(QStringLiteral("999999:OTHERtoken"));
    QCOMPARE(QString::fromStdString(scrub_secrets(std::string_view("x 123456:TESTTOKEN_abc-DEF"))),
             QStringLiteral("x 123456:TESTTOKEN_abc-DEF"));
}

QTEST_MAIN(TestWindowUse)
#include "test_window_use.moc"
