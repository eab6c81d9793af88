// The gallery scenes' pictures: a test picture with features that show what an effect does to
// it (a horizon, a sun, hills, a lake and a faint grid), and painted masks of the usual shapes.
#include <cmath>

#include "art_registry.h"

namespace {

constexpr int kWidth = 1024;  // the test picture's size, a screen's shape (16:9); the masks match it
constexpr int kHeight = 576;
constexpr float kAspect = float(kWidth) / kHeight;

bool WriteTestPicture(const std::string& path) {
  mv::Image img(kWidth, kHeight);
  const float horizon = 0.55f * kHeight;
  mv::parallel_rows(kHeight, [&](int y) {
    for (int x = 0; x < kWidth; ++x) {
      const float fx = float(x) / kWidth, fy = float(y) / kHeight;
      mv::Col c;
      if (y < horizon) {
        c = mv::mix(mv::hex(0x2b4f8f), mv::hex(0xf4b46a), mv::smooth(0.0f, 0.55f, fy));
        const float sun = std::hypot((fx - 0.68f) * kAspect, fy - 0.33f);
        c = mv::mix(c, mv::hex(0xfff2c8), mv::smooth(0.075f, 0.06f, sun));
        c += mv::hex(0xffb060) * (0.25f * std::exp(-sun * 9.0f));
        const float ridge = 0.42f + 0.08f * mv::fbm1(fx * 5.0f, 5, 11u);
        if (fy > ridge) c = mv::mix(mv::hex(0x3c4a5e), mv::hex(0x24302a), mv::smooth(ridge, 0.55f, fy));
        const float hill = 0.48f + 0.05f * mv::fbm1(fx * 9.0f + 3.0f, 4, 23u);
        if (fy > hill) c = mv::mix(mv::hex(0x2f5a2a), mv::hex(0x1d3a1c), mv::fbm2(fx * 40.0f, fy * 40.0f, 3, 5u) * 0.5f + 0.5f);
      } else {
        // The lake mirrors the sky with ripples darkening towards the viewer.
        const float depth = (y - horizon) / (kHeight - horizon);
        const float ripple = 0.004f * std::sin(fy * 420.0f + mv::fbm1(fx * 30.0f, 2, 7u) * 6.0f);
        const float my = std::max(0.0f, (2.0f * horizon - y) / kHeight + ripple);
        mv::Col sky = mv::mix(mv::hex(0x2b4f8f), mv::hex(0xf4b46a), mv::smooth(0.0f, 0.55f, my));
        const float sun = std::hypot((fx - 0.68f) * kAspect, my - 0.33f);
        sky += mv::hex(0xffd890) * (0.6f * std::exp(-sun * 14.0f));
        c = mv::mix(sky * 0.8f, mv::hex(0x0f2a3a), mv::smooth(0.0f, 1.0f, depth) * 0.7f);
      }
      // The grid shows bends, swings and shifts.
      const float gx = std::fabs(std::fmod(float(x), 64.0f) - 32.0f), gy = std::fabs(std::fmod(float(y), 64.0f) - 32.0f);
      const float line = std::max(mv::smooth(30.5f, 32.0f, gx), mv::smooth(30.5f, 32.0f, gy));
      c = mv::mix(c, mv::hex(0xffffff), 0.18f * line);
      img.at(x, y) = c;
    }
  });
  return mv::write_jpeg(path, img, 92, 1u);
}

// A mask from a function of the normalised position.
template <class Level>
bool WriteMask(const std::string& path, Level level) {
  std::vector<float> grey(static_cast<size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) grey[static_cast<size_t>(y) * kWidth + x] = level((x + 0.5f) / kWidth, (y + 0.5f) / kHeight);
  return art::WriteGreyPng(path, kWidth, kHeight, grey);
}

bool WriteFullMask(const std::string& path) {
  return WriteMask(path, [](float, float) { return 1.0f; });
}
// The lake: below the horizon, fading in over a few rows.
bool WriteLowerMask(const std::string& path) {
  return WriteMask(path, [](float, float y) { return mv::smooth(0.55f, 0.60f, y); });
}
// A soft disc in the middle.
bool WriteDiscMask(const std::string& path) {
  return WriteMask(path, [](float x, float y) {
    const float d = std::hypot((x - 0.5f) * kAspect, y - 0.5f);
    return mv::smooth(0.36f, 0.26f, d);
  });
}
// The left half, with a soft edge down the middle.
bool WriteLeftMask(const std::string& path) {
  return WriteMask(path, [](float x, float) { return mv::smooth(0.55f, 0.45f, x); });
}

}  // namespace

SL_ART_ITEM("gallery", "test_picture.jpg", WriteTestPicture)
SL_ART_ITEM("gallery", "mask_full.png", WriteFullMask)
SL_ART_ITEM("gallery", "mask_lower.png", WriteLowerMask)
SL_ART_ITEM("gallery", "mask_disc.png", WriteDiscMask)
SL_ART_ITEM("gallery", "mask_left.png", WriteLeftMask)
