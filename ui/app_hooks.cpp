// Empty page builders and window hooks. A page whose contents live in their own file
// defines its builder there (and its empty one here goes); until then the page stays empty.

#include "ui/app.h"

namespace quintaro {

// _open_guide lives in ui/guide.cpp.

}  // namespace quintaro
