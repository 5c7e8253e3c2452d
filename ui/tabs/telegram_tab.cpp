#include "ui/tabs/telegram_tab.h"

#include <QSizePolicy>

#include "platforms/telegram/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl BOTFATHER(QStringLiteral("https://t.me/BotFather"));

// Static text: where the user finds the chat id under the Bot API address `api`, with a
// placeholder where the token goes.
QString chat_id_note(const std::string& api) {
    return QStringLiteral("Message your bot first, then send /start. Visit ") + to_qstring(api) +
           QStringLiteral("/bot<TOKEN>/getUpdates to find your chat id.");
}

}  // namespace

TelegramTab::TelegramTab(TabHost& host) : AccountTab(host, QStringLiteral("Telegram")) {
    QWidget* token_row = row(FIRST_ROW_PADY);
    caption(token_row, QStringLiteral("Bot Token"));
    secret_entry(token_row, accounts().telegram.token);
    _navy_btn(token_row, QStringLiteral("Open BotFather"), [this] { this->host().tab_open_url(BOTFATHER); });

    QWidget* chat_row = row(ROW_PADY);
    caption(chat_row, QStringLiteral("Chat ID"));
    entry(chat_row, accounts().telegram.chat_id);
    _navy_btn(
        chat_row, QStringLiteral("Test Connection"), [this] { _start_telegram_check(); },
        PadX{BUTTON_PADX, BUTTON_PADX});
    status(chat_row, accounts().telegram_status);

    QLabel* chat_note = note(chat_id_note(this->host().tab_endpoints().telegram), NOTE_ABOVE, NOTE_BELOW);
    // The long line is cut at the tab's edge rather than widening the notebook.
    chat_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void TelegramTab::_start_telegram_check() {
    const std::string token = typed(accounts().telegram.token);
    const std::string chat_id = typed(accounts().telegram.chat_id);
    if (token.empty() || chat_id.empty()) {
        host().tab_error(QStringLiteral("Enter both the Bot Token and the Chat ID first."));
        return;
    }
    const TelegramAccount account{token, chat_id};
    run_flow<std::string>(
        accounts().telegram_status, QStringLiteral("Testing connection ..."),
        [account](const CallContext& call) { return validate_telegram_bot(account, call); },
        [this](const std::string& display) {
            accounts().telegram.validated = true;
            accounts().telegram.chat_display = display;
            set_status(accounts().telegram_status, QStringLiteral("Connected: ") + to_qstring(display));
            host().tab_log(QStringLiteral("Telegram verified: ") + to_qstring(display));
        },
        [this] { accounts().telegram.validated = false; });
}

}  // namespace quintaro
