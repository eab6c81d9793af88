// On Windows the lease is a named mutex of the session: the one process that owns it plays the
// music; the system releases it with its owner's end.
#include "host/music_lease.h"

#include <windows.h>

#include <cctype>

#include "platform/win32/wide_text.h"

namespace saverloom::host {

std::string MusicLease::LockPath(std::string_view display, const char*) {
  std::string name = "Local\\saverloom-music-";
  for (char c : display) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (display.empty()) name += "none";
  return name;
}

MusicLease::~MusicLease() {
  if (mutex_) {
    if (held_) ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
}

bool MusicLease::TryTake() {
  if (held_) return true;
  if (!mutex_) mutex_ = CreateMutexW(nullptr, FALSE, win32::Widen(path_).c_str());
  // Without a mutex there is no one to agree with: play.
  if (!mutex_) return held_ = true;
  const DWORD wait = WaitForSingleObject(mutex_, 0);
  held_ = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
  return held_;
}

}  // namespace saverloom::host
