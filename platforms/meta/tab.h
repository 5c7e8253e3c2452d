#pragma once
// The Meta (FB + IG) tab.
#include "ui/account_tab.h"

namespace quintaro {

class MetaTab : public AccountTab {
    Q_OBJECT

public:
    explicit MetaTab(TabHost& host);
};

}  // namespace quintaro
