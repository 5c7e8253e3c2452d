// The Mastodon tab: the instance address and access token, and the lookup of the account the
// token belongs to.

#include <thread>

#include "engine/failure_status.h"
#include "platforms/mastodon/client.h"
#include "style/qt_bridge.h"
#include "ui/accounts_page.h"
#include "ui/app.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

constexpr int FIRST_ROW_PADY = 8;
constexpr int ROW_PADY = 4;
constexpr int BUTTON_PADX = 6;

}  // namespace

void ZeduZorivuApp::_build_mastodon_tab(QWidget* tab) {
    QWidget* instance_row = _tab_row(tab, FIRST_ROW_PADY);
    _tab_label(instance_row, QStringLiteral("Instance URL"));
    _tab_entry(instance_row, accounts.mastodon_instance);

    QWidget* token_row = _tab_row(tab, ROW_PADY);
    _tab_label(token_row, QStringLiteral("Access Token"));
    _tab_entry(token_row, accounts.mastodon_token, QStringLiteral("•"));
    _navy_btn(token_row, QStringLiteral("Connect Mastodon"), [this] { _start_mastodon_connect(); },
              PadX{BUTTON_PADX, BUTTON_PADX});
    _tab_status(token_row, accounts.mastodon_status);
}

void ZeduZorivuApp::_start_mastodon_connect() {
    const QString instance = accounts.mastodon_instance.trimmed();
    const QString token = accounts.mastodon_token.trimmed();
    if (instance.isEmpty() || token.isEmpty()) {
        _gui_error(QStringLiteral("Enter both the Instance URL and Access Token."));
        return;
    }
    _set_status(accounts.mastodon_status, QStringLiteral("Connecting ..."));
    std::thread(&ZeduZorivuApp::_mastodon_connect_worker, ui_handoff(), this, to_std(instance), to_std(token)).detach();
}

void ZeduZorivuApp::_mastodon_connect_worker(std::shared_ptr<UiHandoff> ui, ZeduZorivuApp* self,
                                             std::string instance, std::string token) {
    auto outcome = capture_outcome([&] { return discover_mastodon_account(instance, token); });
    ui->post([self, outcome = std::move(outcome)] {
        self->_mastodon_connect_done(outcome.result, outcome.error);
    });
}

void ZeduZorivuApp::_mastodon_connect_done(const std::optional<MastodonAccount>& account,
                                           const std::optional<std::string>& error) {
    if (error || !account) {
        // An account found by an earlier check stays in force.
        _set_status(accounts.mastodon_status, to_qstring(failure_status(error.value_or("no account"))));
        return;
    }
    accounts.mastodon_account = account;
    const QString name = to_qstring(account->display_name());
    _set_status(accounts.mastodon_status, QStringLiteral("Connected: ") + name);
    _log(QStringLiteral("Mastodon connected: ") + name);
}

}  // namespace quintaro
