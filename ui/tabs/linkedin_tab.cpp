#include "ui/tabs/linkedin_tab.h"

#include <QStringList>
#include <vector>

#include "platforms/linkedin/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl DEVELOPER_APPS(QStringLiteral("https://www.linkedin.com/developers/apps"));

}  // namespace

LinkedInTab::LinkedInTab(TabHost& host) : AccountTab(host, QStringLiteral("LinkedIn")) {
    QWidget* token_row = row(FIRST_ROW_PADY);
    caption(token_row, QStringLiteral("LinkedIn Access Token"));
    secret_entry(token_row, accounts().linkedin.token);
    _navy_btn(token_row, QStringLiteral("Open Developer Portal"),
              [this] { this->host().tab_open_url(DEVELOPER_APPS); });
    _navy_btn(
        token_row, QStringLiteral("Find My Pages"), [this] { _start_linkedin_discovery(); },
        PadX{BUTTON_PADX, BUTTON_PADX});

    QWidget* page_row = row(ROW_PADY);
    caption(page_row, QStringLiteral("LinkedIn Page"));
    finish_row(page_row);
    linkedin_combo_ = chooser(accounts().linkedin.org_choice, QStringLiteral("LinkedIn Page"), ROW_PADY, ROW_PADY);

    QWidget* version_row = row(ROW_PADY);
    caption(version_row, QStringLiteral("LinkedIn Version"));
    QLineEdit* version = entry(version_row, accounts().linkedin.version);
    narrow(version, SHORT_CHOICE_CHARS);
    finish_row(version_row, status(version_row, accounts().linkedin_status));
}

void LinkedInTab::_start_linkedin_discovery() {
    // The account as the check sends it: token and version as the entries show them trimmed.
    LinkedInAccount account = accounts().linkedin.trimmed();
    account.token = typed(accounts().linkedin.token);
    if (account.token.empty()) {
        host().tab_error(QStringLiteral("Enter your LinkedIn Access Token first."));
        return;
    }
    account.version = typed(accounts().linkedin.version);
    if (account.version.empty()) account.version = DEFAULT_LINKEDIN_VERSION;
    run_flow<std::vector<LinkedInOrganization>>(
        accounts().linkedin_status, QStringLiteral("Discovering organizations ..."),
        [account](const CallContext& call) { return discover_linkedin_organizations(account, call); },
        [this](const std::vector<LinkedInOrganization>& found) {
            accounts().linkedin.organizations = found;
            QStringList names;
            for (const LinkedInOrganization& organization : found) names << to_qstring(organization.display_name());
            show_found(linkedin_combo_, names, accounts().linkedin_status, QStringLiteral("organization(s)"),
                       QStringLiteral("No organizations found"), QStringLiteral("LinkedIn discovery complete"));
        });
}

}  // namespace quintaro
