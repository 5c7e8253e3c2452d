#pragma once
// The accounts page: one card holding the notebook of the services' settings tabs, in their
// services' rows' order (ui/service_tabs.h), under their titles in as many rows as the
// width needs (ui/notebook_tabs.h).
#include <QFrame>
#include <QPointer>
#include <QTabWidget>
#include <vector>

#include "publishing/services.h"
#include "ui/account_tab.h"
#include "ui/notebook_tabs.h"

namespace quintaro {

class AccountsPage : public QObject {
    Q_OBJECT

public:
    // Builds the card into `page` (a page's content frame) and every tab in it.
    AccountsPage(QWidget* page, TabHost& host);

    QTabWidget* notebook() const { return notebook_; }
    // The tab titles above the notebook, which stand in for its own tab bar.
    NotebookTabs* titles() const { return titles_; }
    QWidget* card() const { return card_; }
    // The tab titled `title`, or null.
    AccountTab* tab(const QString& title) const;
    // The service's tab.
    AccountTab* tab(Service service) const;
    // Shows the tab titled `title`; an unknown title changes nothing.
    void show_tab(const QString& title);

private:
    QPointer<QFrame> card_;
    QPointer<QTabWidget> notebook_;
    QPointer<NotebookTabs> titles_;
    std::vector<QPointer<AccountTab>> tabs_;
};

}  // namespace quintaro
