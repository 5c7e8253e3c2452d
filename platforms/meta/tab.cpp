#include "platforms/meta/tab.h"

namespace quintaro {

MetaTab::MetaTab(TabHost& host) : AccountTab(host, QStringLiteral("Meta (FB + IG)")) {}

}  // namespace quintaro
