// The generators at play: processes and emitted particles against their rules, bolts and rays
// from their seeds, dabs drawn at their points (from pixels), slots that only grow, the time
// line's fades, and the settings that would otherwise hang, divide by zero or overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "scene/document.h"
#include "generators/brush_generators.h"
#include "generators/fireworks_and_smoke.h"
#include "generators/generator_runtime.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "params/random.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

// ---- processes and emitted particles ----

struct ProcessCase {
  const char* name;
  // Puts the processes of the case on a fresh particle, whose life starts at 0 and whose value1
  // starts at 1.
  std::function<void(GeneratorParticle&)> give;
  float dt;
  int steps;
  // The answer of the last step only; what the steps before it returned is not looked at.
  bool aliveAfter;
  float life, value1;
};

// A life process adds its rate times the step to life and ends the particle at 1: 0.5 x 0.1 x 19
// gives 0.95, still alive. The steps of 0.25 and 0.125 add up in binary without rounding, so 0.5 x
// 0.25 x 8 meets the limit of 1 exactly.
TEST(GeneratorProcesses, FollowTheirRules) {
  const std::vector<ProcessCase> cases = {
      // rate 0.5 lives two units: alive after 1.9, dead at 2.0
      {"life 0.5 for 1.9", [](GeneratorParticle& p) { p.processes.push_back(std::make_unique<PLifeConst>(0.5f)); }, 0.1f,
       19, true, 0.95f, 1.0f},
      {"life 0.5 for 2.0", [](GeneratorParticle& p) { p.processes.push_back(std::make_unique<PLifeConst>(0.5f)); }, 0.25f,
       8, false, 1.0f, 1.0f},
      // a kinetic process keeps saying alive; the life process still ends the particle
      {"life and kinetic",
       [](GeneratorParticle& p) {
         // The kinetic process also moves the particle, but this case checks only that its answer
         // does not outvote the life process.
         p.processes.push_back(std::make_unique<PKinetic>(Vector3{1, 0, 0}, Vector3{}));
         p.processes.push_back(std::make_unique<PLifeConst>(0.5f));
       },
       0.25f, 8, false, 1.0f, 1.0f},
      // steady on value1 only while 0.2 < life < 0.8: life runs 0..1 over 1 unit, so value1
      // rises during the five steps that start between them
      {"steady between",
       [](GeneratorParticle& p) {
         // The arguments are the value's number, the two life bounds and the rate. Of the seven
         // steps, those starting at life 0.25, 0.375, 0.5, 0.625 and 0.75 count, each adding
         // 0.125, so value1 ends at 1.625.
         p.processes.push_back(std::make_unique<PSteady>(1, 0.2f, 0.8f, 1.0f));
         p.processes.push_back(std::make_unique<PLifeConst>(1.0f));
       },
       0.125f, 7, true, 0.875f, 1.0f + 0.125f * 5},
  };
  for (const ProcessCase& c : cases) {
    GeneratorParticle particle;
    c.give(particle);
    bool alive = true;
    for (int i = 0; i < c.steps; ++i) alive = particle.ApplyProcesses(c.dt);
    EXPECT_EQ(alive, c.aliveAfter) << c.name;
    EXPECT_NEAR(particle.life, c.life, 1e-5) << c.name;
    EXPECT_NEAR(particle.value1, c.value1, 1e-5) << c.name;
  }
}

TEST(GeneratorProcesses, KineticPositionAfterAKnownTime) {
  GeneratorParticle particle;
  particle.position = {10, 20, 0};
  // Velocity first, then acceleration. The expected y is 20 - 8 + 20 = 32. Adding acceleration to
  // velocity and velocity to position once a step would miss this by 1 at steps of 0.1, far
  // outside the tolerance, so the motion has to follow the exact formula.
  particle.processes.push_back(std::make_unique<PKinetic>(Vector3{3, -4, 1}, Vector3{0, 10, 0}));
  for (int i = 0; i < 20; ++i) particle.ApplyProcesses(0.1f);  // t = 2
  EXPECT_NEAR(particle.position.x, 10 + 3 * 2, 1e-4);
  EXPECT_NEAR(particle.position.y, 20 - 4 * 2 + 0.5 * 10 * 4, 1e-3);
  EXPECT_NEAR(particle.position.z, 2, 1e-4);
}

TEST(GeneratorProcesses, ACopiedParticleHasItsOwnProcesses) {
  GeneratorParticle a;
  a.processes.push_back(std::make_unique<PLifeConst>(1.0f));
  // The processes are held by unique_ptr, so copying a particle has to clone them. Stepping b
  // shows that the clone works on b, and the life of a shows that the original was not touched.
  GeneratorParticle b = a;
  b.ApplyProcesses(0.5f);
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
  // Each behaviour carries its own numbers. Over the half unit, Grow adds 2 x 0.5 to the size,
  // FadeIn adds 4 x 0.5 to alpha while life is above 0.5, FadeOut takes 1 x 0.5 while life is
  // below 2, and Spin turns the axes by 90 x 0.5 = 45 degrees.
  p.behaviours = {{K::Move, {}}, {K::Grow, {2.0f}}, {K::FadeIn, {4.0f, 0.5f}}, {K::FadeOut, {1.0f, 2.0f}},
                  {K::Spin, {90.0f}}};
  p.RunBehaviours(0.5f);
  EXPECT_NEAR(p.position.x, 50.0f, 1e-4);
  EXPECT_NEAR(p.position.y, 0.5f * 20 * 0.25f, 1e-4);
  EXPECT_NEAR(p.velocity.y, 10.0f, 1e-4);
  EXPECT_NEAR(p.size, 2.0f, 1e-5);
  // Alpha comes to 1.5: the behaviours do not hold it to 1 here.
  EXPECT_NEAR(p.alpha, 2.0f - 0.5f, 1e-5);  // in (life 1 > 0.5) and out (2 > life)
  EXPECT_NEAR(p.axisA.x, std::cos(3.1415927f / 4), 1e-5);
  EXPECT_NEAR(p.axisA.y, std::sin(3.1415927f / 4), 1e-5);
}

DS_Smoke EmittingSmoke(unsigned int rate) {
  DS_Smoke smoke;
  smoke.emissionRate.SetValue(rate);
  smoke.lifetime.SetValue(2500);  // 100 units: nothing dies during the test
  // At speed 50 one unit equals 1.0 of the time given to Emit, so the tests can count in units
  // directly. The lifetime setting is in 25ths of a unit.
  smoke.speed.SetValue(50);
  return smoke;
}

TEST(EmittedParticles, RateTenEmitsTenPerUnitAndHalfAsManyAtHalfVisibility) {
  DS_Smoke smoke = EmittingSmoke(10);
  // 100 steps of 0.05 at ten a unit owe 50 particles. Each step owes only half a particle, so the
  // fraction has to be carried from step to step; the tolerance of 1 covers rounding at the end.
  for (int i = 0; i < 100; ++i) smoke.Emit(0.05f);  // five units
  EXPECT_NEAR(static_cast<double>(smoke.emitted.size()), 50.0, 1.0);

  // Half visibility: a fading time-line segment at its middle.
  DS_Smoke half = EmittingSmoke(10);
  half.timeLine.mode.Ref() = 2;
  ASSERT_TRUE(half.timeLine.AddSegment({0.0f, 100.0f, 0.0f, 0.0f}));
  // The segment time is set by hand and Emit does not move it, so visibility stays at one half for
  // all the steps and 5 x 10 x 0.5 = 25 particles are owed.
  half.timeLine.segmentTime = 50.0f;  // fade-out from 0 to 100: factor 0.5 at 50
  ASSERT_NEAR(half.Visibility(), 0.5f, 1e-3);
  for (int i = 0; i < 100; ++i) half.Emit(0.05f);
  EXPECT_NEAR(static_cast<double>(half.emitted.size()), 25.0, 1.0);
}

TEST(EmittedParticles, NothingIsOwedForTimeSpentInvisible) {
  DS_Smoke smoke = EmittingSmoke(10);
  smoke.timeLine.mode.Ref() = 1;  // a fresh mode-1 time line starts invisible
  ASSERT_EQ(smoke.Visibility(), 0.0f);
  // The steps add up to 2000 units. Were that time counted, 20000 particles would be owed and
  // would all come out at the first visible step.
  for (int i = 0; i < 10000; ++i) smoke.Emit(0.2f);
  EXPECT_TRUE(smoke.emitted.empty());
  EXPECT_EQ(smoke.emissionAccumulator, 0.0f);
  smoke.timeLine.mode.Ref() = 0;  // visible again: the steady rate, not a burst
  smoke.Emit(0.1f);
  // One step of 0.1 at ten a unit owes a single particle; the bound leaves some room but no place
  // for a backlog.
  EXPECT_LE(smoke.emitted.size(), 3u);
}

TEST(EmittedParticles, AHugeRateStopsAtTheLimit) {
  // The rate asks for 800 million particles in this one step. The limit has to stop the loop
  // itself, or the step would run out of time or memory.
  DS_Smoke smoke = EmittingSmoke(4000000000u);
  smoke.Emit(0.2f);
  EXPECT_EQ(smoke.emitted.size(), DS_ParticleOriginGenerator::kMaxEmitted);
}

TEST(EmittedParticles, SmokeLeavesUpwardsAndDriftsWithTheWind) {
  DS_Smoke smoke = EmittingSmoke(10);
  smoke.origin.Ref() = {100, 200, 0};
  smoke.sector.SetValue(90);
  smoke.lifetime.SetValue(25);  // one unit
  smoke.wind.SetValue(100);     // +100 px / unit²
  OriginParticle p = smoke.CreateParticle();
  EXPECT_NEAR(p.velocity.x, 0.0f, 1e-3);
  // y grows downwards on the screen, so a negative speed is a rise.
  EXPECT_NEAR(p.velocity.y, -100.0f, 1e-3);
  EXPECT_EQ(p.acceleration.x, 100.0f);
  for (int i = 0; i < 10; ++i) p.RunBehaviours(0.05f);  // half a unit
  // Half a unit at 100 pixels a unit lifts the particle by 50, to 150. The wind is an
  // acceleration, so the drift is 0.5 x 100 x 0.25 = 12.5 pixels and x ends at 112.5.
  EXPECT_NEAR(p.position.y, 200 - 50, 1e-2);
  EXPECT_NEAR(p.position.x, 100 + 0.5f * 100 * 0.25f, 1e-2);
  EXPECT_GT(p.alpha, 0.0f);
  EXPECT_NEAR(p.size, 1.0f, 1e-4);
}

// ---- runtime objects on a headless device ----

class GeneratorRuntimeTest : public testing::Test {
 protected:
  void SetUp() override {
    gfx::PresentParams params;
    params.back_buffer_width = 64;
    params.back_buffer_height = 64;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    unit_.device = device_.get();
  }
  // The description's runtime object on the test device, prepared.
  template <class D>
  std::unique_ptr<DS_ParticlesObj> Make(const D& description) {
    // The object is built from a clone, so later changes to the description passed in do not reach
    // it. Tests that change a setting while it plays go through object->desc().
    auto object = std::make_unique<DS_ParticlesObj>(CloneAs(description), unit_);
    // Prepare comes before any use of the object. For rays it already writes the quads, so they
    // can be read without a step of time.
    object->desc().Prepare(*object);
    return object;
  }
  // unit_ holds only a plain pointer to this device. Being declared first, the device is destroyed
  // after unit_, and after the objects a test makes.
  std::unique_ptr<gfx::Device> device_;
  UnitContext unit_;
};

TEST_F(GeneratorRuntimeTest, SlotsOnlyGrow) {
  DS_Smoke smoke;
  auto object = Make(smoke);
  object->EnsureCapacity(0, 100);
  ASSERT_TRUE(object->Lock(0).ok());
  object->Unlock(0);
  const uint32_t grown = object->Capacity(0);
  EXPECT_GE(grown, 100u);
  // Asking for less lowers the number of quads to draw but not the memory behind the slot: the
  // count becomes 10 while the capacity stays at what the request for 100 gave.
  object->EnsureCapacity(0, 10);
  QuadWriter writer = object->Lock(0);
  ASSERT_TRUE(writer.ok());
  EXPECT_EQ(writer.count(), 10u);
  object->Unlock(0);
  EXPECT_EQ(object->Capacity(0), grown);
  EXPECT_EQ(object->QuadCount(0), 10u);
  EXPECT_FALSE(object->Lock(7).ok());  // no such slot: the writes are skipped
}

float RayLength(const GeneratorQuad& q, Vector3 origin) {
  // Corners 2 and 3 are the outer end of a ray. The middle between them lies on the ray's axis, so
  // its distance from the origin is the length whatever the width.
  const float ex = (q[2].x + q[3].x) / 2 - origin.x, ey = (q[2].y + q[3].y) / 2 - origin.y;
  return std::hypot(ex, ey);
}

class RaysTest : public GeneratorRuntimeTest {
 protected:
  // Makes twelve rays and returns a copy of their quads. The result stays valid when the next call
  // replaces object_. With the default time line mode of 0 the rays are fully visible.
  std::vector<GeneratorQuad> Rays(unsigned int seed, int randomise, int timeLineMode = 0, int fadeStyle = 0) {
    DS_RadialRays rays;
    rays.rayLength.Ref() = 200;
    rays.rayWidth.Ref() = 20;
    rays.rayCount.Ref() = 12;
    rays.randomise.Ref() = randomise;
    rays.seed.Ref() = seed;
    rays.minimumLength.SetValue(80);  // lengths 0.2 .. 1
    rays.minimumSize.SetValue(50);    // half size while invisible
    rays.primaryColor.transparency.SetValue(0);
    rays.timeLine.mode.Ref() = timeLineMode;
    rays.timeLine.fadeStyle.Ref() = fadeStyle;
    rays.origin.Ref() = kOrigin;
    object_ = Make(rays);
    return object_->ReadQuads(0);
  }
  static constexpr Vector3 kOrigin{300, 200, 0};
  // Kept after the call so that a test can draw the same rays again. As a member of the derived
  // fixture it is destroyed before the device in the base.
  std::unique_ptr<DS_ParticlesObj> object_;
};

TEST_F(RaysTest, TheSameSeedGivesTheSameRaysAndAnotherSeedOthers) {
  const auto a = Rays(7, 1), b = Rays(7, 1), c = Rays(8, 1);
  ASSERT_EQ(a.size(), 12u);
  auto lengths = [](const std::vector<GeneratorQuad>& quads) {
    std::vector<float> out;
    for (const auto& q : quads) out.push_back(RayLength(q, kOrigin));
    return out;
  };
  EXPECT_EQ(lengths(a), lengths(b));
  EXPECT_NE(lengths(a), lengths(c));
  for (float l : lengths(a)) {
    // The shortest ray is 0.2 x 200 = 40 pixels and the longest 200, each with half a pixel of
    // slack.
    EXPECT_GE(l, 0.2f * 200 - 0.5f);
    EXPECT_LE(l, 200 + 0.5f);
  }
  // Without randomise every ray has the full length.
  for (float l : lengths(Rays(7, 0))) EXPECT_NEAR(l, 200.0f, 0.01f);
}

TEST_F(RaysTest, ReseedingLeavesTheProgramsRandomSequenceAsItWas) {
  // The rays draw one value first and reseed with it when they are done.
  SeedStdRandom(4242);
  // Seeding with the first value drawn after 4242 repeats what the rays leave behind, so the next
  // value is the one the program must see after them. If the rays left the generator on their own
  // seed 7, the sequence would go on from there.
  SeedStdRandom(static_cast<uint32_t>(StdRandom()));
  const int expected = StdRandom();
  // Back to the same start, so the value the rays draw first is the one used for the seed above.
  SeedStdRandom(4242);
  Rays(7, 1);
  EXPECT_EQ(StdRandom(), expected);
}

TEST_F(RaysTest, FadesShrinkTheRaysOrTheirAlphaAndNeverDecayTheSetting) {
  // A fresh mode-1 time line is invisible: k = minimum size 0.5.
  for (float l : [&] {
         // Fade style 0 shortens the rays: 200 x 0.5 gives 100. Style 1, further down, keeps the
         // length and scales alpha instead.
         std::vector<float> out;
         for (const auto& q : Rays(7, 0, 1, 0)) out.push_back(RayLength(q, kOrigin));
         return out;
       }())
    EXPECT_NEAR(l, 100.0f, 0.01f);
  const auto faded = Rays(7, 0, 1, 1);
  EXPECT_NEAR(RayLength(faded[0], kOrigin), 200.0f, 0.01f);
  EXPECT_EQ(faded[0][0].color >> 24, 127u);  // 255 x 0.5, truncated
  // Drawing again writes the same alpha: the fade works on a copy, not on the setting.
  auto& rays = static_cast<DS_RadialRays&>(object_->desc());
  // If a draw scaled the stored colour, alpha would halve each time, 127, 63, 31 and so on, and
  // the setting would no longer read 255 at the end.
  for (int i = 0; i < 5; ++i) rays.WriteRays(*object_);
  EXPECT_EQ(object_->ReadQuads(0)[0][0].color >> 24, 127u);
  EXPECT_EQ(rays.primaryColor.Alpha(), 255);
}

TEST_F(RaysTest, ARayCountOfZeroDrawsNothing) {
  // The ray count is not set, and that is the zero this test is about: no quads are counted and
  // none come back.
  DS_RadialRays rays;
  rays.rayLength.Ref() = 100;
  auto object = Make(rays);
  EXPECT_EQ(object->QuadCount(0), 0u);
  EXPECT_TRUE(object->ReadQuads(0).empty());
}

// ---- lightning ----

class LightningTest : public GeneratorRuntimeTest {
 protected:
  // A bolt with three levels of branches from (10, 0) to (50, 60). Two bolts made here differ in
  // nothing but the seed, so a difference in shape comes from the seed alone.
  DS_LightningGN Bolt(unsigned int seed) {
    DS_LightningGN bolt;
    bolt.segmentWidth.Ref() = 4;
    bolt.generations.Ref() = 5;
    bolt.maximumOffset.SetValue(40);
    bolt.seed.Ref() = seed;
    bolt.branchLength.SetValue(50);
    bolt.branchAngle.SetValue(30);
    bolt.startWidth.SetValue(50);
    bolt.firstBranchCount.Ref() = 3;
    bolt.secondBranchCount.Ref() = 2;
    bolt.thirdBranchCount.Ref() = 2;
    bolt.glowWidth.Ref() = 12;
    bolt.startPoint.Ref() = {10, 0, 0};
    bolt.endPoint.Ref() = {50, 60, 0};
    return bolt;
  }
  static std::vector<float> Flatten(const BoltNode& node) {
    // Walks the tree depth first, a node's own points before its children, and lists position,
    // width and texture of each point. Comparing two lists compares whole bolts, branches
    // included, without a comparison operator for the node types.
    std::vector<float> out;
    for (const BoltPoint& p : node.points) out.insert(out.end(), {p.position.x, p.position.y, p.width, p.texture});
    for (const BoltNode& child : node.children) {
      const auto more = Flatten(child);
      out.insert(out.end(), more.begin(), more.end());
    }
    return out;
  }
};

TEST_F(LightningTest, TheSameSeedGivesTheSameBoltAndAnotherSeedAnother) {
  DS_LightningGN a = Bolt(5), b = Bolt(5), c = Bolt(6);
  a.Generate();
  b.Generate();
  c.Generate();
  // Exact comparison of floats is right here: the same seed runs the same arithmetic, so even the
  // last bits must agree.
  EXPECT_EQ(Flatten(a.bolt), Flatten(b.bolt));
  EXPECT_NE(Flatten(a.bolt), Flatten(c.bolt));
  // It runs from the start to the end point, branches, and its texture parameter reaches 1.
  ASSERT_GE(a.bolt.points.size(), 2u);
  EXPECT_EQ(a.bolt.points.front().position, (Vector3{10, 0, 0}));
  EXPECT_EQ(a.bolt.points.back().position, (Vector3{50, 60, 0}));
  EXPECT_FLOAT_EQ(a.bolt.points.back().texture, 1.0f);
  EXPECT_EQ(a.bolt.children.size() + 0, a.bolt.childStarts.size());
  EXPECT_GE(a.bolt.NodeCount(), 2u);
  // A new shape every time: generating twice differs.
  DS_LightningGN fresh = Bolt(5);
  // With this setting the stored seed no longer fixes the shape, so two calls on the same
  // description must give different trees.
  fresh.newShapeEachTime.Ref() = 1;
  fresh.Generate();
  const auto first = Flatten(fresh.bolt);
  fresh.Generate();
  EXPECT_NE(Flatten(fresh.bolt), first);
}

TEST_F(LightningTest, GeometryFillsTheThreeSlotsAsTheTreeAsks) {
  auto object = Make(Bolt(5));
  auto& bolt = static_cast<DS_LightningGN&>(object->desc());
  // The step fills the slots from the tree, so the nodes and segments are counted after it.
  object->AdvanceTime(0.03f);
  const uint32_t nodes = static_cast<uint32_t>(bolt.bolt.NodeCount());
  const uint32_t segments = static_cast<uint32_t>(bolt.bolt.SegmentCount());
  // Slot 0 holds as many quads as the other two together: one for each segment and two for each
  // node. A tree of 3 nodes and 20 segments would give 26, 20 and 6.
  EXPECT_EQ(object->QuadCount(0), 2 * nodes + segments);
  EXPECT_EQ(object->QuadCount(1), segments);
  EXPECT_EQ(object->QuadCount(2), 2 * nodes);
  for (size_t slot = 0; slot < 3; ++slot) {
    for (const GeneratorQuad& q : object->ReadQuads(slot)) {
      for (const SpriteVertex& v : q) {
        ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v));
      }
    }
  }
}

TEST_F(LightningTest, ZeroWidthSettingAndAZeroLengthBoltStayFinite) {
  DS_LightningGN bolt = Bolt(5);
  bolt.segmentWidth.Ref() = 0;
  // A segment of length 0 has no direction, and dividing by its length would give NaN corners. The
  // finite checks below would catch that.
  bolt.startPoint.Ref() = bolt.endPoint.Get();  // every segment has length 0
  bolt.generations.Ref() = 1000;                 // bounded, not 2^1000 points
  bolt.firstBranchCount.Ref() = 1000000;
  auto object = Make(bolt);
  object->AdvanceTime(0.03f);
  auto& made = static_cast<DS_LightningGN&>(object->desc());
  // Each generation doubles the segments, so g generations give 2^g segments and 2^g + 1 points.
  // The bound allows twice that at the largest g, which still proves that 1000 generations were
  // cut down.
  EXPECT_LE(made.bolt.points.size(), 2u * ((1u << DS_LightningGN::kMaxGenerations) + 1));
  for (size_t slot = 0; slot < 3; ++slot) {
    for (const GeneratorQuad& q : object->ReadQuads(slot)) {
      for (const SpriteVertex& v : q) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u));
    }
  }
}

TEST_F(LightningTest, ANewBoltEachTimeItComesBackFromInvisible) {
  DS_LightningGN bolt = Bolt(5);
  bolt.newShapeEachTime.Ref() = 1;
  bolt.timeLine.mode.Ref() = 1;  // starts invisible
  auto object = Make(bolt);
  auto& made = static_cast<DS_LightningGN&>(object->desc());
  // A step while invisible must not build the bolt, so that the shape is made when it first shows.
  object->AdvanceTime(0.0f);
  EXPECT_FALSE(made.built);
  made.timeLine.mode.Ref() = 0;  // visible
  object->AdvanceTime(0.03f);
  EXPECT_TRUE(made.built);
  const auto shape = Flatten(made.bolt);
  object->AdvanceTime(0.06f);
  EXPECT_EQ(Flatten(made.bolt), shape);  // kept while visible
  made.timeLine.mode.Ref() = 1;
  // The step in the invisible state is needed: the object sees the time line only when it is
  // advanced, and switching the mode off and on between two steps would go unnoticed.
  object->AdvanceTime(0.09f);
  made.timeLine.mode.Ref() = 0;
  object->AdvanceTime(0.12f);
  EXPECT_NE(Flatten(made.bolt), shape);
}

// ---- bling and the firework ----

TEST_F(GeneratorRuntimeTest, BlingWithTimesOfZeroStaysFiniteAndKeepsCycling) {
  DS_Bling bling;
  bling.brushSize.Ref() = 30;
  // Only the speed is set; the grow and shrink times stay as made. A cycle without length is where
  // a share of elapsed time could turn into 0 / 0.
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
      // Both slots keep one quad for each of the two dabs at every step, also when a cycle starts
      // again.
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
  DS_Bling copy = bling;
  // The cycle is given directly to a dab of a copied description, without a runtime object, so the
  // test alone decides how far it has run.
  copy.GiveCycle(copy.dabs[0], false);
  GeneratorParticle& d = copy.dabs[0];
  // 0.5 units of growing, exactly the grow time, bring value1 to 1.
  for (int i = 0; i < 50; ++i) d.ApplyProcesses(0.01f);
  EXPECT_NEAR(d.value1, 1.0f, 0.03f);
  // The dab has to report alive through 1.98 units. With a shrink time of 1.5 its size is then
  // down to about 0.013.
  for (int i = 0; i < 148; ++i) EXPECT_TRUE(d.ApplyProcesses(0.01f)) << i;
  EXPECT_NEAR(d.value1, 0.0f, 0.03f);
  bool alive = true;
  for (int i = 0; i < 3; ++i) alive = d.ApplyProcesses(0.01f);
  EXPECT_FALSE(alive);  // gone after 2.0 units
}

TEST_F(GeneratorRuntimeTest, FireworkContinuousModeLaunchesASparkEveryIntervalAndTheyLiveHalfAUnit) {
  DS_FireworkSimple firework;
  firework.launchRate.Ref() = 10;  // every 0.05
  firework.sparkSize.Ref() = 4;
  firework.sparkSpeed.SetValue(10);
  firework.speed.SetValue(50);
  auto object = Make(firework);
  // The sparks live in the object's own clone, not in the description above, which stays without
  // any.
  auto& made = static_cast<DS_FireworkSimple&>(object->desc());
  float t = 0.0f;
  for (int i = 0; i < 100; ++i) object->AdvanceTime(t += 0.01f);  // one unit
  // A spark once the 0.05 interval has passed (so every 0.05 to 0.06 at steps of 0.01), each
  // living 0.5: eight to ten alive.
  EXPECT_GE(made.particles.size(), 8u);
  // Ten is 0.5 of life divided by the interval of 0.05; eight is what an interval stretched to
  // 0.06 leaves, 0.5 / 0.06 = 8.3.
  EXPECT_LE(made.particles.size(), 10u);
  EXPECT_EQ(object->QuadCount(0), made.particles.size());
  // Sparks fly at the spark speed from the origin.
  for (const GeneratorParticle& spark : made.particles) {
    // A spark speed setting of 10 is 40 pixels a unit, so no spark gets further than 20 pixels in
    // its half unit of life; one pixel is slack.
    EXPECT_LE(std::hypot(spark.position.x, spark.position.y), 40.0f * 0.5f + 1.0f);
  }
}

TEST_F(GeneratorRuntimeTest, FireworkBurstsOncePerVisiblePeriod) {
  DS_FireworkSimple firework;
  // With the time line in use this is the number of sparks in a burst, not a rate over time.
  firework.launchRate.Ref() = 30;
  firework.sparkSpeed.SetValue(10);
  firework.speed.SetValue(50);
  firework.timeLine.mode.Ref() = 1;
  auto object = Make(firework);
  auto& made = static_cast<DS_FireworkSimple&>(object->desc());
  made.timeLine.mode.Ref() = 2;
  ASSERT_TRUE(made.timeLine.AddSegment({0.0f, 100.0f, 10.0f, 90.0f}));
  made.timeLine.segmentTime = 50.0f;  // visible
  object->AdvanceTime(0.03f);
  EXPECT_EQ(made.particles.size(), 30u);
  object->AdvanceTime(0.06f);
  EXPECT_EQ(made.particles.size(), 30u);  // no second burst while it stays visible
  made.timeLine.segmentTime = 200.0f;     // invisible: re-armed
  // The invisible moment has to be stepped through, since the burst is re-armed during a step and
  // not when the segment time changes.
  object->AdvanceTime(0.09f);
  made.timeLine.segmentTime = 50.0f;
  object->AdvanceTime(0.12f);
  // The second 30 join the first 30, which are still alive: only 0.09 has passed since the first
  // burst.
  EXPECT_EQ(made.particles.size(), 60u);
}

TEST_F(GeneratorRuntimeTest, FadesScaleTheSparksAlpha) {
  DS_FireworkSimple firework;
  firework.launchRate.Ref() = 5;
  firework.speed.SetValue(50);
  firework.timeLine.mode.Ref() = 2;
  ASSERT_TRUE(firework.timeLine.AddSegment({0.0f, 100.0f, 0.0f, 0.0f}));
  auto object = Make(firework);
  auto& made = static_cast<DS_FireworkSimple&>(object->desc());
  made.timeLine.segmentTime = 25.0f;  // fading out: 0.75
  object->AdvanceTime(0.03f);
  ASSERT_FALSE(object->ReadQuads(0).empty());
  const uint32_t early = object->ReadQuads(0)[0][0].color >> 24;
  made.timeLine.segmentTime = 75.0f;  // 0.25
  object->AdvanceTime(0.06f);
  const uint32_t late = object->ReadQuads(0)[0][0].color >> 24;
  // 0.75 x 255 = 191.25 gives 191, and 0.25 x 255 = 63.75 gives 64. The spark alpha is thus
  // rounded, while the rays cut theirs off.
  EXPECT_EQ(early, 191u);
  EXPECT_EQ(late, 64u);
}

TEST_F(GeneratorRuntimeTest, MoreDabsThan16BitIndicesReachAreAllWritten) {
  DS_TwinklingStars stars;
  stars.brushSize.Ref() = 2;
  // Four corners a quad make 160000 vertices, while 16-bit indices reach 65536, or 16384 quads.
  // The dabs lie on a grid 200 wide, so the last one, 39999, is at (199, 199).
  for (int i = 0; i < 40000; ++i) {
    GeneratorParticle dab;
    dab.position = {static_cast<float>(i % 200), static_cast<float>(i / 200), 0};
    stars.dabs.push_back(std::move(dab));
  }
  auto object = Make(stars);
  object->AdvanceTime(0.03f);
  const auto quads = object->ReadQuads(0);
  ASSERT_EQ(quads.size(), 40000u);
  // The checks take the last dab because it lies furthest beyond that range. Corners 0 and 2
  // differ in x, corners 0 and 1 in y, so their middles give the centre.
  EXPECT_NEAR((quads[39999][0].x + quads[39999][2].x) / 2, 199.0f, 1e-3);
  EXPECT_NEAR((quads[39999][0].y + quads[39999][1].y) / 2, 199.0f, 1e-3);
}

// ---- from pixels: dabs land where they were painted, and nothing elsewhere ----

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, false);
}

TEST(BrushGeneratorPixels, ADabAtEachStoredPointAndNothingElsewhere) {
  Document document;
  const FileLinkValue picture{u"black.png", 1}, dab{u"dab.png", 2};
  for (const auto& [link, png] : {std::pair{picture, SolidPng(200, 200, 0xFF000000)},
                                  std::pair{dab, SolidPng(8, 8, 0xFFFFFFFF)}}) {
    ModuleFileData frame;
    frame.path = link.path;
    frame.data = png;
    // Pictures are found by path and number together. The layer and the brush below have to carry
    // the same link as the entry made here.
    document.resources->imageFiles[link] = {frame};
  }
  auto slide = std::make_unique<DS_SlideContainer>();
  // The slide lasts far longer than the test, and without a fade-in the pixels have their full
  // brightness at once.
  slide->showSeconds.Ref() = 100;
  slide->fadeInSeconds.Ref() = 0;
  slide->layer->picture.value = picture;
  auto brush = std::make_unique<DS_CustomAirBrush>();
  brush->dabImage.value = dab;
  brush->brushSize.Ref() = 20;
  const std::vector<std::pair<float, float>> points = {{40, 40}, {150, 60}, {100, 160}};
  for (const auto& [x, y] : points) {
    GeneratorParticle p;
    p.position = {x, y, 0};
    brush->dabs.push_back(std::move(p));
  }
  slide->effectDescriptions.push_back(std::move(brush));
  document.show->slides.push_back(std::move(slide));
  // The player gets saved bytes, not the document, so the dabs also have to survive writing and
  // loading.
  const std::vector<uint8_t> bytes = SaveDocument(document);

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
  // Two frames at time 0 come before this check, so that the slide is playing when the frame at
  // 1.0 is drawn and read.
  ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << player.errorText();
  player.DrawFrame(1.0f);
  std::vector<uint32_t> pixels;
  device->ReadSurface(*device->GetBackBuffer(), &pixels);
  // The pixels are stored row by row, 200 to a row. One colour channel is enough because the
  // picture is black and the dabs are white.
  auto bright = [&](int x, int y) { return (pixels[static_cast<size_t>(y) * 200 + x] & 0xFF) > 128; };
  int lit = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) lit += bright(x, y);
  for (const auto& [x, y] : points) {
    EXPECT_TRUE(bright(static_cast<int>(x), static_cast<int>(y))) << x << "," << y;
    EXPECT_TRUE(bright(static_cast<int>(x) - 8, static_cast<int>(y) + 8)) << x << "," << y;
    // 12 pixels from the centre is 2 beyond the edge of a dab of 20.
    EXPECT_FALSE(bright(static_cast<int>(x) - 12, static_cast<int>(y))) << x << "," << y;
  }
  EXPECT_NEAR(lit, 3 * 20 * 20, 3 * 4 * 20);  // three 20 x 20 dabs, give or take their edges
}

}  // namespace
}  // namespace saverloom

namespace saverloom {
namespace {

// ---- every drawing path, through the shipped effects, from pixels ----

struct PathCase {
  const char* name;
  // A function instead of a finished description: the document takes ownership of what it makes,
  // so the table itself stays unchanged.
  std::function<std::unique_ptr<DS_ABObj_Constructor>()> make;
  std::vector<std::pair<int, int>> lit;   // pixels the generator lights
  std::vector<std::pair<int, int>> dark;  // pixels it leaves alone
};

const FileLinkValue kBlack{u"black.png", 1}, kWhite{u"white.png", 2};

template <class D>
std::unique_ptr<D> WithWhiteImage() {
  auto d = std::make_unique<D>();
  // Both links lead to the white picture, so a lit pixel does not depend on which of the two
  // images a drawing path takes.
  d->images = {DS_ImageFileLink(kWhite.path, kWhite.key), DS_ImageFileLink(kWhite.path, kWhite.key)};
  return d;
}

MediaQuad Square(float l, float t, float r, float b) {
  MediaQuad q;
  // The order is left top, left bottom, right top, right bottom, down one side and then the other.
  // Going round the edge instead would cross the quad over itself.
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
  // Four rays stand at right angles around (100, 100). The lit points lie 40 pixels out on three
  // of them; (150, 150) lies between two rays and (185, 100) beyond the length of 60.
  rays->rayCount.Ref() = 4;
  rays->origin.Ref() = {100, 100, 0};
  rays->blendMode.Ref() = blend;
  rays->effect.value = {u"common_res.dll", 1150};
  return rays;
}

std::vector<PathCase> PathCases() {
  const std::vector<std::pair<int, int>> rayLit = {{140, 100}, {100, 140}, {60, 100}};
  const std::vector<std::pair<int, int>> rayDark = {{150, 150}, {185, 100}, {40, 40}};
  return {
      {"rays, masked, common blend", [] { return Rays(0); }, rayLit, rayDark},
      {"rays, masked, screen blend", [] { return Rays(1); }, rayLit, rayDark},
      {"rays, masked, colour dodge", [] { return Rays(2); }, {}, rayDark},  // dodging black stays black
      {"rays, masked, sum blend", [] { return Rays(3); }, rayLit, rayDark},
      {"rays, plain path", [] {
         auto rays = Rays(0);
         // Rays() always sets an effect link. Clearing it sends the same rays down the plain path,
         // with the same pixels expected.
         static_cast<DS_RadialRays&>(*rays).effect.value = {};
         return rays;
       }, rayLit, rayDark},
      {"bling, joined masks",
       [] {
         auto bling = WithWhiteImage<DS_Bling>();
         // The dab covers 80 to 120 both ways, so (115, 85) tests a place near its corner and
         // (100, 40) lies well above it.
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
         // The bolt runs straight down the column x = 100, and the maximum offset is not set here,
         // so points on that column must be lit and points 50 or more to the side dark.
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
         // With these settings smoke rises 100 pixels a unit. By the last frame, a little under
         // half a unit, the first puffs have come from 160 to about 112: past the lit point at 120
         // and nowhere near 20.
         smoke->origin.Ref() = {100, 160, 0};
         return smoke;
       },
       {{100, 120}}, {{160, 120}, {100, 20}}},
      {"plant, its own effect",
       [] {
         auto plant = WithWhiteImage<DS_Plant>();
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
  // One device serves all the cases, while each case gets its own document and player, so an
  // effect or picture of one case cannot light the pixels of the next.
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  for (const PathCase& c : PathCases()) {
    Document document;
    for (const auto& [link, png] : {std::pair{kBlack, SolidPng(200, 200, 0xFF000000)},
                                    std::pair{kWhite, SolidPng(8, 8, 0xFFFFFFFF)}}) {
      ModuleFileData frame;
      frame.path = link.path;
      frame.data = png;
      document.resources->imageFiles[link] = {frame};
    }
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->showSeconds.Ref() = 100;
    slide->fadeInSeconds.Ref() = 0;
    slide->layer->picture.value = kBlack;
    slide->effectDescriptions.push_back(c.make());
    document.show->slides.push_back(std::move(slide));
    const std::vector<uint8_t> bytes = SaveDocument(document);
    ScenePlayer player(*device, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{0});
    player.Select();
    player.DrawFrame(0);
    player.DrawFrame(0);
    ASSERT_EQ(player.phase(), ScenePlayer::Phase::Playing) << c.name << ": " << player.errorText();
    // About sixteen frames are drawn before the pixels are read. Fireworks and smoke need this
    // time to send out particles; a single frame could still be empty.
    for (float t = 0.03f; t < 0.5f; t += 0.03f) player.DrawFrame(t);
    std::vector<uint32_t> pixels;
    device->ReadSurface(*device->GetBackBuffer(), &pixels);
    auto level = [&](int x, int y) {
      const uint32_t p = pixels[static_cast<size_t>(y) * 200 + x];
      // The brightest of the three channels counts, so light of any colour is noticed.
      return std::max({p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF});
    };
    // Above 60 counts as lit and below 8 as dark. The wide gap lets the paths differ in brightness
    // while a pixel the effect should not touch has to stay almost black.
    for (const auto& [x, y] : c.lit) EXPECT_GT(level(x, y), 60u) << c.name << " at " << x << "," << y;
    for (const auto& [x, y] : c.dark) EXPECT_LT(level(x, y), 8u) << c.name << " at " << x << "," << y;
  }
}

}  // namespace
}  // namespace saverloom
