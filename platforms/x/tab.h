#pragma once
// The X / Twitter tab.
#include "ui/account_tab.h"

namespace quintaro {

class XTab : public AccountTab {
    Q_OBJECT

public:
    explicit XTab(TabHost& host);
};

}  // namespace quintaro
