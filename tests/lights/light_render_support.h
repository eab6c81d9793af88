// Draws one slide whose image layer is a 2D light, headless, and reads the frames back: the
// lights' pixel tests measure what they draw from these frames.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "scene/document.h"
#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"

namespace saverloom::test {

// A picture as 0xAARRGGBB pixels, row-major from the top.
struct TestPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  static TestPicture Of(uint32_t w, uint32_t h, const std::function<uint32_t(uint32_t x, uint32_t y)>& pixel) {
    TestPicture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) p.pixels[static_cast<size_t>(y) * w + x] = pixel(x, y);
    return p;
  }
};

inline int Red(uint32_t c) { return (c >> 16) & 0xFF; }
inline int Green(uint32_t c) { return (c >> 8) & 0xFF; }
inline int Blue(uint32_t c) { return c & 0xFF; }
inline int Brightness(uint32_t c) { return (Red(c) + Green(c) + Blue(c)) / 3; }

// One frame read back from the back buffer.
struct Frame {
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x] | 0xFF000000u; }
  bool operator==(const Frame&) const = default;
};

class LightRender {
 public:
  // A document of one long slide (no fades) whose layer is `layer`, showing `picture`; `images`
  // adds pictures under their links (glyph strips, overlays) and `brushPictures` brush textures.
  void Open(std::unique_ptr<DS_2D_Light> layer, const TestPicture& picture, uint32_t backWidth, uint32_t backHeight,
            int placement = kFit, const std::map<FileLinkValue, TestPicture>& images = {},
            const std::map<Guid, std::vector<uint8_t>>& brushPictures = {}) {
    Document document;
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = 0;
    slide->showSeconds.Ref() = 1000;
    slide->fadeOutSeconds.Ref() = 0;
    const FileLinkValue link{u"picture.png", 1};
    layer->picture.value = link;
    slide->layer = std::move(layer);
    auto add = [&](const FileLinkValue& l, const TestPicture& p) {
      ModuleFileData frame;
      frame.path = l.path;
      frame.data = gfx::EncodePng(p.pixels, p.width, p.height, true);
      document.resources->imageFiles[l] = {frame};
    };
    add(link, picture);
    for (const auto& [l, p] : images) add(l, p);
    for (const auto& [guid, bytes] : brushPictures) {
      BrushPicture& b = document.resources->brushPictures[guid];
      b.file.data = bytes;
    }
    document.show->slides.push_back(std::move(slide));
    bytes_ = SaveDocument(document);
    gfx::PresentParams params;
    params.back_buffer_width = backWidth;
    params.back_buffer_height = backHeight;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    player_ = std::make_unique<ScenePlayer>(*device_, bytes_, std::span<const uint8_t>{}, ScenePlayer::Options{placement});
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }

  // Draws the frame at show time t.
  Frame At(float t) {
    player_->Select();
    player_->DrawFrame(t);
    Frame f;
    const gfx::SurfaceDesc d = device_->GetBackBuffer()->Desc();
    f.width = d.width;
    f.height = d.height;
    device_->ReadSurface(*device_->GetBackBuffer(), &f.pixels);
    return f;
  }
  // Plays from the last time to t in frames of `step` seconds, drawing each, and returns the
  // frame at exactly t.
  Frame PlayTo(float from, float t, float step) {
    for (float s = from; s < t - 1e-4f; s += step) At(s);
    return At(t);
  }

  // A device reset as the host does it: default-pool objects dropped, the device reset, made again.
  void ResetDevice() {
    player_->ReleaseDeviceObjects();
    ASSERT_EQ(device_->Reset(device_->Params()), gfx::Result::Ok) << "default-pool objects outlived the release";
    player_->RestoreDeviceObjects();
  }
  DS_2D_Light& layer() { return *player_->document()->show->slides.front()->layer; }
  gfx::Device& device() { return *device_; }

 private:
  std::vector<uint8_t> bytes_;
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
};

// Vertical stripes: refraction and wobbles show as stripes that bend.
inline TestPicture Stripes() {
  return TestPicture::Of(160, 120, [](uint32_t x, uint32_t) { return (x / 8) % 2 ? 0xFFFFFFFFu : 0xFF203040u; });
}

// Pixels whose brightness differs by a sixteenth or more.
inline int DifferingPixels(const Frame& a, const Frame& b) {
  int n = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) n += Brightness(a.pixels[i]) / 16 != Brightness(b.pixels[i]) / 16;
  return n;
}

// Plays the layer over Stripes() a while, resets the device and checks the next frame still
// shows the picture (stripes of both levels), not a black or cleared target.
inline void ExpectStripesAfterReset(std::unique_ptr<DS_2D_Light> layer) {
  LightRender r;
  r.Open(std::move(layer), Stripes(), 160, 120);
  const Frame before = r.PlayTo(0.0f, 0.3f, 0.03f);
  r.ResetDevice();
  const Frame after = r.At(0.33f);
  int bright = 0, dark = 0;
  for (uint32_t c : after.pixels) bright += Brightness(c) > 200, dark += Brightness(c) < 80;
  EXPECT_GT(bright, 3000);
  EXPECT_GT(dark, 3000);
  EXPECT_FALSE(before.pixels.empty());
}

}  // namespace saverloom::test
