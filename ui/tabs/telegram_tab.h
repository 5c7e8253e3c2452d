#pragma once
// The Telegram tab: the bot token and chat id, and the check that both work together.
#include "ui/account_tab.h"

namespace quintaro {

class TelegramTab : public AccountTab {
    Q_OBJECT

public:
    explicit TelegramTab(TabHost& host);

    // Checks the bot and the chat; the outcome sets the status line and telegram_validated.
    void _start_telegram_check();
    void check_remembered() override { _start_telegram_check(); }
};

}  // namespace quintaro
