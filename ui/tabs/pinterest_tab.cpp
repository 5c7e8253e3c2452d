#include "ui/tabs/pinterest_tab.h"

#include <QStringList>
#include <string>
#include <vector>

#include "platforms/pinterest/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl DEVELOPER_APPS(QStringLiteral("https://developers.pinterest.com/apps/"));

}  // namespace

PinterestTab::PinterestTab(TabHost& host) : AccountTab(host, QStringLiteral("Pinterest")) {
    QWidget* token_row = row(FIRST_ROW_PADY);
    caption(token_row, QStringLiteral("Pinterest Access Token"));
    secret_entry(token_row, accounts().pinterest.token);
    _navy_btn(token_row, QStringLiteral("Open Pinterest Apps"), [this] { this->host().tab_open_url(DEVELOPER_APPS); });
    _navy_btn(
        token_row, QStringLiteral("Find My Boards"), [this] { _start_pinterest_discovery(); },
        PadX{BUTTON_PADX, BUTTON_PADX});

    QWidget* board_row = row(ROW_PADY);
    const QString board_caption = QStringLiteral("Target Board");
    QLabel* board_label = caption(board_row, board_caption);
    finish_row(board_row, status(board_row, accounts().pinterest_status));

    pinterest_board_combo_ = chooser(accounts().pinterest.board_choice, board_caption, ROW_PADY, ROW_PADY);
    board_label->setBuddy(pinterest_board_combo_);
}

void PinterestTab::_start_pinterest_discovery() {
    // The account as the check sends it: the token as the entry shows it trimmed.
    PinterestAccount account = accounts().pinterest.trimmed();
    account.token = typed(accounts().pinterest.token);
    if (account.token.empty()) {
        host().tab_error(QStringLiteral("Enter your Pinterest Access Token first."));
        return;
    }
    run_flow<std::vector<PinterestBoard>>(
        accounts().pinterest_status, QStringLiteral("Discovering boards ..."),
        [account](const CallContext& call) { return discover_pinterest_boards(account, call); },
        [this](const std::vector<PinterestBoard>& boards) { show_boards(boards); });
}

void PinterestTab::show_boards(const std::vector<PinterestBoard>& boards) {
    // An empty answer replaces the stored boards, but the chooser keeps its earlier entries.
    accounts().pinterest.boards = boards;
    QStringList names;
    for (const PinterestBoard& board : boards) names << to_qstring(board.display_name());
    show_found(pinterest_board_combo_, names, accounts().pinterest_status, QStringLiteral("board(s)"),
               QStringLiteral("No boards found"), QStringLiteral("Pinterest discovery complete"));
}

}  // namespace quintaro
