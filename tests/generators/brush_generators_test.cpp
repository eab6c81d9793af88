// Brush generators: bling's cycle and dabs drawn where they were painted (from pixels).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generator_test_support.h"
#include "scene/document.h"
#include "generators/brush_generators.h"
#include "params/random.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

// ---- twinkling stars ----

TEST_F(GeneratorRuntimeTest, AFlashingStarLightsItsFlareWhichFadesAfterTheFlash) {
  DS_TwinklingStars stars;
  stars.brushSize.Ref() = 20;
  GeneratorParticle dab;
  dab.position = {30, 30, 0};
  stars.dabs.push_back(std::move(dab));
  auto object = Make(stars);
  auto& made = static_cast<TwinklingStarsRuntime&>(*object);
  // Step until the twinkle flashes (the size above its base), then until it is over.
  float t = 0.0f, lit = 0.0f;
  bool flashed = false;
  // AdvanceTime takes the running clock, not a step. The limit of 2000 steps, 40 on that clock,
  // makes a star that does not flash fail the assertion below instead of hanging the test.
  for (int i = 0; i < 2000 && !flashed; ++i) {
    object->AdvanceTime(t += 0.02f);
    flashed = made.dabs()[0].value1 > 1.01f;
    lit = made.flares()[0];
  }
  ASSERT_TRUE(flashed);
  EXPECT_GT(lit, 0.0f);
  // Slot 1 carries the flares, one quad for each dab, so a single star gives a single quad.
  const auto flare = object->ReadQuads(1);
  ASSERT_EQ(flare.size(), 1u);
  EXPECT_GT(flare[0][0].color >> 24, 0u);
  EXPECT_GT(std::hypot(flare[0][0].x - flare[0][3].x, flare[0][0].y - flare[0][3].y), 20.0f);  // wider than the star
  while (made.dabs()[0].value1 > 1.01f) object->AdvanceTime(t += 0.02f);
  // Read only once the flash is over, so the next steps compare two moments of the same fade:
  // eight steps of 0.02 are 0.16 on the clock.
  const float after = made.flares()[0];
  for (int i = 0; i < 8; ++i) object->AdvanceTime(t += 0.02f);  // less than the shortest wait for a flash
  EXPECT_LT(made.flares()[0], after);
  EXPECT_GT(made.flares()[0], 0.0f);  // fading, not cut off
}

// ---- bling ----

TEST_F(GeneratorRuntimeTest, BlingWithTimesOfZeroStaysFiniteAndKeepsCycling) {
  // growTime and shrinkTime are left as they are made, which is the case of the test's name. A
  // division by such a time would show up as a NaN or infinite corner.
  DS_Bling bling;
  bling.brushSize.Ref() = 30;
  bling.lifeSpeed.SetValue(50);
  for (float x : {10.0f, 30.0f}) {
    GeneratorParticle dab;
    dab.position = {x, 20, 0};
    bling.dabs.push_back(std::move(dab));
  }
  auto object = Make(bling);
  for (int i = 1; i <= 50; ++i) {
    object->AdvanceTime(0.03f * i);
    for (size_t slot = 0; slot < 2; ++slot) {
      const auto quads = object->ReadQuads(slot);
      ASSERT_EQ(quads.size(), 2u);
      for (const GeneratorQuad& q : quads) {
        for (const SpriteVertex& v : q) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << i;
      }
    }
  }
}

TEST_F(GeneratorRuntimeTest, BlingGrowsToFullSizeAfterItsGrowTime) {
  DS_Bling bling;
  bling.brushSize.Ref() = 40;
  bling.lifeSpeed.SetValue(50);
  bling.growTime.SetValue(50);     // 0.5
  bling.shrinkTime.SetValue(150);  // 1.5
  GeneratorParticle dab;
  bling.dabs.push_back(std::move(dab));
  auto object = Make(bling);
  // The cycle goes to a separate particle, so it can be stepped by hand while the object's own dab
  // stays out of the result.
  GeneratorParticle d;
  static_cast<BlingRuntime&>(*object).GiveCycle(d);
  Random& random = unit_.random;
  // 50 steps of 0.01 are the whole grow time of 0.5, so value1, the size factor, should be at its
  // top of 1.
  for (int i = 0; i < 50; ++i) d.ApplyProcesses(0.01f, random);
  EXPECT_NEAR(d.value1, 1.0f, 0.03f);
  // These steps end at 1.98 of the 2.0 the cycle lasts. What is left of the shrink is 0.02 / 1.5,
  // about 0.013, within the tolerance of 0.03.
  for (int i = 0; i < 148; ++i) EXPECT_TRUE(d.ApplyProcesses(0.01f, random)) << i;
  EXPECT_NEAR(d.value1, 0.0f, 0.03f);
  bool alive = true;
  // The three steps end at 2.01. Only the last answer counts, so rounding may put the end one step
  // to either side of 2.0.
  for (int i = 0; i < 3; ++i) alive = d.ApplyProcesses(0.01f, random);
  EXPECT_FALSE(alive);  // gone after 2.0 units
}

// ---- from pixels: dabs land where they were painted, and nothing elsewhere ----

TEST(BrushGeneratorPixels, ADabAtEachStoredPointAndNothingElsewhere) {
  auto brush = std::make_unique<DS_CustomAirBrush>();
  brush->dabImage.value = kWhitePicture;
  brush->brushSize.Ref() = 20;
  const std::vector<std::pair<float, float>> points = {{40, 40}, {150, 60}, {100, 160}};
  for (const auto& [x, y] : points) {
    GeneratorParticle p;
    p.position = {x, y, 0};
    brush->dabs.push_back(std::move(p));
  }
  const std::vector<uint8_t> bytes = OneEffectShow(std::move(brush));

  gfx::PresentParams params;
  params.back_buffer_width = 200;
  params.back_buffer_height = 200;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  ScenePlayer player(*device, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{0});
  player.Select();
  player.DrawFrame(0);
  player.DrawFrame(0);
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << player.errorText();
  player.DrawFrame(1.0f);
  std::vector<uint32_t> pixels;
  device->ReadSurface(*device->GetBackBuffer(), &pixels);
  auto bright = [&](int x, int y) { return (pixels[static_cast<size_t>(y) * 200 + x] & 0xFF) > 128; };
  int lit = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) lit += bright(x, y);
  // A dab of 20 reaches 10 pixels from its point. For (40, 40) the pixel (32, 48) is inside and
  // (28, 40) is outside, so a wrong size or a shifted dab fails.
  for (const auto& [x, y] : points) {
    EXPECT_TRUE(bright(static_cast<int>(x), static_cast<int>(y))) << x << "," << y;
    EXPECT_TRUE(bright(static_cast<int>(x) - 8, static_cast<int>(y) + 8)) << x << "," << y;
    EXPECT_FALSE(bright(static_cast<int>(x) - 12, static_cast<int>(y))) << x << "," << y;
  }
  // The allowance is 240 pixels, one row along each of the four 20 pixel sides of three dabs. A
  // fourth dab would add 400 and fail.
  EXPECT_NEAR(lit, 3 * 20 * 20, 3 * 4 * 20);  // three 20 x 20 dabs, give or take their edges
}


}  // namespace
}  // namespace saverloom
