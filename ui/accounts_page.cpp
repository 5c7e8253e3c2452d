// The accounts page: one card holding the notebook of service tabs.

#include "ui/app.h"

namespace quintaro {

void ZeduZorivuApp::_build_accounts_page() {}

}  // namespace quintaro
