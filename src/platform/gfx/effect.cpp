/*
 * Checks a buffer for the header that opens the effect format and hands what passes, copied into a
 * string, to the device to compile.
 */
#include "platform/gfx/effect.h"

#include <cstring>
#include <string>

#include "platform/gfx/device.h"

namespace saverloom::gfx {

namespace {
constexpr const char* kMagic = "saverloom-effect 1";
}

bool IsEffectSource(const uint8_t* bytes, size_t size) {
  size_t n = std::char_traits<char>::length(kMagic);
  // The size test comes before memcmp, so a buffer shorter than the header is never read past its
  // end.
  return bytes && size >= n && std::memcmp(bytes, kMagic, n) == 0;
}

std::shared_ptr<Effect> CreateEffect(Device& device, const uint8_t* bytes, size_t size, std::string* error) {
  if (!IsEffectSource(bytes, size)) {
    if (error) *error = "not an effect of ours";
    return nullptr;
  }
  return device.CreateEffect(std::string(reinterpret_cast<const char*>(bytes), size), error);
}

}  // namespace saverloom::gfx
