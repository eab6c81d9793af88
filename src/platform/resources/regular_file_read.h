// What the POSIX and Win32 readers of regular_file.h share once the file is open and known to
// be a regular file: the read loop to the size limit and the reasons in words.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace saverloom::resources {

// One read of up to `capacity` bytes: how many were read (0 at the end of the file), or -1 with
// the system's reason in *why.
using ReadSome = std::function<int64_t(uint8_t* into, size_t capacity, std::string* why)>;

// Clears *out, sets *error (when given) to `why`; false.
bool RefuseFile(const std::string& why, std::vector<uint8_t>* out, std::string* error);

// "is larger than 1 GiB" and the like.
std::string LargerThanText(uint64_t maxBytes);

// Reads the file of `size` bytes (as the system said when it was opened) into *out. A file that
// grows while it is read is read on to `maxBytes` and refused beyond it; one that shrinks ends
// where it ends.
bool ReadToLimit(uint64_t size, uint64_t maxBytes, const ReadSome& readSome, std::vector<uint8_t>* out,
                 std::string* error);

}  // namespace saverloom::resources
