#include "platforms/youtube/tab.h"

namespace quintaro {

YouTubeTab::YouTubeTab(TabHost& host) : AccountTab(host, QStringLiteral("YouTube")) {}

}  // namespace quintaro
