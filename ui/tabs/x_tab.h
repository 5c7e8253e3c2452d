#pragma once
// The X / Twitter tab: the four credentials of an X developer app and the check of the
// account they act for.
#include "ui/account_tab.h"

namespace quintaro {

class XTab : public AccountTab {
    Q_OBJECT

public:
    explicit XTab(TabHost& host);

    // Looks the account up; a failure leaves an account found earlier in force.
    void _start_x_connect();
    void check_remembered() override { _start_x_connect(); }
};

}  // namespace quintaro
