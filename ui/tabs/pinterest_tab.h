#pragma once
// The Pinterest tab: the access token, the discovery of the boards it can pin to, and the board
// chooser.
#include <QComboBox>
#include <QPointer>
#include <vector>

#include "platforms/pinterest/client.h"
#include "ui/account_tab.h"

namespace quintaro {

class PinterestTab : public AccountTab {
    Q_OBJECT

public:
    explicit PinterestTab(TabHost& host);

    // Lists the token's boards into the chooser; a failure keeps the earlier boards and choice,
    // a list found empty keeps the chooser's entries.
    void _start_pinterest_discovery();
    void check_remembered() override { _start_pinterest_discovery(); }

private:
    void show_boards(const std::vector<PinterestBoard>& boards);

    QPointer<QComboBox> pinterest_board_combo_;
};

}  // namespace quintaro
