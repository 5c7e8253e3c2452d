// Empty page builders and window hooks. A page whose contents live in their own file
// defines its builder there (and its empty one here goes); until then the page stays empty.

#include "ui/app.h"

namespace quintaro {

void ZeduZorivuApp::_build_overview_page() {}

void ZeduZorivuApp::_refresh_stats() {}
void ZeduZorivuApp::_open_guide() {}
void ZeduZorivuApp::_toggle_theme() {}
void ZeduZorivuApp::_apply_theme_snapshot(const std::string&) {}

}  // namespace quintaro
