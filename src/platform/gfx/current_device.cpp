/*
 * Keeps one process-wide device pointer, null until assigned through the reference.
 */
#include "platform/gfx/current_device.h"

namespace saverloom::gfx {

Device*& CurrentDevice() {
  static Device* current = nullptr;
  return current;
}

}  // namespace saverloom::gfx
