#pragma once
// The LinkedIn tab.
#include "ui/account_tab.h"

namespace quintaro {

class LinkedInTab : public AccountTab {
    Q_OBJECT

public:
    explicit LinkedInTab(TabHost& host);
};

}  // namespace quintaro
