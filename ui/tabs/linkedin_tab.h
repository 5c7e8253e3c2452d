#pragma once
// The LinkedIn tab: the access token, the organization Page to post for and the API version,
// and the discovery of the Pages the token's member administers.
#include <QComboBox>

#include "ui/account_tab.h"

namespace quintaro {

class LinkedInTab : public AccountTab {
    Q_OBJECT

public:
    explicit LinkedInTab(TabHost& host);

    // Lists the token's organizations into the chooser; a failure keeps the earlier list and
    // choice, a list found empty keeps the chooser's entries.
    void _start_linkedin_discovery();
    void check_remembered() override { _start_linkedin_discovery(); }

private:
    QComboBox* linkedin_combo_ = nullptr;
};

}  // namespace quintaro
