#pragma once
// The Mastodon tab: the instance address and access token, and the lookup of the account the
// token belongs to.
#include "ui/account_tab.h"

namespace quintaro {

class MastodonTab : public AccountTab {
    Q_OBJECT

public:
    explicit MastodonTab(TabHost& host);

    // Looks the account up; a failure leaves an account found earlier in force.
    void _start_mastodon_connect();
    void check_remembered() override { _start_mastodon_connect(); }
};

}  // namespace quintaro
