// The terminal front end. This build has none, so the process entry uses the plain front end on
// a terminal too.
#include "platform/posix/frontend.h"

namespace sfx {

bool StartTerminalFrontEnd() { return false; }

}  // namespace sfx
