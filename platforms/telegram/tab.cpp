// The Telegram tab: the bot token and chat id, and the check that both work together.

#include <QLabel>
#include <QSizePolicy>
#include <QUrl>
#include <thread>

#include "engine/endpoints.h"
#include "engine/failure_status.h"
#include "platforms/telegram/client.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

constexpr int FIRST_ROW_PADY = 8;
constexpr int ROW_PADY = 4;
constexpr int BUTTON_PADX = 6;
constexpr int NOTE_ABOVE = 8;
constexpr int NOTE_BELOW = 10;

const QUrl BOTFATHER(QStringLiteral("https://t.me/BotFather"));

// Static text: where the user finds the chat id, with a placeholder where the token goes.
QString chat_id_note() {
    return QStringLiteral("Message your bot first, then send /start. Visit ") +
           to_qstring(endpoints::telegram_api()) + QStringLiteral("/bot<TOKEN>/getUpdates to find your chat id.");
}

}  // namespace

void ZeduZorivuApp::_build_telegram_tab(QWidget* tab) {
    QWidget* token_row = _tab_row(tab, FIRST_ROW_PADY);
    _tab_label(token_row, QStringLiteral("Bot Token"));
    _tab_entry(token_row, accounts.telegram_token, QStringLiteral("•"));
    _navy_btn(token_row, QStringLiteral("Open BotFather"), [this] { open_url(BOTFATHER); });

    QWidget* chat_row = _tab_row(tab, ROW_PADY);
    _tab_label(chat_row, QStringLiteral("Chat ID"));
    _tab_entry(chat_row, accounts.telegram_chat_id);
    _navy_btn(chat_row, QStringLiteral("Test Connection"), [this] { _start_telegram_check(); },
              PadX{BUTTON_PADX, BUTTON_PADX});
    _tab_status(chat_row, accounts.telegram_status);

    QLabel* note = _tab_note(tab, chat_id_note(), NOTE_ABOVE, NOTE_BELOW);
    // The long line is cut at the tab's edge rather than widening the notebook.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ZeduZorivuApp::_start_telegram_check() {
    const QString token = accounts.telegram_token.trimmed();
    const QString chat_id = accounts.telegram_chat_id.trimmed();
    if (token.isEmpty() || chat_id.isEmpty()) {
        _gui_error(QStringLiteral("Enter both the Bot Token and the Chat ID first."));
        return;
    }
    _set_status(accounts.telegram_status, QStringLiteral("Testing connection ..."));
    std::thread(&ZeduZorivuApp::_telegram_check_worker, ui_handoff(), this, to_std(token), to_std(chat_id)).detach();
}

void ZeduZorivuApp::_telegram_check_worker(std::shared_ptr<UiHandoff> ui, ZeduZorivuApp* self, std::string token,
                                          std::string chat_id) {
    auto outcome = capture_outcome([&] { return validate_telegram_bot(token, chat_id); });
    ui->post([self, outcome = std::move(outcome)] {
        self->_telegram_check_done(outcome.result.value_or(std::string()), outcome.error);
    });
}

void ZeduZorivuApp::_telegram_check_done(const std::string& display, const std::optional<std::string>& error) {
    if (error) {
        accounts.telegram_validated = false;
        _set_status(accounts.telegram_status, to_qstring(failure_status(*error)));
        return;
    }
    accounts.telegram_validated = true;
    accounts.telegram_chat_display = to_qstring(display);
    _set_status(accounts.telegram_status, QStringLiteral("Connected: ") + to_qstring(display));
    _log(QStringLiteral("Telegram verified: ") + to_qstring(display));
}

}  // namespace quintaro
