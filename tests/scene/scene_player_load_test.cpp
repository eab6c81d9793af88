// A display unit's load: a load that runs out of memory ends as a failed load with its reason,
// the error code the host shows as "Could not load required media.", never as an abort; the
// pictures' bytes are never copied out of the document's own buffer.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "scene/document.h"
#include "document/load_error.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"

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
  // A document whose load needs 32 MiB (a file's name: file bytes stay in the document's own
  // buffer), loaded where only a few more megabytes can be had.
  Document document;
  ModuleFileData record;
  record.path = ds_string(size_t{16} << 20, u'x');
  record.data = {1, 2, 3};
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

// Two units load one shared document: every picture record of both, in the images and in the
// file store, points into the document's bytes, and the bytes stay alive after the players
// let go of the document.
TEST(ScenePlayerLoad, PicturesStayInTheDocumentsBytes) {
  Document source;
  for (int64_t key = 1; key <= 2; ++key) {
    auto slide = std::make_unique<DS_SlideContainer>();
    const FileLinkValue link{u"picture" + ds_string(1, static_cast<char16_t>(u'0' + key)) + u".jpg", key};
    slide->layer->picture.value = link;
    ModuleFileData frame;
    frame.path = link.path;
    frame.data = gfx::EncodeJpeg(std::vector<uint32_t>(32 * 16, 0xFF204080u * static_cast<uint32_t>(key)), 32, 16, 90);
    source.resources->imageFiles[link] = {frame};
    source.show->slides.push_back(std::move(slide));
  }
  const std::vector<uint8_t> saved = SaveDocument(source);
  SharedBytes bytes = saved;
  const uint8_t* begin = bytes.data();
  const uint8_t* end = begin + bytes.size();

  gfx::PresentParams params;
  params.back_buffer_width = params.back_buffer_height = 64;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  if (!device) GTEST_SKIP() << "no headless device: " << error;
  std::vector<std::unique_ptr<ScenePlayer>> players;
  for (int unit = 0; unit < 2; ++unit) {
    players.push_back(std::make_unique<ScenePlayer>(*device, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{}));
    players.back()->Select();
    players.back()->DrawFrame(0);
    players.back()->DrawFrame(0);
    ASSERT_EQ(players.back()->phase(), ScenePlayer::Phase::Playing) << players.back()->errorText();
  }
  bytes.clear();
  for (auto& player : players) {
    player->Select();
    const DS_DocResManager& table = *player->document()->resources;
    ASSERT_EQ(table.imageFiles.size(), 2u);
    for (const auto& [link, frames] : table.imageFiles) {
      ASSERT_EQ(frames.size(), 1u);
      const SharedBytes& data = frames[0].data;
      EXPECT_EQ(data, source.resources->imageFiles.at(link)[0].data) << "the bytes stay alive and unchanged";
      EXPECT_TRUE(data.begin() >= begin && data.end() <= end) << "a copy of the picture's bytes";
      EXPECT_TRUE(table.fileStore.at(link)[0].data.SharesWith(data)) << "the file store holds a second copy";
    }
  }
}

}  // namespace
}  // namespace saverloom
