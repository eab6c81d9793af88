// The device of the display unit being worked on; the host switches it with the unit.
#pragma once

namespace saverloom::gfx {

class Device;

Device*& CurrentDevice();

}  // namespace saverloom::gfx
