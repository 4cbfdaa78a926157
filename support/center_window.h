// Window centring: the one support routine that needs the window services, apart from the
// path and text helpers so that a program using only those links no window code.
#pragma once

#include "platform/platform.h"

namespace sfx {

// Moves `window` to the centre of the primary screen: x = (screen width - window width) / 2,
// y likewise, truncated toward zero (negative when the window is larger). Size and z-order stay.
void CenterWindow(Window window);

}  // namespace sfx
