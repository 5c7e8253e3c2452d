// The Pinterest and Reddit tabs: their rows, and the board and subreddit discoveries end to end
// against fake services on 127.0.0.1.

#include <QBoxLayout>
#include <QByteArray>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QtTest>
#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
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

const QString PINTEREST = QStringLiteral("Pinterest");
const QString REDDIT = QStringLiteral("Reddit");

constexpr const char* PIN_TOKEN = "pina-TOKEN-8642097531";
constexpr const char* RD_ID = "rd-ID-1029384756";
constexpr const char* RD_SECRET = "rd-SECRET-5647382910";
constexpr const char* RD_USER = "quin_taro";
constexpr const char* RD_PASSWORD = "pw-PASS-7788990011";
constexpr const char* RD_TOKEN = "rt-FIRST-1357913579";
constexpr const char* RD_TOKEN_AGAIN = "rt-AGAIN-2468024680";

const std::string BOARDS = "/boards";
const std::string ACCESS_TOKEN = "/api/v1/access_token";
const std::string SUBSCRIBER = "/subreddits/mine/subscriber";

Reply token_reply(const char* token) { return {200, std::string(R"({"access_token":")") + token + R"("})"}; }

// One page of subscriptions: (name, title, type) each; an empty cursor ends the listing.
Reply subscriptions(const std::vector<std::array<const char*, 3>>& subs, const char* after = "") {
    std::string children;
    for (const auto& [name, title, type] : subs) {
        if (!children.empty()) children += ",";
        children += std::string(R"({"kind":"t5","data":{"display_name":")") + name + R"(",)" +
                    (title[0] != '\0' ? std::string(R"("title":")") + title + R"(",)" : std::string()) +
                    R"("subreddit_type":")" + type + R"("}})";
    }
    return {200, R"({"data":{"children":[)" + children + R"(],"after":")" + after + R"("}})"};
}

// Two boards on the first page (one without a name, one item without an id), one on the second.
std::vector<Reply> board_pages() {
    return {{200, R"({"items":[{"id":"11","name":"Holiday"},{"name":"lost"},{"id":"22"}],"bookmark":"bm-2"})"},
            {200, R"({"items":[{"id":"33","name":"Recipes"}]})"}};
}
const QStringList BOARD_NAMES{"Holiday (11)", " (22)", "Recipes (33)"};

// A discovery that first succeeds, then fails at one call.
struct FailureCase {
    const char* label;
    bool pinterest;
    std::string path;  // the call that fails the second time; empty: the sign-in address is unreachable
    Reply failure;
    QString failure_text;  // before the cut to 60 characters
};

const std::vector<FailureCase>& failure_cases() {
    static const std::vector<FailureCase> cases{
        {"pinterest echoes the token",
         true,
         BOARDS,
         {401, std::string(R"({"code":2,"message":"Authentication failed for )") + PIN_TOKEN + R"("})"},
         "Fetch Pinterest boards failed (HTTP 401): Authentication failed for <hidden>"},
        {"pinterest html page",
         true,
         BOARDS,
         {502, "<html><body>Bad gateway</body></html>", "text/html"},
         "Fetch Pinterest boards failed (HTTP 502): <html><body>Bad gateway</body></html>"},
        {"reddit sign-in echoes secret and password",
         false,
         ACCESS_TOKEN,
         {401, std::string(R"({"error":"invalid_grant: )") + RD_SECRET + " / " + RD_PASSWORD + R"("})"},
         "Reddit token request failed (HTTP 401): invalid_grant: <hidden> / <hidden>"},
        {"reddit listing echoes the new token",
         false,
         SUBSCRIBER,
         {403, std::string(R"({"message":"Forbidden", "error": {"message":"token )") + RD_TOKEN_AGAIN +
                   R"( lacks the mysubreddits scope"}})"},
         "Fetch Reddit subreddits failed (HTTP 403): token <hidden> lacks the mysubreddits scope"},
        {"reddit sign-in unreachable", false, "", {}, "HTTP request failed: "},
    };
    return cases;
}

}  // namespace

class TestPinterestRedditTabs : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void entries_bind_mask_and_hide_data();
    void entries_bind_mask_and_hide();
    void rows_stack_with_their_gaps_data();
    void rows_stack_with_their_gaps();
    void gaps_before_data();
    void gaps_before();
    void action_rows_and_choosers();
    void web_buttons_open_their_pages();

    void refused_input_data();
    void refused_input();
    void pinterest_discovery_then_none_found();
    void reddit_discovery_then_none_found();
    void failure_is_cut_scrubbed_and_keeps_earlier_state_data();
    void failure_is_cut_scrubbed_and_keeps_earlier_state();

private:
    void fill_pinterest();
    void fill_reddit();
    // What a failure must leave as it was.
    QString earlier_state(bool pinterest) const;
};

void TestPinterestRedditTabs::init() {
    open_window({&Endpoints::pinterest, &Endpoints::reddit_auth, &Endpoints::reddit});
}

void TestPinterestRedditTabs::cleanup() { close_window(); }

void TestPinterestRedditTabs::fill_pinterest() { type(PINTEREST, "Pinterest Access Token", PIN_TOKEN); }

void TestPinterestRedditTabs::fill_reddit() {
    type(REDDIT, "App Client ID", RD_ID);
    type(REDDIT, "App Secret", RD_SECRET);
    type(REDDIT, "Reddit Username", RD_USER);
    type(REDDIT, "Reddit Password", RD_PASSWORD);
}

QString TestPinterestRedditTabs::earlier_state(bool pinterest) const {
    const AccountState& a = app_->accounts;
    if (pinterest) {
        return choices(PINTEREST).join('|') + " / " + QString::fromStdString(a.pinterest.board_choice) + " / " +
               QString::number(a.pinterest.boards.size());
    }
    return choices(REDDIT).join('|') + " / " + QString::fromStdString(a.reddit.sub_choice) + " / " +
           QString::number(a.reddit.subreddits.size()) + " / " + QString::fromStdString(a.reddit.sign_in->token());
}

void TestPinterestRedditTabs::entries_bind_mask_and_hide_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("masked");
    QTest::addColumn<bool>("hidden");  // the typed value is hidden wherever it is echoed
    QTest::newRow("pinterest token") << PINTEREST << "Pinterest Access Token" << true << true;
    QTest::newRow("reddit client id") << REDDIT << "App Client ID" << false << true;
    QTest::newRow("reddit secret") << REDDIT << "App Secret" << true << true;
    QTest::newRow("reddit username") << REDDIT << "Reddit Username" << false << false;
    QTest::newRow("reddit password") << REDDIT << "Reddit Password" << true << true;
}

void TestPinterestRedditTabs::entries_bind_mask_and_hide() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    QFETCH(bool, masked);
    QFETCH(bool, hidden);
    AccountState& a = app_->accounts;
    const std::map<QString, const std::string*> fields{
        {"Pinterest Access Token", &a.pinterest.token}, {"App Client ID", &a.reddit.client_id},
        {"App Secret", &a.reddit.client_secret},        {"Reddit Username", &a.reddit.username},
        {"Reddit Password", &a.reddit.password},
    };
    QLineEdit* field = entry(tab, caption);
    QVERIFY(field != nullptr);
    QCOMPARE(label(tab, caption)->buddy(), field);
    QVERIFY(field->text().isEmpty());

    field->setText(" value-7 ");
    QCOMPARE(QString::fromStdString(*fields.at(caption)), QString(" value-7 "));  // stored as typed; the flows trim
    QCOMPARE(field->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
    QCOMPARE(field->displayText(), masked ? QString(9, QChar(0x2022)) : QString(" value-7 "));
    QCOMPARE(QString::fromStdString(scrub_secrets("echo value-7 end")).contains("value-7"), !hidden);
}

void TestPinterestRedditTabs::rows_stack_with_their_gaps_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("stack");  // a widget of each row, top to bottom; "list" is the chooser
    QTest::addColumn<QList<int>>("gaps");    // free pixels above each, from the tab's top for the first
    QTest::newRow("pinterest") << PINTEREST << QStringList{"Pinterest Access Token", "Target Board", "list"}
                               << QList<int>{8, 8 + 4, 4 + 4};
    QTest::newRow("reddit") << REDDIT << QStringList{"App Client ID",   "App Secret",         "Reddit Username",
                                                     "Reddit Password", "Find My Subreddits", "list"}
                            << QList<int>{6, 6 + 4, 4 + 4, 4 + 4, 4 + 6, 6 + 4};
}

void TestPinterestRedditTabs::rows_stack_with_their_gaps() {
    QFETCH(QString, tab);
    QFETCH(QStringList, stack);
    QFETCH(QList<int>, gaps);
    show_tab(tab);
    AccountTab* page = this->tab(tab);
    int bottom = 0;  // of the row above, in the tab
    for (qsizetype i = 0; i < stack.size(); ++i) {
        QWidget* w = stack[i] == "list" ? static_cast<QWidget*>(chooser(tab)) : label(tab, stack[i]);
        QVERIFY2(w != nullptr, qPrintable(stack[i]));
        QWidget* row = w->parentWidget() == page ? w : w->parentWidget();
        QCOMPARE(row->parentWidget(), page);
        const int top = row->geometry().top();
        QVERIFY2(top - bottom == gaps[i], qPrintable(stack[i] + ": " + QString::number(top - bottom)));
        bottom = row->geometry().bottom() + 1;
    }
}

void TestPinterestRedditTabs::gaps_before_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("gap");  // free pixels between the widget and the one left of it
    QTest::newRow("Open Pinterest Apps") << PINTEREST << "Open Pinterest Apps" << 0;
    QTest::newRow("Find My Boards") << PINTEREST << "Find My Boards" << 6;
    QTest::newRow("pinterest status") << PINTEREST << "Not connected" << 8 + 10;
    QTest::newRow("Find My Subreddits") << REDDIT << "Find My Subreddits" << 6;
    QTest::newRow("reddit status") << REDDIT << "Not connected" << 6 + 10;
}

void TestPinterestRedditTabs::gaps_before() {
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

void TestPinterestRedditTabs::action_rows_and_choosers() {
    show_tab(PINTEREST);
    // Token row: caption, entry, then the two buttons at their own width.
    QLineEdit* token = entry(PINTEREST, "Pinterest Access Token");
    for (const char* text : {"Open Pinterest Apps", "Find My Boards"}) {
        HoverButton* b = button(PINTEREST, text);
        QVERIFY2(b != nullptr && b->parentWidget() == token->parentWidget(), text);
        QVERIFY(b->geometry().left() > token->geometry().right());
        QCOMPARE(b->width(), b->sizeHint().width());
    }
    // The board caption names the chooser; the status line sits beside the caption.
    QLabel* board = label(PINTEREST, "Target Board");
    QCOMPARE(label(PINTEREST, "Not connected")->parentWidget(), board->parentWidget());
    QComboBox* boards = chooser(PINTEREST);
    QVERIFY(boards != nullptr);
    QCOMPARE(board->buddy(), boards);
    QCOMPARE(boards->accessibleName(), QString("Target Board"));

    show_tab(REDDIT);
    HoverButton* apps = button(REDDIT, "Open Reddit Apps");
    HoverButton* find = button(REDDIT, "Find My Subreddits");
    QVERIFY(apps && find);
    QCOMPARE(apps->geometry().left(), 0);
    QCOMPARE(find->parentWidget(), apps->parentWidget());
    QCOMPARE(label(REDDIT, "Not connected")->parentWidget(), apps->parentWidget());
    QCOMPARE(find->width(), find->sizeHint().width());
    QCOMPARE(chooser(REDDIT)->accessibleName(), QString("Subreddit"));

    // Both choosers span their tab, start empty and are read-only.
    for (const QString& title : {PINTEREST, REDDIT}) {
        QComboBox* list = chooser(title);
        QCOMPARE(list->width(), tab(title)->width());
        QVERIFY(!list->isEditable());
        QCOMPARE(list->count(), 0);
    }
}

void TestPinterestRedditTabs::web_buttons_open_their_pages() {
    button(PINTEREST, "Open Pinterest Apps")->press();
    button(REDDIT, "Open Reddit Apps")->press();
    QCOMPARE(opened_, (std::vector<QUrl>{QUrl("https://developers.pinterest.com/apps/"),
                                         QUrl("https://www.reddit.com/prefs/apps")}));
    QVERIFY(dialogs_.empty());
}

void TestPinterestRedditTabs::refused_input_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QStringList>("typed");  // caption=text
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    QTest::newRow("pinterest no token") << PINTEREST << QStringList{"Pinterest Access Token= \t "} << "Find My Boards"
                                        << "Enter your Pinterest Access Token first.";
    const QString find = "Find My Subreddits";
    QTest::newRow("reddit nothing") << REDDIT << QStringList{} << find << "Enter the Reddit App Client ID first.";
    // Each entry blank in turn, the others filled: the message names it as the check does.
    const QStringList all{"App Client ID=id1", "App Secret=s1", "Reddit Username=u1", "Reddit Password=p1"};
    const QStringList named{"App Client ID", "App Secret", "Username", "Password"};
    for (qsizetype blank = 0; blank < all.size(); ++blank) {
        QStringList typed = all;
        typed[blank] = typed[blank].section('=', 0, 0) + "=  ";
        const QString row_label = "reddit no " + named[blank];
        QTest::newRow(qPrintable(row_label))
            << REDDIT << typed << find << "Enter the Reddit " + named[blank] + " first.";
    }
    // The first empty entry, in the tab's order, is named.
    QTest::newRow("reddit two missing") << REDDIT << QStringList{"App Client ID=id1", "Reddit Password=p1"} << find
                                        << "Enter the Reddit App Secret first.";
}

void TestPinterestRedditTabs::refused_input() {
    QFETCH(QString, tab);
    QFETCH(QStringList, typed);
    QFETCH(QString, button);
    QFETCH(QString, message);
    for (const QString& pair : typed) type(tab, pair.section('=', 0, 0), pair.section('=', 1));

    expect_refused(tab, button, message);
    QVERIFY(label(tab, "Not connected") != nullptr);
}

void TestPinterestRedditTabs::pinterest_discovery_then_none_found() {
    std::vector<Reply> replies = board_pages();
    replies.push_back({200, R"({"items":[]})"});
    fake_->script("GET", BOARDS, replies);
    type(PINTEREST, "Pinterest Access Token", QString("  ") + PIN_TOKEN + " ");
    button(PINTEREST, "Find My Boards")->press();
    QCOMPARE(app_->accounts.pinterest_status, QString("Discovering boards ..."));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.pinterest_status, QString("3 board(s) found"), 5000);

    QCOMPARE(choices(PINTEREST), BOARD_NAMES);
    QCOMPARE(chooser(PINTEREST)->currentIndex(), 0);
    QCOMPARE(QString::fromStdString(app_->accounts.pinterest.board_choice), BOARD_NAMES[0]);
    QCOMPARE(app_->accounts.pinterest.boards.size(), std::size_t{3});
    QCOMPARE(app_->accounts.pinterest.boards[1].board_id, std::string("22"));
    QVERIFY(label(PINTEREST, "3 board(s) found") != nullptr);
    QCOMPARE(log_text().count("] Pinterest discovery complete"), 1);
    QCOMPARE(QString::fromStdString(app_->_validation_input().pinterest.board_choice), BOARD_NAMES[0]);
    // Sent with the trimmed token, the second page after the first one's bookmark.
    const auto sent = fake_->requests("GET", BOARDS);
    QCOMPARE(sent.size(), std::size_t{2});
    QCOMPARE(sent[0].header("Authorization").value_or(""), std::string("Bearer ") + PIN_TOKEN);
    QCOMPARE(sent[1].query_value("bookmark").value_or(""), std::string("bm-2"));

    // Nothing found now: the empty list is stored, the chooser keeps what it showed.
    chooser(PINTEREST)->setCurrentIndex(2);
    button(PINTEREST, "Find My Boards")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.pinterest_status, QString("No boards found"), 5000);
    QVERIFY(app_->accounts.pinterest.boards.empty());
    QCOMPARE(choices(PINTEREST), BOARD_NAMES);
    QCOMPARE(QString::fromStdString(app_->accounts.pinterest.board_choice), BOARD_NAMES[2]);
    QCOMPARE(log_text().count("] Pinterest discovery complete"), 1);
    QVERIFY(!log_text().contains(PIN_TOKEN));
}

void TestPinterestRedditTabs::reddit_discovery_then_none_found() {
    fake_->script("POST", ACCESS_TOKEN, {token_reply(RD_TOKEN), token_reply(RD_TOKEN_AGAIN)});
    fake_->script("GET", SUBSCRIBER,
                  {subscriptions({{"pics", "Pictures", "public"}, {"secret_club", "Members", "private"}}, "t5_next"),
                   subscriptions({{"Quin", "", "public"}, {"locked", "Locked", "restricted"}}),
                   subscriptions({{"hidden", "Hidden", "private"}})});
    type(REDDIT, "App Client ID", QString(" ") + RD_ID + " ");
    type(REDDIT, "App Secret", QString("\t") + RD_SECRET);
    type(REDDIT, "Reddit Username", QString(RD_USER) + "  ");
    type(REDDIT, "Reddit Password", QString(" ") + RD_PASSWORD);
    button(REDDIT, "Find My Subreddits")->press();
    QCOMPARE(app_->accounts.reddit_status, QString("Connecting & finding subreddits ..."));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.reddit_status, QString("2 subreddit(s) found"), 5000);

    const QStringList names{"r/pics - Pictures", "r/Quin - "};
    QCOMPARE(choices(REDDIT), names);
    QCOMPARE(chooser(REDDIT)->currentIndex(), 0);
    QCOMPARE(QString::fromStdString(app_->accounts.reddit.sub_choice), names[0]);
    QCOMPARE(QString::fromStdString(app_->accounts.reddit.sign_in->token()), QString(RD_TOKEN));
    QCOMPARE(app_->accounts.reddit.subreddits.size(), std::size_t{2});
    QCOMPARE(app_->accounts.reddit.subreddits[1].name, std::string("Quin"));
    QVERIFY(label(REDDIT, "2 subreddit(s) found") != nullptr);
    QCOMPARE(log_text().count("] Reddit discovery complete"), 1);
    QCOMPARE(QString::fromStdString(app_->_validation_input().reddit.sub_choice), names[0]);
    QCOMPARE(QString::fromStdString(app_->_validation_input().reddit.sign_in->token()), QString(RD_TOKEN));

    // The sign-in with the trimmed values, then the listing with the token it gave.
    const auto sign_in = fake_->requests("POST", ACCESS_TOKEN);
    QCOMPARE(sign_in.size(), std::size_t{1});
    const QByteArray basic = QByteArray(RD_ID).append(':').append(RD_SECRET).toBase64();
    QCOMPARE(sign_in[0].header("Authorization").value_or(""), "Basic " + basic.toStdString());
    QCOMPARE(sign_in[0].form(),
             (testing::Pairs{{"grant_type", "password"}, {"username", RD_USER}, {"password", RD_PASSWORD}}));
    const auto listed = fake_->requests("GET", SUBSCRIBER);
    QCOMPARE(listed.size(), std::size_t{2});
    QCOMPARE(listed[0].header("Authorization").value_or(""), std::string("Bearer ") + RD_TOKEN);
    QCOMPARE(listed[0].header("User-Agent").value_or(""),
             std::string("desktop:") + RD_ID + ":v2.0 (by /u/" + RD_USER + ")");
    QCOMPARE(listed[1].query_value("after").value_or(""), std::string("t5_next"));

    // No public subreddit now: the new token and the empty list are stored, the chooser keeps
    // what it showed.
    button(REDDIT, "Find My Subreddits")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.reddit_status, QString("No public subreddits found"), 5000);
    QCOMPARE(QString::fromStdString(app_->accounts.reddit.sign_in->token()), QString(RD_TOKEN_AGAIN));
    QVERIFY(app_->accounts.reddit.subreddits.empty());
    QCOMPARE(choices(REDDIT), names);
    QCOMPARE(log_text().count("] Reddit discovery complete"), 1);
    for (const char* credential : {RD_ID, RD_SECRET, RD_PASSWORD, RD_TOKEN, RD_TOKEN_AGAIN}) {
        QVERIFY2(!log_text().contains(credential), credential);
    }
}

void TestPinterestRedditTabs::failure_is_cut_scrubbed_and_keeps_earlier_state_data() {
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < failure_cases().size(); ++i) {
        QTest::newRow(failure_cases()[i].label) << static_cast<int>(i);
    }
}

void TestPinterestRedditTabs::failure_is_cut_scrubbed_and_keeps_earlier_state() {
    QFETCH(int, index);
    const FailureCase& c = failure_cases()[static_cast<std::size_t>(index)];
    const QString tab_title = c.pinterest ? PINTEREST : REDDIT;
    HoverButton* start = button(tab_title, c.pinterest ? "Find My Boards" : "Find My Subreddits");
    QString& status = c.pinterest ? app_->accounts.pinterest_status : app_->accounts.reddit_status;
    // The replies of the first discovery; the second one gets the failure at its call, and a
    // new token from a sign-in that does not fail.
    const std::map<std::string, std::vector<Reply>> first{
        {BOARDS, board_pages()},
        {ACCESS_TOKEN, {token_reply(RD_TOKEN)}},
        {SUBSCRIBER, {subscriptions({{"pics", "Pictures", "public"}})}},
    };
    for (const auto& [path, replies] : first) {
        std::vector<Reply> script = replies;
        if (path == c.path) script.push_back(c.failure);
        else if (path == ACCESS_TOKEN) script.push_back(token_reply(RD_TOKEN_AGAIN));
        fake_->script(path == ACCESS_TOKEN ? "POST" : "GET", path, script);
    }
    c.pinterest ? fill_pinterest() : fill_reddit();
    start->press();
    QTRY_VERIFY_WITH_TIMEOUT(status.endsWith(" found"), 5000);
    const QString before = earlier_state(c.pinterest);
    const QString log_before = log_text();

    if (c.path.empty()) app_->endpoints.reddit_auth = "http://127.0.0.1:1";  // nothing listens there
    start->press();
    QTRY_VERIFY_WITH_TIMEOUT(status.startsWith("Failed: "), 5000);
    if (c.path.empty()) {
        QVERIFY2(status.startsWith("Failed: " + c.failure_text), qPrintable(status));
        QVERIFY(status.size() <= 8 + 60);
    } else {
        QCOMPARE(status, "Failed: " + c.failure_text.left(60));
    }
    QVERIFY(label(tab_title, status) != nullptr);  // the tab's status line shows it
    QCOMPARE(earlier_state(c.pinterest), before);
    QCOMPARE(log_text(), log_before);  // the failure is shown, not logged
    for (const char* credential : {PIN_TOKEN, RD_ID, RD_SECRET, RD_PASSWORD, RD_TOKEN, RD_TOKEN_AGAIN}) {
        QVERIFY2(!status.contains(credential), credential);
        QVERIFY2(!log_text().contains(credential), credential);
    }
}

QTEST_MAIN(TestPinterestRedditTabs)
#include "test_pinterest_reddit_tabs.moc"
