// The accounts page: the notebook and its tab titles (every one on show at narrow widths, by
// keyboard, pointer and assistive technology), the tab builders, the Telegram and Mastodon
// connection flows end to end against fake services on 127.0.0.1, and remembered accounts
// that arrive after the window shows, from a store that takes its time.

#include <QAccessible>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/endpoints.h"
#include "memory/account_memory.h"
#include "memory/secret_store.h"
#include "style/qt_bridge.h"
#include "tests/support/account_tabs_window.h"
#include "tests/support/fake_service.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/notebook_tabs.h"
#include "ui/service_tabs.h"
#include "ui/themes.h"
#include "ui/work_pages.h"

using namespace quintaro;
using quintaro::testing::FakeService;
using quintaro::testing::Reply;

namespace {

constexpr const char* BOT_TOKEN = "123456:SECRETbotTOKENvalue";
const std::string BOT_PATH = std::string("/bot") + BOT_TOKEN;

QString accessible_name(QWidget* w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); }

// A secret store that answers only once the test lets it, as a keyring waiting for its user
// to type the unlock password does.
class SlowStore : public SecretStore {
public:
    explicit SlowStore(std::map<QString, QString> entries) : entries_(std::move(entries)) {}
    // Answers the load that waits, with every entry asked for that the store holds.
    void answer() {
        SecretLoad loaded{StoreAnswer::Done, {}};
        for (const QString& key : asked_) {
            if (entries_.contains(key)) loaded.values[key] = entries_.at(key);
        }
        std::exchange(waiting_, nullptr)(loaded);
    }

    bool available() override { return true; }
    LoadedSecret load(const QString&) override { return {StoreAnswer::Refused, {}}; }  // never waited for
    void load_later(const QStringList& keys, std::function<void(const SecretLoad&)> done) override {
        asked_ = keys;
        waiting_ = std::move(done);
    }
    StoreAnswer store(const QString&, const QString&) override { return StoreAnswer::Done; }
    StoreAnswer remove(const QString&) override { return StoreAnswer::Done; }

private:
    std::map<QString, QString> entries_;
    QStringList asked_;
    std::function<void(const SecretLoad&)> waiting_;
};

// Counts the paint events of one window's widgets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (event->type() == QEvent::Paint && widget && widget->window() == window_) ++paints;
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* window_;
};

}  // namespace

class TestAccounts : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void notebook_order_titles_and_registration();
    void every_tab_title_shows_data();
    void every_tab_title_shows();
    void tab_titles_by_keyboard_pointer_and_assistive_technology();
    void tab_label_width_buddy_and_name();
    void entries_bind_fields_and_mask_secrets_data();
    void entries_bind_fields_and_mask_secrets();
    void status_lines_start_not_connected_as_plain_text();
    void web_buttons_open_their_pages();
    void button_gaps_data();
    void button_gaps();
    void telegram_note_shows_placeholder_not_token();

    void refused_input_data();
    void refused_input();
    void telegram_check_success();
    void telegram_failure_is_cut_scrubbed_and_clears_flag();
    void telegram_network_failure_hides_token();
    void mastodon_connect_success();
    void mastodon_failure_keeps_earlier_account();
    void closing_window_during_check_drops_outcome();
    void tab_values_reach_the_run_input();
    void remembered_accounts_arrive_after_the_window_shows();

private:
    void telegram_replies(const std::string& bot, const std::string& chat);
};

void TestAccounts::init() { open_window({&Endpoints::telegram}); }

void TestAccounts::cleanup() { close_window(); }

void TestAccounts::telegram_replies(const std::string& bot, const std::string& chat) {
    fake_->reply("POST", BOT_PATH + "/getMe", {200, R"({"ok":true,"result":{"username":")" + bot + R"("}})"});
    fake_->reply("POST", BOT_PATH + "/getChat", {200, R"({"ok":true,"result":{"title":")" + chat + R"("}})"});
}

void TestAccounts::notebook_order_titles_and_registration() {
    QVERIFY(notebook() != nullptr);
    QStringList titles;
    for (int i = 0; i < notebook()->count(); ++i) titles << notebook()->tabText(i);
    QCOMPARE(titles, (QStringList{"Meta (FB + IG)", "YouTube", "LinkedIn", "X / Twitter", "Pinterest", "Reddit",
                                  "Cloudinary (helper)", "Telegram", "Mastodon"}));
    // The notebook follows the services' rows, and each service finds its own tab by its row.
    QCOMPARE(static_cast<std::size_t>(notebook()->count()), service_tabs().size());
    for (std::size_t i = 0; i < service_tabs().size(); ++i) {
        QCOMPARE(notebook()->indexOf(app_->accounts_page()->tab(service_tabs()[i].service)), static_cast<int>(i));
    }
    // Every network has its tick, on its service's row.
    for (const Network network : ALL_NETWORKS) {
        const NetworkTick& tick = network_tick(network);
        QCOMPARE(tick.network, network);
        QCOMPARE(app_->platforms_page()->use_platforms[network_index(network)]->text(), QString::fromUtf8(tick.label));
    }

    auto registered = [](const auto& list, const QWidget* w) {
        return std::any_of(list.begin(), list.end(), [w](const auto& p) { return p.data() == w; });
    };
    QVERIFY(registered(app_->theme_notebooks, notebook()));
    QVERIFY(registered(app_->theme_frames, app_->accounts_page()->card()));
    QVERIFY(registered(app_->section_cards, app_->accounts_page()->card()));
    QCOMPARE(notebook()->parentWidget(), app_->accounts_page()->card());
    QCOMPARE(app_->accounts_page()->card()->parentWidget(), app_->pages().at("accounts").data());
    for (QLineEdit* field : notebook()->findChildren<QLineEdit*>()) QVERIFY(registered(app_->theme_entries, field));
}

void TestAccounts::every_tab_title_shows_data() {
    QTest::addColumn<QString>("theme");
    QTest::addColumn<int>("width");
    for (const char* theme : {"dark", "light"}) {
        for (int width : {1180, 1366}) QTest::addRow("%s, %d", theme, width) << theme << width;
    }
}

// Qt's own tab bar kept one row: at 1180 px Telegram was cut and Mastodon hidden behind scroll
// arrows. Every title shows whole, inside the part of the window on show, in either theme.
void TestAccounts::every_tab_title_shows() {
    QFETCH(QString, theme);
    QFETCH(int, width);
    root_->resize(width, 900);
    app_->_apply_theme_snapshot(theme_named(theme.toStdString()));
    show_tab(QStringLiteral("Telegram"));
    QApplication::processEvents();

    NotebookTabs* titles = app_->accounts_page()->titles();
    QVERIFY(!notebook()->tabBar()->isVisible());
    QCOMPARE(titles->count(), notebook()->count());
    const QRect shown = titles->visibleRegion().boundingRect();
    for (int i = 0; i < titles->count(); ++i) {
        NotebookTab* tab = titles->tab(i);
        QCOMPARE(tab->text(), notebook()->tabText(i));
        QVERIFY2(tab->isVisible() && shown.contains(tab->geometry()), qPrintable(tab->text()));
        QVERIFY(tab->width() > tab->fontMetrics().horizontalAdvance(tab->text()));
    }
    QVERIFY(titles->rows() >= 1 && titles->rows() <= 2);

    // Drawn in the notebook's look of the theme: the chosen tab in accent_deep, the others in
    // card_alt.
    const ThemeColours& pal = theme_palette(theme_named(theme.toStdString()));
    auto plate = [](NotebookTab* tab) { return from_qcolor(tab->grab().toImage().pixelColor(1, tab->height() - 2)); };
    QCOMPARE(plate(titles->tab(notebook()->currentIndex())), pal.accent_deep);
    QCOMPARE(plate(titles->tab(0)), pal.card_alt);
}

void TestAccounts::tab_titles_by_keyboard_pointer_and_assistive_technology() {
    show_tab(QStringLiteral("Meta (FB + IG)"));
    root_->activateWindow();
    NotebookTabs* titles = app_->accounts_page()->titles();
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    };

    // The chosen tab is the one Tab stop; the arrows choose and take the focus along.
    titles->tab(0)->setFocus(Qt::TabFocusReason);
    QCOMPARE(titles->tab(0)->focusPolicy(), Qt::TabFocus);
    QCOMPARE(titles->tab(1)->focusPolicy(), Qt::NoFocus);
    const std::vector<std::tuple<int, Qt::KeyboardModifiers, int>> keys{
        {Qt::Key_Right, Qt::NoModifier, 1},
        {Qt::Key_End, Qt::NoModifier, 8},
        {Qt::Key_Right, Qt::NoModifier, 8},
        {Qt::Key_Tab, Qt::ControlModifier, 0},
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 8},
        {Qt::Key_Left, Qt::NoModifier, 7},
        {Qt::Key_Home, Qt::NoModifier, 0},
        {Qt::Key_PageDown, Qt::ControlModifier, 1},
        {Qt::Key_PageUp, Qt::ControlModifier, 0},
    };
    for (const auto& [key, modifiers, expected] : keys) {
        press(key, modifiers);
        QCOMPARE(notebook()->currentIndex(), expected);
        QVERIFY(titles->tab(expected)->hasFocus());
        QCOMPARE(titles->tab(expected)->focusPolicy(), Qt::TabFocus);
    }
    // Tab goes on into the page on show, Shift+Tab back to its title.
    press(Qt::Key_Tab);
    QVERIFY(notebook()->currentWidget()->isAncestorOf(QApplication::focusWidget()));
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(titles->tab(0)->hasFocus());

    // The pointer chooses without taking the focus.
    press(Qt::Key_Tab);
    QTest::mouseClick(titles->tab(3), Qt::LeftButton);
    QCOMPARE(notebook()->currentIndex(), 3);
    QVERIFY(!titles->tab(3)->hasFocus());

    // A page tab named by its title, selected while its page shows, with a Press action.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(titles->tab(7));
    QCOMPARE(face->role(), QAccessible::PageTab);
    QCOMPARE(face->text(QAccessible::Name), QStringLiteral("Telegram"));
    QVERIFY(!face->state().selected);
    face->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCoreApplication::processEvents();
    QCOMPARE(notebook()->currentIndex(), 7);
    QVERIFY(face->state().selected);
}

void TestAccounts::tab_label_width_buddy_and_name() {
    AccountTab* mastodon = app_->accounts_page()->tab("Mastodon");
    QWidget* row = mastodon->row(4);
    QString field;
    QLabel* caption = mastodon->caption(row, "Caption");
    QLabel* narrow = mastodon->caption(row, "Narrow", 10);
    QLineEdit* edit = mastodon->entry(row, field);
    const int zero = QFontMetrics(caption->font()).horizontalAdvance(QLatin1Char('0'));
    QCOMPARE(caption->width(), 26 * zero);
    QCOMPARE(narrow->width(), 10 * zero);
    QCOMPARE(caption->font().pointSize(), ui::F_SMALL.points);
    // The caption just before the entry names it.
    QCOMPARE(narrow->buddy(), edit);
    QCOMPARE(accessible_name(edit), QString("Narrow"));
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
}

void TestAccounts::entries_bind_fields_and_mask_secrets_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("masked");
    QTest::newRow("cloud name") << "Cloudinary (helper)"
                                << "Cloud name" << false;
    QTest::newRow("cloud key") << "Cloudinary (helper)"
                               << "API key" << false;
    QTest::newRow("cloud secret") << "Cloudinary (helper)"
                                  << "API secret" << true;
    QTest::newRow("bot token") << "Telegram"
                               << "Bot Token" << true;
    QTest::newRow("chat id") << "Telegram"
                             << "Chat ID" << false;
    QTest::newRow("instance") << "Mastodon"
                              << "Instance URL" << false;
    QTest::newRow("access token") << "Mastodon"
                                  << "Access Token" << true;
}

void TestAccounts::entries_bind_fields_and_mask_secrets() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    QFETCH(bool, masked);
    const std::map<QString, const std::string*> fields{
        {"Cloud name", &app_->accounts.cloud.cloud_name}, {"API key", &app_->accounts.cloud.api_key},
        {"API secret", &app_->accounts.cloud.api_secret}, {"Bot Token", &app_->accounts.telegram.token},
        {"Chat ID", &app_->accounts.telegram.chat_id},    {"Instance URL", &app_->accounts.mastodon.instance},
        {"Access Token", &app_->accounts.mastodon.token},
    };
    QLineEdit* field = entry(tab, caption);
    QVERIFY(field != nullptr);
    QCOMPARE(accessible_name(field), caption);
    QLabel* label = nullptr;
    for (QLabel* l : field->parentWidget()->findChildren<QLabel*>()) {
        if (l->text() == caption) label = l;
    }
    QVERIFY(label != nullptr);
    QCOMPARE(label->buddy(), field);

    field->setText(" ab1 ");
    QCOMPARE(QString::fromStdString(*fields.at(caption)), QString(" ab1 "));  // stored as typed; flows trim
    QCOMPARE(field->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    QCOMPARE(field->displayText(), masked ? QString("•••••") : QString(" ab1 "));
}

void TestAccounts::status_lines_start_not_connected_as_plain_text() {
    for (const QString& title : {QString("Telegram"), QString("Mastodon")}) {
        int found = 0;
        for (QLabel* l : tab(title)->findChildren<QLabel*>()) {
            if (l->text() != "Not connected") continue;
            ++found;
            QCOMPARE(l->textFormat(), Qt::PlainText);  // service texts are never read as markup
            QCOMPARE(accessible_name(l), QString("Not connected"));
        }
        QCOMPARE(found, 1);
    }
    // The staging host's tab only collects credentials.
    for (QLabel* l : tab("Cloudinary (helper)")->findChildren<QLabel*>()) QVERIFY(l->text() != "Not connected");
    QVERIFY(button("Cloudinary (helper)", "Test Connection") == nullptr);
}

void TestAccounts::web_buttons_open_their_pages() {
    button("Cloudinary (helper)", "Open Cloudinary")->press();
    button("Telegram", "Open BotFather")->press();
    QCOMPARE(opened_, (std::vector<QUrl>{QUrl("https://cloudinary.com"), QUrl("https://t.me/BotFather")}));
    for (HoverButton* b : tab("Mastodon")->findChildren<HoverButton*>()) QVERIFY(b->text() != "Open");
}

void TestAccounts::button_gaps_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("gap");  // free pixels between the entry and the button
    QTest::newRow("Open Cloudinary") << "Cloudinary (helper)"
                                     << "Open Cloudinary" << 6;
    QTest::newRow("Open BotFather") << "Telegram"
                                    << "Open BotFather" << 0;
    QTest::newRow("Test Connection") << "Telegram"
                                     << "Test Connection" << 6;
    QTest::newRow("Connect Mastodon") << "Mastodon"
                                      << "Connect Mastodon" << 6;
}

void TestAccounts::button_gaps() {
    QFETCH(QString, tab);
    QFETCH(QString, text);
    QFETCH(int, gap);
    app_->show_page("accounts");
    notebook()->setCurrentWidget(this->tab(tab));
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    HoverButton* b = button(tab, text);
    QVERIFY(b != nullptr);
    QLineEdit* field = nullptr;
    for (QLineEdit* e : b->parentWidget()->findChildren<QLineEdit*>()) field = e;
    QVERIFY(field != nullptr);
    QCOMPARE(b->geometry().left() - field->geometry().right() - 1, gap);
}

void TestAccounts::telegram_note_shows_placeholder_not_token() {
    type("Telegram", "Bot Token", BOT_TOKEN);
    // The note names the address the window had when the tab was made: the public one here.
    const QString expected = "Message your bot first, then send /start. Visit " +
                             QString::fromStdString(Endpoints{}.telegram) +
                             "/bot<TOKEN>/getUpdates to find your chat id.";
    QLabel* note = nullptr;
    for (QLabel* l : tab("Telegram")->findChildren<QLabel*>()) {
        if (l->text() == expected) note = l;
    }
    QVERIFY(note != nullptr);
    QCOMPARE(note->textFormat(), Qt::PlainText);  // "<TOKEN>" is shown, not taken as a tag
    QCOMPARE(note->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
}

void TestAccounts::refused_input_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("first");  // caption=text
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    const QString tg = "Enter both the Bot Token and the Chat ID first.";
    const QString ms = "Enter both the Instance URL and Access Token.";
    QTest::newRow("tg nothing") << "Telegram"
                                << "Bot Token="
                                << "Chat ID="
                                << "Test Connection" << tg;
    QTest::newRow("tg no chat") << "Telegram"
                                << "Bot Token=1:a"
                                << "Chat ID=   "
                                << "Test Connection" << tg;
    QTest::newRow("tg no token") << "Telegram"
                                 << "Bot Token= \t"
                                 << "Chat ID=42"
                                 << "Test Connection" << tg;
    QTest::newRow("ms no token") << "Mastodon"
                                 << "Instance URL=https://m.example"
                                 << "Access Token=  "
                                 << "Connect Mastodon" << ms;
    QTest::newRow("ms no instance") << "Mastodon"
                                    << "Instance URL= "
                                    << "Access Token=abc"
                                    << "Connect Mastodon" << ms;
}

void TestAccounts::refused_input() {
    QFETCH(QString, tab);
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, button);
    QFETCH(QString, message);
    for (const QString& pair : {first, second}) type(tab, pair.section('=', 0, 0), pair.section('=', 1));
    QLabel* status = nullptr;
    for (QLabel* l : this->tab(tab)->findChildren<QLabel*>()) {
        if (l->text() == "Not connected") status = l;
    }
    QVERIFY(status != nullptr);

    expect_refused(tab, button, message);
    QCOMPARE(status->text(), QString("Not connected"));
}

void TestAccounts::telegram_check_success() {
    telegram_replies("bot", "Chat");
    type("Telegram", "Bot Token", QString("  ") + BOT_TOKEN + "  ");
    type("Telegram", "Chat ID", " -10042 ");
    button("Telegram", "Test Connection")->press();
    QCOMPARE(app_->accounts.telegram_status, QString("Testing connection ..."));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.telegram_status, QString("Connected: @bot → Chat"), 5000);

    QVERIFY(app_->accounts.telegram.validated);
    QVERIFY(log_text().contains("] Telegram verified: @bot → Chat"));
    QVERIFY(!log_text().contains("SECRET"));
    // The values sent are the trimmed ones.
    const auto chats = fake_->requests("POST", BOT_PATH + "/getChat");
    QCOMPARE(chats.size(), std::size_t{1});
    QCOMPARE(chats[0].form(), (testing::Pairs{{"chat_id", "-10042"}}));
    bool shown = false;
    for (QLabel* l : tab("Telegram")->findChildren<QLabel*>()) shown |= l->text() == "Connected: @bot → Chat";
    QVERIFY(shown);
}

void TestAccounts::telegram_failure_is_cut_scrubbed_and_clears_flag() {
    telegram_replies("bot", "Chat");
    type("Telegram", "Bot Token", BOT_TOKEN);
    type("Telegram", "Chat ID", "42");
    button("Telegram", "Test Connection")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.telegram.validated, 5000);

    const std::string description = std::string("Unauthorized — token bot") + BOT_TOKEN +
                                    " was revoked by its owner; make a new one with BotFather";
    fake_->reply("POST", BOT_PATH + "/getMe", {401, R"({"ok":false,"description":")" + description + R"("})"});
    button("Telegram", "Test Connection")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.telegram_status.startsWith("Failed: "), 5000);

    const QString full = "Telegram getMe failed (HTTP 401): Unauthorized — token bot<hidden> was revoked";
    QCOMPARE(app_->accounts.telegram_status, "Failed: " + full.left(60));
    QVERIFY(!app_->accounts.telegram.validated);
    QVERIFY(!log_text().contains("Unauthorized"));  // the full text is not logged
}

void TestAccounts::telegram_network_failure_hides_token() {
    // An address the HTTP layer refuses: its failure text quotes the request address.
    app_->endpoints.telegram = "ftp://127.0.0.1";
    type("Telegram", "Bot Token", BOT_TOKEN);
    type("Telegram", "Chat ID", "42");
    button("Telegram", "Test Connection")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.telegram_status.startsWith("Failed: Telegram getMe failed: "), 5000);
    QVERIFY2(app_->accounts.telegram_status.contains("/bot<hid"), qPrintable(app_->accounts.telegram_status));
    QVERIFY(!app_->accounts.telegram_status.contains("bot1"));
    QVERIFY(app_->accounts.telegram_status.size() <= 8 + 60);
    QVERIFY(!app_->accounts.telegram.validated);
}

void TestAccounts::mastodon_connect_success() {
    fake_->reply("GET", "/api/v1/accounts/verify_credentials", {200, R"({"username":"user"})"});
    type("Mastodon", "Instance URL", " " + QString::fromStdString(fake_->url()) + "/ ");
    type("Mastodon", "Access Token", " tok-en-1234567890 ");
    button("Mastodon", "Connect Mastodon")->press();
    QCOMPARE(app_->accounts.mastodon_status, QString("Connecting ..."));

    const QString name = QString("@user@127.0.0.1:%1").arg(fake_->port());
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.mastodon_status, "Connected: " + name, 5000);
    QVERIFY(app_->accounts.mastodon.profile.has_value());
    QCOMPARE(QString::fromStdString(app_->accounts.mastodon.profile->display_name()), name);
    QVERIFY(log_text().contains("] Mastodon connected: " + name));
    const auto sent = fake_->requests("GET", "/api/v1/accounts/verify_credentials");
    QCOMPARE(sent.size(), std::size_t{1});
    QCOMPARE(sent[0].header("Authorization").value_or(""), std::string("Bearer tok-en-1234567890"));
}

void TestAccounts::mastodon_failure_keeps_earlier_account() {
    fake_->script("GET", "/api/v1/accounts/verify_credentials",
                  {{200, R"({"username":"user"})"}, {401, R"({"error":"access_token=tok-en-1234567890 is invalid"})"}});
    type("Mastodon", "Instance URL", QString::fromStdString(fake_->url()));
    type("Mastodon", "Access Token", "tok-en-1234567890");
    button("Mastodon", "Connect Mastodon")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.mastodon.profile.has_value(), 5000);

    button("Mastodon", "Connect Mastodon")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.mastodon_status.startsWith("Failed: Mastodon account lookup failed"), 5000);
    QVERIFY2(app_->accounts.mastodon_status.contains("access_token=<hid"), qPrintable(app_->accounts.mastodon_status));
    QVERIFY(!app_->accounts.mastodon_status.contains("tok-"));
    QVERIFY(app_->accounts.mastodon_status.size() <= 8 + 60);
    QVERIFY(app_->accounts.mastodon.profile.has_value());
    QCOMPARE(app_->accounts.mastodon.profile->username, std::string("user"));
}

void TestAccounts::closing_window_during_check_drops_outcome() {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    fake_->handle("POST", BOT_PATH + "/getMe", [released](const testing::RecordedRequest&) {
        released.wait();
        return Reply{200, R"({"ok":true,"result":{"username":"bot"}})"};
    });
    fake_->reply("POST", BOT_PATH + "/getChat", {200, R"({"ok":true,"result":{"title":"Chat"}})"});
    type("Telegram", "Bot Token", BOT_TOKEN);
    type("Telegram", "Chat ID", "42");
    button("Telegram", "Test Connection")->press();
    QTRY_COMPARE_WITH_TIMEOUT(fake_->count("POST", BOT_PATH + "/getMe"), std::size_t{1}, 5000);

    // The worker alone holds the hand-off once the window is gone: it lets go when it ends.
    const std::weak_ptr<UiHandoff> handoff = app_->ui_handoff();
    root_.reset();  // the window goes while the worker waits for its reply, and asks it to stop
    app_ = nullptr;
    release->set_value();
    QTRY_VERIFY_WITH_TIMEOUT(handoff.expired(), 5000);
    QTest::qWait(20);  // the worker has handed back its outcome, which is dropped
    QCOMPARE(fake_->count("POST", BOT_PATH + "/getChat"), std::size_t{0});  // stopped before it
}

void TestAccounts::tab_values_reach_the_run_input() {
    type("Cloudinary (helper)", "Cloud name", "demo ");
    type("Cloudinary (helper)", "API key", "key");
    type("Cloudinary (helper)", "API secret", "shh");
    type("Telegram", "Bot Token", BOT_TOKEN);
    type("Telegram", "Chat ID", "42");
    type("Mastodon", "Instance URL", "https://m.example");
    type("Mastodon", "Access Token", "tok");
    app_->accounts.telegram.validated = true;
    app_->accounts.mastodon.profile = MastodonProfile{"user", "m.example"};

    const ValidationInput in = app_->_validation_input();
    QCOMPARE(in.cloud.cloud_name, std::string("demo "));  // validation trims
    QCOMPARE(in.cloud.api_key, std::string("key"));
    QCOMPARE(in.cloud.api_secret, std::string("shh"));
    QCOMPARE(in.telegram.token, std::string(BOT_TOKEN));
    QCOMPARE(in.telegram.chat_id, std::string("42"));
    QVERIFY(in.telegram.validated);
    QCOMPARE(in.mastodon.instance, std::string("https://m.example"));
    QCOMPARE(in.mastodon.token, std::string("tok"));
    QCOMPARE(in.mastodon.profile->display_name(), std::string("@user@m.example"));
}

// The window paints while the store has not answered; the accounts page says the accounts are
// loading and START waits for them; when the store answers, the tabs fill and START goes on.
void TestAccounts::remembered_accounts_arrive_after_the_window_shows() {
    close_window();
    QTemporaryDir folder;
    const QString settings_path = folder.filePath("Quintaro.conf");
    {
        QSettings settings(settings_path, QSettings::IniFormat);
        settings.setValue("remember", true);
        settings.setValue("choices/pinterest_board", "Recipes (33)");
    }
    auto slow = std::make_unique<SlowStore>(
        std::map<QString, QString>{{"telegram/bot_token", BOT_TOKEN}, {"telegram/chat_id", "42"}});
    SlowStore* store = slow.get();
    fake_ = std::make_unique<FakeService>();
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    app_ = new ZeduZorivuApp(
        root_.get(), std::make_unique<AccountMemory>(std::move(slow),
                                                     std::make_unique<QSettings>(settings_path, QSettings::IniFormat)));
    app_->show_error = [this](const QString& title, const QString& text) { dialogs_.push_back({title, text}); };
    app_->endpoints.telegram = fake_->url();
    PaintCounter painted(root_.get());
    app_->show_page("accounts");
    root_->show();
    app_->load_remembered_accounts();
    app_->check_remembered_accounts();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    QTRY_VERIFY(painted.paints > 0);

    QVERIFY(app_->loading_remembered());
    QCOMPARE(app_->remember_line()->text(), QString("Loading remembered accounts\u2026"));
    QCOMPARE(accessible_name(app_->remember_line()), QString("Loading remembered accounts\u2026"));
    QVERIFY(!app_->remember_check()->isEnabled());
    QVERIFY(!app_->forget_button()->enabled());
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString());
    // The choices are in at once: they live in the settings.
    QCOMPARE(app_->accounts.pinterest.board_choice, std::string("Recipes (33)"));
    app_->publish_page()->start_btn->press();
    QVERIFY(log_text().contains("START goes on once the remembered accounts are loaded."));
    QVERIFY(dialogs_.empty());  // no run, nor any refusal of one, yet
    QCOMPARE(fake_->requests().size(), std::size_t{0});

    store->answer();
    QTRY_VERIFY(!app_->loading_remembered());
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString(BOT_TOKEN));
    QCOMPARE(entry("Telegram", "Chat ID")->text(), QString("42"));
    QCOMPARE(app_->remember_line()->text(),
             QString("Accounts are remembered in the desktop's secret store; the choices in the settings."));
    QVERIFY(app_->remember_check()->isEnabled() && app_->remember_check()->isChecked());
    QVERIFY(app_->forget_button()->enabled());
    // The check that waited for the accounts runs now, and START went on (here to its refusal:
    // nothing to publish).
    QTRY_COMPARE(fake_->count("POST", BOT_PATH + "/getMe"), std::size_t{1});
    QCOMPARE(dialogs_.size(), std::size_t{1});
}

QTEST_MAIN(TestAccounts)
#include "test_accounts.moc"
