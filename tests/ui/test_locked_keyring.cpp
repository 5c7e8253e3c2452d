// Remembered accounts in a locked keyring, as on a desktop that logs in by itself or whose
// keyring password differs from the login one: GNOME Keyring in a private D-Bus session
// (tests/support/with_keyring.sh runs this program), holding the window's entries and then
// locked. Without a display its unlock prompt cannot show and ends as a dismissed one does.
// The window asks once, loads nothing, says so on the accounts page and in the log, keeps the
// choices of the settings, and forgetting leaves the entries where they are and says how to
// delete them.
#include <QCheckBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "memory/account_memory.h"
#include "memory/keychain_store.h"
#include "tests/support/account_tabs_window.h"
#include "ui/hover_button.h"

using namespace quintaro;

namespace {

constexpr const char* BOT_TOKEN = "123456:SECRETbotTOKENvalue";
const QString LOCKED = "The keyring is locked; accounts were not loaded";
const QString DEFAULT_COLLECTION = "/org/freedesktop/secrets/aliases/default";
constexpr int PROMPT_WAIT_MS = 30000;  // the prompter is started, and fails, once per prompt

QDBusMessage secrets(const QString& path, const QString& interface, const QString& method,
                     const QVariantList& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.secrets", path, interface, method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call);
}

bool keyring_locked() {
    const QDBusMessage reply = secrets(DEFAULT_COLLECTION, "org.freedesktop.DBus.Properties", "Get",
                                       {"org.freedesktop.Secret.Collection", "Locked"});
    return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
}

QDBusMessage ask_service(const QString& method) {
    return secrets("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", method,
                   {QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(DEFAULT_COLLECTION)})});
}

// The keyring numbers its prompts (".../prompt/u<n>"). Asking it to unlock, without showing
// the prompt, makes the next one: the difference of two such numbers, less one, is how many
// prompts were made in between.
int next_prompt_number() {
    const QString path = ask_service("Unlock").arguments().value(1).value<QDBusObjectPath>().path();
    return path.section("/u", -1).toInt();
}

// The window's entries, as secret-tool lists them without unlocking anything (the attribute
// lines of locked entries come on its error stream).
QStringList keyring_items() {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start("secret-tool", {"search", "--all", "server", SECRET_SERVICE_NAME});
    if (!tool.waitForFinished(10000)) return {"secret-tool did not finish"};
    QStringList items;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("attribute.user = ")) items << line.mid(17);
    }
    items.sort();
    return items;
}

}  // namespace

class TestLockedKeyring : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void a_start_asks_once_loads_nothing_and_says_so();
    void the_command_line_keeps_the_choices();
    void forgetting_keeps_the_entries_and_says_how_to_delete_them();

private:
    void open_loaded_window();
    QString settings_text() const;

    std::unique_ptr<QTemporaryDir> folder_;
    QString settings_path_;
};

void TestLockedKeyring::initTestCase() {
    QVERIFY(!keyring_locked());
    KeychainStore store;
    QCOMPARE(store.store("telegram/bot_token", BOT_TOKEN), StoreAnswer::Done);
    QCOMPARE(store.store("telegram/chat_id", "42"), StoreAnswer::Done);
    QCOMPARE(ask_service("Lock").type(), QDBusMessage::ReplyMessage);
    QVERIFY(keyring_locked());
}

void TestLockedKeyring::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    settings_path_ = folder_->filePath("Quintaro.conf");
    QSettings settings(settings_path_, QSettings::IniFormat);
    settings.setValue("remember", true);
    settings.setValue("choices/pinterest_board", "Recipes (33)");
}

void TestLockedKeyring::cleanup() {
    root_.reset();
    app_ = nullptr;
    forget_all_secrets();
    folder_.reset();
}

void TestLockedKeyring::open_loaded_window() {
    root_ = std::make_unique<QWidget>();
    app_ = new ZeduZorivuApp(root_.get(), std::make_unique<AccountMemory>(
                                              std::make_unique<KeychainStore>(),
                                              std::make_unique<QSettings>(settings_path_, QSettings::IniFormat)));
    app_->show_error = [this](const QString& title, const QString& text) { dialogs_.push_back({title, text}); };
    app_->load_remembered_accounts();
    app_->check_remembered_accounts();
    QTRY_VERIFY_WITH_TIMEOUT(!app_->loading_remembered(), PROMPT_WAIT_MS);
}

QString TestLockedKeyring::settings_text() const {
    QFile file(settings_path_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestLockedKeyring::a_start_asks_once_loads_nothing_and_says_so() {
    const int before = next_prompt_number();
    open_loaded_window();
    QCOMPARE(next_prompt_number() - before - 1, 1);

    QCOMPARE(app_->remember_line()->text(), LOCKED);
    QCOMPARE(QAccessible::queryAccessibleInterface(app_->remember_line())->text(QAccessible::Name), LOCKED);
    QCOMPARE(log_text().count(LOCKED), 1);
    QVERIFY(dialogs_.empty());
    QCOMPARE(entry("Telegram", "Bot Token")->text(), QString());
    QCOMPARE(app_->accounts.pinterest.board_choice, std::string("Recipes (33)"));
    // The option stays on for the next start; nothing typed now is written.
    QVERIFY(app_->remember_check()->isChecked());
    QVERIFY(!app_->account_memory()->active());
    type("Telegram", "Chat ID", "77");
    app_->_save_remembered();
    QVERIFY(keyring_locked());
    QCOMPARE(keyring_items(), (QStringList{"telegram/bot_token", "telegram/chat_id"}));
}

void TestLockedKeyring::the_command_line_keeps_the_choices() {
    AccountMemory memory(std::make_unique<KeychainStore>(),
                         std::make_unique<QSettings>(settings_path_, QSettings::IniFormat));
    AccountState read;
    const Restored restored = memory.restore(read);
    QVERIFY(restored.store_locked);
    QVERIFY(!restored.store_answered);
    QCOMPARE(read.telegram.token, std::string());
    QCOMPARE(read.pinterest.board_choice, std::string("Recipes (33)"));
}

void TestLockedKeyring::forgetting_keeps_the_entries_and_says_how_to_delete_them() {
    open_loaded_window();
    const int before = next_prompt_number();
    app_->forget_button()->press();
    QCOMPARE(next_prompt_number() - before - 1, 0);  // asked once at start, not again

    const QString stay = "the remembered accounts stay in it. To delete them, run: secret-tool clear server quintaro";
    QVERIFY(app_->remember_line()->text().endsWith(stay));
    QCOMPARE(log_text().count(stay), 1);
    QVERIFY(!app_->remember_check()->isChecked());
    QVERIFY2(!settings_text().contains('='), qPrintable(settings_text()));
    QCOMPARE(keyring_items(), (QStringList{"telegram/bot_token", "telegram/chat_id"}));
}

QTEST_MAIN(TestLockedKeyring)
#include "test_locked_keyring.moc"
