#pragma once
// The YouTube tab.
#include "ui/account_tab.h"

namespace quintaro {

class YouTubeTab : public AccountTab {
    Q_OBJECT

public:
    explicit YouTubeTab(TabHost& host);
};

}  // namespace quintaro
