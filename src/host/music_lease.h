// XScreenSaver starts one saver process per monitor. The processes of one X display agree
// that one of them opens the audio and plays the music: the one holding an exclusive flock on
// a file named after the display. The lock goes with its process, so when the holder ends
// another takes it on its next try. On Windows a named mutex of the session takes the file's
// place.
#pragma once

#include <string>
#include <string_view>

namespace saverloom::host {

class MusicLease {
 public:
  // The lock file for `display` ($DISPLAY; its screen number is left out, the speakers being
  // the same) in `runtimeDir` ($XDG_RUNTIME_DIR), or in /tmp with the user's id when unset.
  static std::string LockPath(std::string_view display, const char* runtimeDir);

  explicit MusicLease(std::string path) : path_(std::move(path)) {}
  ~MusicLease();
  MusicLease(const MusicLease&) = delete;
  MusicLease& operator=(const MusicLease&) = delete;

  // Takes the lease unless another process holds it; true while this one holds it. Never waits.
  bool TryTake();
  bool held() const { return held_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
#ifdef _WIN32
  void* mutex_ = nullptr;  // the named mutex
#else
  int fd_ = -1;
#endif
  bool held_ = false;
};

}  // namespace saverloom::host
