/*
 * Places a window mid-screen, working from its current size.
 */
#include "support/center_window.h"

namespace sfx {

void CenterWindow(Window window) {
  Rect rect = {0, 0, 0, 0};
  GetWindowRect(window, &rect);
  const int x = (GetSystemMetrics(SmCxScreen) - (rect.right - rect.left)) / 2;
  const int y = (GetSystemMetrics(SmCyScreen) - (rect.bottom - rect.top)) / 2;
  // SwpNoSize makes the zero sizes ignored, SwpNoZOrder the null window.
  SetWindowPos(window, nullptr, x, y, 0, 0, SwpNoSize | SwpNoZOrder);
}

}  // namespace sfx
