// Every drawing brush rendered headless over a striped test picture whose left half the mask
// leaves alone: the picture stays as it was there, each class changes the painted half in
// its own way, the change follows the time line and the speed, and the same time gives the
// same image. Then faults of the drawing (warps that fold, a waterfall copying what lies
// beyond its water) and the faults a document can hold: zero divisors, odd masks, missing parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "brushes/distortion_brushes.h"
#include "brushes/light_brushes.h"
#include "brushes/water_brushes.h"
#include "scene/document.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/texture_codecs.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

constexpr uint32_t kW = 128, kH = 96;
// Brush() puts this id on every brush and BrushScene files the mask under it; if the two differ,
// the brush is drawn as one without a mask.
const Guid kMaskId = GuidFromString(u"{5B1E0001-0000-4000-8000-0000000000A1}");
const FileLinkValue kPicture{u"picture.png", 1};
const FileLinkValue kPattern{u"pattern.png", 2};

// Values must lie in 0 to 255, since a larger one would spill into the channel above. The striped
// picture keeps to that: green runs from 100 to 195, and red and blue are either 60 and 195 or 200
// and 55.
uint32_t Pack(int r, int g, int b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

// Vertical stripes that mirror about the middle column, over a gentle vertical ramp, so
// sideways moves, vertical moves and symmetry all show.
std::vector<uint8_t> StripedPicture() {
  std::vector<uint32_t> argb(kW * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      // Measuring from the pixel centre puts columns 63 and 64 both 0.5 from the middle, so the
      // mirror is exact. Columns 64 to 67 get stripe 60, columns 68 to 71 get 200.
      const float fromMiddle = std::fabs(static_cast<float>(x) + 0.5f - kW / 2.0f);
      const int stripe = static_cast<int>(fromMiddle / 4.0f) % 2 ? 200 : 60;
      argb[y * kW + x] = Pack(stripe, 100 + static_cast<int>(y), 255 - stripe);
    }
  return gfx::EncodePng(argb, kW, kH, false);
}

// Grey mask: 0 left of `edge` (a fraction of the width), full from there on.
std::vector<uint8_t> HalfMask(uint32_t w, uint32_t h, float edge = 0.5f) {
  std::vector<uint32_t> argb(w * h);
  // The pixel centre decides: at width 128, column 63 gives 0.496 and stays black, column 64 gives
  // 0.504 and turns white. An edge of 0 makes every column white.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) argb[y * w + x] = (x + 0.5f) / w >= edge ? 0xFFFFFFFFu : 0xFF000000u;
  return gfx::EncodePng(argb, w, h, false);
}

std::vector<uint8_t> FullMask() { return HalfMask(kW, kH, 0.0f); }

// A grey disc about (cx, cy): full inside `inner`, fading to nothing at `outer` (pixels).
std::vector<uint8_t> DiscMask(float cx, float cy, float inner, float outer) {
  std::vector<uint32_t> argb(kW * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const float r = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
      const int g = static_cast<int>(255.0f * std::clamp((outer - r) / (outer - inner), 0.0f, 1.0f));
      argb[y * kW + x] = Pack(g, g, g);
    }
  return gfx::EncodePng(argb, kW, kH, false);
}

// A dark picture with one white square "sun" of side 6 centred at (cx, cy).
std::vector<uint8_t> SunPicture(int cx, int cy) {
  std::vector<uint32_t> argb(kW * kH, Pack(20, 30, 60));
  for (int y = cy - 3; y < cy + 3; ++y)
    for (int x = cx - 3; x < cx + 3; ++x) argb[y * kW + x] = Pack(255, 255, 255);
  return gfx::EncodePng(argb, kW, kH, false);
}

struct SceneOptions {
  std::vector<uint8_t> mask = HalfMask(kW, kH);
  bool withMask = true;
  bool withPicture = true;
  std::vector<uint8_t> picture;  // none: the striped picture
};

// One slide of the striped picture with the given brushes (none: the bare picture).
std::vector<uint8_t> BrushScene(std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes,
                                const SceneOptions& options = {}) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  slide->fadeInSeconds.Ref() = 0;
  slide->showSeconds.Ref() = 100;
  slide->fadeOutSeconds.Ref() = 0;
  // Without a picture the slide names none (one naming a picture it lacks would be skipped).
  slide->layer->picture.value = options.withPicture ? kPicture : FileLinkValue{};
  if (options.withPicture) {
    ModuleFileData frame;
    frame.path = kPicture.path;
    frame.data = options.picture.empty() ? StripedPicture() : options.picture;
    document.resources->imageFiles[kPicture] = {frame};
  }
  ModuleFileData pattern;
  pattern.path = kPattern.path;
  pattern.data = gfx::EncodePng(std::vector<uint32_t>(16 * 16, 0xFFFF00FFu), 16, 16, false);  // magenta
  document.resources->imageFiles[kPattern] = {pattern};
  if (options.withMask) {
    document.resources->brushPictures[kMaskId] = BrushPicture{u"mask", false, FileData{u"mask.png", options.mask}};
  }
  for (auto& brush : brushes) slide->effectDescriptions.push_back(std::move(brush));
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

template <class T>
std::unique_ptr<T> Brush() {
  auto brush = std::make_unique<T>();
  brush->maskId = kMaskId;
  return brush;
}

void FullQuad(DS_FX_Constructor& brush) {
  // Corners 0 and 1 span the left edge, 2 and 3 the right, each pair from y = 0 to y = 96.
  brush.quad.corners[0].Ref() = {0, 0, 0};
  brush.quad.corners[1].Ref() = {0, kH, 0};
  brush.quad.corners[2].Ref() = {kW, 0, 0};
  brush.quad.corners[3].Ref() = {kW, kH, 0};
}

class Renderer {
 public:
  explicit Renderer(const std::vector<uint8_t>& document) {
    gfx::PresentParams params;
    params.back_buffer_width = kW;
    params.back_buffer_height = kH;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    EXPECT_TRUE(device_) << error;
    if (!device_) return;
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{},
                                            ScenePlayer::Options{kStretch});
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    EXPECT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }
  // The frame at show time t, stepped there at the frame loop's 30 ms.
  std::vector<uint32_t> Frame(float t) {
    std::vector<uint32_t> pixels;
    if (!device_) return pixels;
    player_->Select();  // another renderer may have been made since
    for (; shown_ + 0.03f < t; shown_ += 0.03f) player_->Advance(shown_ + 0.03f);
    shown_ = t;
    player_->DrawFrame(t);
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    for (uint32_t& p : pixels) p |= 0xFF000000u;
    return pixels;
  }
  // A parameter of a shared effect as the last draw left it.
  std::vector<float> Parameter(const FileLinkValue& effectLink, const std::string& name) {
    std::vector<float> values;
    player_->Select();
    if (DS_DocResManager* table = player_->unit().resources) {
      auto it = table->effectMap.find(effectLink);
      if (it != table->effectMap.end() && it->second) it->second->GetFloatArray(name, &values);
    }
    return values;
  }

 private:
  // Declared before the player, which is given a reference to the device, so that the player is
  // destroyed first.
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
  float shown_ = 0.0f;
};

int Channel(uint32_t p, int shift) { return static_cast<int>((p >> shift) & 0xFF); }
int Luma(uint32_t p) { return (2 * Channel(p, 16) + 5 * Channel(p, 8) + Channel(p, 0)) / 8; }

// Summed channel difference over columns [x0, x1).
long Difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t x0, uint32_t x1) {
  long sum = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = x0; x < x1; ++x) {
      const uint32_t p = a[y * kW + x], q = b[y * kW + x];
      for (int s : {0, 8, 16}) sum += std::abs(Channel(p, s) - Channel(q, s));
    }
  return sum;
}
// The tests allow 64 here. Over 62 columns, 96 rows and three channels that is 17,856 values, or
// one level of rounding in about 279 of them.
long LeftDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return Difference(a, b, 0, kW / 2 - 2);  // a column of slack for filtering at the edge
}
// The usual limit of 2000 over these 5952 pixels is about a third of a level per pixel: it shows
// that something changed, not how.
long RightDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  return Difference(a, b, kW / 2 + 2, kW);
}
long MeanLuma(const std::vector<uint32_t>& a, uint32_t x0, uint32_t x1) {
  long sum = 0;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = x0; x < x1; ++x) sum += Luma(a[y * kW + x]);
  return sum / static_cast<long>(kH * (x1 - x0));
}

// Rendered once and shared. With no brushes the picture stands still, so this frame at 1 s serves
// for comparison at the other times too. The first call builds a second Renderer while the
// caller's own may be alive, which Frame allows for by selecting its player.
const std::vector<uint32_t>& Bare() {
  static const std::vector<uint32_t> frame = Renderer(BrushScene({})).Frame(1.0f);
  return frame;
}

// The bare picture through a scene copy brush that copies it unchanged.
const std::vector<uint32_t>& CopiedBare() {
  // Brushes in scene copy form are measured against this and not against Bare(), so that whatever
  // the copying itself does to the picture is not counted as their change.
  static const std::vector<uint32_t> frame = [] {
    auto copy = Brush<DS_BackgroundCopy>();
    copy->sceneCopyFlag.Ref() = 1;
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(std::move(copy));
    return Renderer(BrushScene(std::move(brushes))).Frame(1.0f);
  }();
  return frame;
}

// ---- the table of classes ----

struct BrushCase {
  const char* name;
  // Builds a new brush on each call, because BrushScene takes ownership of the brushes it is
  // given.
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  // The class's own change, given the painted frame at t = 1 s and the bare picture.
  std::function<void(const std::vector<uint32_t>& frame, const std::vector<uint32_t>& bare)> own;
  // Set for the classes whose entries call FullQuad, as these draw on their own quad.
  bool usesGrid = false;
};

void ExpectBrighter(const std::vector<uint32_t>& f, const std::vector<uint32_t>& bare) {
  EXPECT_GT(MeanLuma(f, kW / 2 + 2, kW), MeanLuma(bare, kW / 2 + 2, kW) + 8);
}

std::vector<BrushCase> Cases() {
  return {
      {"Water",
       [] {
         auto b = Brush<DS_WaterFX>();
         b->bumpAmplitude.SetValue(200);
         return b;
       },
       nullptr},
      {"Waves",
       [] {
         auto b = Brush<DS_WavesFX>();
         b->angle.SetValue(90);  // crests across the stripes: they move up and down, not sideways
         return b;
       },
       nullptr},
      {"Move",
       [] {
         auto b = Brush<DS_MoveFX>();
         b->amount.SetValue(400);
         b->amplitude2.SetValue(400);
         return b;
       },
       // A sideways swing of vertical stripes keeps every column one colour.
       [](const std::vector<uint32_t>& f, const std::vector<uint32_t>&) {
         // Only red is compared, because green changes by one each row even in the bare picture.
         // The count is of pixel pairs, not of columns, and a gap of up to 3 levels passes as
         // rounding.
         int columnsChanged = 0;
         for (uint32_t x = kW / 2 + 2; x < kW; ++x) {
           for (uint32_t y = 1; y < kH; ++y) {
             if (std::abs(Channel(f[y * kW + x], 16) - Channel(f[(y - 1) * kW + x], 16)) > 3) ++columnsChanged;
           }
         }
         EXPECT_EQ(columnsChanged, 0);
       }},
      {"Waterfall",
       [] {
         auto b = Brush<DS_WaterfallFX>();
         b->speed.SetValue(50);
         b->angle.SetValue(270);
         b->amount.SetValue(100);
         b->waveCount.SetValue(4);
         b->noiseAmplitude.SetValue(300);
         b->threshold.SetValue(200);
         FullQuad(*b);
         return b;
       },
       nullptr, true},
      {"Cloud",
       [] {
         auto b = Brush<DS_CloudFX>();
         b->color1.SetValue(0xFFFFFF);
         b->color2.SetValue(0xC0C0C0);
         b->density.SetValue(50);
         b->speed.SetValue(200);
         FullQuad(*b);
         return b;
       },
       nullptr, true},
      {"Fire",
       [] {
         auto b = Brush<DS_FireFX>();
         FullQuad(*b);
         return b;
       },
       // Flames are red to yellow: red rises everywhere it shows.
       [](const std::vector<uint32_t>& f, const std::vector<uint32_t>& bare) {
         // The sums cover the lower half of the painted part, 48 rows by 62 columns. Red must rise
         // by more than 4 levels on average, a total of 11,904.
         long red = 0, redBare = 0;
         for (uint32_t y = kH / 2; y < kH; ++y)
           for (uint32_t x = kW / 2 + 2; x < kW; ++x) {
             red += Channel(f[y * kW + x], 16);
             redBare += Channel(bare[y * kW + x], 16);
           }
         EXPECT_GT(red, redBare + 4 * static_cast<long>(kH / 2 * (kW / 2 - 2)));
       },
       true},
      {"Light",
       [] {
         auto b = Brush<DS_LightFX>();
         b->intensity.SetValue(100);
         b->speed.SetValue(0);
         b->pulseMode.SetValue(0);  // with speed 0 the pulse stays at its middle
         return b;
       },
       ExpectBrighter},
      {"LightII",
       [] {
         auto b = Brush<DS_LightFX_II>();
         b->intensity.SetValue(80);
         b->color.SetValue(0xFFFFFF);
         b->blendMode.SetValue(1);
         return b;
       },
       ExpectBrighter},
      {"Pattern",
       [] {
         auto b = Brush<DS_PatternBrush>();
         b->patternImage.value = kPattern;
         return b;
       },
       // The pattern's own colour shows: magenta.
       [](const std::vector<uint32_t>& f, const std::vector<uint32_t>&) {
         const uint32_t p = f[(kH / 2) * kW + kW * 3 / 4];
         EXPECT_GT(Channel(p, 16), 240);
         EXPECT_LT(Channel(p, 8), 15);
         EXPECT_GT(Channel(p, 0), 240);
       }},
      {"BackgroundCopy",
       [] {
         auto b = Brush<DS_BackgroundCopy>();
         // Vertical stripes look the same after a vertical shift, so the green ramp has to supply
         // the whole difference. A shift of a single row would already give one level in nearly
         // all of the 5952 pixels compared, past the limit of 2000.
         b->area.extra2.Ref() = 10;  // shifted down: the vertical ramp moves
         return b;
       },
       nullptr},
      {"Expand",
       [] {
         auto b = Brush<DS_ExpandFX>();
         b->waveMode.SetValue(1);
         b->amplitude1.SetValue(100);
         b->centre.Ref() = {kW * 0.75f, kH * 0.5f, 0};
         return b;
       },
       nullptr},
      {"RadialWave",
       [] {
         auto b = Brush<DS_RadialWaveFX>();
         b->amplitude.SetValue(200);
         // The centre sits on the mask edge, so only the right-hand half of the rings shows.
         b->centre.Ref() = {kW / 2.0f, kH / 2.0f, 0};
         return b;
       },
       nullptr},
      {"Rotation",
       [] {
         auto b = Brush<DS_RotationFX>();
         b->ellipse.SetValue(1000);
         b->speed.SetValue(200);
         b->centre.Ref() = {kW * 0.75f, kH * 0.5f, 0};
         return b;
       },
       nullptr},
      {"Bend",
       [] {
         auto b = Brush<DS_BendFX>();
         b->bend1.SetValue(200);
         b->bend2.SetValue(200);
         b->speed.SetValue(100);
         b->centre.Ref() = {kW * 0.75f, kH, 0};
         FullQuad(*b);
         return b;
       },
       nullptr, true},
  };
}

// Each TEST_P below runs once for every entry of Cases(), with fresh brushes and Renderers, so
// adding an entry is enough to cover a new class. The class must derive from DS_FX_Constructor, or
// the dynamic_cast to a reference throws.
class BrushPixels : public testing::TestWithParam<BrushCase> {};

TEST_P(BrushPixels, UnpaintedPartStaysAndPaintedPartChanges) {
  const BrushCase& c = GetParam();
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(c.make());
  Renderer renderer(BrushScene(std::move(brushes)));
  const auto frame = renderer.Frame(1.0f);
  // Difference indexes both frames over the full 128 by 96 pixels without a bounds check, so an
  // empty frame has to end the test here.
  ASSERT_EQ(frame.size(), Bare().size());
  EXPECT_LE(LeftDifference(frame, Bare()), 64) << "the brush reached past its mask";
  EXPECT_GT(RightDifference(frame, Bare()), 2000) << "the painted half did not change";
  if (c.own) c.own(frame, Bare());
}

TEST_P(BrushPixels, SceneCopyFormRewritesTheTargetTheSameWay) {
  const BrushCase& c = GetParam();
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(c.make());
  auto& brush = dynamic_cast<DS_FX_Constructor&>(*brushes.back());
  brush.sceneCopyFlag.Ref() = 1;
  Renderer renderer(BrushScene(std::move(brushes)));
  const auto frame = renderer.Frame(1.0f);
  // The picture read back from a scene copy, as every scene-copy brush sees it.
  EXPECT_LE(LeftDifference(frame, CopiedBare()), 64) << "the unpainted half was not reproduced";
  EXPECT_GT(RightDifference(frame, CopiedBare()), 2000);
}

TEST_P(BrushPixels, SameTimeRendersTheSameImage) {
  const BrushCase& c = GetParam();
  auto scene = [&] {
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(c.make());
    return BrushScene(std::move(brushes));
  };
  // Two documents, devices and players are stepped the same way to 1.3 s. The images must match
  // bit for bit, so anything random in a brush has to start alike each time.
  const auto first = Renderer(scene()).Frame(1.3f);
  const auto second = Renderer(scene()).Frame(1.3f);
  EXPECT_EQ(first, second);
}

TEST_P(BrushPixels, SpeedZeroStandsStill) {
  const BrushCase& c = GetParam();
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(c.make());
  // This overrides the speed set by make, such as 200 for Rotation. Both frames come from one
  // Renderer and must match exactly, so the steps taken between them may leave no trace.
  dynamic_cast<DS_FX_Constructor&>(*brushes.back()).speed.SetValue(0);
  Renderer renderer(BrushScene(std::move(brushes)));
  const auto early = renderer.Frame(0.6f);
  const auto late = renderer.Frame(1.5f);
  EXPECT_EQ(early, late);
}

TEST_P(BrushPixels, QuadWithAllCornersEqualDrawsADefinedPicture) {
  const BrushCase& c = GetParam();
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(c.make());
  auto& brush = dynamic_cast<DS_FX_Constructor&>(*brushes.back());
  // A quad of no area, placed in the unpainted half; dividing by its width or height would mean
  // dividing by zero.
  for (auto& corner : brush.quad.corners) corner.Ref() = {40, 40, 0};
  Renderer renderer(BrushScene(std::move(brushes)));
  const auto frame = renderer.Frame(1.0f);
  EXPECT_LE(LeftDifference(frame, Bare()), 64);
  // A brush of its own quad draws nothing; the others do not use the quad.
  if (c.usesGrid) {
    EXPECT_LE(RightDifference(frame, Bare()), 64);
  }
}

// A brush draws piece by piece where its mask is (and skips reading a full mask): with a full
// mask it must draw what it draws without one, over the picture and from a scene copy, and
// over a quad that is only part of the picture.
TEST_P(BrushPixels, DrawingByTheMasksCellsMatchesTheWholeDrawing) {
  const BrushCase& c = GetParam();
  for (int copy : {0, 1}) {
    auto frame = [&](bool withMask) {
      std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
      brushes.push_back(c.make());
      auto& brush = dynamic_cast<DS_FX_Constructor&>(*brushes.back());
      brush.sceneCopyFlag.Ref() = copy;
      if (c.usesGrid) {
        brush.quad.corners[0].Ref() = {16, 8, 0};
        brush.quad.corners[1].Ref() = {16, 88, 0};
        brush.quad.corners[2].Ref() = {112, 8, 0};
        brush.quad.corners[3].Ref() = {112, 88, 0};
      }
      SceneOptions options;
      options.mask = FullMask();
      options.withMask = withMask;
      return Renderer(BrushScene(std::move(brushes), options)).Frame(1.0f);
    };
    const auto whole = frame(false), pieces = frame(true);
    ASSERT_EQ(whole.size(), pieces.size());
    EXPECT_LE(Difference(whole, pieces, 0, kW), static_cast<long>(kW * kH) / 4) << "scene copy " << copy;
  }
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Classes, BrushPixels, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<BrushCase>& info) { return std::string(info.param.name); });

// The brushes that move the picture while they move, and change where nothing else does.
TEST(BrushPixelsOverTime, AnimatedBrushesMoveWithTime) {
  for (const BrushCase& c : Cases()) {
    // The entries are skipped by name, so renaming one in Cases() means changing it here too.
    if (std::string(c.name) == "Light" || std::string(c.name) == "Pattern" || std::string(c.name) == "LightII" ||
        std::string(c.name) == "BackgroundCopy") {
      continue;  // steady by their settings here
    }
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(c.make());
    Renderer renderer(BrushScene(std::move(brushes)));
    const auto a = renderer.Frame(1.0f);
    const auto b = renderer.Frame(1.6f);
    EXPECT_GT(RightDifference(a, b), 500) << c.name << " stood still";
  }
}

TEST(BrushPixelsTimeLine, NoChangeWhileInvisibleAndGrowingWhileFadingIn) {
  auto light = Brush<DS_LightFX>();
  light->intensity.SetValue(100);
  light->speed.SetValue(0);
  light->timeLine.mode.SetValue(1);  // cycling: invisible at the start, then fading in over 0.5 s
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(std::move(light));
  Renderer renderer(BrushScene(std::move(brushes)));
  // The times rise because all four frames come from one Renderer. 0.15 s and 0.3 s fall within
  // the 0.5 s fade and 0.9 s after it, so each frame should differ more from the bare picture than
  // the one before.
  const long start = RightDifference(renderer.Frame(0.0f), Bare());
  const long quarter = RightDifference(renderer.Frame(0.15f), Bare());
  const long half = RightDifference(renderer.Frame(0.3f), Bare());
  const long full = RightDifference(renderer.Frame(0.9f), Bare());
  EXPECT_LE(start, 64);
  EXPECT_GT(quarter, start);
  EXPECT_GT(half, quarter);
  EXPECT_GT(full, half);
}

TEST(BrushPixelsRadialWave, RingsAreSymmetricAboutTheCentre) {
  // How far each pixel moved from the same brush at rest, summed over the four quadrants.
  auto rings = [](unsigned int amplitude) {
    auto wave = Brush<DS_RadialWaveFX>();
    wave->amplitude.SetValue(amplitude);
    wave->centre.Ref() = {kW / 2.0f, kH / 2.0f, 0};
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(std::move(wave));
    SceneOptions options;
    // All four quadrants are compared; the usual half mask would leave the two on the left
    // unchanged.
    options.mask = FullMask();
    return Renderer(BrushScene(std::move(brushes), options)).Frame(1.0f);
  };
  // At amplitude 0 the picture still passes through the brush, so what its sampling does is in
  // both images and largely cancels out, leaving the movement of the wave.
  const auto moving = rings(300), still = rings(0);
  long quadrant[2][2] = {};
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x)
      quadrant[y >= kH / 2][x >= kW / 2] += std::abs(Luma(moving[y * kW + x]) - Luma(still[y * kW + x]));
  // Quadrants without any change would agree trivially, so the first must show real movement
  // before the others are held to within a quarter of it: at 8000, between 6000 and 10,000.
  ASSERT_GT(quadrant[0][0], 2000);
  // Within a quarter: the picture's vertical ramp and the half-texel sampling are not quite
  // symmetric themselves; rings about any other point miss by far more.
  for (auto q : {quadrant[0][1], quadrant[1][0], quadrant[1][1]}) EXPECT_NEAR(q, quadrant[0][0], quadrant[0][0] / 4);
}

TEST(BrushPixelsMove, TheSwingFollowsItsAngle) {
  // Straight up and down over vertical stripes changes nothing; sideways does.
  auto swing = [](unsigned int angle) {
    auto move = Brush<DS_MoveFX>();
    move->amount.SetValue(400);
    move->amplitude2.SetValue(400);
    move->angle.SetValue(angle);
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(std::move(move));
    return Renderer(BrushScene(std::move(brushes))).Frame(1.0f);
  };
  const auto sideways = swing(0);
  const auto upright = swing(90);
  EXPECT_GT(Difference(sideways, Bare(), kW / 2 + 2, kW), 2000);
  // Only the vertical ramp moves (one level per row).
  EXPECT_LT(Difference(upright, Bare(), kW / 2 + 2, kW), static_cast<long>(kH * kW / 2) * 8);
  // A pixel that takes its colour from a stripe of the other kind changes by 140 in red and 140 in
  // blue; one taken from the next row changes by 1 in green. Sideways movement must therefore win
  // clearly, which it would not if the angle were ignored.
  EXPECT_GT(Difference(sideways, Bare(), kW / 2 + 2, kW), 4 * Difference(upright, Bare(), kW / 2 + 2, kW));
}

// ---- warps never fold ----

// Pixels well above the dark picture: how much of the sun shows, faint copies too.
int SunPixels(const std::vector<uint32_t>& f) {
  return static_cast<int>(std::count_if(f.begin(), f.end(), [](uint32_t p) { return Luma(p) > 90; }));
}

std::vector<uint32_t> WarpedSun(std::unique_ptr<DS_ABObj_Constructor> warp, std::vector<uint8_t> mask, int sunX, float t) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  if (warp) brushes.push_back(std::move(warp));
  SceneOptions options;
  options.mask = std::move(mask);
  options.picture = SunPicture(sunX, kH / 2);
  return Renderer(BrushScene(std::move(brushes), options)).Frame(t);
}

TEST(BrushWarps, ShrinkingShowsASunJustOutsideTheMaskOnce) {
  // The middle shrinks towards the centre; the sun just past the mask's soft edge must not
  // be pulled in as well as staying where it is (a doubled sun).
  const int bare = SunPixels(WarpedSun(nullptr, {}, 100, 1.0f));
  ASSERT_GT(bare, 20);
  for (float t : {1.8f, 2.36f, 2.9f}) {  // shrinking most at 2.36 s
    auto expand = Brush<DS_ExpandFX>();
    expand->waveMode.SetValue(1);
    expand->amplitude1.SetValue(0);
    expand->amplitude2.SetValue(60);
    expand->speed.SetValue(100);
    expand->centre.Ref() = {kW / 2.0f, kH / 2.0f, 0};
    const int shown = SunPixels(WarpedSun(std::move(expand), DiscMask(kW / 2.0f, kH / 2.0f, 24, 34), 100, t));
    EXPECT_LT(shown, bare * 13 / 10) << "at " << t << " s the sun shows " << shown << " pixels, " << bare << " bare";
  }
}

TEST(BrushWarps, TheSwirlsRimShowsTheSunOnce) {
  // A sun in the mask's soft rim turns less than the middle; it is smeared along its circle
  // but never copied (the swirl keeps areas), so about as many pixels show it as without.
  const int bare = SunPixels(WarpedSun(nullptr, {}, 97, 1.0f));
  ASSERT_GT(bare, 20);
  for (float t : {1.5f, 2.5f, 3.5f, 5.0f}) {
    auto rotation = Brush<DS_RotationFX>();
    rotation->ellipse.SetValue(1000);
    rotation->speed.SetValue(200);
    rotation->centre.Ref() = {kW / 2.0f, kH / 2.0f, 0};
    const int shown = SunPixels(WarpedSun(std::move(rotation), DiscMask(kW / 2.0f, kH / 2.0f, 22, 44), 97, t));
    EXPECT_GT(shown, bare * 7 / 10) << "at " << t << " s";
    EXPECT_LT(shown, bare * 13 / 10) << "at " << t << " s the sun shows " << shown << " pixels, " << bare << " bare";
  }
}

// ---- the waterfall ----

// A picture (or mask) of `inside` where `in(x, y)` holds and `outside` elsewhere.
std::vector<uint8_t> TwoTone(const std::function<bool(uint32_t, uint32_t)>& in, uint32_t inside, uint32_t outside) {
  std::vector<uint32_t> argb(kW * kH);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) argb[y * kW + x] = in(x, y) ? inside : outside;
  return gfx::EncodePng(argb, kW, kH, false);
}

// Falling down the whole quad in bands, with white water and strong noise.
std::vector<uint32_t> FallOver(std::vector<uint8_t> picture, std::vector<uint8_t> mask, float t) {
  auto b = Brush<DS_WaterfallFX>();
  b->speed.SetValue(50);
  b->angle.SetValue(270);
  b->amount.SetValue(100);
  b->waveCount.SetValue(4);
  b->waveOpacity.SetValue(20);  // 0.8
  b->noiseAmplitude.SetValue(300);
  b->threshold.SetValue(100);  // bands show where the copy is brighter than 0.6
  b->baseColor.SetValue(0xFFFFFF);
  FullQuad(*b);
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(std::move(b));
  SceneOptions options;
  options.picture = std::move(picture);
  options.mask = std::move(mask);
  return Renderer(BrushScene(std::move(brushes), options)).Frame(t);
}

TEST(BrushWaterfall, NoSeamWhereTheCopiedPictureCrossesTheFallsEnds) {
  // Grey water in rows 24-71 (the mask fading in and out over 8 rows at its ends), white
  // above and below: the bands copy water only, so no edge of copied white runs across the
  // fall where it is full.
  const auto water = [](uint32_t, uint32_t y) { return y >= 24 && y < 72; };
  std::vector<uint32_t> mask(kW * kH);
  for (uint32_t y = 0; y < kH; ++y) {
    const float level = std::clamp(std::min(y + 0.5f - 24.0f, 72.0f - y - 0.5f) / 8.0f, 0.0f, 1.0f);
    const int g = static_cast<int>(level * 255.0f);
    std::fill_n(mask.begin() + y * kW, kW, Pack(g, g, g));
  }
  for (float t : {0.7f, 1.0f, 1.3f}) {
    const auto f = FallOver(TwoTone(water, Pack(90, 90, 90), Pack(255, 255, 255)), gfx::EncodePng(mask, kW, kH, false), t);
    int worst = 0;
    for (uint32_t y = 32; y < 63; ++y) {  // where the mask is full
      long a = 0, b = 0;
      for (uint32_t x = 0; x < kW; ++x) {
        a += Luma(f[y * kW + x]);
        b += Luma(f[(y + 1) * kW + x]);
      }
      worst = std::max(worst, static_cast<int>(std::abs(a - b) / kW));
    }
    EXPECT_LT(worst, 10) << "rows of the fall differ by " << worst << " at " << t << " s";
  }
}

TEST(BrushWaterfall, TheFallsSidesFetchNoRock) {
  // A column of light water between dark rock: the noise moves water, never the rock beside
  // it, so no column of the fall comes out darker than its water.
  const auto fall = [](uint32_t x, uint32_t) { return x >= 48 && x < 80; };
  for (float t : {0.7f, 1.0f, 1.3f}) {
    const auto f = FallOver(TwoTone(fall, Pack(200, 200, 200), Pack(30, 30, 30)),
                            TwoTone(fall, 0xFFFFFFFFu, 0xFF000000u), t);
    for (uint32_t x = 49; x < 79; ++x) {
      long column = 0;
      for (uint32_t y = 0; y < kH; ++y) column += Luma(f[y * kW + x]);
      EXPECT_GE(column / static_cast<long>(kH), 196) << "column " << x << " at " << t << " s";
    }
  }
}

// ---- where a mask draws ----

// The mask's bounds and cells decide which pixels a brush over the picture shades: a pixel the
// mask reaches must never fall outside them, and a cell is full only where every texel is.
TEST(BrushMaskExtent, BoundsAndCellsCoverEveryPaintedTexel) {
  gfx::PresentParams params;
  params.back_buffer_width = params.back_buffer_height = 16;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  constexpr uint32_t w = 64, h = 32;
  auto maskOf = [&](const std::function<int(uint32_t, uint32_t)>& grey) {
    gfx::PixelBytes bytes(w * h * 4);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const auto g = static_cast<uint8_t>(grey(x, y));
        uint8_t* p = &bytes[(y * w + x) * 4];
        p[0] = p[1] = p[2] = g;
        p[3] = 255;
      }
    std::vector<gfx::PixelBytes> levels;
    levels.push_back(std::move(bytes));
    return device->CreateTextureFromLevels(w, h, gfx::Format::A8R8G8B8, std::move(levels));
  };
  // Painted from column 40 on, full from 48, in rows 8-23.
  const auto right = maskOf([](uint32_t x, uint32_t y) { return y < 8 || y >= 24 || x < 40 ? 0 : x < 48 ? 128 : 255; });
  const MaskExtent extent = MaskExtentOf(right.get());
  EXPECT_FALSE(extent.full);
  EXPECT_LE(extent.bounds.u0, 40.0f / w);
  EXPECT_GE(extent.bounds.u1, 1.0f);
  EXPECT_LE(extent.bounds.v0, 8.0f / h);
  EXPECT_GE(extent.bounds.v1, 24.0f / h);
  EXPECT_GE(extent.bounds.u0, 38.0f / w);  // but not much wider than a texel's margin
  ASSERT_EQ(extent.cells.size(), static_cast<size_t>(kMaskCells * kMaskCells));
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t cell = extent.cells[(y * kMaskCells / h) * kMaskCells + x * kMaskCells / w];
      const bool painted = !(y < 8 || y >= 24 || x < 40);
      if (painted) {
        EXPECT_NE(cell, kCellEmpty) << x << ", " << y;
      }
      if (cell == kCellFull) {
        EXPECT_TRUE(painted && x >= 48) << x << ", " << y;
      }
    }
  // A full mask, an all-black one, and none at all.
  EXPECT_TRUE(MaskExtentOf(maskOf([](uint32_t, uint32_t) { return 255; }).get()).full);
  EXPECT_TRUE(MaskExtentOf(maskOf([](uint32_t, uint32_t) { return 0; }).get()).bounds.Empty());
  const MaskExtent none = MaskExtentOf(nullptr);
  EXPECT_TRUE(none.full);
  EXPECT_TRUE(none.bounds.Whole());
}

// ---- faults a document can hold ----

TEST(BrushFaults, WaterPointAmountOfZeroOrOneKeepsItsParametersFinite) {
  for (unsigned int points : {0u, 10000u, 20000u}) {
    auto water = Brush<DS_WaterFX>();
    water->pointAmount.SetValue(points);
    water->direction1Amount.SetScaleOffset(0.0f, 0.0f);  // a divisor of 0 too
    std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
    brushes.push_back(std::move(water));
    Renderer renderer(BrushScene(std::move(brushes)));
    const auto frame = renderer.Frame(1.0f);
    EXPECT_LE(LeftDifference(frame, Bare()), 64);
    for (const char* name : {"P1", "P2", "Direction1"}) {
      const auto values = renderer.Parameter(CommonResource(90), name);
      // Without this check, an effect absent from the table would give no values and the loop
      // below would pass without testing anything.
      ASSERT_FALSE(values.empty()) << name;
      for (float v : values) EXPECT_TRUE(std::isfinite(v)) << name << " with pointAmount " << points;
    }
  }
}

TEST(BrushFaults, RotationEllipseAndPatternZoomOfZeroStayFinite) {
  auto rotation = Brush<DS_RotationFX>();
  rotation->ellipse.SetValue(0);
  rotation->speed.SetValue(200);
  auto pattern = Brush<DS_PatternBrush>();
  pattern->patternImage.value = kPattern;
  pattern->zoom.SetValue(0);
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(std::move(rotation));
  brushes.push_back(std::move(pattern));
  Renderer renderer(BrushScene(std::move(brushes)));
  const auto frame = renderer.Frame(1.0f);
  EXPECT_LE(LeftDifference(frame, Bare()), 64);
  // The two brushes use different effects, so one frame leaves both sets of parameters to be read.
  // Parameter reports the last draw, so Frame has to come first.
  for (const auto& [link, name] : {std::pair{CommonResource(122), "coord_transf"}, {CommonResource(78), "coord_transf"}}) {
    const auto values = renderer.Parameter(link, name);
    ASSERT_EQ(values.size(), 4u);
    for (float v : values) EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(BrushFaults, MaskOfAnotherSizeIsStretchedOverThePicture) {
  SceneOptions options;
  // The mask is 32 by 32, so each of its pixels spans 4 columns and 3 rows, and its edge at column
  // 16 still lands on column 64. Blending between the pixel centres on either side, at 62 and 66,
  // would stay within the four columns that neither LeftDifference nor RightDifference counts.
  options.mask = HalfMask(kW / 4, kH / 3);
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  auto light = Brush<DS_LightFX>();
  light->intensity.SetValue(100);
  brushes.push_back(std::move(light));
  Renderer renderer(BrushScene(std::move(brushes), options));
  const auto frame = renderer.Frame(1.0f);
  EXPECT_LE(LeftDifference(frame, Bare()), 64);
  EXPECT_GT(RightDifference(frame, Bare()), 2000);
}

TEST(BrushFaults, MissingMaskCoversTheWholePicture) {
  SceneOptions options;
  // The brush still carries kMaskId, but no mask is filed under it; the left half must now change
  // as well.
  options.withMask = false;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  auto light = Brush<DS_LightFX>();
  light->intensity.SetValue(100);
  brushes.push_back(std::move(light));
  Renderer renderer(BrushScene(std::move(brushes), options));
  const auto frame = renderer.Frame(1.0f);
  EXPECT_GT(LeftDifference(frame, Bare()), 2000);
  EXPECT_GT(RightDifference(frame, Bare()), 2000);
}

TEST(BrushFaults, MissingEffectDrawsNothingAndBuiltInsStandInForUnusableOnes) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  auto water = Brush<DS_WaterFX>();
  water->effectFile.value = FileLinkValue{u"nowhere.fxo", 7};  // neither ours nor built in
  brushes.push_back(std::move(water));
  Renderer withoutEffect(BrushScene(std::move(brushes)));
  EXPECT_LE(Difference(withoutEffect.Frame(1.0f), Bare(), 0, kW), 64);

  // The swirl's effect comes from documents; one we cannot run gives way to ours.
  auto rotation = Brush<DS_RotationFX>();
  rotation->effectFile.value = FileLinkValue{u"nowhere.fxo", 7};
  rotation->ellipse.SetValue(1000);
  rotation->speed.SetValue(200);
  rotation->centre.Ref() = {kW * 0.75f, kH * 0.5f, 0};
  // The vector was moved from above; clear() puts it in a known, empty state before it is used
  // again.
  brushes.clear();
  brushes.push_back(std::move(rotation));
  Renderer builtIn(BrushScene(std::move(brushes)));
  EXPECT_GT(RightDifference(builtIn.Frame(1.0f), Bare()), 2000);
}

TEST(BrushFaults, MissingPictureOrPatternDrawsWithoutFailing) {
  SceneOptions options;
  options.withPicture = false;
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> brushes;
  brushes.push_back(Brush<DS_WavesFX>());
  auto pattern = Brush<DS_PatternBrush>();
  pattern->patternImage.value = FileLinkValue{u"missing.png", 99};
  brushes.push_back(std::move(pattern));
  Renderer renderer(BrushScene(std::move(brushes), options));
  const auto frame = renderer.Frame(1.0f);
  // What is drawn is left open. A frame of full size, along with the Renderer's check that the
  // show is playing, shows that playback got past both missing links.
  EXPECT_EQ(frame.size(), static_cast<size_t>(kW * kH));
}

}  // namespace
}  // namespace saverloom
