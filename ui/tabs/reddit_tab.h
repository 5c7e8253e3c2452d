#pragma once
// The Reddit tab: the Reddit app's client id and secret, the user's name and password, the
// sign-in that turns them into an access token, and the chooser of the user's subreddits.
#include <QComboBox>
#include <QPointer>
#include <memory>
#include <string>
#include <vector>

#include "platforms/reddit/client.h"
#include "ui/account_tab.h"

namespace quintaro {

// What one discovery found: its sign-in and the public subreddits it listed.
struct RedditDiscovery {
    std::shared_ptr<RedditSignIn> sign_in;
    std::vector<RedditSub> subreddits;
};

class RedditTab : public AccountTab {
    Q_OBJECT

public:
    explicit RedditTab(TabHost& host);

    // Signs in and lists the user's public subreddits into the chooser; a failure keeps the
    // earlier sign-in, subreddits and choice, a list found empty keeps the chooser's entries.
    void _start_reddit_discovery();
    void check_remembered() override { _start_reddit_discovery(); }

private:
    void show_subreddits(const RedditDiscovery& found);

    QPointer<QComboBox> reddit_sub_combo_;
};

}  // namespace quintaro
