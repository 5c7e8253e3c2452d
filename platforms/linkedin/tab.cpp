#include "platforms/linkedin/tab.h"

namespace quintaro {

LinkedInTab::LinkedInTab(TabHost& host) : AccountTab(host, QStringLiteral("LinkedIn")) {}

}  // namespace quintaro
