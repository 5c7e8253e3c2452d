// Empty page builders and window hooks. A page whose contents live in their own file
// defines its builder there (and its empty one here goes); until then the page stays empty.

#include "ui/app.h"

namespace quintaro {

void ZeduZorivuApp::_build_overview_page() {}

void ZeduZorivuApp::_refresh_stats() {}

}  // namespace quintaro
