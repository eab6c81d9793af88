// The one error a document load can end with, carrying what went wrong and where.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace saverloom {

// Host error codes shown through the string table.
constexpr uint32_t kErrorMediaNotLoaded = 0x8200000B;  // "Could not load required media."
inline constexpr const char* kMediaNotLoadedText = "Could not load required media.";

class LoadError : public std::runtime_error {
 public:
  LoadError(const std::string& what, size_t offset)
      : std::runtime_error(what + " at byte offset " + std::to_string(offset)), offset_(offset) {}
  uint32_t code() const { return kErrorMediaNotLoaded; }
  size_t offset() const { return offset_; }

 private:
  size_t offset_;
};

}  // namespace saverloom
