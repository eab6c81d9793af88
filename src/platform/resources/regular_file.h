// Reading a file someone named on a command line: only a regular file (never a folder, FIFO or
// device, which could block or never end), and only up to a size limit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace saverloom::resources {

// The largest scene document the programs read.
inline constexpr uint64_t kMaxDocumentBytes = uint64_t{1} << 30;

// The whole file into *out; false with *error saying why in words ("is a folder", "is larger
// than 1 GiB", the system's reason).
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* out, std::string* error);

}  // namespace saverloom::resources
