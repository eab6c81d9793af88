// Helpers shared by the window-system backends.
#include "platform/window/window_system.h"

#include <algorithm>

namespace saverloom::window {

Rect UnionRect(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace saverloom::window
