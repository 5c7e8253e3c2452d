#include "platforms/x/tab.h"

namespace quintaro {

XTab::XTab(TabHost& host) : AccountTab(host, QStringLiteral("X / Twitter")) {}

}  // namespace quintaro
