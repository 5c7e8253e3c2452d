// The Meta and YouTube tabs of the accounts page: their rows, the Page discovery and the
// YouTube connect end to end against a fake Graph API and a fake Google on 127.0.0.1, with the
// test playing the user's browser.

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "engine/errors.h"
#include "engine/http.h"
#include "tests/support/account_tabs_window.h"
#include "tests/support/fake_service.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"
#include "ui/status_line.h"
#include "ui/tabs/meta_tab.h"
#include "ui/tabs/youtube_tab.h"
#include "ui/work_pages.h"

using namespace quintaro;
using quintaro::testing::FakeService;
using quintaro::testing::Reply;

namespace {

const QString META = "Meta (FB + IG)";
const QString YOUTUBE = "YouTube";
const QString BUSY_YOUTUBE = "Connecting (browser opens) ...";

constexpr const char* USER_TOKEN = "EAAB-user-token-0123456789";
constexpr const char* CLIENT_SECRET = "GOCSPX-tab-test-client-secret";
constexpr const char* ACCESS = "ya29.tab-test-access-token";

// How a widget of a row reads in a test table.
QString describe(QWidget* w) {
    if (auto* line = qobject_cast<StatusLine*>(w)) return "status '" + line->status() + "'";
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->echoMode() == QLineEdit::Password ? "masked entry" : "entry '" + edit->text() + "'";
    }
    if (auto* button = qobject_cast<HoverButton*>(w)) return "button " + button->text();
    if (auto* list = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
        return "list " + items.join('|') + " @" + list->currentText();
    }
    return w->metaObject()->className();
}

// The answer Google's token address gives for a good code.
std::string token_answer() {
    return std::string(R"({"access_token":")") + ACCESS + R"(","expires_in":3599,"token_type":"Bearer"})";
}

}  // namespace

class TestMetaYouTubeTabs : public QObject, protected quintaro::testing::AccountTabsWindow {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void rows_data();
    void rows();
    void entries_bind_their_fields_data();
    void entries_bind_their_fields();
    void page_chooser_spans_the_tab_between_its_rows();
    void captions_keep_to_the_left();
    void token_tool_opens_the_graph_explorer();
    void refused_input_data();
    void refused_input();

    void meta_discovery_fills_the_chooser();
    void meta_discovery_finding_nothing_keeps_the_chooser();
    void meta_failure_is_cut_scrubbed_and_keeps_the_pages();

    void choose_json_through_the_picker();
    void privacy_choice_is_stored();
    void youtube_connect_data();
    void youtube_connect();
    void youtube_failure_keeps_the_earlier_connection_data();
    void youtube_failure_keeps_the_earlier_connection();
    void new_connect_supersedes_the_waiting_one();
    void closing_the_window_ends_a_waiting_connect();

private:
    YouTubeTab* youtube() const { return qobject_cast<YouTubeTab*>(tab(YOUTUBE)); }
    QLabel* caption(const QString& tab_title, const QString& text) const;
    // A log entry "[HH:MM:SS] " + message.
    bool has_log_line(const QString& message) const {
        const QStringList lines = log_text().split('\n');
        return std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.mid(11) == message; });
    }
    void graph_pages(const std::string& body);
    QString client_file(const QString& name, const QByteArray& json) const;
    QString good_client_file() const;
    // Waits for the consent page to open; returns its address.
    QUrl consent_page(std::size_t nth);
    // The user agrees in the browser: the listener gets the code with the consent's state.
    void agree(const QUrl& consent);
    static bool listener_closed(const QUrl& consent);

    std::unique_ptr<QTemporaryDir> folder_;
    bool opened_off_ui_thread_ = false;
};

void TestMetaYouTubeTabs::init() {
    open_window({&Endpoints::graph, &Endpoints::google});
    folder_ = std::make_unique<QTemporaryDir>();
    opened_off_ui_thread_ = false;
    app_->open_url = [this](const QUrl& url) {
        opened_off_ui_thread_ |= QThread::currentThread() != qApp->thread();
        opened_.push_back(url);
    };
}

void TestMetaYouTubeTabs::cleanup() {
    close_window();
    folder_.reset();
}

QLabel* TestMetaYouTubeTabs::caption(const QString& tab_title, const QString& text) const {
    for (QLabel* l : tab(tab_title)->findChildren<QLabel*>()) {
        if (l->text() == text && qobject_cast<StatusLine*>(l) == nullptr && qobject_cast<HoverButton*>(l) == nullptr) {
            return l;
        }
    }
    return nullptr;
}

// Two Pages with a token and one without; the first has a linked Instagram account, the
// second's lookup is refused.
void TestMetaYouTubeTabs::graph_pages(const std::string& body) {
    fake_->reply("GET", "/v26.0/me/accounts", {200, body});
    fake_->reply("GET", "/v26.0/101", {200, R"({"instagram_business_account":{"id":"17","username":"annig"}})"});
    fake_->reply("GET", "/v26.0/202", {400, R"({"error":{"message":"no"}})"});
}

const std::string TWO_PAGES = R"({"data":[{"id":"101","name":"Ann's Kitchen","access_token":"page-token-101"},
    {"id":"303","name":"No token"},
    {"id":"202","name":"Bob's Bikes","access_token":"page-token-202"}]})";

QString TestMetaYouTubeTabs::client_file(const QString& name, const QByteArray& json) const {
    const QString path = folder_->filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(json);
    return path;
}

QString TestMetaYouTubeTabs::good_client_file() const {
    const QByteArray base = QByteArray::fromStdString(fake_->url());
    return client_file("client_secret.json",
                       R"({"installed":{"client_id":"1234-tab.apps.googleusercontent.com","auth_uri":")" + base +
                           R"(/o/oauth2/auth","token_uri":")" + base + R"(/token","client_secret":")" + CLIENT_SECRET +
                           R"("}})");
}

QUrl TestMetaYouTubeTabs::consent_page(std::size_t nth) {
    if (!QTest::qWaitFor([&] { return opened_.size() >= nth; }, 5000)) return {};
    return opened_[nth - 1];
}

void TestMetaYouTubeTabs::agree(const QUrl& consent) {
    const QUrlQuery query(consent);
    const QString back = query.queryItemValue("redirect_uri", QUrl::FullyDecoded) + "?code=4%2F0-tab-code&state=" +
                         QUrl::toPercentEncoding(query.queryItemValue("state", QUrl::FullyDecoded));
    const http::Response page = http::send({.method = http::Method::Get, .url = back.toStdString()});
    QCOMPARE(page.status, 200);
}

bool TestMetaYouTubeTabs::listener_closed(const QUrl& consent) {
    const QString listener = QUrlQuery(consent).queryItemValue("redirect_uri", QUrl::FullyDecoded);
    try {
        http::send({.method = http::Method::Get, .url = listener.toStdString()});
    } catch (const HttpError&) {
        return true;
    }
    return false;
}

void TestMetaYouTubeTabs::rows_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QStringList>("after");  // what follows the caption in its row, in order
    QTest::newRow("meta token") << META << "Meta User Access Token"
                                << QStringList{"masked entry", "button Open Token Tool", "button Find My Pages"};
    QTest::newRow("meta page") << META << "FB Page / linked Instagram" << QStringList{};
    QTest::newRow("meta version") << META << "Graph API version"
                                  << QStringList{"entry 'v26.0'", "status 'Not connected'"};
    QTest::newRow("yt client file") << YOUTUBE << "OAuth client JSON"
                                    << QStringList{"entry ''", "button Choose JSON", "button Connect YouTube"};
    QTest::newRow("yt channel") << YOUTUBE << "Channel" << QStringList{"status ''"};
    QTest::newRow("yt privacy") << YOUTUBE << "Privacy" << QStringList{"list private|unlisted|public @public"};
}

void TestMetaYouTubeTabs::rows() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    QFETCH(QStringList, after);
    QLabel* label = this->caption(tab, caption);
    QVERIFY(label != nullptr);
    QStringList found;
    bool past_caption = false;
    QLayout* line = label->parentWidget()->layout();
    for (int i = 0; i < line->count(); ++i) {
        QWidget* w = line->itemAt(i)->widget();
        if (w == nullptr) continue;
        if (past_caption) found << describe(w);
        past_caption |= w == label;
    }
    QCOMPARE(found, after);
    if (label->buddy() != nullptr) QCOMPARE(label->buddy()->accessibleName(), caption);
}

void TestMetaYouTubeTabs::entries_bind_their_fields_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::newRow("meta token") << META << "Meta User Access Token";
    QTest::newRow("graph version") << META << "Graph API version";
    QTest::newRow("client file") << YOUTUBE << "OAuth client JSON";
}

void TestMetaYouTubeTabs::entries_bind_their_fields() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    const std::map<QString, const std::string*> fields{
        {"Meta User Access Token", &app_->accounts.meta.user_token},
        {"Graph API version", &app_->accounts.meta.graph_version},
        {"OAuth client JSON", &app_->accounts.youtube.client_file},
    };
    QLineEdit* field = entry(tab, caption);
    QVERIFY(field != nullptr);
    QCOMPARE(this->caption(tab, caption)->buddy(), field);
    field->setText(" ab1 ");
    QCOMPARE(QString::fromStdString(*fields.at(caption)), QString(" ab1 "));  // stored as typed; flows trim
    const bool masked = caption == "Meta User Access Token";
    QCOMPARE(field->displayText(), masked ? QString("•••••") : QString(" ab1 "));
}

void TestMetaYouTubeTabs::page_chooser_spans_the_tab_between_its_rows() {
    app_->show_page("accounts");
    app_->accounts_page()->show_tab(META);
    root_->show();
    QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
    AccountTab* meta = tab(META);
    auto* chooser = qobject_cast<QComboBox*>(caption(META, "FB Page / linked Instagram")->buddy());
    QVERIFY(chooser != nullptr);
    QCOMPARE(chooser->parentWidget(), meta);
    QCOMPARE(chooser->width(), meta->width());
    const auto top = [meta](QWidget* w) { return w->mapTo(meta, QPoint(0, 0)).y(); };
    QVERIFY(top(caption(META, "FB Page / linked Instagram")) < top(chooser));
    QVERIFY(top(chooser) < top(entry(META, "Graph API version")));
    // The version keeps a short entry; the status line has the rest of its row.
    QLineEdit* version = entry(META, "Graph API version");
    QVERIFY(version->width() < caption(META, "Graph API version")->width());
    StatusLine* status = version->parentWidget()->findChild<StatusLine*>();
    QCOMPARE(status->geometry().right(), version->parentWidget()->width() - 1);
}

void TestMetaYouTubeTabs::captions_keep_to_the_left() {
    const std::vector<std::pair<QString, QString>> captions{
        {META, "Meta User Access Token"},
        {META, "FB Page / linked Instagram"},
        {META, "Graph API version"},
        {YOUTUBE, "OAuth client JSON"},
        {YOUTUBE, "Channel"},
        {YOUTUBE, "Privacy"},
    };
    app_->show_page("accounts");
    root_->show();
    for (const auto& [title, text] : captions) {
        app_->accounts_page()->show_tab(title);
        QVERIFY(QTest::qWaitForWindowExposed(root_.get()));
        QLabel* label = caption(title, text);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->x(), 0);
        QVERIFY2(label->y() >= 0 && label->geometry().bottom() < label->parentWidget()->height(), qPrintable(text));
    }
}

void TestMetaYouTubeTabs::token_tool_opens_the_graph_explorer() {
    button(META, "Open Token Tool")->press();
    QCOMPARE(opened_, (std::vector<QUrl>{QUrl("https://developers.facebook.com/tools/explorer/")}));
}

void TestMetaYouTubeTabs::refused_input_data() {
    QTest::addColumn<QString>("tab");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("message");
    const QString meta = "Enter your Meta User Access Token first.";
    const QString yt = "Choose the OAuth client JSON file first.";
    QTest::newRow("meta no token") << META << "Meta User Access Token"
                                   << ""
                                   << "Find My Pages" << meta;
    QTest::newRow("meta blank token") << META << "Meta User Access Token"
                                      << " \t "
                                      << "Find My Pages" << meta;
    QTest::newRow("yt no file") << YOUTUBE << "OAuth client JSON"
                                << ""
                                << "Connect YouTube" << yt;
    QTest::newRow("yt blank file") << YOUTUBE << "OAuth client JSON"
                                   << "   "
                                   << "Connect YouTube" << yt;
    QTest::newRow("yt missing file") << YOUTUBE << "OAuth client JSON"
                                     << "/nonexistent/client.json"
                                     << "Connect YouTube" << yt;
}

void TestMetaYouTubeTabs::refused_input() {
    QFETCH(QString, tab);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(QString, button);
    QFETCH(QString, message);
    type(tab, caption, text);
    const QString meta_status = app_->accounts.meta_status;
    const QString channel = app_->accounts.youtube_channel;
    expect_refused(tab, button, message);
    QCOMPARE(app_->accounts.meta_status, meta_status);
    QCOMPARE(app_->accounts.youtube_channel, channel);
    QTest::qWait(20);
    QCOMPARE(fake_->requests().size(), std::size_t{0});  // and none later: no worker started
    QVERIFY(opened_.empty());
}

void TestMetaYouTubeTabs::meta_discovery_fills_the_chooser() {
    graph_pages(TWO_PAGES);
    type(META, "Meta User Access Token", QString("  ") + USER_TOKEN + " ");
    type(META, "Graph API version", "  ");
    button(META, "Find My Pages")->press();
    QCOMPARE(app_->accounts.meta_status, QString("Discovering pages ..."));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.meta_status, QString("2 Page(s) found"), 5000);

    const QStringList shown{"Ann's Kitchen (101) | Instagram: @annig", "Bob's Bikes (202) | No linked Instagram"};
    auto* chooser = qobject_cast<QComboBox*>(caption(META, "FB Page / linked Instagram")->buddy());
    QCOMPARE(describe(chooser), "list " + shown.join('|') + " @" + shown[0]);
    QCOMPARE(QString::fromStdString(app_->accounts.meta.page_choice), shown[0]);
    QCOMPARE(app_->accounts.meta.pages.size(), std::size_t{2});
    QCOMPARE(app_->accounts.meta.pages[0].page_token, std::string("page-token-101"));
    QCOMPARE(app_->accounts.meta.pages[0].ig_id, std::string("17"));
    QVERIFY(has_log_line("Meta discovery complete: Ann's Kitchen, Bob's Bikes"));

    // A blank version is the default one, and the token is sent trimmed.
    const auto listed = fake_->requests("GET", "/v26.0/me/accounts");
    QCOMPARE(listed.size(), std::size_t{1});
    QCOMPARE(listed[0].query_value("access_token").value_or(""), std::string(USER_TOKEN));
}

void TestMetaYouTubeTabs::meta_discovery_finding_nothing_keeps_the_chooser() {
    graph_pages(TWO_PAGES);
    type(META, "Meta User Access Token", USER_TOKEN);
    type(META, "Graph API version", " v26.0 ");
    button(META, "Find My Pages")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.meta_status, QString("2 Page(s) found"), 5000);
    auto* chooser = qobject_cast<QComboBox*>(caption(META, "FB Page / linked Instagram")->buddy());
    chooser->setCurrentIndex(1);
    const QString before = describe(chooser);

    fake_->reply("GET", "/v26.0/me/accounts", {200, R"({"data":[]})"});
    button(META, "Find My Pages")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.meta_status, QString("No Pages found for this token"), 5000);
    QVERIFY(app_->accounts.meta.pages.empty());
    QCOMPARE(describe(chooser), before);
    QCOMPARE(QString::fromStdString(app_->accounts.meta.page_choice),
             QString("Bob's Bikes (202) | No linked Instagram"));
    QCOMPARE(log_text().count("Meta discovery complete"), 1);
}

void TestMetaYouTubeTabs::meta_failure_is_cut_scrubbed_and_keeps_the_pages() {
    graph_pages(TWO_PAGES);
    type(META, "Meta User Access Token", USER_TOKEN);
    button(META, "Find My Pages")->press();
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.meta_status, QString("2 Page(s) found"), 5000);
    auto* chooser = qobject_cast<QComboBox*>(caption(META, "FB Page / linked Instagram")->buddy());
    const QString before = describe(chooser);

    // Graph echoes the token back in its complaint.
    fake_->reply("GET", "/v26.0/me/accounts",
                 {400, std::string(R"({"error":{"message":"Token )") + USER_TOKEN +
                           R"( has expired; get a new one from the token tool"}})"});
    button(META, "Find My Pages")->press();
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.meta_status.startsWith("Failed: "), 5000);

    const QString full = "Fetch Facebook Pages failed (HTTP 400): Token <hidden> has expired; get a new one";
    QCOMPARE(app_->accounts.meta_status, "Failed: " + full.left(60));
    QCOMPARE(app_->accounts.meta.pages.size(), std::size_t{2});
    QCOMPARE(describe(chooser), before);
    QVERIFY(!log_text().contains("expired"));  // the full text is not logged
    QVERIFY(!log_text().contains(USER_TOKEN));
}

void TestMetaYouTubeTabs::choose_json_through_the_picker() {
    QString asked_title;
    QString asked_filter;
    QWidget* asked_parent = nullptr;
    QString answer = "/home/ann/client_secret.json";
    youtube()->pick_file = [&](QWidget* parent, const QString& title, const QString& filter) {
        asked_parent = parent;
        asked_title = title;
        asked_filter = filter;
        return answer;
    };
    button(YOUTUBE, "Choose JSON")->press();
    QCOMPARE(asked_parent, static_cast<QWidget*>(youtube()));
    QCOMPARE(asked_title, QString("Choose OAuth client JSON"));
    QCOMPARE(asked_filter, QString("JSON files (*.json);;All files (*.*)"));
    QCOMPARE(entry(YOUTUBE, "OAuth client JSON")->text(), answer);
    QCOMPARE(QString::fromStdString(app_->accounts.youtube.client_file), answer);

    answer.clear();  // cancelled
    button(YOUTUBE, "Choose JSON")->press();
    QCOMPARE(QString::fromStdString(app_->accounts.youtube.client_file), QString("/home/ann/client_secret.json"));
}

void TestMetaYouTubeTabs::privacy_choice_is_stored() {
    QCOMPARE(app_->accounts.youtube.privacy, Privacy::Public);
    auto* privacy = qobject_cast<QComboBox*>(caption(YOUTUBE, "Privacy")->buddy());
    QVERIFY(privacy != nullptr);
    QVERIFY(!privacy->isEditable());
    privacy->setCurrentText("unlisted");
    QCOMPARE(app_->accounts.youtube.privacy, Privacy::Unlisted);
    QCOMPARE(app_->_validation_input().youtube.privacy, Privacy::Unlisted);
}

void TestMetaYouTubeTabs::youtube_connect_data() {
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("name");
    QTest::newRow("titled") << R"({"items":[{"snippet":{"title":"Ann's Kitchen"}}]})"
                            << "Ann's Kitchen"
                            << "Ann's Kitchen";
    QTest::newRow("untitled") << R"({"items":[{"snippet":{}}]})"
                              << "Connected"
                              << "";
}

void TestMetaYouTubeTabs::youtube_connect() {
    QFETCH(QString, channels);
    QFETCH(QString, status);
    QFETCH(QString, name);
    fake_->reply("POST", "/token", {200, token_answer()});
    fake_->reply("GET", "/youtube/v3/channels", {200, channels.toStdString()});
    type(YOUTUBE, "OAuth client JSON", "  " + good_client_file() + " ");
    button(YOUTUBE, "Connect YouTube")->press();
    QCOMPARE(app_->accounts.youtube_channel, BUSY_YOUTUBE);

    const QUrl consent = consent_page(1);
    QVERIFY(consent.toString().startsWith(QString::fromStdString(fake_->url()) + "/o/oauth2/auth?"));
    QVERIFY(!opened_off_ui_thread_);
    agree(consent);
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.youtube_channel, status, 5000);

    QVERIFY(app_->accounts.youtube.service != nullptr);
    QCOMPARE(QString::fromStdString(app_->accounts.youtube.channel_name), name);
    QVERIFY(has_log_line("YouTube connected as channel: " + name));
    QCOMPARE(fake_->requests("POST", "/token").size(), std::size_t{1});
    QVERIFY(!log_text().contains(CLIENT_SECRET));
}

void TestMetaYouTubeTabs::youtube_failure_keeps_the_earlier_connection_data() {
    QTest::addColumn<QString>("file");      // "" for the good client file
    QTest::addColumn<int>("token_status");  // of the code exchange
    QTest::addColumn<QString>("failure");   // the start of the channel line
    QTest::newRow("not a client file") << "{}" << 200
                                       << "Failed: Not a Google OAuth client file (need a desktop \"installed\" o";
    QTest::newRow("code refused, secret echoed") << "" << 401 << "Failed: ";
}

void TestMetaYouTubeTabs::youtube_failure_keeps_the_earlier_connection() {
    QFETCH(QString, file);
    QFETCH(int, token_status);
    QFETCH(QString, failure);
    fake_->script("POST", "/token",
                  {{200, token_answer()},
                   {token_status, std::string(R"({"error":"invalid_client","error_description":"client_secret=)") +
                                      CLIENT_SECRET + R"( does not match"})"}});
    fake_->reply("GET", "/youtube/v3/channels", {200, R"({"items":[{"snippet":{"title":"Ann's Kitchen"}}]})"});
    type(YOUTUBE, "OAuth client JSON", good_client_file());
    button(YOUTUBE, "Connect YouTube")->press();
    agree(consent_page(1));
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.youtube_channel, QString("Ann's Kitchen"), 5000);
    const YouTubeServiceHandle earlier = app_->accounts.youtube.service;

    if (!file.isEmpty()) type(YOUTUBE, "OAuth client JSON", client_file("other.json", file.toUtf8()));
    button(YOUTUBE, "Connect YouTube")->press();
    if (file.isEmpty()) agree(consent_page(2));
    QTRY_VERIFY_WITH_TIMEOUT(app_->accounts.youtube_channel.startsWith("Failed: "), 5000);

    const QString line = app_->accounts.youtube_channel;
    QVERIFY2(line.startsWith(failure), qPrintable(line));
    QVERIFY(line.size() <= 8 + 60);
    QVERIFY2(!line.contains("GOCSPX"), qPrintable(line));
    QVERIFY(!log_text().contains("GOCSPX"));
    QCOMPARE(app_->accounts.youtube.service, earlier);
    QCOMPARE(QString::fromStdString(app_->accounts.youtube.channel_name), QString("Ann's Kitchen"));
}

void TestMetaYouTubeTabs::new_connect_supersedes_the_waiting_one() {
    fake_->reply("POST", "/token", {200, token_answer()});
    fake_->reply("GET", "/youtube/v3/channels", {200, R"({"items":[{"snippet":{"title":"Ann's Kitchen"}}]})"});
    type(YOUTUBE, "OAuth client JSON", good_client_file());
    button(YOUTUBE, "Connect YouTube")->press();
    const QUrl first = consent_page(1);
    QVERIFY(!first.isEmpty());

    button(YOUTUBE, "Connect YouTube")->press();
    const QUrl second = consent_page(2);
    // The first sign-in gives up at once; its outcome must not touch the channel line.
    QTRY_VERIFY_WITH_TIMEOUT(listener_closed(first), 5000);
    QTest::qWait(50);
    QCOMPARE(app_->accounts.youtube_channel, BUSY_YOUTUBE);

    agree(second);
    QTRY_COMPARE_WITH_TIMEOUT(app_->accounts.youtube_channel, QString("Ann's Kitchen"), 5000);
    QCOMPARE(log_text().count("YouTube connected as channel"), 1);
}

void TestMetaYouTubeTabs::closing_the_window_ends_a_waiting_connect() {
    type(YOUTUBE, "OAuth client JSON", good_client_file());
    button(YOUTUBE, "Connect YouTube")->press();
    const QUrl consent = consent_page(1);
    QVERIFY(!consent.isEmpty());

    root_.reset();  // the window goes while the sign-in waits for the browser
    app_ = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(listener_closed(consent), 5000);
    QTest::qWait(20);  // the worker hands back its outcome, which is dropped
}

QTEST_MAIN(TestMetaYouTubeTabs)
#include "test_meta_youtube_tabs.moc"
