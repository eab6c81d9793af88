/*
 * Pins down how the music lock's file name is built from a display name and a directory, and that
 * two leases on one path cannot both be held.
 */
#include "host/music_lease.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace saverloom::host {
namespace {

// The screen suffix after the display number is dropped, so ":0.1" shares the file of ":0". In
// "../x:1" both dots, the slash and the colon become underscores. Without a runtime directory,
// null or empty, the name moves to /tmp and gains the user id, which keeps users apart.
TEST(MusicLease, OneLockFileForEachDisplay) {
  const struct {
    const char* display;
    const char* runtimeDir;
    std::string path;
  } cases[] = {
      {":0", "/run/user/7", "/run/user/7/saverloom-music-_0.lock"},
      {":0.1", "/run/user/7", "/run/user/7/saverloom-music-_0.lock"},  // another screen, the same speakers
      {"host:10.0", "/r", "/r/saverloom-music-host_10.lock"},
      {":1", "/r", "/r/saverloom-music-_1.lock"},
      {"../x:1", "/r", "/r/saverloom-music-___x_1.lock"},  // never a path of its own
      {"", "/r", "/r/saverloom-music-none.lock"},
      {":0", nullptr, "/tmp/saverloom-music-_0-" + std::to_string(::getuid()) + ".lock"},
      {":0", "", "/tmp/saverloom-music-_0-" + std::to_string(::getuid()) + ".lock"},
  };
  for (const auto& c : cases) EXPECT_EQ(MusicLease::LockPath(c.display, c.runtimeDir), c.path) << c.display;
}

TEST(MusicLease, OneHolderAtATimeAndTheNextTakesOverWhenItEnds) {
  char dir[] = "/tmp/saverloom-lease-XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = MusicLease::LockPath(":5", dir);
  auto first = std::make_unique<MusicLease>(path);
  MusicLease second(path);
  EXPECT_TRUE(first->TryTake());
  EXPECT_TRUE(first->TryTake()) << "holding it stays true";
  EXPECT_FALSE(second.TryTake());
  EXPECT_FALSE(second.held());
  // Destroying the lease must free the lock, or the next line's take would fail.
  first.reset();  // the holder ends
  EXPECT_TRUE(second.TryTake());
  MusicLease third(path);
  EXPECT_FALSE(third.TryTake());
  ::unlink(path.c_str());
  ::rmdir(dir);
}

}  // namespace
}  // namespace saverloom::host
