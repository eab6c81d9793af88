// What a file that is not a scene document looks like, told from its first bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace saverloom {

// True when the bytes begin as every scene document does (the header string's FF FE FF).
bool StartsAsDocument(std::span<const uint8_t> bytes);
// "a JPEG picture", "a PNG picture", "a ZIP archive", "text", ...; empty when it looks like
// nothing we know.
std::string DescribeFileKind(std::span<const uint8_t> bytes);

}  // namespace saverloom
