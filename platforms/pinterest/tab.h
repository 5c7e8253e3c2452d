#pragma once
// The Pinterest tab.
#include "ui/account_tab.h"

namespace quintaro {

class PinterestTab : public AccountTab {
    Q_OBJECT

public:
    explicit PinterestTab(TabHost& host);
};

}  // namespace quintaro
