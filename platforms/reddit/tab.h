#pragma once
// The Reddit tab.
#include "ui/account_tab.h"

namespace quintaro {

class RedditTab : public AccountTab {
    Q_OBJECT

public:
    explicit RedditTab(TabHost& host);
};

}  // namespace quintaro
