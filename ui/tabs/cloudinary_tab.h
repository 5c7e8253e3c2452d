#pragma once
// The Cloudinary tab: the staging host's credentials, read only when a run is validated.
#include "ui/account_tab.h"

namespace quintaro {

class CloudinaryTab : public AccountTab {
    Q_OBJECT

public:
    explicit CloudinaryTab(TabHost& host);
};

}  // namespace quintaro
