#pragma once
// The Meta (FB + IG) tab: the user access token, the discovery of the Facebook Pages it
// manages (each with its linked Instagram account), the Page chooser and the Graph version.
#include "ui/account_tab.h"

namespace quintaro {

class MetaTab : public AccountTab {
    Q_OBJECT

public:
    explicit MetaTab(TabHost& host);

    // Finds the token's Pages; a success fills the chooser, a failure keeps what was found before.
    void _start_meta_discovery();
    void check_remembered() override { _start_meta_discovery(); }

private:
    void show_pages(const std::vector<ManagedMetaAccount>& pages);

    QPointer<QComboBox> pages_;
};

}  // namespace quintaro
