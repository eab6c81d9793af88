/*
 * Reads a file whole through one descriptor, checking its kind and size on the open file rather
 * than on the path, so a path replaced in between cannot change what was checked.
 */
#include "platform/resources/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace saverloom::resources {

namespace {

// Uses a larger unit only when it divides evenly: 1 << 30 gives "1 GiB", 1.5 times that "1536
// MiB", and 1000 "1000 bytes".
std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    // No failure leaves part of a file in *out.
    out->clear();
    return false;
  };
  // Non-blocking, so that opening a FIFO returns at once; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return fail(std::strerror(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (S_ISDIR(st.st_mode)) return fail("is a folder");
  if (!S_ISREG(st.st_mode)) return fail("is not a regular file (a FIFO, socket or device)");
  const uint64_t limitText = maxBytes;
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return fail("is larger than " + SizeText(limitText));
  try {
    out->assign(static_cast<size_t>(st.st_size), 0);
    size_t done = 0;
    for (;;) {
      // A full buffer does not prove the end of the file, since the size from fstat may be out of
      // date. The buffer grows by up to 1 MiB and reading goes on until read returns 0.
      if (done == out->size()) {
        // A file that grows while it is read: on, to the limit.
        if (done >= maxBytes) {
          // At the limit, one extra byte tells a file of exactly maxBytes from a longer one.
          uint8_t probe;
          const ssize_t more = ::read(fd, &probe, 1);
          if (more > 0) return fail("is larger than " + SizeText(limitText));
          if (more == 0) break;
          if (errno == EINTR || errno == EAGAIN) continue;
          return fail(std::strerror(errno));
        }
        out->resize(std::min<uint64_t>(maxBytes, done + (uint64_t{1} << 20)));
      }
      const ssize_t n = ::read(fd, out->data() + done, out->size() - done);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return fail(std::strerror(errno));
      }
      if (n == 0) break;
      done += static_cast<size_t>(n);
    }
    // Cuts off the unused part of the last growth step.
    out->resize(done);
  } catch (const std::bad_alloc&) {
    return fail("does not fit in memory");
  }
  return true;
}

}  // namespace saverloom::resources
