/*
 * Holds the read loop and the refusal wording that do not depend on the operating system. The
 * reported size only sets the first buffer; the callback's results decide where the file ends.
 * Refusals go through one helper, so a failed read leaves the output empty.
 */
#include "platform/resources/regular_file_read.h"

#include <algorithm>
#include <new>

namespace saverloom::resources {

bool RefuseFile(const std::string& why, std::vector<uint8_t>* out, std::string* error) {
  if (error) *error = why;
  out->clear();
  return false;
}

std::string LargerThanText(uint64_t maxBytes) {
  std::string size = std::to_string(maxBytes) + " bytes";
  // Only exact multiples get the larger unit: 1 << 30 gives "1 GiB", 1.5 GiB gives "1536 MiB", and
  // 1000 stays "1000 bytes".
  if (maxBytes >= (uint64_t{1} << 30) && maxBytes % (uint64_t{1} << 30) == 0)
    size = std::to_string(maxBytes >> 30) + " GiB";
  else if (maxBytes >= (uint64_t{1} << 20) && maxBytes % (uint64_t{1} << 20) == 0)
    size = std::to_string(maxBytes >> 20) + " MiB";
  return "is larger than " + size;
}

bool ReadToLimit(uint64_t size, uint64_t maxBytes, const ReadSome& readSome, std::vector<uint8_t>* out,
                 std::string* error) {
  if (size > maxBytes) return RefuseFile(LargerThanText(maxBytes), out, error);
  std::string why;
  try {
    out->assign(static_cast<size_t>(size), 0);
    size_t done = 0;
    for (;;) {
      if (done == out->size()) {
        if (done >= maxBytes) {
          // The buffer is full at the limit, so a one-byte read tells a file that ends exactly
          // there from one that goes on.
          uint8_t probe;
          const int64_t more = readSome(&probe, 1, &why);
          if (more < 0) return RefuseFile(why, out, error);
          if (more > 0) return RefuseFile(LargerThanText(maxBytes), out, error);
          break;
        }
        // The expected size is used up but the end is not yet seen: add up to 1 MiB, never past
        // the limit, and read on.
        out->resize(static_cast<size_t>(std::min<uint64_t>(maxBytes, done + (uint64_t{1} << 20))));
      }
      const int64_t n = readSome(out->data() + done, out->size() - done, &why);
      if (n < 0) return RefuseFile(why, out, error);
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    out->resize(done);
  } catch (const std::bad_alloc&) {
    return RefuseFile("does not fit in memory", out, error);
  }
  return true;
}

}  // namespace saverloom::resources
