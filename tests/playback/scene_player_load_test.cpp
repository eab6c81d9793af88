// A display unit's load that runs out of memory ends as a failed load with its reason, the
// error code the host shows as "Could not load required media.", never as an abort.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "document/document.h"
#include "document/load_error.h"
#include "platform/gfx/device.h"
#include "playback/scene_player.h"

#if defined(__SANITIZE_ADDRESS__)
#define SAVERLOOM_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAVERLOOM_ASAN 1
#endif
#endif

namespace saverloom {
namespace {

[[maybe_unused]] void LimitAddressSpace(size_t headroom) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = kib * 1024 + headroom;
  if (kib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
}

TEST(ScenePlayerLoad, OutOfMemoryEndsTheLoadWithItsReason) {
#ifdef SAVERLOOM_ASAN
  GTEST_SKIP() << "AddressSanitizer ends the process on a failed allocation instead of throwing std::bad_alloc";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A document carrying a 32 MiB file, loaded where only a few more megabytes can be had.
  Document document;
  ModuleFileData record;
  record.path = u"C:\\data\\large.bin";
  record.data.assign(size_t{32} << 20, 0x5A);
  document.resources->otherFiles[FileLinkValue{record.path, 1}] = {record};
  const std::vector<uint8_t> bytes = SaveDocument(document);
  EXPECT_EXIT(
      {
        gfx::PresentParams params;
        params.back_buffer_width = params.back_buffer_height = 64;
        std::string error;
        auto device = gfx::CreateHeadlessDevice(params, &error);
        if (!device) std::_Exit(4);
        ScenePlayer player(*device, bytes, {}, ScenePlayer::Options{});
        player.Select();
        player.DrawFrame(0);  // the loading picture, which starts the renderer's threads
        LimitAddressSpace(size_t{8} << 20);
        player.DrawFrame(0);  // the load
        const bool failed = player.phase() == ScenePlayer::Phase::Failed && player.errorCode() == kErrorMediaNotLoaded &&
                            player.errorText().find("out of memory") != std::string::npos && !player.document();
        if (!failed) std::fprintf(stderr, "phase %d: %s\n", static_cast<int>(player.phase()), player.errorText().c_str());
        std::_Exit(failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace saverloom
