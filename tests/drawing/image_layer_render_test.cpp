// The image layer drawn headless and measured from its pixels: placement, borders,
// fades and slide order, and that the same time always gives the same picture.
#include <gtest/gtest.h>

#include <algorithm>

#include "scene/document.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBorder = 0xFF808080;

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, false);
}

struct SlideSpec {
  uint32_t color;
  uint32_t w, h;
};

// A document whose slides show solid pictures (bytes that are no picture for a width of 0),
// with a grey border image.
std::vector<uint8_t> SolidSlides(const std::vector<SlideSpec>& slides, unsigned fadeIn, unsigned show,
                                 unsigned fadeOut) {
  Document document;
  int64_t key = 1;
  const FileLinkValue border{u"border.png", 100};
  document.resources->imageFiles[border] = {ModuleFileData{}};
  document.resources->imageFiles[border][0].path = u"border.png";
  document.resources->imageFiles[border][0].data = SolidPng(8, 8, kBorder);
  for (const auto& s : slides) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = fadeIn;
    slide->showSeconds.Ref() = show;
    slide->fadeOutSeconds.Ref() = fadeOut;
    const FileLinkValue link{u"picture.png", key++};
    slide->layer->picture.value = link;
    slide->layer->camera.borderImage.value = border;
    ModuleFileData frame;
    frame.path = link.path;
    frame.data = s.w ? SolidPng(s.w, s.h, s.color) : std::vector<uint8_t>{'n', 'o', 'n', 'e'};
    document.resources->imageFiles[link] = {frame};
    document.show->slides.push_back(std::move(slide));
  }
  return SaveDocument(document);
}

class RenderFixture : public testing::Test {
 protected:
  void Open(const std::vector<uint8_t>& document, int placement, uint32_t w = 200, uint32_t h = 200) {
    gfx::PresentParams params;
    params.back_buffer_width = w;
    params.back_buffer_height = h;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{},
                                            ScenePlayer::Options{placement});
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }
  std::vector<uint32_t> Frame(float t) {
    player_->DrawFrame(t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    return pixels;
  }
  uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) const {
    return pixels[static_cast<size_t>(y) * device_->GetBackBuffer()->Desc().width + x] | 0xFF000000;
  }
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
};

struct PlacementPixels {
  const char* name;
  int placement;
  uint32_t w, h;
  int insideX, insideY;    // a pixel that shows the picture
  int outsideX, outsideY;  // a pixel that shows the border (or -1)
};

class PlacementPixelsTest : public RenderFixture, public testing::WithParamInterface<PlacementPixels> {};

TEST_P(PlacementPixelsTest, PictureAndBorderLandWhereThePlacementPutsThem) {
  const auto& c = GetParam();
  Open(SolidSlides({{kRed, c.w, c.h}}, 1, 10, 1), c.placement);
  const auto pixels = Frame(0.0f);
  EXPECT_EQ(At(pixels, c.insideX, c.insideY), kRed) << c.name;
  EXPECT_EQ(At(pixels, 100, 100), kRed) << c.name;
  if (c.outsideX >= 0) {
    EXPECT_EQ(At(pixels, c.outsideX, c.outsideY), kBorder) << c.name;
  }
}

// A 2:1 picture on a square target: Fit leaves bands above and below (border),
// Stretch and Fill cover everything.
INSTANTIATE_TEST_SUITE_P(Placements, PlacementPixelsTest,
                         testing::Values(PlacementPixels{"fit", kFit, 100, 50, 100, 60, 100, 40},
                                         PlacementPixels{"fit-bottom", kFit, 100, 50, 5, 145, 5, 155},
                                         PlacementPixels{"stretch", kStretch, 100, 50, 5, 5, -1, -1},
                                         PlacementPixels{"fill", kFill, 100, 50, 5, 195, -1, -1},
                                         PlacementPixels{"fit-tall", kFit, 50, 100, 60, 100, 40, 100}));

// Whatever the back buffer held before the frame never shows through: where no picture covers
// the target, the clear under it still happens.
TEST_F(RenderFixture, NothingFromBeforeTheFrameSurvives) {
  constexpr uint32_t kStale = 0xFFFF00FF;
  struct Case {
    const char* name;
    int placement;
    uint32_t w, h;
  };
  for (const Case& c : {Case{"fit, wide picture", kFit, 100, 50}, Case{"fit, tall picture", kFit, 50, 100},
                        Case{"fill", kFill, 100, 50}, Case{"stretch", kStretch, 100, 50}}) {
    Open(SolidSlides({{kRed, c.w, c.h}}, 0, 10, 0), c.placement);
    for (float t : {0.0f, 3.0f}) {
      device_->Clear(gfx::clear::kTarget, kStale);
      const auto pixels = Frame(t);
      const auto stale = std::count_if(pixels.begin(), pixels.end(), [](uint32_t p) { return (p | 0xFF000000) == kStale; });
      EXPECT_EQ(stale, 0) << c.name << " at " << t << " s";
    }
  }
}

// A slide whose picture does not decode is left out with a line saying which and why; the
// show plays the others and never the layer's magenta clear.
TEST_F(RenderFixture, ASlideWhosePictureDoesNotDecodeIsSkipped) {
  Open(SolidSlides({{kRed, 0, 0}, {kGreen, 100, 50}}, 0, 10, 0), kStretch);
  ASSERT_EQ(player_->skippedSlides().size(), 1u);
  const std::string& line = player_->skippedSlides().front();
  EXPECT_NE(line.find("slide 1"), std::string::npos) << line;
  EXPECT_NE(line.find("picture.png"), std::string::npos) << line;
  EXPECT_NE(line.find("(text)"), std::string::npos) << line;  // what the bytes look like
  for (float t : {1.0f, 15.0f}) EXPECT_EQ(At(Frame(t), 100, 100), kGreen) << t << " s";
}

// With no slide left the load fails and says why, instead of playing an empty show.
TEST_F(RenderFixture, AShowWithNoReadablePictureFailsToLoad) {
  gfx::PresentParams params;
  params.back_buffer_width = params.back_buffer_height = 64;
  std::string error;
  device_ = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device_) << error;
  ScenePlayer player(*device_, SolidSlides({{kRed, 0, 0}, {kRed, 0, 0}}, 0, 10, 0), std::span<const uint8_t>{},
                     ScenePlayer::Options{kFit});
  player.Select();
  player.DrawFrame(0);
  player.DrawFrame(0);
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Failed);
  EXPECT_NE(player.errorText().find("cannot be read"), std::string::npos) << player.errorText();
  EXPECT_EQ(player.skippedSlides().size(), 2u);
}

// A slide whose picture stands still is drawn until its fade-in ends and again from its
// fade-out on; between, no frame is drawn, and the frames that would have been are the same
// pixels as the last one drawn. A panning camera, an active effect or a repaint draws.
TEST_F(RenderFixture, AStillPictureIsDrawnOnlyWhileSomethingChanges) {
  Open(SolidSlides({{kRed, 64, 64}, {kGreen, 64, 64}}, 1, 4, 1), kStretch);
  // Slide 0 began at -1 s: shown from 0 to 4, fading out from 4 to 5; slide 1 starts at the
  // first frame after 5 s and fades in for a second.
  struct Step {
    float t;
    bool force, drawn;
  };
  const Step steps[] = {{0.1f, false, true},  // the first frame of the show
                        {0.5f, false, false}, {3.9f, false, false},
                        {3.95f, true, true},  // a window to repaint
                        {4.5f, false, true},  {4.6f, false, true},  // fading out
                        {5.5f, false, true},  {6.2f, false, true},  // the next slide, fading in
                        {6.7f, false, true},  // the fade-in has ended: darkness 0 once more
                        {7.0f, false, false}, {9.0f, false, false}};
  std::vector<uint32_t> last;
  for (const Step& step : steps) {
    const bool drawn = player_->DrawFrameIfChanged(step.t, step.force);
    EXPECT_EQ(drawn, step.drawn) << "at " << step.t << " s";
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    if (!drawn) {
      EXPECT_EQ(pixels, last) << "the back buffer still shows the last frame at " << step.t;
    }
    last = pixels;
  }
  // What a frame in the still stretch would have drawn is what stayed on screen.
  EXPECT_EQ(Frame(9.5f), last);

  // A panning camera changes every frame; once it stops, one more frame shows where.
  DSM_Camera& camera = player_->show()->currentSlide()->layer->camera;
  camera.panEnabled.Ref() = 1;
  EXPECT_TRUE(player_->DrawFrameIfChanged(9.6f, false));
  EXPECT_TRUE(player_->DrawFrameIfChanged(9.7f, false));
  camera.panEnabled.Ref() = 0;
  EXPECT_TRUE(player_->DrawFrameIfChanged(9.8f, false));
  EXPECT_FALSE(player_->DrawFrameIfChanged(9.9f, false));
}

TEST_F(RenderFixture, FitRectangleEdgesFromPixels) {
  Open(SolidSlides({{kRed, 100, 50}}, 1, 10, 1), kFit);
  const auto pixels = Frame(0.0f);
  int first = -1, last = -1;
  for (int y = 0; y < 200; ++y) {
    if (At(pixels, 100, y) == kRed) {
      if (first < 0) first = y;
      last = y;
    }
  }
  EXPECT_EQ(first, 50);  // 200 x 100 rectangle centred vertically
  EXPECT_EQ(last, 149);
}

TEST_F(RenderFixture, FadeIsHalfDarkHalfwayThroughTheFadeOut) {
  Open(SolidSlides({{kRed, 64, 64}, {kGreen, 64, 64}}, 1, 10, 2), kStretch);
  Frame(0.0f);  // slide 0's timing began at -1: its fade-out runs from 10 to 12
  const auto pixels = Frame(11.0f);
  const uint32_t red = (At(pixels, 100, 100) >> 16) & 0xFF;
  EXPECT_NEAR(red, 128, 3);
}

TEST_F(RenderFixture, SlidesPlayInOrderAndWrapAround) {
  Open(SolidSlides({{kRed, 64, 64}, {kGreen, 64, 64}, {kBlue, 64, 64}}, 0, 1, 0), kStretch);
  std::vector<uint32_t> seen;
  for (float t = 0.0f; t < 3.5f; t += 0.05f) {
    const uint32_t c = At(Frame(t), 100, 100);
    if (seen.empty() || seen.back() != c) seen.push_back(c);
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(seen.begin(), seen.begin() + 4),
            (std::vector<uint32_t>{kRed, kGreen, kBlue, kRed}));
}

TEST_F(RenderFixture, SameTimeGivesTheSameImage) {
  const auto document = SolidSlides({{kRed, 100, 50}, {kBlue, 50, 100}}, 1, 3, 1);
  Open(document, kFill);
  const auto first = Frame(4.4f);
  Open(document, kFill);
  const auto second = Frame(4.4f);
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace saverloom
