// Remembered accounts without a secret store: this program runs without any D-Bus session (its
// test removes the bus address and the display), as under cron. The window says so once, in the
// log and on the accounts page, keeps the accounts in memory only and writes no secret to any
// file; the remembered choices that are not secret come back all the same, and forgetting says
// that the keyring's entries stay and how to delete them.
#include <QCheckBox>
#include <QFile>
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

const QString NO_STORE = "No secret store available";
constexpr const char* TOKEN = "123456:SECRETbotTOKENvalue";

}  // namespace

class TestNoSecretStore : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void the_store_is_refused_quickly();
    void a_start_with_the_option_on_says_so_once_and_keeps_memory_only_data();
    void a_start_with_the_option_on_says_so_once_and_keeps_memory_only();
    void the_choices_come_back_without_the_store();
    void forgetting_without_the_store_says_the_entries_stay();

private:
    void open_with_settings(bool remembering);
    QString settings_text() const;

    std::unique_ptr<QTemporaryDir> folder_;
    QString settings_path_;
};

void TestNoSecretStore::init() {
    QVERIFY(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
    folder_ = std::make_unique<QTemporaryDir>();
    settings_path_ = folder_->filePath("Quintaro.conf");
}

void TestNoSecretStore::cleanup() {
    root_.reset();
    app_ = nullptr;
    forget_all_secrets();
    folder_.reset();
}

void TestNoSecretStore::open_with_settings(bool remembering) {
    if (remembering) QSettings(settings_path_, QSettings::IniFormat).setValue("remember", true);
    root_ = std::make_unique<QWidget>();
    app_ = new ZeduZorivuApp(root_.get(), std::make_unique<AccountMemory>(
                                              std::make_unique<KeychainStore>(),
                                              std::make_unique<QSettings>(settings_path_, QSettings::IniFormat)));
    app_->show_error = [this](const QString& title, const QString& text) { dialogs_.push_back({title, text}); };
    app_->load_remembered_accounts();
    QTRY_VERIFY(!app_->loading_remembered());
}

QString TestNoSecretStore::settings_text() const {
    QFile file(settings_path_);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void TestNoSecretStore::the_store_is_refused_quickly() {
    QElapsedTimer clock;
    clock.start();
    KeychainStore store;
    QVERIFY(!store.available());
    QCOMPARE(store.store("telegram/bot_token", TOKEN), StoreAnswer::Refused);
    QVERIFY2(clock.elapsed() < 5000, "a missing store must not hold the window up");
}

void TestNoSecretStore::a_start_with_the_option_on_says_so_once_and_keeps_memory_only_data() {
    QTest::addColumn<bool>("remembering");
    QTest::newRow("the option on from before") << true;
    QTest::newRow("the option ticked now") << false;
}

void TestNoSecretStore::a_start_with_the_option_on_says_so_once_and_keeps_memory_only() {
    QFETCH(bool, remembering);
    open_with_settings(remembering);
    app_->check_remembered_accounts();
    if (!remembering) {
        QVERIFY(!log_text().contains(NO_STORE));  // nothing asked the store yet
        app_->remember_check()->setChecked(true);
        QVERIFY(!app_->remember_check()->isChecked());
        app_->remember_check()->setChecked(true);  // asked again: no second message
    }
    QCOMPARE(log_text().count(NO_STORE), 1);
    QVERIFY(app_->remember_line()->text().startsWith(NO_STORE));
    QVERIFY(dialogs_.empty());

    // The window works on, in memory only.
    type("Telegram", "Bot Token", TOKEN);
    QCOMPARE(app_->accounts.telegram.token, std::string(TOKEN));
    app_->_save_remembered();
    QCOMPARE(log_text().count(NO_STORE), 1);
    QVERIFY(!settings_text().contains("123456"));
    QVERIFY(!settings_text().contains("SECRET"));
    QCOMPARE(settings_text().contains("remember=true"), remembering);
}

void TestNoSecretStore::the_choices_come_back_without_the_store() {
    {
        QSettings settings(settings_path_, QSettings::IniFormat);
        settings.setValue("remember", true);
        settings.setValue("choices/meta_page", "Ann's Kitchen (1234)");
        settings.setValue("choices/linkedin_organization", "Ann Ltd (urn:li:organization:9)");
        settings.setValue("choices/pinterest_board", "Recipes (33)");
        settings.setValue("choices/reddit_subreddit", "r/cooking");
        settings.setValue("choices/youtube_privacy", "unlisted");
    }
    // As the command line reads them (app/command_main.cpp), and as the window does.
    AccountMemory memory(std::make_unique<KeychainStore>(),
                         std::make_unique<QSettings>(settings_path_, QSettings::IniFormat));
    AccountState read;
    const Restored restored = memory.restore(read);
    QVERIFY(!restored.store_answered);
    open_with_settings(true);
    for (const AccountState* accounts : {&read, &app_->accounts}) {
        QCOMPARE(accounts->meta.page_choice, std::string("Ann's Kitchen (1234)"));
        QCOMPARE(accounts->linkedin.org_choice, std::string("Ann Ltd (urn:li:organization:9)"));
        QCOMPARE(accounts->pinterest.board_choice, std::string("Recipes (33)"));
        QCOMPARE(accounts->reddit.sub_choice, std::string("r/cooking"));
        QCOMPARE(accounts->youtube.privacy, Privacy::Unlisted);
    }
}

void TestNoSecretStore::forgetting_without_the_store_says_the_entries_stay() {
    open_with_settings(true);
    app_->forget_button()->press();
    const QString stay = "the remembered accounts stay in it. To delete them, run: secret-tool clear server quintaro";
    QVERIFY2(log_text().contains(stay), qPrintable(log_text()));
    QVERIFY(app_->remember_line()->text().endsWith(stay));
    QVERIFY(!app_->remember_check()->isChecked());
    QVERIFY2(!settings_text().contains('='), qPrintable(settings_text()));
}

QTEST_MAIN(TestNoSecretStore)
#include "test_no_secret_store.moc"
