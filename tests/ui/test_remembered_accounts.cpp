// Remembered accounts against a real secret store: GNOME Keyring in a private D-Bus session,
// unlocked with a test password (tests/support/with_keyring.sh runs this program), and settings
// in a temporary file. The option is off until ticked; ticked, every tab's fields go to the
// keyring and the choices to the settings; a later start fills the tabs and runs the checks
// (YouTube with its refresh token, without the browser); edits replace entries; forgetting, or
// turning the option off after the question, leaves no entry.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/scrub.h"
#include "memory/account_memory.h"
#include "memory/keychain_store.h"
#include "tests/support/account_tabs_window.h"

using namespace quintaro;
using quintaro::testing::FakeService;

namespace {

constexpr const char* BOT_TOKEN = "123456:SECRETbotTOKENvalue";
const std::string BOT_PATH = std::string("/bot") + BOT_TOKEN;
constexpr const char* REFRESH = "1//remembered-refresh-token-0123456789";
constexpr const char* CLIENT_SECRET = "GOCSPX-remembered-client-secret";

// What a user types into the tabs, with the entry each value must land in.
struct Typed {
    const char* tab;
    const char* caption;
    const char* key;
    QString value;
};

// Every kept entry of the keyring that belongs to the window, as secret-tool lists it: each
// item's attribute lines. An independent reading of the store, beside QtKeychain's own.
QStringList keyring_items() {
    QProcess tool;
    tool.start("secret-tool", {"search", "--all", "--unlock", "server", SECRET_SERVICE_NAME});
    if (!tool.waitForFinished(10000)) return {"secret-tool did not finish"};
    QStringList items;
    for (const QString& line :
         QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError()).split('\n')) {
        if (line.startsWith("attribute.user = ")) items << line.mid(17);
    }
    return items;
}

}  // namespace

class TestRememberedAccounts : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void the_option_is_off_by_default_and_nothing_is_kept();
    void ticking_the_option_stores_every_field_and_no_secret_in_the_settings();
    void a_start_fills_the_tabs_and_runs_each_check();
    void an_edit_replaces_the_stored_value_and_an_emptied_field_its_entry();
    void forgetting_leaves_no_entry_data();
    void forgetting_leaves_no_entry();
    void the_commands_the_readme_gives_reach_every_entry();

private:
    // A window on the keyring and this test's settings file, its services pointed at the fake.
    void open_remembering_window();
    // Closes the window as a quit does, keeping the fake services.
    void close_remembering_window();
    QString settings_text() const;
    QString client_file() const;
    std::vector<Typed> typed_values() const;
    void type_all();
    LoadedSecret stored(const char* key) { return KeychainStore().load(key); }

    std::unique_ptr<QTemporaryDir> folder_;
    QString settings_path_;
};

void TestRememberedAccounts::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    QVERIFY(folder_->isValid());
    settings_path_ = folder_->filePath("Quintaro.conf");
    fake_ = std::make_unique<FakeService>();
    open_remembering_window();
}

void TestRememberedAccounts::cleanup() {
    close_window();
    KeychainStore store;
    for (const QString& key : AccountMemory::secret_keys()) store.remove(key);
    folder_.reset();
}

void TestRememberedAccounts::close_remembering_window() {
    root_.reset();
    app_ = nullptr;
    forget_all_secrets();
}

void TestRememberedAccounts::open_remembering_window() {
    root_.reset();
    root_ = std::make_unique<QWidget>();
    root_->resize(1280, 900);
    auto memory = std::make_unique<AccountMemory>(std::make_unique<KeychainStore>(),
                                                  std::make_unique<QSettings>(settings_path_, QSettings::IniFormat));
    app_ = new ZeduZorivuApp(root_.get(), std::move(memory));
    // Every service at the fake: a start checks whatever was remembered.
    for (std::string Endpoints::*api :
         {&Endpoints::cloudinary, &Endpoints::graph, &Endpoints::google, &Endpoints::linkedin, &Endpoints::x,
          &Endpoints::pinterest, &Endpoints::reddit_auth, &Endpoints::reddit, &Endpoints::telegram}) {
        app_->endpoints.*api = fake_->url();
    }
    opened_.clear();
    dialogs_.clear();
    app_->open_url = [this](const QUrl& url) { opened_.push_back(url); };
    app_->show_error = [this](const QString& title, const QString& text) { dialogs_.push_back({title, text}); };
    app_->load_remembered_accounts();
    QTRY_VERIFY(!app_->loading_remembered());
}

QString TestRememberedAccounts::settings_text() const {
    QFile file(settings_path_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString TestRememberedAccounts::client_file() const {
    const QString path = folder_->filePath("client_secret.json");
    QFile file(path);
    if (!file.exists() && file.open(QIODevice::WriteOnly)) {
        const QByteArray base = QByteArray::fromStdString(fake_->url());
        file.write(R"({"installed":{"client_id":"1234-memory.apps.googleusercontent.com","auth_uri":")" + base +
                   R"(/o/oauth2/auth","token_uri":")" + base + R"(/token","client_secret":")" + CLIENT_SECRET +
                   R"("}})");
    }
    return path;
}

std::vector<Typed> TestRememberedAccounts::typed_values() const {
    return {
        {"Meta (FB + IG)", "Meta User Access Token", "meta/user_token", "EAAB-remembered-user-token"},
        {"YouTube", "OAuth client JSON", "youtube/client_file", client_file()},
        {"X / Twitter", "API Key", "x/api_key", "x-remembered-api-key"},
        {"X / Twitter", "Access Token Secret", "x/access_token_secret", "x-remembered-token-secret"},
        {"Pinterest", "Pinterest Access Token", "pinterest/token", "pina_remembered-token"},
        {"Reddit", "Reddit Password", "reddit/password", "hunter2-remembered"},
        {"Cloudinary (helper)", "API secret", "cloudinary/api_secret", "cloud-remembered-secret"},
        {"Telegram", "Bot Token", "telegram/bot_token", BOT_TOKEN},
        {"Telegram", "Chat ID", "telegram/chat_id", "-100424242"},
        {"Mastodon", "Access Token", "mastodon/token", "masto-remembered-token"},
    };
}

void TestRememberedAccounts::type_all() {
    for (const Typed& t : typed_values()) type(t.tab, t.caption, t.value);
}

void TestRememberedAccounts::the_option_is_off_by_default_and_nothing_is_kept() {
    QVERIFY(app_->remember_check() != nullptr);
    QVERIFY(!app_->remember_check()->isChecked());
    QCOMPARE(app_->remember_check()->text(), QString("Remember accounts on this computer"));
    QVERIFY(app_->remember_line()->text().contains("memory only"));

    type_all();
    app_->platforms_page()->use_platforms[0]->setChecked(true);
    app_->_save_remembered();
    close_remembering_window();

    QCOMPARE(keyring_items(), QStringList{});
    QVERIFY2(!QFile::exists(settings_path_), qPrintable(settings_text()));
    // The next start begins as empty as ever.
    open_remembering_window();
    QCOMPARE(app_->accounts.telegram.token, std::string());
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString());
}

void TestRememberedAccounts::ticking_the_option_stores_every_field_and_no_secret_in_the_settings() {
    type_all();
    app_->accounts.youtube.refresh_token = REFRESH;  // as a browser sign-in leaves it
    app_->remember_check()->setChecked(true);

    QVERIFY(app_->remember_check()->isChecked());
    QVERIFY(app_->remember_line()->text().contains("secret store"));
    for (const Typed& t : typed_values()) {
        const LoadedSecret kept = stored(t.key);
        QCOMPARE(kept.answer, StoreAnswer::Done);
        QCOMPARE(kept.value, t.value);
    }
    QCOMPARE(stored("youtube/refresh_token").value, QString(REFRESH));
    // One entry per service and field that holds something (the API versions hold their
    // defaults), under the window's service name.
    QStringList expected{"youtube/refresh_token", "meta/graph_version", "linkedin/version"};
    for (const Typed& t : typed_values()) expected << t.key;
    QStringList items = keyring_items();
    items.sort();
    expected.sort();
    QCOMPARE(items, expected);

    const QString settings = settings_text();
    QVERIFY(settings.contains("remember=true"));
    for (const Typed& t : typed_values()) {
        if (QString(t.key) != "youtube/client_file") QVERIFY2(!settings.contains(t.value), t.key);
    }
    QVERIFY(!settings.contains(REFRESH));
    QVERIFY(!settings.contains("123456"));  // not even the bot token's public part
}

void TestRememberedAccounts::a_start_fills_the_tabs_and_runs_each_check() {
    type_all();
    app_->accounts.youtube.refresh_token = REFRESH;
    app_->accounts.pinterest.board_choice = "Recipes (33)";
    app_->accounts.youtube.privacy = Privacy::Unlisted;
    app_->platforms_page()->use_platforms[network_index(Network::Telegram)]->setChecked(true);
    app_->media_page()->delay_var->setText("45");
    app_->remember_check()->setChecked(true);
    close_remembering_window();

    fake_->reply("POST", BOT_PATH + "/getMe", {200, R"({"ok":true,"result":{"username":"annbot"}})"});
    fake_->reply("POST", BOT_PATH + "/getChat", {200, R"({"ok":true,"result":{"title":"Ann's Chat"}})"});
    fake_->reply("GET", "/boards", {200, R"({"items":[{"id":"11","name":"Holiday"},{"id":"33","name":"Recipes"}]})"});
    fake_->reply("POST", "/token", {200, R"({"access_token":"ya29.fresh","expires_in":3599})"});
    fake_->reply("GET", "/youtube/v3/channels", {200, R"({"items":[{"snippet":{"title":"Ann's Kitchen"}}]})"});
    open_remembering_window();

    for (const Typed& t : typed_values()) {
        QLineEdit* field = entry(t.tab, t.caption);
        QVERIFY2(field != nullptr, t.caption);
        QCOMPARE(field->text(), t.value);
    }
    QCOMPARE(app_->accounts.telegram.token, std::string(BOT_TOKEN));
    QCOMPARE(app_->accounts.youtube.privacy, Privacy::Unlisted);
    QVERIFY(app_->platforms_page()->use_platforms[network_index(Network::Telegram)]->isChecked());
    QVERIFY(!app_->platforms_page()->use_platforms[network_index(Network::Facebook)]->isChecked());
    QCOMPARE(app_->media_page()->delay_var->text(), QString("45"));
    QVERIFY(app_->remember_check()->isChecked());
    // Loaded values are hidden wherever they are echoed, as typed ones are.
    for (const char* loaded : {"x-remembered-token-secret", "hunter2-remembered", REFRESH}) {
        QVERIFY2(!QString::fromStdString(scrub_secrets(std::string("said: ") + loaded)).contains(loaded), loaded);
    }

    app_->check_remembered_accounts();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.telegram_status, QString("Connected: @annbot → Ann's Chat"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.youtube_channel, QString("Ann's Kitchen"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.pinterest_status, QString("2 board(s) found"), 5000);
    QCOMPARE(chooser("Pinterest")->currentText(), QString("Recipes (33)"));
    QVERIFY(app_->accounts.youtube.connected());
    QVERIFY(opened_.empty());  // no browser
    const auto refreshes = fake_->requests("POST", "/token");
    QCOMPARE(refreshes.size(), std::size_t{1});
    const testing::Pairs form = refreshes[0].form();
    QVERIFY(std::find(form.begin(), form.end(), std::pair<std::string, std::string>{"grant_type", "refresh_token"}) !=
            form.end());
    QVERIFY(std::find(form.begin(), form.end(), std::pair<std::string, std::string>{"refresh_token", REFRESH}) !=
            form.end());
    // Tabs whose checks need fields that were never typed say so in the log, not in dialogs.
    QCOMPARE(app_->accounts.x_status, QString("Not connected"));
    QVERIFY(dialogs_.empty());
    QVERIFY(log_text().contains("Enter the X API Key Secret first."));
}

void TestRememberedAccounts::an_edit_replaces_the_stored_value_and_an_emptied_field_its_entry() {
    type_all();
    app_->remember_check()->setChecked(true);
    app_->remember_save_ms = 0;

    type("Telegram", "Bot Token", "654321:REPLACEDbotTOKEN");
    type("Mastodon", "Access Token", "");
    QTRY_COMPARE_WITH_TIMEOUT(stored("telegram/bot_token").value, QString("654321:REPLACEDbotTOKEN"), 5000);
    QCOMPARE(stored("mastodon/token").answer, StoreAnswer::Missing);
    QVERIFY(!keyring_items().contains("mastodon/token"));
    QCOMPARE(keyring_items().count("telegram/bot_token"), 1);

    close_remembering_window();
    open_remembering_window();
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString("654321:REPLACEDbotTOKEN"));
    QCOMPARE(entry("Mastodon", "Access Token")->text(), QString());
}

void TestRememberedAccounts::forgetting_leaves_no_entry_data() {
    QTest::addColumn<bool>("by_button");
    QTest::newRow("the button") << true;
    QTest::newRow("the option turned off") << false;
}

void TestRememberedAccounts::forgetting_leaves_no_entry() {
    QFETCH(bool, by_button);
    type_all();
    app_->remember_check()->setChecked(true);
    QVERIFY(!keyring_items().isEmpty());

    std::vector<QString> asked;
    bool answer = false;
    app_->ask_yes_no = [&](const QString&, const QString& text) {
        asked.push_back(text);
        return answer;
    };
    if (!by_button) {
        // "No" keeps everything as it was.
        app_->remember_check()->setChecked(false);
        QCOMPARE(asked.size(), std::size_t{1});
        QVERIFY(app_->remember_check()->isChecked());
        QVERIFY(!keyring_items().isEmpty());
        answer = true;
        app_->remember_check()->setChecked(false);
        QCOMPARE(asked.size(), std::size_t{2});
    } else {
        app_->forget_button()->press();
    }

    QVERIFY(!app_->remember_check()->isChecked());
    QCOMPARE(keyring_items(), QStringList{});
    QVERIFY2(!settings_text().contains('='), qPrintable(settings_text()));
    QVERIFY(log_text().contains("Remembered accounts forgotten"));
    // The tabs keep what they hold until the window closes; later edits are not kept.
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString(BOT_TOKEN));
    type("Telegram", "Chat ID", "77");
    app_->_save_remembered();
    QCOMPARE(keyring_items(), QStringList{});
    close_remembering_window();
    open_remembering_window();
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString());
    QVERIFY(!app_->remember_check()->isChecked());
}

// What the README says: while the keyring is unlocked any program of the same user reads an
// entry with secret-tool, and one command deletes them all.
void TestRememberedAccounts::the_commands_the_readme_gives_reach_every_entry() {
    type_all();
    app_->remember_check()->setChecked(true);
    close_remembering_window();

    QProcess lookup;
    lookup.start("secret-tool", {"lookup", "server", "quintaro", "user", "telegram/bot_token"});
    QVERIFY(lookup.waitForFinished(10000));
    QCOMPARE(QString::fromUtf8(lookup.readAllStandardOutput()), QString(BOT_TOKEN));

    QVERIFY(!keyring_items().isEmpty());
    QCOMPARE(QProcess::execute("secret-tool", {"clear", "server", "quintaro"}), 0);
    QCOMPARE(keyring_items(), QStringList{});
}

QTEST_MAIN(TestRememberedAccounts)
#include "test_remembered_accounts.moc"
