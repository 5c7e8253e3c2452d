#include "ui/tabs/meta_tab.h"

#include "platforms/meta/client.h"
#include "ui/hover_button.h"

namespace quintaro {

namespace {

const QUrl GRAPH_API_EXPLORER(QStringLiteral("https://developers.facebook.com/tools/explorer/"));

}  // namespace

MetaTab::MetaTab(TabHost& host) : AccountTab(host, QStringLiteral("Meta (FB + IG)")) {
    QWidget* token_row = row(FIRST_ROW_PADY);
    caption(token_row, QStringLiteral("Meta User Access Token"));
    secret_entry(token_row, accounts().meta.user_token);
    _navy_btn(token_row, QStringLiteral("Open Token Tool"), [this] { this->host().tab_open_url(GRAPH_API_EXPLORER); });
    _navy_btn(
        token_row, QStringLiteral("Find My Pages"), [this] { _start_meta_discovery(); },
        PadX{BUTTON_PADX, BUTTON_PADX});

    QWidget* page_row = row(ROW_PADY);
    const QString page_caption = QStringLiteral("FB Page / linked Instagram");
    QLabel* page_label = caption(page_row, page_caption);
    pages_ = chooser(accounts().meta.page_choice, page_caption, ROW_PADY, ROW_PADY);
    page_label->setBuddy(pages_);
    finish_row(page_row);

    QWidget* version_row = row(ROW_PADY);
    caption(version_row, QStringLiteral("Graph API version"));
    narrow(entry(version_row, accounts().meta.graph_version), SHORT_CHOICE_CHARS);
    status(version_row, accounts().meta_status);
}

void MetaTab::_start_meta_discovery() {
    if (typed(accounts().meta.user_token).empty()) {
        host().tab_error(QStringLiteral("Enter your Meta User Access Token first."));
        return;
    }
    run_flow<std::vector<ManagedMetaAccount>>(
        accounts().meta_status, QStringLiteral("Discovering pages ..."),
        [account = accounts().meta.trimmed()](const CallContext& call) {
            return discover_meta_accounts(account, call);
        },
        [this](const std::vector<ManagedMetaAccount>& pages) { show_pages(pages); });
}

void MetaTab::show_pages(const std::vector<ManagedMetaAccount>& pages) {
    // An empty answer replaces the stored Pages, but the chooser keeps its earlier entries.
    accounts().meta.pages = pages;
    QStringList shown;
    QStringList names;
    for (const ManagedMetaAccount& page : pages) {
        shown << to_qstring(page.display_name());
        names << to_qstring(page.page_name);
    }
    show_found(pages_, shown, accounts().meta_status, QStringLiteral("Page(s)"),
               QStringLiteral("No Pages found for this token"),
               QStringLiteral("Meta discovery complete: ") + names.join(QStringLiteral(", ")));
}

}  // namespace quintaro
