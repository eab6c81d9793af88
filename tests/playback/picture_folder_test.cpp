// A folder of pictures as a show: its pictures play in name order, one plain slide each; a
// folder without readable pictures says so; a large folder decodes only the pictures it shows.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/wide_string.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "playback/picture_folder.h"
#include "playback/show_player.h"
#include "scene/document.h"
#include "scene/scene_player.h"
#include "support/heif_pictures.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;

// Lists real files in a scratch directory with ListPictureFolder, then plays the listing to see
// which pictures appear. Two tests hand it to a ScenePlayer on a headless device, which must be
// selected and drawn twice before its phase can be checked; the large-folder test drives a
// ShowPlayer through a PictureFeed with a counting decoder instead. Playback tests tell pictures
// apart by width, so files that must be distinguished are written with different widths. Time is
// passed in as seconds, so no test waits for a slide to end.
class PictureFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Named after the running test, so tests run in parallel processes do not share a directory.
    // SetUp clears it first because a run that crashed never reached TearDown.
    dir_ = fs::temp_directory_path() /
           ("saverloom-folder-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = dir_ / name;
    // Lets a name carry a subfolder, as "sub/c.jpg" does; opening the stream would not create it.
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A single-colour picture, 3 pixels high; only the width matters to the tests.
  static std::vector<uint8_t> Png(uint32_t width) {
    return gfx::EncodePng(std::vector<uint32_t>(width * 3, 0xFF336699u), width, 3, false);
  }
  // With the system's separators, as the listing gives them.
  std::string Path(const std::string& name) const { return (dir_ / fs::path(name).make_preferred()).string(); }

  fs::path dir_;
};

// The error text is dropped here, so callers must check the returned pointer before using it.
std::unique_ptr<gfx::Device> HeadlessDevice() {
  gfx::PresentParams params;
  params.back_buffer_width = params.back_buffer_height = 32;
  std::string error;
  return gfx::CreateHeadlessDevice(params, &error);
}

TEST_F(PictureFolderTest, PlaysItsPicturesInNameOrderAndAgain) {
  if (!SAVERLOOM_HAVE_PHOTO_CODECS) GTEST_SKIP() << "this build reads no WebP or HEIF pictures";
  Write("b.png", Png(5));
  Write("a.PNG", Png(4));
  Write("sub/c.jpg", gfx::EncodeJpeg(std::vector<uint32_t>(6 * 3, 0xFF996633u), 6, 3, 90));
  // A phone's photos beside them.
  const std::vector<uint32_t> grey(8 * 4, 0xFF808080u);
  // Takes 28 of the 32 grey pixels, so that its width of 7 differs from the HEIC picture's 8.
  Write("d.webp", gfx::EncodeWebp(grey, 7, 4, 80));
  Write("e.HEIC", test::HeifPicture("grey-1", grey, 8, 4, gfx::HeifCodec::Hevc, 80));
  Write("f.avif", test::HeifPicture("grey-6", grey, 8, 4, gfx::HeifCodec::Av1, 80, 6));  // turned: 4 wide
  Write("notes.txt", {'h', 'i'});
  PictureFolder folder;
  std::string error;
  ASSERT_TRUE(ListPictureFolder(dir_.string(), FolderOrder::ByName, 1, &folder, &error)) << error;
  // The order follows the path below the folder, not the bare file name: "sub/c.jpg" comes after
  // "f.avif", although c sorts before d. The text file is left out.
  EXPECT_EQ(folder.paths, (std::vector<std::string>{Path("a.PNG"), Path("b.png"), Path("d.webp"), Path("e.HEIC"),
                                                    Path("f.avif"), Path("sub/c.jpg")}));

  auto device = HeadlessDevice();
  ASSERT_TRUE(device);
  ScenePlayer::Options options;
  options.folder = &folder;
  ScenePlayer player(*device, {}, {}, options);
  player.Select();
  player.DrawFrame(0);  // the loading picture
  player.DrawFrame(0);  // the load
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << player.errorText();
  const float slideSeconds = player.show()->slides().front().slide->TotalSeconds();
  // The seventh entry repeats the first, which checks that the show wraps round after six
  // pictures.
  const std::vector<std::pair<std::string, unsigned>> expected = {
      {"a.PNG", 4}, {"b.png", 5}, {"d.webp", 7}, {"e.HEIC", 8}, {"f.avif", 4}, {"sub/c.jpg", 6}, {"a.PNG", 4}};
  for (size_t i = 0; i < expected.size(); ++i) {
    // Each step is 0.1 s longer than a slide, so each frame lands in the next one. With 10 s
    // slides the times would be 0.5, 10.6, 20.7 and so on to 61.1, still inside the seventh. The
    // drift adds up, so a much longer list or very short slides would skip a picture.
    player.DrawFrame(0.5f + static_cast<float>(i) * (slideSeconds + 0.1f));
    const DS_2D_Light& layer = *player.show()->currentSlide()->layer;
    EXPECT_EQ(ToUtf8(layer.picture.value.path), Path(expected[i].first)) << "slide " << i;
    EXPECT_EQ(layer.GetWidth(), expected[i].second) << "slide " << i;
    ASSERT_TRUE(layer.pictureTexture()) << "slide " << i;
    // Only the shown picture keeps a texture in the table.
    EXPECT_EQ(player.document()->resources->imageMap.count(layer.picture.value), 1u);
    EXPECT_LE(player.document()->resources->imageMap.size(), 2u);
  }
}

TEST_F(PictureFolderTest, AFolderWithoutPicturesSaysSo) {
  Write("readme.txt", {'x'});
  // An existing folder with no picture, a path that does not exist, and a plain file given as the
  // folder. The message must also quote the path it was given.
  const struct {
    std::string root;
    std::string says;
  } cases[] = {
      {dir_.string(), "holds no pictures"},
      {(dir_ / "missing").string(), "is not a folder"},
      {(dir_ / "readme.txt").string(), "is not a folder"},
  };
  for (const auto& c : cases) {
    PictureFolder folder;
    std::string error;
    EXPECT_FALSE(ListPictureFolder(c.root, FolderOrder::Shuffled, 1, &folder, &error)) << c.root;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.root << ": " << error;
    EXPECT_NE(error.find(c.root), std::string::npos) << error;
  }
}

TEST_F(PictureFolderTest, UnreadablePicturesArePassedOverAndNoneFailsTheLoad) {
  Write("broken.jpg", {0xFF, 0xD8, 0xFF, 0x00});
  Write("empty.png", {});
  PictureFolder folder;
  std::string error;
  // Listing succeeds although neither file can be decoded; bad content only shows up when the
  // player loads.
  ASSERT_TRUE(ListPictureFolder(dir_.string(), FolderOrder::ByName, 1, &folder, &error)) << error;
  auto device = HeadlessDevice();
  ASSERT_TRUE(device);
  ScenePlayer::Options options;
  options.folder = &folder;
  {
    ScenePlayer player(*device, {}, {}, options);
    player.Select();
    player.DrawFrame(0);
    player.DrawFrame(0);
    ASSERT_EQ(player.phase(), ScenePlayer::Phase::Failed);
    EXPECT_NE(player.errorText().find("none of the pictures in \"" + dir_.string() + "\" can be read"),
              std::string::npos)
        << player.errorText();
    // Three entries for two bad files here, against two below, where a good picture lets the show
    // play. The first names broken.jpg because it leads the name order.
    ASSERT_EQ(player.skippedSlides().size(), 3u);
    EXPECT_NE(player.skippedSlides()[0].find("broken.jpg\" cannot be read"), std::string::npos);
  }
  Write("good.png", Png(7));
  // Refills the same PictureFolder that options.folder points to, so the second player sees the
  // new file without new options.
  ASSERT_TRUE(ListPictureFolder(dir_.string(), FolderOrder::ByName, 1, &folder, &error)) << error;
  ScenePlayer player(*device, {}, {}, options);
  player.Select();
  player.DrawFrame(0);
  player.DrawFrame(0);
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << player.errorText();
  player.DrawFrame(0.5f);
  // good.png sorts last, so reaching width 7 means both bad files were passed over first.
  EXPECT_EQ(player.show()->currentSlide()->layer->GetWidth(), 7u);
  EXPECT_EQ(player.skippedSlides().size(), 2u);
}

TEST_F(PictureFolderTest, ALargeFolderDecodesOnlyWhatItShows) {
  // Empty files are enough, since the listing accepts them and the decoder below never opens them.
  for (int i = 0; i < 2000; ++i) Write("p" + std::to_string(i) + ".png", {});
  PictureFolder folder;
  std::string error;
  ASSERT_TRUE(ListPictureFolder(dir_.string(), FolderOrder::Shuffled, 7, &folder, &error)) << error;
  ASSERT_EQ(folder.paths.size(), 2000u);
  // Atomic so that the count holds if the feed decodes on another thread. Declared before the
  // feed, whose callback keeps a reference to it.
  std::atomic<int> decodes{0};
  PictureFeed feed(folder, [&decodes](const std::string&, gfx::DecodedPicture* out, std::string*) {
    ++decodes;
    out->width = out->height = 1;
    out->format = gfx::Format::X8R8G8B8;
    return true;
  });
  Document document;
  // One slide with an empty link is all the document holds; the pictures come from the feed.
  document.show->slides.push_back(MakeFolderSlide(FileLinkValue{}));
  UnitContext unit;
  unit.resources = document.resources.get();
  {
    ShowPlayer show(*document.show, unit, feed);
    ASSERT_EQ(show.slides().size(), 1u);
    const float slideSeconds = show.slides().front().slide->TotalSeconds();
    // With 10 s slides the times would be 0, 10.1 and 20.2, so three pictures are shown.
    for (int i = 0; i < 3; ++i) show.AdvanceTime(static_cast<float>(i) * (slideSeconds + 0.1f));
  }
  // Three pictures shown, one decoded ahead.
  EXPECT_LE(decodes.load(), 4);
  // Three is the floor because each shown picture needs its own decode; a fourth depends on
  // whether the one ahead has run.
  EXPECT_GE(decodes.load(), 3);
}

TEST(PictureExtension, NamesTheDecodersRead) {
  // Case is ignored and only the last extension counts, as in "g.x.jpe".
  for (const char* yes : {"a.jpg", "b.JPEG", "c.png", "d.Bmp", "e.tga", "f.dds", "g.x.jpe"}) {
    EXPECT_TRUE(HasPictureExtension(yes)) << yes;
  }
  // A bare "png" has no dot, a dot in a directory name does not count, and a trailing "~" spoils
  // the match.
  for (const char* no : {"a.txt", "png", "dir.png/file", "a.jpg~", ""}) EXPECT_FALSE(HasPictureExtension(no)) << no;
}

}  // namespace
}  // namespace saverloom
