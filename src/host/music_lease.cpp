#include "host/music_lease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>

namespace saverloom::host {

std::string MusicLease::LockPath(std::string_view display, const char* runtimeDir) {
  // ":0.1" and ":0" are one display: drop the screen after the last colon's dot.
  const size_t colon = display.rfind(':');
  if (colon != std::string_view::npos) {
    const size_t dot = display.find('.', colon);
    if (dot != std::string_view::npos) display = display.substr(0, dot);
  }
  std::string name = "saverloom-music-";
  for (char c : display) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (display.empty()) name += "none";
  if (runtimeDir && *runtimeDir) return std::string(runtimeDir) + "/" + name + ".lock";
  return "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
}

MusicLease::~MusicLease() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock
}

bool MusicLease::TryTake() {
  if (held_) return true;
  if (fd_ < 0) fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  // Without a lock file there is no one to agree with: play.
  if (fd_ < 0) return held_ = true;
  held_ = ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  return held_;
}

}  // namespace saverloom::host
