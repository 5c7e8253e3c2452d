#include "ui/tabs/mastodon_tab.h"

#include "platforms/mastodon/client.h"
#include "ui/hover_button.h"

namespace quintaro {

MastodonTab::MastodonTab(TabHost& host) : AccountTab(host, QStringLiteral("Mastodon")) {
    QWidget* instance_row = row(FIRST_ROW_PADY);
    caption(instance_row, QStringLiteral("Instance URL"));
    entry(instance_row, accounts().mastodon.instance);

    QWidget* token_row = row(ROW_PADY);
    caption(token_row, QStringLiteral("Access Token"));
    secret_entry(token_row, accounts().mastodon.token);
    _navy_btn(
        token_row, QStringLiteral("Connect Mastodon"), [this] { _start_mastodon_connect(); },
        PadX{BUTTON_PADX, BUTTON_PADX});
    status(token_row, accounts().mastodon_status);
}

void MastodonTab::_start_mastodon_connect() {
    const std::string instance = typed(accounts().mastodon.instance);
    const std::string token = typed(accounts().mastodon.token);
    if (instance.empty() || token.empty()) {
        host().tab_error(QStringLiteral("Enter both the Instance URL and Access Token."));
        return;
    }
    const MastodonAccount account{instance, token, std::nullopt};
    run_flow<MastodonProfile>(
        accounts().mastodon_status, QStringLiteral("Connecting ..."),
        [account](const CallContext& call) {
            MastodonProfile profile = discover_mastodon_account(account, call);
            profile.limits = read_mastodon_limits(account, call);
            return profile;
        },
        [this](const MastodonProfile& profile) {
            accounts().mastodon.profile = profile;
            const QString name = to_qstring(profile.display_name());
            set_status(accounts().mastodon_status, QStringLiteral("Connected: ") + name);
            host().tab_log(QStringLiteral("Mastodon connected: ") + name);
        });
}

}  // namespace quintaro
