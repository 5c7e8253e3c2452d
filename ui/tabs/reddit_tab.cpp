#include "ui/tabs/reddit_tab.h"

#include <QStringList>
#include <array>

#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl APP_PREFERENCES(QStringLiteral("https://www.reddit.com/prefs/apps"));

}  // namespace

RedditTab::RedditTab(TabHost& host) : AccountTab(host, QStringLiteral("Reddit")) {
    // The client id travels in clear (basic authentication of the sign-in) and is shown so, but
    // stays hidden wherever a service echoes it, like the masked secret and password.
    QWidget* id_row = row(OUTER_ROW_PADY);
    caption(id_row, QStringLiteral("App Client ID"));
    key_entry(id_row, accounts().reddit.client_id);

    QWidget* secret_row = row(ROW_PADY);
    caption(secret_row, QStringLiteral("App Secret"));
    secret_entry(secret_row, accounts().reddit.client_secret);

    QWidget* user_row = row(ROW_PADY);
    caption(user_row, QStringLiteral("Reddit Username"));
    entry(user_row, accounts().reddit.username);

    QWidget* password_row = row(ROW_PADY);
    caption(password_row, QStringLiteral("Reddit Password"));
    secret_entry(password_row, accounts().reddit.password);

    QWidget* action_row = row(OUTER_ROW_PADY);
    _navy_btn(action_row, QStringLiteral("Open Reddit Apps"), [this] { this->host().tab_open_url(APP_PREFERENCES); });
    _navy_btn(
        action_row, QStringLiteral("Find My Subreddits"), [this] { _start_reddit_discovery(); },
        PadX{BUTTON_PADX, BUTTON_PADX});
    finish_row(action_row, status(action_row, accounts().reddit_status));

    reddit_sub_combo_ = chooser(accounts().reddit.sub_choice, QStringLiteral("Subreddit"), ROW_PADY, ROW_PADY);
}

void RedditTab::_start_reddit_discovery() {
    // The account as the check sends it: the credentials as the entries show them trimmed.
    RedditAccount account = accounts().reddit.trimmed();
    struct Required {
        const char* name;  // as the refusal names it
        const std::string& typed;
        std::string& sent;
    };
    const std::array<Required, 4> required{{
        {"App Client ID", accounts().reddit.client_id, account.client_id},
        {"App Secret", accounts().reddit.client_secret, account.client_secret},
        {"Username", accounts().reddit.username, account.username},
        {"Password", accounts().reddit.password, account.password},
    }};
    for (const Required& field : required) {
        field.sent = typed(field.typed);
        if (field.sent.empty()) {
            host().tab_error(QStringLiteral("Enter the Reddit ") + QString::fromUtf8(field.name) +
                             QStringLiteral(" first."));
            return;
        }
    }
    run_flow<RedditDiscovery>(
        accounts().reddit_status, QStringLiteral("Connecting & finding subreddits ..."),
        [account](const CallContext& call) {
            // A sign-in of its own, which the window takes only when the discovery succeeds.
            RedditAccount signing = account;
            signing.sign_in = std::make_shared<RedditSignIn>();
            return RedditDiscovery{signing.sign_in, discover_reddit_subreddits(signing, call)};
        },
        [this](const RedditDiscovery& found) { show_subreddits(found); });
}

void RedditTab::show_subreddits(const RedditDiscovery& found) {
    // An empty answer replaces the stored sign-in and subreddits, but the chooser keeps its
    // earlier entries. Runs share the sign-in, which renews its token as it runs out.
    accounts().reddit.sign_in = found.sign_in;
    accounts().reddit.subreddits = found.subreddits;
    QStringList names;
    for (const RedditSub& sub : found.subreddits) names << to_qstring(sub.display_name());
    show_found(reddit_sub_combo_, names, accounts().reddit_status, QStringLiteral("subreddit(s)"),
               QStringLiteral("No public subreddits found"), QStringLiteral("Reddit discovery complete"));
}

}  // namespace quintaro
