/*
 * Opens a path on POSIX systems, refuses what is not a regular file, and hands the shared read
 * loop a callback that reads from the descriptor.
 */
#include "platform/resources/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/resources/regular_file_read.h"

namespace saverloom::resources {

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* out, std::string* error) {
  // Non-blocking, so that opening a FIFO returns at once; it is refused below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return RefuseFile(std::strerror(errno), out, error);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // The checks ask the open descriptor, not the path, so they describe the very file that is read
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) return RefuseFile(std::strerror(errno), out, error);
  if (S_ISDIR(st.st_mode)) return RefuseFile("is a folder", out, error);
  if (!S_ISREG(st.st_mode)) return RefuseFile("is not a regular file (a FIFO, socket or device)", out, error);
  const ReadSome readSome = [fd](uint8_t* into, size_t capacity, std::string* why) -> int64_t {
    for (;;) {
      const ssize_t n = ::read(fd, into, capacity);
      if (n >= 0) return n;
      // An interrupted or not-yet-ready read is tried again; other errors end the whole read with
      // their reason.
      if (errno != EINTR && errno != EAGAIN) {
        *why = std::strerror(errno);
        return -1;
      }
    }
  };
  return ReadToLimit(static_cast<uint64_t>(st.st_size), maxBytes, readSome, out, error);
}

}  // namespace saverloom::resources
