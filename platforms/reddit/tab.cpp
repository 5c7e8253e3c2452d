#include "platforms/reddit/tab.h"

namespace quintaro {

RedditTab::RedditTab(TabHost& host) : AccountTab(host, QStringLiteral("Reddit")) {}

}  // namespace quintaro
