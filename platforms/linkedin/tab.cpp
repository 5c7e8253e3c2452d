#include "platforms/linkedin/tab.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QStringList>
#include <vector>

#include "platforms/linkedin/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

constexpr int FIRST_ROW_PADY = 8;
constexpr int ROW_PADY = 4;
constexpr int BUTTON_PADX = 6;
constexpr int VERSION_CHARS = 12;

const QUrl DEVELOPER_APPS(QStringLiteral("https://www.linkedin.com/developers/apps"));

// `chars` digits wide plus the entry's own frame and margins, which its size hint (17 "x"
// wide) also carries.
int entry_width(const QLineEdit* field, int chars) {
    const QFontMetrics metrics(field->font());
    const int frame = field->sizeHint().width() - metrics.horizontalAdvance(QString(17, QLatin1Char('x')));
    return metrics.horizontalAdvance(QString(chars, QLatin1Char('0'))) + frame;
}

// Rows without a widening entry keep their widgets at the left; the status line, when there
// is one, takes the rest so longer texts have room.
void close_row(QWidget* row, QWidget* widest = nullptr) {
    auto* line = qobject_cast<QBoxLayout*>(row->layout());
    if (line == nullptr) return;
    if (widest != nullptr) line->setStretchFactor(widest, 1);
    else line->addStretch(1);
}

}  // namespace

LinkedInTab::LinkedInTab(TabHost& host) : AccountTab(host, QStringLiteral("LinkedIn")) {
    QWidget* token_row = row(FIRST_ROW_PADY);
    caption(token_row, QStringLiteral("LinkedIn Access Token"));
    secret_entry(token_row, accounts().linkedin_token);
    _navy_btn(token_row, QStringLiteral("Open Developer Portal"),
              [this] { this->host().tab_open_url(DEVELOPER_APPS); });
    _navy_btn(token_row, QStringLiteral("Find My Pages"), [this] { _start_linkedin_discovery(); },
              PadX{BUTTON_PADX, BUTTON_PADX});

    QWidget* page_row = row(ROW_PADY);
    caption(page_row, QStringLiteral("LinkedIn Page"));
    close_row(page_row);
    linkedin_combo_ = chooser(accounts().linkedin_choice, QStringLiteral("LinkedIn Page"), ROW_PADY, ROW_PADY);

    QWidget* version_row = row(ROW_PADY);
    caption(version_row, QStringLiteral("LinkedIn Version"));
    QLineEdit* version = entry(version_row, accounts().linkedin_version);
    version->setFixedWidth(entry_width(version, VERSION_CHARS));
    if (auto* line = qobject_cast<QBoxLayout*>(version_row->layout())) line->setStretchFactor(version, 0);
    close_row(version_row, status(version_row, accounts().linkedin_status));
}

void LinkedInTab::_start_linkedin_discovery() {
    const std::string token = to_std(accounts().linkedin_token.trimmed());
    if (token.empty()) {
        host().tab_error(QStringLiteral("Enter your LinkedIn Access Token first."));
        return;
    }
    std::string version = to_std(accounts().linkedin_version.trimmed());
    if (version.empty()) version = DEFAULT_LINKEDIN_VERSION;
    run_flow<std::vector<LinkedInOrganization>>(
        accounts().linkedin_status, QStringLiteral("Discovering organizations ..."),
        [token, version] { return discover_linkedin_organizations(token, version); },
        [this](const std::vector<LinkedInOrganization>& found) {
            accounts().linkedin_orgs = found;
            if (found.empty()) {
                set_status(accounts().linkedin_status, QStringLiteral("No organizations found"));
                return;
            }
            QStringList names;
            for (const LinkedInOrganization& organization : found) names << to_qstring(organization.display_name());
            set_choices(linkedin_combo_, names);
            set_status(accounts().linkedin_status,
                       QString::number(found.size()) + QStringLiteral(" organization(s) found"));
            host().tab_log(QStringLiteral("LinkedIn discovery complete"));
        });
}

}  // namespace quintaro
