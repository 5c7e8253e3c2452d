#include "ui/tabs/x_tab.h"

#include <array>
#include <string>

#include "platforms/x/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl DEVELOPER_PORTAL(QStringLiteral("https://developer.x.com/en/portal/dashboard"));

}  // namespace

XTab::XTab(TabHost& host) : AccountTab(host, QStringLiteral("X / Twitter")) {
    // The key and the access token travel in clear in every signed request; only the two
    // secrets are masked. All four stay hidden wherever a service echoes them.
    QWidget* key_row = row(OUTER_ROW_PADY);
    caption(key_row, QStringLiteral("API Key"));
    key_entry(key_row, accounts().x.api_key);

    QWidget* key_secret_row = row(ROW_PADY);
    caption(key_secret_row, QStringLiteral("API Key Secret"));
    secret_entry(key_secret_row, accounts().x.api_secret);

    QWidget* token_row = row(ROW_PADY);
    caption(token_row, QStringLiteral("Access Token"));
    key_entry(token_row, accounts().x.token);

    QWidget* token_secret_row = row(ROW_PADY);
    caption(token_secret_row, QStringLiteral("Access Token Secret"));
    secret_entry(token_secret_row, accounts().x.token_secret);

    QWidget* action_row = row(OUTER_ROW_PADY);
    _navy_btn(action_row, QStringLiteral("Open X Developer Portal"),
              [this] { this->host().tab_open_url(DEVELOPER_PORTAL); });
    _navy_btn(
        action_row, QStringLiteral("Connect X Account"), [this] { _start_x_connect(); },
        PadX{BUTTON_PADX, BUTTON_PADX});
    finish_row(action_row, status(action_row, accounts().x_status));
}

void XTab::_start_x_connect() {
    struct Credential {
        const char* name;
        const std::string& typed;
    };
    const std::array<Credential, 4> credentials{{
        {"API Key", accounts().x.api_key},
        {"API Key Secret", accounts().x.api_secret},
        {"Access Token", accounts().x.token},
        {"Access Token Secret", accounts().x.token_secret},
    }};
    std::array<std::string, 4> values;
    for (std::size_t i = 0; i < credentials.size(); ++i) {
        values[i] = typed(credentials[i].typed);
        if (values[i].empty()) {
            host().tab_error(QStringLiteral("Enter the X ") + QString::fromUtf8(credentials[i].name) +
                             QStringLiteral(" first."));
            return;
        }
    }
    const XAccount account{values[0], values[1], values[2], values[3], std::nullopt};
    run_flow<XUser>(
        accounts().x_status, QStringLiteral("Connecting ..."),
        [account](const CallContext& call) { return discover_x_user(account, call); },
        [this](const XUser& user) {
            accounts().x.user = user;
            const QString name = to_qstring(user.display_name());
            set_status(accounts().x_status, QStringLiteral("Connected as ") + name);
            host().tab_log(QStringLiteral("X connected as ") + name);
        });
}

}  // namespace quintaro
