// The generators' common runtime: processes and emitted particles against their rules, slots
// that only grow, and every drawing path through the shipped effects, from pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generator_test_support.h"
#include "scene/document.h"
#include "generators/brush_generators.h"
#include "generators/fireworks.h"
#include "generators/lightning.h"
#include "generators/radial_rays.h"
#include "generators/rect_generators.h"
#include "generators/smoke.h"
#include "params/random.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

// ---- processes and emitted particles ----

struct ProcessCase {
  const char* name;
  // Fills a new particle's process list; every case starts from an untouched particle, so nothing
  // carries over from the case before.
  std::function<void(GeneratorParticle&)> give;
  float dt;
  int steps;
  // What the last ApplyProcesses call returned; the answers of the earlier steps are overwritten
  // and not compared.
  bool aliveAfter;
  // Expected after the last step. A case without a process on value1 expects 1, the value a new
  // particle starts with.
  float life, value1;
};

TEST(GeneratorProcesses, FollowTheirRules) {
  // Cases that must end step by 0.25 at rate 0.5. Each step adds 0.125, which is exact in binary,
  // so eight steps give exactly 1.0 and rounding cannot move the end by a step. The 0.1 step is
  // inexact, but that case stops at 0.95, well short of the end.
  const std::vector<ProcessCase> cases = {
      // rate 0.5 lives two units: alive after 1.9, dead at 2.0
      {"life 0.5 for 1.9", [](GeneratorParticle& p) { p.processes.push_back(std::make_unique<PLifeConst>(0.5f)); }, 0.1f,
       19, true, 0.95f, 1.0f},
      {"life 0.5 for 2.0", [](GeneratorParticle& p) { p.processes.push_back(std::make_unique<PLifeConst>(0.5f)); }, 0.25f,
       8, false, 1.0f, 1.0f},
      // a kinetic process keeps saying alive; the life process still ends the particle
      {"life and kinetic",
       [](GeneratorParticle& p) {
         p.processes.push_back(std::make_unique<PKinetic>(Vector3{1, 0, 0}, Vector3{}));
         p.processes.push_back(std::make_unique<PLifeConst>(0.5f));
       },
       0.25f, 8, false, 1.0f, 1.0f},
      // steady on value1 only while 0.2 < life < 0.8: life runs 0..1 over 1 unit, so value1
      // rises during the five steps that start between them
      {"steady between",
       [](GeneratorParticle& p) {
         // The seven steps start at life 0, 0.125, 0.25, 0.375, 0.5, 0.625 and 0.75. The first two
         // are below 0.2, so five steps add 0.125 each and value1 ends at 1.625.
         p.processes.push_back(std::make_unique<PSteady>(1, 0.2f, 0.8f, 1.0f));
         p.processes.push_back(std::make_unique<PLifeConst>(1.0f));
       },
       0.125f, 7, true, 0.875f, 1.0f + 0.125f * 5},
  };
  for (const ProcessCase& c : cases) {
    GeneratorParticle particle;
    c.give(particle);
    bool alive = true;
    Random random;
    for (int i = 0; i < c.steps; ++i) alive = particle.ApplyProcesses(c.dt, random);
    EXPECT_EQ(alive, c.aliveAfter) << c.name;
    EXPECT_NEAR(particle.life, c.life, 1e-5) << c.name;
    EXPECT_NEAR(particle.value1, c.value1, 1e-5) << c.name;
  }
}

TEST(GeneratorProcesses, KineticPositionAfterAKnownTime) {
  GeneratorParticle particle;
  particle.position = {10, 20, 0};
  particle.processes.push_back(std::make_unique<PKinetic>(Vector3{3, -4, 1}, Vector3{0, 10, 0}));
  Random random;
  for (int i = 0; i < 20; ++i) particle.ApplyProcesses(0.1f, random);  // t = 2
  EXPECT_NEAR(particle.position.x, 10 + 3 * 2, 1e-4);
  // Gives 20 - 8 + 20 = 32. The tolerance asks for the exact half a t squared term: adding
  // velocity times dt alone over these twenty steps would end 1 too high or too low, depending on
  // whether velocity is updated before or after the move.
  EXPECT_NEAR(particle.position.y, 20 - 4 * 2 + 0.5 * 10 * 4, 1e-3);
  EXPECT_NEAR(particle.position.z, 2, 1e-4);
}

// Processes are held through unique_ptr, so copying a particle has to make new ones. Stepping the
// copy must run its own process on its own life and leave the source at 0.
TEST(GeneratorProcesses, ACopiedParticleHasItsOwnProcesses) {
  GeneratorParticle a;
  a.processes.push_back(std::make_unique<PLifeConst>(1.0f));
  GeneratorParticle b = a;
  Random random;
  b.ApplyProcesses(0.5f, random);
  EXPECT_EQ(a.life, 0.0f);
  EXPECT_EQ(b.life, 0.5f);
}

TEST(EmittedParticles, MoveGrowFadeAndSpinByTheirBehaviours) {
  OriginParticle p;
  p.life = 1.0f;
  p.position = {0, 0, 0};
  p.velocity = {100, 0, 0};
  p.acceleration = {0, 20, 0};
  p.axisA = {1, 0, 0};
  p.axisB = {0, 1, 0};
  p.size = 1.0f;
  p.alpha = 0.0f;
  using K = ParticleBehaviourKind;
  // Each entry is a kind and its numbers. The fades take a rate and then the life limit that
  // switches them on; Grow and Spin take only a rate, with Spin in degrees.
  p.behaviours = {{K::Move, {}}, {K::Grow, {2.0f}}, {K::FadeIn, {4.0f, 0.5f}}, {K::FadeOut, {1.0f, 2.0f}},
                  {K::Spin, {90.0f}}};
  p.RunBehaviours(0.5f);
  EXPECT_NEAR(p.position.x, 50.0f, 1e-4);
  // The half a t squared term counts here too: 0.5 * 20 * 0.25 = 2.5, although the velocity starts
  // with no y part.
  EXPECT_NEAR(p.position.y, 0.5f * 20 * 0.25f, 1e-4);
  EXPECT_NEAR(p.velocity.y, 10.0f, 1e-4);
  EXPECT_NEAR(p.size, 2.0f, 1e-5);
  // Fading in adds 4 * 0.5 = 2 and fading out takes 1 * 0.5, leaving 1.5. RunBehaviours does not
  // hold alpha to 1.
  EXPECT_NEAR(p.alpha, 2.0f - 0.5f, 1e-5);  // in (life 1 > 0.5) and out (2 > life)
  // 90 degrees a unit for half a unit is 45 degrees, turning axis A from x towards axis B.
  EXPECT_NEAR(p.axisA.x, std::cos(3.1415927f / 4), 1e-5);
  EXPECT_NEAR(p.axisA.y, std::sin(3.1415927f / 4), 1e-5);
}


TEST_F(GeneratorRuntimeTest, SlotsOnlyGrow) {
  DS_Smoke smoke;
  auto object = Make(smoke);
  object->EnsureCapacity(0, 100);
  ASSERT_TRUE(object->Lock(0).ok());
  object->Unlock(0);
  const uint32_t grown = object->Capacity(0);
  EXPECT_GE(grown, 100u);
  // Asking for less lowers the count that the writer and QuadCount report, but the capacity stays
  // at what the larger request reached.
  object->EnsureCapacity(0, 10);
  QuadWriter writer = object->Lock(0);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.count(), 10u);
  object->Unlock(0);
  EXPECT_EQ(object->Capacity(0), grown);
  EXPECT_EQ(object->QuadCount(0), 10u);
  EXPECT_FALSE(object->Lock(7).ok());  // no such slot: the writes are skipped
}

// Render targets belong to the runtime: two runtimes of one description never share one, and
// a runtime keeps its own until a device reset drops them.
TEST_F(GeneratorRuntimeTest, EachRuntimeHasItsOwnRenderTargets) {
  DS_Bling bling;
  auto a = Make(bling), b = Make(bling);
  // Holding this pointer keeps the old texture alive past the release below, so a new texture
  // cannot reuse its address and the last comparison means something.
  const std::shared_ptr<gfx::Texture> first = a->Target(0);
  ASSERT_TRUE(first);
  EXPECT_EQ(a->Target(0), first);
  EXPECT_NE(a->Target(1), first);
  EXPECT_NE(b->Target(0), first);
  a->ReleaseDeviceObjects();
  const std::shared_ptr<gfx::Texture> again = a->Target(0);
  ASSERT_TRUE(again);
  EXPECT_NE(again, first);
}

// At four corners a quad, 16-bit indices reach 65536 / 4 = 16384 quads; 40000 dabs need 160000
// corners.
TEST_F(GeneratorRuntimeTest, MoreDabsThan16BitIndicesReachAreAllWritten) {
  DS_TwinklingStars stars;
  stars.brushSize.Ref() = 2;
  for (int i = 0; i < 40000; ++i) {
    GeneratorParticle dab;
    // A grid of 200 by 200, one unit apart, so a dab's index can be told from its place: the last,
    // 39999, is at (199, 199).
    dab.position = {static_cast<float>(i % 200), static_cast<float>(i / 200), 0};
    stars.dabs.push_back(std::move(dab));
  }
  // Make works from a copy of the description, so the dabs must all be in place before this call.
  auto object = Make(stars);
  object->AdvanceTime(0.03f);
  const auto quads = object->ReadQuads(0);
  ASSERT_EQ(quads.size(), 40000u);
  // Corners 0 and 2 differ in x, and 0 and 1 in y, so each half sum is the quad's centre whatever
  // its size.
  EXPECT_NEAR((quads[39999][0].x + quads[39999][2].x) / 2, 199.0f, 1e-3);
  EXPECT_NEAR((quads[39999][0].y + quads[39999][1].y) / 2, 199.0f, 1e-3);
}

// ---- every drawing path, through the shipped effects, from pixels ----

struct PathCase {
  const char* name;
  // Builds a new description on each call, because OneEffectShow takes ownership of the one it is
  // given.
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  std::vector<std::pair<int, int>> lit;   // pixels the generator lights
  std::vector<std::pair<int, int>> dark;  // pixels it leaves alone
};

// Both links name the white picture that OneEffectShow stores in the document; path and key must
// match that entry for the image to be found.
template <class D>
std::unique_ptr<D> WithWhiteImage() {
  auto d = std::make_unique<D>();
  d->images = {DS_ImageFileLink(kWhitePicture.path, kWhitePicture.key), DS_ImageFileLink(kWhitePicture.path, kWhitePicture.key)};
  return d;
}

// Corners run left top, left bottom, right top, right bottom: a zigzag, not a walk round the edge.
// Swapping the last two would cross the quad's sides.
MediaQuad Square(float l, float t, float r, float b) {
  MediaQuad q;
  q.corners[0].Ref() = {l, t, 0};
  q.corners[1].Ref() = {l, b, 0};
  q.corners[2].Ref() = {r, t, 0};
  q.corners[3].Ref() = {r, b, 0};
  return q;
}

std::unique_ptr<DS_ABObj_Constructor> Rays(int blend) {
  auto rays = WithWhiteImage<DS_RadialRays>();
  rays->rayLength.Ref() = 60;
  rays->rayWidth.Ref() = 12;
  rays->rayCount.Ref() = 4;
  rays->origin.Ref() = {100, 100, 0};
  rays->blendMode.Ref() = blend;
  rays->effect.value = {u"common_res.dll", 1150};
  return rays;
}

std::vector<PathCase> PathCases() {
  // The lit points lie 40 from the centre along the axes, inside the ray length of 60. The dark
  // ones are on the diagonals between rays, or 85 out, past a ray's end.
  const std::vector<std::pair<int, int>> rayLit = {{140, 100}, {100, 140}, {60, 100}};
  const std::vector<std::pair<int, int>> rayDark = {{150, 150}, {185, 100}, {40, 40}};
  return {
      {"rays, masked, common blend", [] { return Rays(0); }, rayLit, rayDark},
      {"rays, masked, screen blend", [] { return Rays(1); }, rayLit, rayDark},
      {"rays, masked, colour dodge", [] { return Rays(2); }, {}, rayDark},  // dodging black stays black
      {"rays, masked, sum blend", [] { return Rays(3); }, rayLit, rayDark},
      {"rays, plain path", [] {
         auto rays = Rays(0);
         // The cleared effect link is the only difference from the first case, and both must light
         // the same pixels. The cast holds because Rays makes a DS_RadialRays.
         static_cast<DS_RadialRays&>(*rays).effect.value = {};
         return rays;
       }, rayLit, rayDark},
      {"bling, joined masks",
       [] {
         auto bling = WithWhiteImage<DS_Bling>();
         // The dab covers 80 to 120 both ways, so (115, 85), near a corner, is lit and (150, 100)
         // is not.
         bling->brushSize.Ref() = 40;
         bling->minimumSize.SetValue(100);  // always full size
         GeneratorParticle dab;
         dab.position = {100, 100, 0};
         bling->dabs.push_back(std::move(dab));
         return bling;
       },
       {{100, 100}, {115, 85}}, {{150, 100}, {100, 40}}},
      {"firework, two targets and the composite",
       [] {
         auto firework = WithWhiteImage<DS_FireworkSimple>();
         firework->launchRate.Ref() = 100;
         firework->sparkSize.Ref() = 24;
         firework->speed.SetValue(50);
         firework->origin.Ref() = {100, 100, 0};
         return firework;
       },
       {{100, 100}}, {{160, 160}, {30, 100}}},
      {"lightning, two targets and the composite",
       [] {
         auto bolt = WithWhiteImage<DS_LightningGN>();
         bolt->segmentWidth.Ref() = 8;
         bolt->glowWidth.Ref() = 8;
         // The bolt runs straight down x = 100, so the dark points 50 and 60 to the side also
         // limit how far it may stray.
         bolt->startPoint.Ref() = {100, 20, 0};
         bolt->endPoint.Ref() = {100, 180, 0};
         return bolt;
       },
       {{100, 100}, {100, 60}}, {{150, 100}, {40, 100}}},
      {"smoke, plain path",
       [] {
         auto smoke = WithWhiteImage<DS_Smoke>();
         smoke->lifetime.SetValue(25);
         smoke->emissionRate.Ref() = 30;
         smoke->thirdSetting.Ref() = 24;
         smoke->sector.SetValue(90);
         smoke->speed.SetValue(50);
         smoke->wind.SetValue(50);
         // Smoke must climb: y grows downwards, and the lit point is 40 above the origin.
         smoke->origin.Ref() = {100, 160, 0};
         return smoke;
       },
       {{100, 120}}, {{160, 120}, {100, 20}}},
      {"plant, its own effect",
       [] {
         auto plant = WithWhiteImage<DS_Plant>();
         // The point (70, 130) is 10 inside a corner, so the picture has to fill the rectangle,
         // not just its middle.
         plant->rectangle = Square(60, 60, 140, 140);
         return plant;
       },
       {{100, 100}, {70, 130}}, {{170, 100}, {100, 30}}},
      {"still animation, effect 116",
       [] {
         auto still = WithWhiteImage<DS_StaticAnimation>();
         still->rectangle = Square(60, 60, 140, 140);
         return still;
       },
       {{100, 100}, {70, 130}}, {{170, 100}, {100, 30}}},
  };
}

TEST(GeneratorDrawingPaths, EachLightsItsPlaceAndLeavesTheRestOfTheSlide) {
  gfx::PresentParams params;
  params.back_buffer_width = 200;
  params.back_buffer_height = 200;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  for (const PathCase& c : PathCases()) {
    // The effect goes through SaveDocument and is read back by the player, so a setting lost in
    // saving would show up here as well.
    const std::vector<uint8_t> bytes = OneEffectShow(c.make());
    ScenePlayer player(*device, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{0});
    player.Select();
    // Both frames are at time 0; the player must be playing after the second, before time moves.
    player.DrawFrame(0);
    player.DrawFrame(0);
    ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << c.name << ": " << player.errorText();
    // Sixteen small steps, 0.03 to about 0.48, let the particles move and build up as in a running
    // show.
    for (float t = 0.03f; t < 0.5f; t += 0.03f) player.DrawFrame(t);
    std::vector<uint32_t> pixels;
    device->ReadSurface(*device->GetBackBuffer(), &pixels);
    auto level = [&](int x, int y) {
      const uint32_t p = pixels[static_cast<size_t>(y) * 200 + x];
      // The brightest colour channel, so a tint does not matter. Alpha is left out: an opaque
      // black pixel must read 0, not 255.
      return std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
    };
    for (const auto& [x, y] : c.lit) EXPECT_GT(level(x, y), 60u) << c.name << " at " << x << "," << y;
    for (const auto& [x, y] : c.dark) EXPECT_LT(level(x, y), 8u) << c.name << " at " << x << "," << y;
  }
}


// Left with other blend factors or stage operations, the clear fade over the slide is drawn
// over the whole screen every frame instead of skipped.
TEST(GeneratorDrawingPaths, EachLeavesTheLayersPlainStatesBehind) {
  gfx::PresentParams params;
  params.back_buffer_width = 200;
  params.back_buffer_height = 200;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  for (const PathCase& c : PathCases()) {
    const std::vector<uint8_t> bytes = OneEffectShow(c.make());
    ScenePlayer player(*device, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{0});
    player.Select();
    player.DrawFrame(0);
    player.DrawFrame(0);
    ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << c.name << ": " << player.errorText();
    for (float t = 0.03f; t < 0.2f; t += 0.03f) player.DrawFrame(t);
    using gfx::RenderState;
    // Read straight after the last frame, with nothing reset in between, so these are the states
    // the drawing itself left on the device.
    EXPECT_EQ(device->GetRenderState(RenderState::SrcBlend), static_cast<uint32_t>(gfx::Blend::SrcAlpha)) << c.name;
    EXPECT_EQ(device->GetRenderState(RenderState::DestBlend), static_cast<uint32_t>(gfx::Blend::InvSrcAlpha)) << c.name;
    EXPECT_EQ(device->GetRenderState(RenderState::BlendOp), static_cast<uint32_t>(gfx::BlendOp::Add)) << c.name;
    EXPECT_EQ(device->GetRenderState(RenderState::ScissorTestEnable), 0u) << c.name;
    EXPECT_EQ(device->GetTextureStageState(0, gfx::StageState::ColorOp), static_cast<uint32_t>(gfx::TextureOp::SelectArg1))
        << c.name;
    EXPECT_EQ(device->GetTextureStageState(0, gfx::StageState::AlphaOp), static_cast<uint32_t>(gfx::TextureOp::SelectArg1))
        << c.name;
  }
}

}  // namespace
}  // namespace saverloom
