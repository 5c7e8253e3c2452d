// The accounts page: one card holding the notebook of service tabs, in the services' rows' order.

#include "ui/accounts_page.h"

#include <QBoxLayout>
#include <array>
#include <functional>

#include "style/colouring.h"
#include "ui/pack.h"
#include "ui/service_tabs.h"
#include "ui/themes.h"

namespace quintaro {

namespace {

constexpr int CARD_GAP_BELOW = 14;
constexpr int NOTEBOOK_SIDES = 14;
constexpr int NOTEBOOK_BELOW = 10;

}  // namespace

AccountsPage::AccountsPage(QWidget* page, TabHost& host) : QObject(page) {
    card_ = new QFrame(page);
    fill_background(card_, ui::CARD);
    add_padded(static_cast<QBoxLayout*>(page->layout()), card_, {0, 0, 0, CARD_GAP_BELOW});
    WidgetRegistry& registry = host.widget_registry();
    registry._track({.frame = card_});

    auto* card_column = new QVBoxLayout(card_);
    card_column->setContentsMargins(NOTEBOOK_SIDES, 0, NOTEBOOK_SIDES, NOTEBOOK_BELOW);
    card_column->setSpacing(0);
    // The notebook joins the card after the strip of its tab titles, so that the keyboard
    // reaches the titles before the fields of a page.
    notebook_ = new QTabWidget;
    notebook_->setAccessibleName(QStringLiteral("Account connections"));
    for (const ServiceTab& row : service_tabs()) {
        AccountTab* tab = row.make_tab(host);
        notebook_->addTab(tab, tab->title());
        tabs_.emplace_back(tab);
    }
    titles_ = new NotebookTabs(notebook_, card_);
    card_column->addWidget(titles_);
    card_column->addWidget(notebook_);
    registry._track({.notebook = notebook_});
}

AccountTab* AccountsPage::tab(const QString& title) const {
    for (const QPointer<AccountTab>& tab : tabs_) {
        if (tab && tab->title() == title) return tab;
    }
    return nullptr;
}

AccountTab* AccountsPage::tab(Service service) const { return tabs_[static_cast<std::size_t>(service)]; }

void AccountsPage::show_tab(const QString& title) {
    if (AccountTab* wanted = tab(title)) notebook_->setCurrentWidget(wanted);
}

}  // namespace quintaro
