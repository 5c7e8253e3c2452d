// The LinkedIn and X / Twitter tabs: their rows, and the organization discovery and the account
// check end to end against fake services on 127.0.0.1.

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "engine/scrub.h"
#include "tests/support/account_tabs_window.h"
#include "tests/support/fake_service.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/work_pages.h"

using namespace quintaro;
using quintaro::testing::FakeService;
using quintaro::testing::Reply;

namespace {

const QString LINKEDIN = QStringLiteral("LinkedIn");
const QString X_TAB = QStringLiteral("X / Twitter");

constexpr const char* LI_TOKEN = "tok-LI-9876543210";
constexpr const char* X_KEY = "ck-KEY-1357924680";
constexpr const char* X_KEY_SECRET = "cs-SECRET-2468013579";
constexpr const char* X_TOKEN = "123-TOKEN-1122334455";
constexpr const char* X_TOKEN_SECRET = "ts-SECRET-5544332211";

const std::string ACLS = "/organizationAcls";
const std::string USERS_ME = "/2/users/me";

const QString FIRST_ORG = QStringLiteral("Quin Media (urn:li:organization:111)");
// A Page whose name cannot be read is listed under its URN.
const QString SECOND_ORG = QStringLiteral("urn:li:organization:222 (urn:li:organization:222)");

Reply two_organizations() {
    return {200, R"({"elements":[{"organization":"urn:li:organization:111"},{"organization":""},)"
                 R"({"role":"ADMINISTRATOR"},{"organization":"urn:li:organization:222"}]})"};
}

// A connection flow that first succeeds, then fails with the service's answer.
struct FailureCase {
    const char* label;
    bool linkedin;
    Reply failure;
    QString failure_text;  // before the cut to 60 characters
};

const std::vector<FailureCase>& failure_cases() {
    static const std::vector<FailureCase> cases{
        {"linkedin echoes the token",
         true,
         {401, std::string(R"({"message":"Token )") + LI_TOKEN + " expired; header Bearer " + LI_TOKEN + R"("})"},
         "Fetch LinkedIn organizations failed (HTTP 401): Token <hidden> expired; header Bearer <hidden>"},
        {"linkedin html page",
         true,
         {502, "<html>Bad gateway</html>", "text/html"},
         "Fetch LinkedIn organizations failed (HTTP 502): <html>Bad gateway</html>"},
        {"x echoes the key and token",
         false,
         {401, std::string(R"({"detail":"key )") + X_KEY + " token " + X_TOKEN + R"( refused"})"},
         "Fetch X account failed (HTTP 401): key <hidden> token <hidden> refused"},
        {"x names no account",
         false,
         {200, R"({"data":{"id":"42"}})"},
         "X did not return an account for these credentials."},
    };
    return cases;
}

}  // namespace

class TestLinkedInXTabs : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entries_bind_mask_and_hide_data();
    void entries_bind_mask_and_hide();
    void linkedin_rows_stack_in_order();
    void x_rows_stack_in_order();
    void gaps_before_data();
    void gaps_before();
    void web_buttons_open_their_pages();

    void refused_input_data();
    void refused_input();
    void linkedin_discovery_then_none_found();
    void x_connect_success();
    void failure_is_cut_scrubbed_and_keeps_earlier_state_data();
    void failure_is_cut_scrubbed_and_keeps_earlier_state();

private:
    QComboBox* organizations() const { return chooser(LINKEDIN); }
    QStringList organization_entries() const { return choices(LINKEDIN); }
    void fill_linkedin();
    void fill_x();
    // What a failure must leave as it was.
    QString earlier_state(bool linkedin) const;
};

void TestLinkedInXTabs::init() {
    open_window({&Endpoints::linkedin, &Endpoints::x});
    fake_->reply("GET", "/organizations/111", {200, R"({"localizedName":"Quin Media","vanityName":"quin"})"});
    fake_->reply("GET", "/organizations/222", {404, R"({"message":"Not found"})"});
}

void TestLinkedInXTabs::cleanup() { close_window(); }

void TestLinkedInXTabs::fill_linkedin() { type(LINKEDIN, "LinkedIn Access Token", LI_TOKEN); }

void TestLinkedInXTabs::fill_x() {
    type(X_TAB, "API Key", X_KEY);
    type(X_TAB, "API Key Secret", X_KEY_SECRET);
    type(X_TAB, "Access Token", X_TOKEN);
    type(X_TAB, "Access Token Secret", X_TOKEN_SECRET);
}

QString TestLinkedInXTabs::earlier_state(bool linkedin) const {
    if (linkedin) {
        return organization_entries().join('|') + " / " + QString::fromStdString(app_->accounts.linkedin.org_choice) +
               " / " + QString::number(app_->accounts.linkedin.organizations.size());
    }
    return app_->accounts.x.user ? QString::fromStdString(app_->accounts.x.user->display_name()) : QString();
}

void TestLinkedInXTabs::entries_bind_mask_and_hide_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("initial");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("hidden");  // the typed value is hidden wherever it is echoed
    QTest::newRow("linkedin token") << LINKEDIN << "LinkedIn Access Token"
                                    << "" << true << true;
    QTest::newRow("linkedin version") << LINKEDIN << "LinkedIn Version"
                                      << "202608" << false << false;
    QTest::newRow("x api key") << X_TAB << "API Key"
                               << "" << false << true;
    QTest::newRow("x api key secret") << X_TAB << "API Key Secret"
                                      << "" << true << true;
    QTest::newRow("x access token") << X_TAB << "Access Token"
                                    << "" << false << true;
    QTest::newRow("x access token secret") << X_TAB << "Access Token Secret"
                                           << "" << true << true;
}

void TestLinkedInXTabs::entries_bind_mask_and_hide() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    QFETCH(QString, initial);
    QFETCH(bool, masked);
    QFETCH(bool, hidden);
    AccountState& a = app_->accounts;
    const std::map<QString, const std::string*> fields{
        {"LinkedIn Access Token", &a.linkedin.token},
        {"LinkedIn Version", &a.linkedin.version},
        {"API Key", &a.x.api_key},
        {"API Key Secret", &a.x.api_secret},
        {"Access Token", &a.x.token},
        {"Access Token Secret", &a.x.token_secret},
    };
    QLineEdit* field = entry(tab, caption);
    QVERIFY(field != nullptr);
    QCOMPARE(label(tab, caption)->buddy(), field);
    QCOMPARE(field->text(), initial);

    field->setText(" value-7 ");
    QCOMPARE(QString::fromStdString(*fields.at(caption)), QString(" value-7 "));  // stored as typed; the flows trim
    QCOMPARE(field->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    QCOMPARE(field->displayText(), masked ? QString(9, QChar(0x2022)) : QString(" value-7 "));
    QCOMPARE(QString::fromStdString(scrub_secrets("echo value-7 end")).contains("value-7"), !hidden);
}

void TestLinkedInXTabs::linkedin_rows_stack_in_order() {
    show_tab(LINKEDIN);
    auto top = [this](QWidget* w) { return w->mapTo(tab(LINKEDIN), QPoint(0, 0)).y(); };
    QLineEdit* token = entry(LINKEDIN, "LinkedIn Access Token");
    QLabel* page = label(LINKEDIN, "LinkedIn Page");
    QComboBox* list = organizations();
    QLineEdit* version = entry(LINKEDIN, "LinkedIn Version");
    QVERIFY(token && page && list && version);
    QVERIFY(top(token) < top(page));
    QVERIFY(top(page) + page->height() <= top(list));
    QVERIFY(top(list) + list->height() <= top(version));

    // The chooser spans the tab; it starts empty and read-only.
    QCOMPARE(list->width(), tab(LINKEDIN)->width());
    QCOMPARE(list->accessibleName(), QString("LinkedIn Page"));
    QVERIFY(!list->isEditable());
    QCOMPARE(list->count(), 0);
    // The version entry is a short one; the status line follows it in its row.
    const int zero = version->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    QVERIFY(version->width() >= 12 * zero && version->width() < 16 * zero);
    QLabel* status = label(LINKEDIN, "Not connected");
    QCOMPARE(status->parentWidget(), version->parentWidget());
    QVERIFY(status->geometry().left() > version->geometry().right());
}

void TestLinkedInXTabs::x_rows_stack_in_order() {
    show_tab(X_TAB);
    auto top = [this](QWidget* w) { return w->mapTo(tab(X_TAB), QPoint(0, 0)).y(); };
    int above = -1;
    for (const char* caption : {"API Key", "API Key Secret", "Access Token", "Access Token Secret"}) {
        QLineEdit* field = entry(X_TAB, caption);
        QVERIFY2(field && top(field) > above, qPrintable(caption));
        above = top(field);
    }
    // One row of actions under the four entries: the portal, the check and its status.
    HoverButton* portal = button(X_TAB, "Open X Developer Portal");
    HoverButton* connect = button(X_TAB, "Connect X Account");
    QLabel* status = label(X_TAB, "Not connected");
    QVERIFY(portal && connect && status);
    QVERIFY(top(portal) > above);
    QCOMPARE(portal->parentWidget(), connect->parentWidget());
    QCOMPARE(status->parentWidget(), connect->parentWidget());
    QCOMPARE(portal->geometry().left(), 0);
    // The buttons keep their own width.
    QCOMPARE(connect->width(), connect->sizeHint().width());
}

void TestLinkedInXTabs::gaps_before_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("gap");  // free pixels between the widget and the one left of it
    QTest::newRow("Open Developer Portal") << LINKEDIN << "Open Developer Portal" << 0;
    QTest::newRow("Find My Pages") << LINKEDIN << "Find My Pages" << 6;
    QTest::newRow("linkedin status") << LINKEDIN << "Not connected" << 10;
    QTest::newRow("Connect X Account") << X_TAB << "Connect X Account" << 6;
    QTest::newRow("x status") << X_TAB << "Not connected" << 16;
}

void TestLinkedInXTabs::gaps_before() {
    QFETCH(QString, tab);
    QFETCH(QString, text);
    QFETCH(int, gap);
    show_tab(tab);
    QLabel* widget = label(tab, text);
    QVERIFY(widget != nullptr);
    int left_neighbour_right = -1;
    for (QWidget* sibling : widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling != widget && sibling->geometry().right() < widget->geometry().left()) {
            left_neighbour_right = std::max(left_neighbour_right, sibling->geometry().right());
        }
    }
    QCOMPARE(widget->geometry().left() - left_neighbour_right - 1, gap);
}

void TestLinkedInXTabs::web_buttons_open_their_pages() {
    button(LINKEDIN, "Open Developer Portal")->press();
    button(X_TAB, "Open X Developer Portal")->press();
    QCOMPARE(opened_, (std::vector<QUrl>{QUrl("https://www.linkedin.com/developers/apps"),
                                         QUrl("https://developer.x.com/en/portal/dashboard")}));
    QVERIFY(dialogs_.empty());
}

void TestLinkedInXTabs::refused_input_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("typed");  // caption=text
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    const QString li = "Enter your LinkedIn Access Token first.";
    QTest::newRow("li no token") << LINKEDIN << QStringList{"LinkedIn Access Token= \t "} << "Find My Pages" << li;
    const QString connect = "Connect X Account";
    const QStringList all{"API Key=k1", "API Key Secret=s1", "Access Token=t1", "Access Token Secret=ts1"};
    QTest::newRow("x nothing") << X_TAB << QStringList{} << connect << "Enter the X API Key first.";
    for (int blank = 0; blank < all.size(); ++blank) {
        QStringList typed = all;
        const QString caption = typed[blank].section('=', 0, 0);
        typed[blank] = caption + "=  ";
        const QString row_label = "x no " + caption;
        QTest::newRow(qPrintable(row_label)) << X_TAB << typed << connect << "Enter the X " + caption + " first.";
    }
    // The first empty entry, in the tab's order, is named.
    QTest::newRow("x two missing") << X_TAB << QStringList{"API Key=k1", "Access Token=t1"} << connect
                                   << "Enter the X API Key Secret first.";
}

void TestLinkedInXTabs::refused_input() {
    QFETCH(QString, tab);
    QFETCH(QStringList, typed);
    QFETCH(QString, button);
    QFETCH(QString, message);
    for (const QString& pair : typed) type(tab, pair.section('=', 0, 0), pair.section('=', 1));

    expect_refused(tab, button, message);
    QVERIFY(label(tab, "Not connected") != nullptr);
}

void TestLinkedInXTabs::linkedin_discovery_then_none_found() {
    fake_->script("GET", ACLS, {two_organizations(), {200, R"({"elements":[]})"}});
    type(LINKEDIN, "LinkedIn Access Token", QString("  ") + LI_TOKEN + " ");
    type(LINKEDIN, "LinkedIn Version", "  ");
    button(LINKEDIN, "Find My Pages")->press();
    QCOMPARE(app_->accounts.linkedin_status, QString("Discovering organizations ..."));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.linkedin_status, QString("2 organization(s) found"), 5000);

    QCOMPARE(organization_entries(), (QStringList{FIRST_ORG, SECOND_ORG}));
    QCOMPARE(organizations()->currentIndex(), 0);
    QCOMPARE(QString::fromStdString(app_->accounts.linkedin.org_choice), FIRST_ORG);
    QCOMPARE(app_->accounts.linkedin.organizations.size(), std::size_t{2});
    QCOMPARE(app_->accounts.linkedin.organizations[1].urn, std::string("urn:li:organization:222"));
    QVERIFY(label(LINKEDIN, "2 organization(s) found") != nullptr);
    QCOMPARE(log_text().count("] LinkedIn discovery complete"), 1);
    QCOMPARE(QString::fromStdString(app_->_validation_input().linkedin.org_choice), FIRST_ORG);
    // Sent trimmed, with the default version for a blank entry.
    const auto first = fake_->requests("GET", ACLS);
    QCOMPARE(first.size(), std::size_t{1});
    QCOMPARE(first[0].header("Authorization").value_or(""), std::string("Bearer ") + LI_TOKEN);
    QCOMPARE(first[0].header("LinkedIn-Version").value_or(""), std::string("202608"));

    // Nothing found now: the list found is stored, the chooser keeps what it showed.
    organizations()->setCurrentIndex(1);
    type(LINKEDIN, "LinkedIn Version", " 202501 ");
    button(LINKEDIN, "Find My Pages")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.linkedin_status, QString("No organizations found"), 5000);
    QVERIFY(app_->accounts.linkedin.organizations.empty());
    QCOMPARE(organization_entries(), (QStringList{FIRST_ORG, SECOND_ORG}));
    QCOMPARE(QString::fromStdString(app_->accounts.linkedin.org_choice), SECOND_ORG);
    QCOMPARE(log_text().count("] LinkedIn discovery complete"), 1);
    QCOMPARE(fake_->requests("GET", ACLS).at(1).header("LinkedIn-Version").value_or(""), std::string("202501"));
}

void TestLinkedInXTabs::x_connect_success() {
    fake_->reply("GET", USERS_ME, {200, R"({"data":{"username":"quin","id":"42","name":"Quin Taro"}})"});
    type(X_TAB, "API Key", QString(" ") + X_KEY + " ");
    type(X_TAB, "API Key Secret", QString("\t") + X_KEY_SECRET);
    type(X_TAB, "Access Token", QString(X_TOKEN) + "  ");
    type(X_TAB, "Access Token Secret", X_TOKEN_SECRET);
    button(X_TAB, "Connect X Account")->press();
    QCOMPARE(app_->accounts.x_status, QString("Connecting ..."));

    const QString name = "@quin (Quin Taro)";
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.x_status, "Connected as " + name, 5000);
    QVERIFY(label(X_TAB, "Connected as " + name) != nullptr);
    QVERIFY(log_text().contains("] X connected as " + name));
    QVERIFY(app_->accounts.x.user.has_value());
    QCOMPARE(app_->accounts.x.user->user_id, std::string("42"));
    QVERIFY(app_->_validation_input().x.user.has_value());
    // Signed with the trimmed credentials.
    const auto sent = fake_->requests("GET", USERS_ME);
    QCOMPARE(sent.size(), std::size_t{1});
    const std::string header = sent[0].header("Authorization").value_or("");
    QVERIFY2(header.find(std::string("oauth_consumer_key=\"") + X_KEY + "\"") != std::string::npos, header.c_str());
    QVERIFY2(header.find(std::string("oauth_token=\"") + X_TOKEN + "\"") != std::string::npos, header.c_str());
}

void TestLinkedInXTabs::failure_is_cut_scrubbed_and_keeps_earlier_state_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < failure_cases().size(); ++i) {
        QTest::newRow(failure_cases()[i].label) << static_cast<int>(i);
    }
}

void TestLinkedInXTabs::failure_is_cut_scrubbed_and_keeps_earlier_state() {
    QFETCH(int, index);
    const FailureCase& c = failure_cases()[static_cast<std::size_t>(index)];
    const QString tab_title = c.linkedin ? LINKEDIN : X_TAB;
    HoverButton* start = button(tab_title, c.linkedin ? "Find My Pages" : "Connect X Account");
    QString& status = c.linkedin ? app_->accounts.linkedin_status : app_->accounts.x_status;
    if (c.linkedin) {
        fake_->script("GET", ACLS, {two_organizations(), c.failure});
        fill_linkedin();
    } else {
        fake_->script("GET", USERS_ME, {{200, R"({"data":{"username":"quin","name":"Quin"}})"}, c.failure});
        fill_x();
    }
    start->press();
    QTRY_VERIFY_WITH_TIMEOUT(status.endsWith(" found") || status.startsWith("Connected as "), 5000);
    const QString before = earlier_state(c.linkedin);
    const QString log_before = log_text();

    start->press();
    QTRY_VERIFY_WITH_TIMEOUT(status.startsWith("Failed: "), 5000);
    QCOMPARE(status, "Failed: " + c.failure_text.left(60));
    QVERIFY(label(tab_title, status) != nullptr);  // the tab's status line shows it
    QCOMPARE(earlier_state(c.linkedin), before);
    QCOMPARE(log_text(), log_before);  // the failure is shown, not logged
    for (const char* credential : {LI_TOKEN, X_KEY, X_KEY_SECRET, X_TOKEN, X_TOKEN_SECRET}) {
        QVERIFY2(!status.contains(credential), credential);
        QVERIFY2(!log_text().contains(credential), credential);
    }
}

QTEST_MAIN(TestLinkedInXTabs)
#include "test_linkedin_x_tabs.moc"
