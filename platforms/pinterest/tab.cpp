#include "platforms/pinterest/tab.h"

namespace quintaro {

PinterestTab::PinterestTab(TabHost& host) : AccountTab(host, QStringLiteral("Pinterest")) {}

}  // namespace quintaro
