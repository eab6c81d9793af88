// The sprite systems at play: the particles' motion and edge rules, the count controller,
// sizing, colouring and fades, strip animation and the clock, without a device; and drawn
// headless through a scene: runs past 16-bit indices, repeatable frames, the text's pixels, the
// glow around a bolt (wider, even along it, faded at the edge), the explosion's growth and its
// seamless noise. Also the obvious faults a document can hold (missing images, a flat ray
// angle, an empty text box, a scroll period of 0, a one-frame strip).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "document/class_registry.h"
#include "scene/document.h"
#include "scene/json_read_archive.h"
#include "media/resource_table.h"
#include "particles/explosion.h"
#include "particles/discharge.h"
#include "particles/fish_systems.h"
#include "particles/flow_systems.h"
#include "particles/fog.h"
#include "particles/grass.h"
#include "particles/lightning_flash.h"
#include "particles/rays_and_sparkles.h"
#include "particles/static_objects.h"
#include "particles/sprite_runtime.h"
#include "particles/text_effects.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/font.h"
#include "platform/gfx/texture_codecs.h"
#include "params/random.h"
#include "scene/scene_player.h"
#include "playback/slide_show.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using json = nlohmann::ordered_json;
using Runtime = SpriteParticleArray;
using ViewSize = test::TestUnit;

constexpr float kFrame = 0.03f;  // the frame loop's step

// Looks the tag up in the class registry and takes over the object its factory makes. An
// unregistered tag records a failure without stopping the test and gives null; a class that is not
// a T gives null too, from the dynamic_cast, so a caller that wants to stop there has to assert on
// the result.
template <class T = DS_BaseSpriteProp>
std::unique_ptr<T> Make(const char* tag) {
  auto factory = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(FromUtf8(tag));
  if (!factory) {
    ADD_FAILURE() << tag << " is not registered";
    return nullptr;
  }
  return std::unique_ptr<T>(dynamic_cast<T*>(factory().release()));
}

// A description's runtime object without a resource table (no textures, square sprites).
struct Instance {
  std::unique_ptr<DS_ABObj> object;
  // The reference form of dynamic_cast throws std::bad_cast when the object is of another class,
  // so a wrong tag ends the test here instead of running on with a null pointer.
  Runtime& runtime() const { return dynamic_cast<Runtime&>(*object); }
  // The runtime's clone, as the slide reaches it (its time line, its count).
  DS_BaseSpriteProp& desc() const { return dynamic_cast<DS_BaseSpriteProp&>(object->description()); }
  const std::vector<SpriteParticle>& particles() const { return runtime().particles(); }
  // Steps the effect's local time from `from` to `to` in frames.
  void Run(float from, float to) const {
    // AdvanceTime takes the local time itself, not the step, so the first call passes the starting
    // time. The 1e-4 lets the last frame through when the added-up floats end a hair above the end
    // time. Run(0, 1) ends near 0.99, the last multiple of 0.03.
    for (float t = from; t <= to + 1e-4f; t += kFrame) object->AdvanceTime(t);
  }
};

// The runtime in `unit` (one without a resource table).
Instance Instantiate(DS_BaseSpriteProp& description, UnitContext& unit) {
  // The runtime works on its own clone of the description, so the caller may destroy the
  // description afterwards, as OneFlowParticle does, and later changes have to go through desc()
  // to be seen.
  return Instance{description.CreateInstance(unit)};
}

// ---- motion and edges ----

struct EdgeCase {
  const char* tag;
  std::function<void(DS_BaseSpriteProp&)> setup;
  // The particle breaks its class's edge rule on a 1000 x 500 view (margin: one frame's move).
  std::function<bool(const SpriteParticle&, float margin)> breaks;
};
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.tag; }

// Breaks the rule when the whole sprite is past an edge by more than m, not when it overlaps the
// edge. A mirrored sprite has a negative half width, hence fabs: with half width -20 and m 12, x =
// -33 puts its right side at -13 and counts as gone.
bool LeavesSideways(const SpriteParticle& p, float m) {
  return p.position.x + std::fabs(p.halfWidth) < -m || p.position.x - std::fabs(p.halfWidth) > 1000 + m;
}
// (A sprite placed overlapping an edge is turned back, so its centre is what stays inside.)
bool LeavesUpOrDown(const SpriteParticle& p, float m) { return p.position.y < -m || p.position.y > 500 + m; }

class EdgeRules : public testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeRules, ParticlesKeepToTheirViewForAMinute) {
  ViewSize view(1000, 500);
  auto d = Make(GetParam().tag);
  ASSERT_TRUE(d);
  d->particleCount.SetValue(30);
  d->baseSize.SetValue(40);
  GetParam().setup(*d);
  Instance instance = Instantiate(*d, view.unit());
  ASSERT_EQ(instance.particles().size(), 30u);
  for (float t = 0; t < 60.0f; t += kFrame) {
    instance.object->AdvanceTime(t);
    for (const SpriteParticle& p : instance.particles()) {
      // Comes first because comparisons with NaN are false: a NaN position would pass the edge
      // rules below unnoticed.
      ASSERT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y)) << t;
      // The fastest settings move 300 * 0.03 = 9 pixels a frame along an axis, so a margin of 12
      // allows for the frame in which a particle crosses before it turns.
      ASSERT_FALSE(GetParam().breaks(p, 12.0f)) << "t " << t << " at " << p.position.x << ", " << p.position.y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Classes, EdgeRules,
    testing::Values(
        // Fish and birds turn round at the sides and never leave at the top or bottom.
        EdgeCase{"DS_FishConstructor",
                 [](DS_BaseSpriteProp& d) {
                   auto& f = dynamic_cast<DS_FishConstructor&>(d);
                   f.maxSpeedX = 300;
                   f.maxSpeedY = 300;
                 },
                 [](const SpriteParticle& p, float m) { return LeavesSideways(p, m) || LeavesUpOrDown(p, m); }},
        EdgeCase{"DS_BirdConstructor",
                 [](DS_BaseSpriteProp& d) { dynamic_cast<DS_FishConstructor&>(d).maxSpeedX = 300; },
                 [](const SpriteParticle& p, float m) { return LeavesSideways(p, m) || LeavesUpOrDown(p, m); }},
        // Fog banks turn where their centre reaches an edge.
        EdgeCase{"DS_FogConstructor", [](DS_BaseSpriteProp&) {},
                 [](const SpriteParticle& p, float m) {
                   return p.position.x < -m || p.position.x > 1000 + m || p.position.y < -m || p.position.y > 500 + m;
                 }},
        // A flow that bounces on every side stays inside.
        EdgeCase{"DS_FlowConstructor",
                 [](DS_BaseSpriteProp& d) {
                   auto& f = dynamic_cast<DS_FlowConstructor&>(d);
                   f.flowSpeed = 300;
                   f.direction.SetValue(30);
                   f.spread.SetValue(40);
                   f.frequency.SetValue(8);
                   for (auto& bound : f.bounds) bound.mode.SetValue(DS_BoundControl::kBounce);
                 },
                 [](const SpriteParticle& p, float m) { return LeavesSideways(p, m) || LeavesUpOrDown(p, m); }}));

// One flow particle moving right at `speed` pixels per unit, all edges in `mode`.
Instance OneFlowParticle(UnitContext& unit, float speed, int mode, unsigned fadeOut, unsigned fadeIn, unsigned minWait,
                         unsigned maxWait) {
  // Fade and wait times are in thousandths: 500 is the half second and 1000 to 2000 the one to two
  // seconds that the tests below measure. Direction 0 moves to the right.
  auto d = Make<DS_FlowConstructor>("DS_FlowConstructor");
  d->particleCount.SetValue(1);
  d->baseSize.SetValue(20);
  d->flowSpeed = speed;
  d->direction.SetValue(0);
  for (auto& bound : d->bounds) {
    bound.mode.SetValue(mode);
    bound.fadeOutTime.SetValue(fadeOut);
    bound.fadeInTime.SetValue(fadeIn);
    bound.minWait.SetValue(minWait);
    bound.maxWait.SetValue(maxWait);
  }
  return Instantiate(*d, unit);
}

TEST(FlowEdges, WrapFadesOutWaitsFrozenThenReentersOnTheLeftAndFadesIn) {
  ViewSize view(1000, 500);
  Instance instance = OneFlowParticle(view.unit(), 400, DS_BoundControl::kWrap, 500, 500, 1000, 2000);
  // A reference into the runtime's list, which the steps update in place. Raising the particle
  // count could move the list and leave it dangling, so the count stays at 1 here.
  const SpriteParticle& p = instance.particles()[0];
  float t = 0;
  // Adds a frame to t and steps to it, so t holds the local time last shown and differences of t
  // measure durations.
  auto step = [&] { instance.object->AdvanceTime(t += kFrame); };
  while (!(p.position.x - p.halfWidth > 1000) && t < 10) step();  // until wholly beyond the right edge
  ASSERT_LT(t, 10);
  const float outAt = t;
  while (p.brightness > 0 && t < 20) step();
  // Both ends of the measured span are noticed at whole frames, so the length may be off by up to
  // a frame at each end.
  EXPECT_NEAR(t - outAt, 0.5f, 2 * kFrame) << "fades out over half a second";
  step();  // the next update lets the side go
  step();  // and the one after wraps it
  const float x = p.position.x, y = p.position.y;
  // With a half width of 10 this is x = -9: the sprite's right side lies one pixel inside the
  // view, ready to move in.
  EXPECT_FLOAT_EQ(x, 0 - p.halfWidth + 1) << "re-enters at the left edge";
  EXPECT_GE(y, 0);
  EXPECT_LE(y, 500);
  const float frozenAt = t;
  while (p.position.x == x && t < 20) step();
  // The wait is drawn between 1 and 2 seconds, so the bounds are that range widened by the frames
  // in which its start and end are noticed.
  EXPECT_GE(t - frozenAt, 1.0f - kFrame);
  EXPECT_LE(t - frozenAt, 2.0f + 2 * kFrame);
  const float movingAt = t;
  while (p.brightness < 1 && t < 30) step();
  EXPECT_NEAR(t - movingAt, 0.5f, 2 * kFrame) << "fades in over half a second";
  step();
  EXPECT_EQ(p.target, -1) << "no side handled any more";
}

TEST(FlowEdges, BounceTurnsAtTheEdgeAndStaysInside) {
  ViewSize view(1000, 500);
  Instance instance = OneFlowParticle(view.unit(), 400, DS_BoundControl::kBounce, 0, 0, 0, 0);
  const SpriteParticle& p = instance.particles()[0];
  float maxRight = 0;
  bool turned = false;
  for (float t = 0; t < 6; t += kFrame) {
    instance.object->AdvanceTime(t);
    maxRight = std::max(maxRight, p.position.x + p.halfWidth);
    turned = turned || p.head[0] < 0;
  }
  EXPECT_TRUE(turned);
  // One frame's move is 400 * 0.03 = 12 pixels: the particle may pass the edge by that much before
  // the bounce takes hold, so its right side has to stay at or below 1012.
  EXPECT_LE(maxRight, 1000 + 400 * kFrame);
}

TEST(FlowEdges, PauseOutsideFreezesForTheWaitThenComesBack) {
  ViewSize view(1000, 500);
  Instance instance = OneFlowParticle(view.unit(), 400, DS_BoundControl::kPauseOutside, 0, 0, 1000, 1000);
  const SpriteParticle& p = instance.particles()[0];
  float t = 0;
  auto step = [&] { instance.object->AdvanceTime(t += kFrame); };
  while (!p.flag2 && t < 10) step();
  ASSERT_LT(t, 10) << "never froze";
  const float frozenAt = t;
  step();  // held just outside
  const float x = p.position.x;
  EXPECT_GT(x - p.halfWidth, 1000 - 2.0f) << "it waits just outside";
  while (p.flag2 && t < 10) {
    EXPECT_EQ(p.position.x, x);
    step();
  }
  EXPECT_NEAR(t - frozenAt, 1.0f, 2 * kFrame);
  for (int i = 0; i < 20; ++i) step();
  EXPECT_LT(p.position.x, x) << "and comes back the other way";
}

TEST(FlowEdges, FlowCountFollowsVisibility) {
  ViewSize view(1000, 500);
  auto d = Make<DS_FlowConstructor>("DS_FlowConstructor");
  d->particleCount.SetValue(10);
  d->timeLine.mode.SetValue(1);
  // Time line durations are in hundredths, so 100 is one second, unlike the thousandths of the
  // flow's bounds.
  d->timeLine.fadeInDuration.SetValue(100);
  Instance instance = Instantiate(*d, view.unit());
  DS_ABObj& timeLine = *instance.object;
  timeLine.timeLineClock().Reset();
  timeLine.AdvanceTimeLine(0.01f);
  timeLine.AdvanceTimeLine(0.51f);  // halfway through a one-second fade-in
  const float v = timeLine.Visibility();
  ASSERT_GT(v, 0.3f);
  ASSERT_LT(v, 0.7f);
  // The product is cut, not rounded. The asserts above keep v between 0.3 and 0.7, so the count
  // lies between 3 and 6 and neither an empty nor a full flow could pass.
  EXPECT_EQ(instance.desc().GetParticleCount(v), static_cast<uint32_t>(10 * v));
  EXPECT_EQ(instance.runtime().DrawCount(), static_cast<uint32_t>(10 * v));
}

TEST(FishMotion, LeavingAtTheRightTurnsRoundMirrored) {
  ViewSize view(1000, 500);
  auto d = Make<DS_FishConstructor>("DS_FishConstructor");
  d->particleCount.SetValue(1);
  d->baseSize.SetValue(40);
  Instance instance = Instantiate(*d, view.unit());
  SpriteParticle& p = instance.runtime().particles()[0];
  // With a half width of 20 the left side is at 1005, so the fish is wholly outside. head[3] and
  // head[4] are its horizontal and vertical speed; the positive half width makes it face right
  // before the step.
  p.position = {1000 + 25, 250, 0};  // just beyond the right edge, swimming right
  p.head[3] = 60;
  p.head[4] = 0;
  p.halfWidth = std::fabs(p.halfWidth);
  instance.object->AdvanceTime(0.03f);
  EXPECT_LT(p.head[3], 0);
  EXPECT_LT(p.halfWidth, 0) << "the sprite faces its new way";
  const SpriteVertex* quad = &instance.runtime().vertices()[0];
  // Vertices 0 and 1 lie on the quad's u0 edge, 2 and 3 on its u1 edge, so a negative half width
  // puts vertex 0 to the right of vertex 2 and the image shows mirrored.
  EXPECT_GT(quad[0].x, quad[2].x) << "the quad's left and right swap";
}

// The middle of a strip edge (top and bottom vertex) of a fish's body.
struct EdgePoint {
  float x, y;
};
EdgePoint StripEdge(const SpriteVertex* v) { return {0.5f * (v[0].x + v[1].x), 0.5f * (v[0].y + v[1].y)}; }

TEST(FishMotion, BodyBeatsAtTheTailAndKeepsTheHeadStill) {
  ViewSize view(1000, 500);
  auto d = Make<DS_FishConstructor>("DS_FishConstructor");
  d->particleCount.SetValue(1);
  d->baseSize.SetValue(100);
  d->maxSpeedX = 0;  // held in place: only the body moves
  d->maxSpeedY = 0;
  Instance instance = Instantiate(*d, view.unit());
  auto& fish = dynamic_cast<DS_FishObj&>(*instance.object);
  float headMove = 0, tailLow = 1e9f, tailHigh = -1e9f;
  EdgePoint head0{};
  for (int frame = 0; frame < 120; ++frame) {
    instance.object->AdvanceTime(kFrame * static_cast<float>(frame));
    const std::vector<SpriteVertex>& body = fish.bodies().vertices();
    // Each strip carries four vertices of its own, the pair on its starting edge and then the pair
    // on its far edge, so neighbours repeat an edge instead of sharing vertices.
    ASSERT_EQ(body.size(), 4u * DS_FishObj::kStrips);
    const SpriteVertex* quad = &instance.runtime().vertices()[0];
    // The strips run from the quad's u0 edge to its u1 edge; the image's tail is at u 0.
    const bool tailFirst = quad[0].u < quad[2].u;
    // The far edge of the last strip starts at 4 * kStrips - 2: with 8 strips there would be 32
    // vertices and the last pair would be 30 and 31. When the quad's u runs the other way the tail
    // is at that end, not at index 0.
    const EdgePoint tail = StripEdge(tailFirst ? &body[0] : &body[4 * DS_FishObj::kStrips - 2]);
    const EdgePoint head = StripEdge(tailFirst ? &body[4 * DS_FishObj::kStrips - 2] : &body[0]);
    if (frame == 0) head0 = head;
    headMove = std::max(headMove, std::hypot(head.x - head0.x, head.y - head0.y));
    tailLow = std::min(tailLow, tail.y);
    tailHigh = std::max(tailHigh, tail.y);
    // Neighbouring strips share their edge: no cracks in the body.
    for (uint32_t k = 0; k + 1 < DS_FishObj::kStrips; ++k) {
      EXPECT_FLOAT_EQ(body[4 * k + 2].x, body[4 * (k + 1)].x);
      // One coordinate of each end of the shared edge is compared: vertex 2 against the next
      // strip's 0 in x, vertex 3 against its 1 in y.
      EXPECT_FLOAT_EQ(body[4 * k + 3].y, body[4 * (k + 1) + 1].y);
    }
  }
  EXPECT_LT(headMove, 0.5f) << "the head end stays put";
  EXPECT_GT(tailHigh - tailLow, 4.0f) << "the tail beats (a 100-pixel fish)";
}

TEST(FishMotion, SmallerFishSwimDeeperFainterAndMoreTinted) {
  ViewSize view(1000, 500);
  auto d = Make<DS_FishConstructor>("DS_FishConstructor");
  d->particleCount.SetValue(40);
  d->baseSize.SetValue(60);
  d->minScale = 0.5f;
  d->maxScale = 1.5f;
  d->tint.SetValue(0xFFCC66);  // a blue-green water (0x00BBGGRR)
  Instance instance = Instantiate(*d, view.unit());
  instance.object->AdvanceTime(0.03f);
  auto& fish = dynamic_cast<DS_FishObj&>(*instance.object);
  const std::vector<SpriteVertex>& body = fish.bodies().vertices();
  const std::vector<SpriteParticle>& particles = instance.particles();
  size_t smallest = 0, largest = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    if (particles[i].scale < particles[smallest].scale) smallest = i;
    if (particles[i].scale > particles[largest].scale) largest = i;
  }
  // Scales are drawn between 0.5 and 1.5. With 40 fish a spread above 0.5 is all but certain, and
  // without it the comparison of the two extremes would say little.
  ASSERT_GT(particles[largest].scale - particles[smallest].scale, 0.5f);
  // Fish i owns 4 * kStrips vertices of the common body buffer, in the order of the particles, so
  // its first vertex gives its colour as 0xAARRGGBB.
  const uint32_t deep = body[4 * DS_FishObj::kStrips * smallest].color;
  const uint32_t shallow = body[4 * DS_FishObj::kStrips * largest].color;
  EXPECT_LT(deep >> 24, shallow >> 24) << "fainter";
  // Red is what the tint takes away: the deep fish keeps less of it against its blue.
  const float deepRatio = static_cast<float>((deep >> 16) & 0xFF) / static_cast<float>(std::max(1u, deep & 0xFF));
  // Dividing red by blue cancels a darkening common to both and leaves the tint's share; std::max
  // with 1 keeps a blue of 0 from dividing by zero.
  const float shallowRatio = static_cast<float>((shallow >> 16) & 0xFF) / static_cast<float>(std::max(1u, shallow & 0xFF));
  EXPECT_LT(deepRatio, shallowRatio) << "more tinted";
}

TEST(FishMotion, BirdsAndGhostsStayPlainSprites) {
  ViewSize view(1000, 500);
  for (const char* tag : {"DS_BirdConstructor", "DS_GhostConstructor"}) {
    auto d = Make(tag);
    Instance instance = Instantiate(*d, view.unit());
    // The pointer form of dynamic_cast gives null for another class instead of throwing. A bird's
    // description is a DS_FishConstructor too, as the edge cases show, so it is the runtime's
    // class that tells a plain sprite from a bending body.
    EXPECT_EQ(dynamic_cast<DS_FishObj*>(instance.object.get()), nullptr) << tag;
  }
}

// The area and the angle (of its u0-to-u1 edge) of a sprite's quad.
float QuadArea(const SpriteVertex* q) {
  // The cross product of the two edges that meet at vertex 1, so it holds for turned and sheared
  // quads as well; its sign depends on mirroring, hence fabs. Edges of (4, 0) and (0, 8) give 32.
  return std::fabs((q[3].x - q[1].x) * (q[0].y - q[1].y) - (q[3].y - q[1].y) * (q[0].x - q[1].x));
}
float QuadAngle(const SpriteVertex* q) { return std::atan2(q[3].y - q[1].y, q[3].x - q[1].x); }

// Leaves of 40 pixels blowing right at 100 pixels a second, wobbling four times a second.
std::unique_ptr<DS_FlowConstructor> WobblingFlow(unsigned count, unsigned orientation) {
  auto d = Make<DS_FlowConstructor>("DS_FlowConstructor");
  d->particleCount.SetValue(count);
  d->baseSize.SetValue(40);
  d->flowSpeed = 100;
  d->spread.SetValue(30);
  d->frequency.SetValue(4);
  d->orientation.SetValue(orientation);
  return d;
}

TEST(FlowTumble, WobblingLeavesSpinAndTurnOverEachInItsOwnWay) {
  ViewSize view(1000, 500);
  auto d = WobblingFlow(12, DS_FlowConstructor::kMirroredByX);
  Instance instance = Instantiate(*d, view.unit());
  std::vector<float> narrowest(12, 1e9f), widest(12, 0);  // quad areas
  std::vector<float> firstAngle(12);
  for (int frame = 0; frame < 150; ++frame) {
    instance.object->AdvanceTime(kFrame * static_cast<float>(frame));
    const std::vector<SpriteVertex>& quads = instance.runtime().vertices();
    for (size_t i = 0; i < 12; ++i) {
      const SpriteVertex* q = &quads[4 * i];
      const SpriteParticle& p = instance.particles()[i];
      // Turned about its own centre.
      EXPECT_NEAR(0.25f * (q[0].x + q[1].x + q[2].x + q[3].x), p.position.x, 0.01f);
      narrowest[i] = std::min(narrowest[i], QuadArea(q));
      widest[i] = std::max(widest[i], QuadArea(q));
      if (frame == 0) firstAngle[i] = QuadAngle(q);
    }
  }
  for (size_t i = 0; i < 12; ++i) {
    // Turning over foreshortens the quad, so its area swings between wide and narrow. The limit of
    // half compares each leaf with its own widest frame, since leaves may differ in size.
    EXPECT_LT(narrowest[i], 0.5f * widest[i]) << "leaf " << i << " turns over (foreshortened)";
  }
  float spread = 0;
  for (size_t i = 1; i < 12; ++i) spread = std::max(spread, std::fabs(firstAngle[i] - firstAngle[0]));
  EXPECT_GT(spread, 0.5f) << "not every leaf at one angle";
}

TEST(FlowTumble, AFlowTurnedWithItsDirectionKeepsItsAngle) {
  ViewSize view(1000, 500);
  auto d = WobblingFlow(5, DS_FlowConstructor::kTurned);
  Instance instance = Instantiate(*d, view.unit());
  instance.Run(0, 2);
  for (size_t i = 0; i < 5; ++i) {
    const SpriteVertex* q = &instance.runtime().vertices()[4 * i];
    // The flow blows to the right, so a sprite turned along it lies level at angle 0, and two
    // seconds of wobble must not tilt it.
    EXPECT_NEAR(QuadAngle(q), 0.0f, 1e-4f);
    const SpriteParticle& p = instance.particles()[i];
    // Four times the product of the half extents is the full width times height: no
    // foreshortening, unlike the mirrored flow above.
    EXPECT_NEAR(QuadArea(q), 4 * std::fabs(p.halfWidth * p.halfHeight), 1e-2f);
  }
}

TEST(RainSplash, ADropLandingAtTheBottomOpensARingThatFades) {
  ViewSize view(1000, 500);
  auto d = Make<DS_RainConstructor>("DS_RainConstructor");
  d->particleCount.SetValue(1);
  d->baseSize.SetValue(50);
  d->flowSpeed = 1000;
  Instance instance = Instantiate(*d, view.unit());
  auto& rain = dynamic_cast<DS_RainObj&>(*instance.object);
  const SpriteParticle& p = instance.particles()[0];
  float t = 0;
  float landedX = 0;
  while (rain.splashes().empty() && t < 5) {
    // Noted before each step: the step that lands the drop may already have moved it, so its place
    // has to be known from the frame before.
    landedX = p.position.x;
    instance.object->AdvanceTime(t += kFrame);
  }
  ASSERT_EQ(rain.splashes().size(), 1u) << "one landing, one splash";
  const DS_RainObj::Splash first = rain.splashes()[0];
  EXPECT_FLOAT_EQ(first.x, landedX) << "where the drop came down";
  // The landing height may vary within the lowest 12 percent of the 500-pixel area, which is 440
  // to 500.
  EXPECT_GE(first.y, 500 - 0.12f * 500) << "at the bottom of the area";
  EXPECT_LE(first.y, 500);
  const SpriteVertex* drop = &instance.runtime().vertices()[0];
  // Opposite corners in the same place leave a quad without area, which covers no pixels while its
  // vertices stay in the buffer.
  EXPECT_EQ(drop[0].x, drop[3].x) << "a drop that has landed is not drawn";
  EXPECT_EQ(drop[0].y, drop[3].y);
  const std::vector<SpriteVertex>& ring = rain.splashQuads().vertices();
  ASSERT_EQ(ring.size(), 4u);
  const float width0 = ring[3].x - ring[1].x;
  const uint32_t alpha0 = ring[0].color >> 24;
  // Five frames in one call are 0.15 seconds, still under the 0.2 at which the clock would cut a
  // longer jump short.
  instance.object->AdvanceTime(t += 5 * kFrame);
  ASSERT_EQ(rain.splashQuads().vertices().size(), 4u);
  EXPECT_GT(rain.splashQuads().vertices()[3].x - rain.splashQuads().vertices()[1].x, width0) << "the ring opens";
  EXPECT_LT(rain.splashQuads().vertices()[0].color >> 24, alpha0) << "and fades";
  for (int i = 0; i < 20; ++i) instance.object->AdvanceTime(t += kFrame);
  // Further drops may have landed in these 0.6 seconds, so the list need not be empty; what may
  // not remain is a splash past its life.
  for (const DS_RainObj::Splash& splash : rain.splashes()) EXPECT_LT(splash.age, DS_RainObj::kSplashLife) << "gone after its life";
}

// ---- the count controller, sizing, colouring ----

TEST(CountController, RaisingAddsParticlesLoweringDrawsFewer) {
  ViewSize view(1000, 500);
  auto d = Make("DS_SparkleConstructor");
  d->particleCount.SetValue(5);
  Instance instance = Instantiate(*d, view.unit());
  instance.object->AdvanceTime(0.03f);
  std::vector<Vector3> before;
  for (const auto& p : instance.particles()) before.push_back(p.position);
  // Set on the runtime's clone, not on d. The count controller acts at once: the three new
  // particles are there before the next AdvanceTime.
  instance.desc().particleCount.SetValue(8);
  ASSERT_EQ(instance.particles().size(), 8u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(instance.particles()[i].position, before[i]) << i;
  instance.object->AdvanceTime(0.06f);
  EXPECT_EQ(instance.runtime().DrawCount(), 8u);
  instance.desc().particleCount.SetValue(3);
  instance.object->AdvanceTime(0.09f);
  // Lowering the count limits what is drawn and leaves the particles in the list; 3 drawn sprites
  // take 3 * 4 = 12 vertices.
  EXPECT_EQ(instance.particles().size(), 8u) << "the list never shrinks";
  EXPECT_EQ(instance.runtime().DrawCount(), 3u);
  EXPECT_EQ(instance.runtime().vertices().size(), 12u);
  instance.desc().particleCount.SetValue(0);
  EXPECT_EQ(instance.runtime().vertices().size(), 12u) << "a count of 0 leaves the buffers";
}

TEST(Sizing, TheLongerSideIsTheBaseSize) {
  struct Case {
    float aspect, width, height;
  };
  ViewSize view(1000, 500);
  // The aspect is height over width: 0.5 keeps the width at 100 and halves the height, 2.0 keeps
  // the height at 100 and takes 100 / 2 = 50 for the width.
  for (const Case& c : {Case{0.5f, 100, 50}, Case{2.0f, 50, 100}, Case{1.0f, 100, 100}}) {
    auto d = Make<DS_StatObjConstructor>("DS_StatObjConstructor");
    d->baseSize.SetValue(100);
    d->BindView(view.view());
    // A fresh particle as the runtime makes one, from an image of this aspect.
    SpriteParticle p;
    d->CreateParticle(p, c.aspect, view.unit().random);
    Instance instance = Instantiate(*d, view.unit());
    d->InitParticle(p, instance.runtime().run());
    EXPECT_FLOAT_EQ(2 * p.halfWidth, c.width) << c.aspect;
    EXPECT_FLOAT_EQ(2 * p.halfHeight, c.height) << c.aspect;
  }
}

TEST(Sizing, AMissingImageGivesSquareSprites) {
  Document document;  // a table whose image link finds nothing
  document.resources->imageFiles.clear();
  ViewSize view(1000, 500, document.resources.get());
  auto d = Make<DS_StatObjConstructor>("DS_StatObjConstructor");
  d->baseSize.SetValue(64);
  // The table's image files were cleared, so this link finds nothing although a resource table is
  // present; the other sizing test has no table at all. The square then has half sides of 64 / 2 =
  // 32.
  d->image.value = FileLinkValue{u"nowhere.png", 9};
  EXPECT_FLOAT_EQ(d->FrameAspect(*document.resources), 1.0f);
  Instance instance = Instantiate(*d, view.unit());
  const SpriteParticle& p = instance.particles()[0];
  EXPECT_FLOAT_EQ(p.halfWidth, 32.0f);
  EXPECT_FLOAT_EQ(p.halfHeight, 32.0f);
}

TEST(Colouring, TransparencyAndTheTimeLineFadeSetTheAlpha) {
  ViewSize view(1000, 500);
  auto alphaOf = [](const Instance& i) { return i.runtime().vertices()[0].color >> 24; };
  {
    auto d = Make("DS_SparkleConstructor");
    d->transparency.SetValue(100);
    Instance instance = Instantiate(*d, view.unit());
    instance.object->AdvanceTime(0.03f);
    EXPECT_EQ(alphaOf(instance), 0u);
  }
  auto d = Make<DS_StatObjConstructor>("DS_StatObjConstructor");
  d->tint.SetValue(0x00336699);
  d->timeLine.mode.SetValue(1);
  d->timeLine.fadeInDuration.SetValue(100);
  Instance instance = Instantiate(*d, view.unit());
  DS_ABObj& timeLine = *instance.object;
  timeLine.timeLineClock().Reset();
  std::vector<uint32_t> alphas;
  for (float t = 0.01f; t < 1.2f; t += 0.1f) {
    // The time line turns slide time into the effect's local time, and its result goes to
    // AdvanceTime. Visibility is read after this, so that it belongs to the same moment as the
    // colours.
    instance.object->AdvanceTime(timeLine.AdvanceTimeLine(t));
    const float v = timeLine.Visibility();
    EXPECT_EQ(alphaOf(instance), static_cast<uint32_t>(static_cast<int>(v * 255.0f))) << t;
    EXPECT_EQ(instance.runtime().vertices()[0].color & 0xFFFFFF, 0x996633u) << "the tint in device order";
    alphas.push_back(alphaOf(instance));
  }
  EXPECT_LT(alphas.front(), 40u);
  // The last sample is near 1.11, past the one-second fade, so it has to be fully opaque.
  EXPECT_EQ(alphas.back(), 255u);
  EXPECT_TRUE(std::is_sorted(alphas.begin(), alphas.end())) << "fading in";
}

TEST(Colouring, ABrightnessFarOutOfBoundsGivesAnAlphaAtItsBounds) {
  DS_StatObjConstructor d;
  d.transparency.SetValue(1);  // nearly opaque
  const struct {
    float brightness;
    uint32_t alpha;
  } cases[] = {{3.776e22f, 255}, {-3.776e22f, 0}, {1e36f, 255}};
  // Converting a float beyond the integer's range has no defined result in C++, so the expected
  // 255 and 0 require the value to be limited before it becomes a byte.
  for (const auto& c : cases) {
    SpriteParticle p;
    p.brightness = c.brightness;
    d.ColourParticle(p);
    EXPECT_EQ(p.colour >> 24, c.alpha) << c.brightness;
  }
}

TEST(Colouring, HalfFadeGivesAlpha127) {
  DS_StatObjConstructor d;
  EXPECT_EQ(d.ApplyFade(0xFF123456, 1.0f) >> 24, 0xFFu);
  d.timeLine.mode.SetValue(2);
  // The segment fades in from 0 to 2, stays until 8 and fades out until 10. At 1.0 it is halfway
  // in, so the visibility is 0.5 and the alpha 255 * 0.5 = 127.5, cut to 127 = 0x7F.
  ASSERT_TRUE(d.timeLine.AddSegment({0.0f, 10.0f, 2.0f, 8.0f}));
  TimeLineClock clock;
  clock.segmentTime = 1.0f;
  const float visibility = d.timeLine.GetVisibility(clock);
  ASSERT_FLOAT_EQ(visibility, 0.5f);
  EXPECT_EQ(d.ApplyFade(0xFF123456, visibility), 0x7F123456u);
}

TEST(StripAnimation, FourFramesAtTwoPerUnitMirroredOnRequest) {
  ViewSize view(1000, 500);
  for (int mirror : {0, 1}) {
    auto d = Make<DS_StatObjConstructor>("DS_StatObjConstructor");
    d->animated = true;
    d->frameCount = 4;
    d->frameRate = 2.0f;
    d->horizontalMirror.SetValue(mirror);
    Instance instance = Instantiate(*d, view.unit());
    std::vector<uint32_t> frames;
    for (float t = kFrame; t < 2.5f; t += kFrame) {
      instance.object->AdvanceTime(t);
      const SpriteVertex& first = instance.runtime().vertices()[0];
      const SpriteVertex& third = instance.runtime().vertices()[2];
      const uint32_t frame = instance.runtime().stripFrame();
      // Frame 1 of 4 covers u 0.25 to 0.5; mirroring swaps the two ends of this range and leaves
      // the choice of frame alone.
      const float u0 = frame / 4.0f, u1 = (frame + 1) / 4.0f;
      EXPECT_FLOAT_EQ(first.u, mirror ? u1 : u0);
      EXPECT_FLOAT_EQ(third.u, mirror ? u0 : u1);
      // Records changes, not each step. At 2 frames a unit each frame lasts 0.5, so the times up
      // to 2.49 pass through 0, 1, 2, 3 and begin again at 0.
      if (frames.empty() || frames.back() != frame) frames.push_back(frame);
    }
    EXPECT_EQ(frames, (std::vector<uint32_t>{0, 1, 2, 3, 0})) << "mirror " << mirror;
  }
}

TEST(Clock, ATimeJumpAdvancesAtMostOneClampedStep) {
  ViewSize view(1000, 500);
  auto d = Make("DS_SparkleConstructor");
  d->speed.SetValue(50);
  Instance instance = Instantiate(*d, view.unit());
  instance.object->AdvanceTime(0.0f);
  instance.object->AdvanceTime(7.5f);
  EXPECT_FLOAT_EQ(instance.runtime().run().TimeStep(), 0.2f);
  // At speed 50 the factor is 50 * 0.02 = 1, so the scaled time equals the clamped step: of the
  // 7.5 that passed, 0.2 is counted.
  EXPECT_FLOAT_EQ(instance.runtime().run().ScaledTime(), 0.2f);
}

// A reset starts every kind of sprite runtime's clock over, as a new slide does.
TEST(Clock, AResetStartsTheClockOver) {
  ViewSize view(1000, 500);
  for (const char* tag : {"DS_SparkleConstructor", "DS_DischargeFXConstructor", "DS_ExplosionConstructor"}) {
    auto d = Make(tag);
    Instance instance = Instantiate(*d, view.unit());
    instance.Run(0, 1);
    // Makes sure the clock has really run, as a clock that never left 0 would pass the checks
    // after the reset.
    ASSERT_GT(instance.runtime().run().ScaledTime(), 0.5f) << tag;
    instance.object->Reset();
    EXPECT_EQ(instance.runtime().run().ScaledTime(), 0.0f) << tag;
    EXPECT_EQ(instance.runtime().run().LocalTime(), 0.0f) << tag;
    instance.object->AdvanceTime(0.1f);
    // The speed scales the step by 0.02 per point. A clock that still remembered the time before
    // the reset would see 0.1 as running backwards and would not give this step.
    const float step = 0.1f * static_cast<float>(d->speed.Get()) * 0.02f;
    EXPECT_FLOAT_EQ(instance.runtime().run().TimeStep(), step) << tag << ": a step from 0, not from 1";
  }
}

// ---- obvious faults of a description ----

TEST(SafeBehaviour, DischargeWithFewerThanTwoFramesKeepsFrameZero) {
  DS_DischargeConstructor d;
  Random random;
  // With 0 or 1 frames there is no other frame to change to, so the answer has to stay 0; with 3,
  // as below, it has to be another frame within the strip.
  for (uint32_t frames : {0u, 1u}) {
    d.frameCount = frames;
    EXPECT_EQ(d.NextImageFrame(0, random), 0u);
  }
  d.frameCount = 3;
  for (uint32_t frame = 0; frame < 3; ++frame) {
    const uint32_t next = d.NextImageFrame(frame, random);
    EXPECT_NE(next, frame);
    EXPECT_LT(next, 3u);
  }
}

TEST(SafeBehaviour, FlatRayAnglesShearByABoundedAmount) {
  ViewSize view(1000, 500);
  // At 0, 180 and 360 degrees the ray lies flat and its sideways shear has no finite value, so a
  // bound of 16 must hold it; 90 and 80 are ordinary angles.
  for (unsigned angle : {0u, 180u, 360u, 90u, 80u}) {
    auto d = Make<DS_GodRayConstructor>("DS_GodRayConstructor");
    d->rayAngle.SetValue(angle);
    Instance instance = Instantiate(*d, view.unit());
    instance.Run(0, 0.3f);
    for (const SpriteVertex& v : instance.runtime().vertices()) {
      ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y)) << angle;
    }
    EXPECT_LE(std::fabs(instance.particles()[0].up.x), 16.0f) << angle;
  }
  auto d = Make<DS_GodRayConstructor>("DS_GodRayConstructor");
  d->rayAngle.SetValue(90);
  // The temporary instance lives until the end of this statement, so the reference into its
  // particles holds. The tolerance covers a right angle not being exact in float.
  EXPECT_NEAR(Instantiate(*d, view.unit()).particles()[0].up.x, 0.0f, 1e-6f) << "upright at 90 degrees";
}

TEST(SafeBehaviour, GrassWithoutSwayStandsUpright) {
  ViewSize view(1000, 500);
  auto d = Make<DS_GrassConstructor>("DS_GrassConstructor");
  d->particleCount.SetValue(4);
  Instance instance = Instantiate(*d, view.unit());
  instance.Run(0, 1);
  for (const SpriteParticle& p : instance.particles()) {
    EXPECT_NEAR(p.up.x, 0.0f, 1e-6f);
    // head[5] keeps the x of the blade's root; with the default settings the blade may neither
    // lean nor drift from it.
    EXPECT_FLOAT_EQ(p.position.x, p.head[5]) << "the root stays put";
  }
}

TEST(SafeBehaviour, ScrollPeriodZeroLeavesTheTextAtRest) {
  ViewSize view(1000, 500);
  auto d = Make<DS_ScrollingTextConstructor>("DS_ScrollingTextConstructor");
  // The accumulator's rate is one over the period, as the next test shows with 0.1 for a period of
  // 10, so a period of 0 has no rate. The finite checks below catch an infinity or NaN that
  // shift() alone might not show.
  d->scrollPeriod.SetValue(0);
  Instance instance = Instantiate(*d, view.unit());
  instance.Run(0, 2);
  auto& text = dynamic_cast<DS_ScrollingTextObj&>(*instance.object);
  EXPECT_EQ(text.shift(), (std::array<float, 2>{0.0f, 0.0f}));
  EXPECT_TRUE(std::isfinite(text.accumulatorA()) && std::isfinite(text.accumulatorB()));
}

TEST(ScrollingText, DirectionZeroWithPeriodTenWrapsEveryTenUnits) {
  ViewSize view(1000, 500);
  auto d = Make<DS_ScrollingTextConstructor>("DS_ScrollingTextConstructor");
  d->scrollPeriod.SetValue(10);
  d->speed.SetValue(50);
  Instance instance = Instantiate(*d, view.unit());
  auto& text = dynamic_cast<DS_ScrollingTextObj&>(*instance.object);
  float previous = -2.0f;
  int wraps = 0;
  for (float t = 0; t < 25.0f; t += 0.1f) {
    instance.object->AdvanceTime(t);
    EXPECT_FLOAT_EQ(text.shift()[0], 0.0f);
    // The vertical shift jumps back at a wrap, so a fall marks one. The accumulator passes 1 and 2
    // within the 25 units, at about 10 and 20, which makes two wraps.
    if (t > 0.15f && text.shift()[1] < previous) ++wraps;  // (the first frame has no step yet: A = 0 shows 1)
    previous = text.shift()[1];
    EXPECT_GE(text.shift()[1], -1.0f);
    EXPECT_LE(text.shift()[1], 2.0f);
  }
  EXPECT_NEAR(text.accumulatorA(), 2.5f, 0.02f) << "0.1 per unit of scaled time";
  EXPECT_EQ(wraps, 2);
}

TEST(ScrollingText, TheScrollRestartsWhenTheTimeLineGoesInvisible) {
  ViewSize view(1000, 500);
  auto d = Make<DS_ScrollingTextConstructor>("DS_ScrollingTextConstructor");
  d->scrollPeriod.SetValue(4);
  d->scrollDirection.SetValue(2);
  d->timeLine.mode.SetValue(1);
  Instance instance = Instantiate(*d, view.unit());
  auto& text = dynamic_cast<DS_ScrollingTextObj&>(*instance.object);
  DS_ABObj& timeLine = *instance.object;
  timeLine.timeLineClock().Reset();
  bool sawInvisible = false;
  for (float t = 0.01f; t < 5.0f; t += kFrame) {
    instance.object->AdvanceTime(timeLine.AdvanceTimeLine(t));
    if (t > 1.0f && timeLine.Phase() == kPhaseInvisible) {
      sawInvisible = true;
      // A fresh run has this accumulator at a third, as the RunState test checks, so 0 shows that
      // the invisible phase has set it back.
      EXPECT_EQ(text.accumulatorB(), 0.0f);
    }
  }
  EXPECT_TRUE(sawInvisible);
}

// ---- the explosion ----

TEST(Explosion, TheSameSeedGivesTheSameFirstBurstAfterEveryReset) {
  ViewSize view(1000, 500);
  auto d = Make<DS_ExplosionConstructor>("DS_ExplosionConstructor");
  d->seed.SetValue(1234);
  Instance instance = Instantiate(*d, view.unit());
  auto& explosion = dynamic_cast<DS_ExplosionObj&>(*instance.object);
  std::array<float, 2> first{};
  for (int burst = 0; burst < 3; ++burst) {
    explosion.Reset();
    // Draws from the shared generator between the rounds, so a shift that took its numbers from
    // there instead of from the seed would differ from round to round.
    view.unit().random.Next();  // other systems draw in between
    explosion.NewNoiseShift();
    if (burst == 0) first = explosion.currentShift();
    EXPECT_EQ(explosion.currentShift(), first) << burst;
    explosion.NewNoiseShift();
    EXPECT_NE(explosion.currentShift(), first) << "the second burst differs";
  }
}

// The run state a fresh runtime starts from: a third of a scroll, the first burst.
TEST(RunState, AFreshRunStartsAtAThirdOfAScrollAndTheFirstBurst) {
  ViewSize view(1000, 500);
  auto text = Make<DS_ScrollingTextConstructor>("DS_ScrollingTextConstructor");
  Instance scrolling = Instantiate(*text, view.unit());
  EXPECT_FLOAT_EQ(dynamic_cast<DS_ScrollingTextObj&>(*scrolling.object).accumulatorB(), 1.0f / 3.0f);
  auto bang = Make<DS_ExplosionConstructor>("DS_ExplosionConstructor");
  Instance explosion = Instantiate(*bang, view.unit());
  EXPECT_EQ(dynamic_cast<DS_ExplosionObj&>(*explosion.object).burstCounter(), 1u);
}

TEST(Explosion, FadingInAtOneFifthGrowsFromAQuarter) {
  ViewSize view(1000, 500);
  auto d = Make<DS_ExplosionConstructor>("DS_ExplosionConstructor");
  d->timeLine.mode.SetValue(2);
  ASSERT_TRUE(d->timeLine.AddSegment({0.0f, 10.0f, 5.0f, 9.0f}));
  Instance instance = Instantiate(*d, view.unit());
  instance.object->timeLineClock().segmentTime = 1.0f;  // visibility 0.2 while fading in
  ASSERT_EQ(instance.object->Phase(), kPhaseFadeIn);
  instance.object->AdvanceTime(0.0f);
  const SpriteParticle& p = instance.particles()[0];
  // Visibility 0.2 on a size that runs from a quarter to the whole gives 0.25 + 0.75 * 0.2 = 0.4
  // of the full half size 125, so 50. Brightness stays at 1: the explosion appears by growing, not
  // by getting lighter.
  EXPECT_FLOAT_EQ(p.halfWidth, 125.0f * 0.4f);
  EXPECT_FLOAT_EQ(p.halfHeight, 50.0f);
  EXPECT_FLOAT_EQ(p.brightness, 1.0f);
}

// ---- drawn through a scene ----

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, true);
}

// One slide over a 200 x 150 picture of `background`, with the given effects and a white sprite.
std::vector<uint8_t> SceneWith(const std::vector<json>& effects, uint32_t background = 0xFF000000) {
  // Builds the show as JSON, turns it into a document and returns its saved bytes, so the player
  // loads it as it would a stored one. Links name a resource by path and key: the picture has key
  // 1 and the sprite key 2, which Sprite() repeats and has to keep in step.
  json doc = {
      {"show",
       {{"slides",
         {{{"tag", "DS_SlideContainer"},
           {"fields", {{"fadeIn", 1}, {"fadeOut", 1}, {"show", 100}}},
           {"layer", {{"tag", "DS_2D_Light"}, {"fields", {{"picture", {{"path", "picture.png"}, {"key", 1}}}}}}},
           {"effects", json(effects)},
           {"sounds", json::array()}}}}}},
      {"resources",
       {{"images",
         {{{"path", "picture.png"}, {"key", 1}, {"files", {"picture.png"}}},
          {{"path", "sprite.png"}, {"key", 2}, {"files", {"sprite.png"}}}}}}}};
  const std::vector<uint8_t> picture = SolidPng(200, 150, background);
  const std::vector<uint8_t> sprite = SolidPng(16, 16, 0xFFFFFFFF);
  // Values pack would refuse are kept: the player's own limits are under test.
  Document document = DocumentFromJson(
      doc, [&](const std::string& name) { return name == "picture.png" ? picture : sprite; }, FieldRanges::Keep);
  return SaveDocument(document);
}

json Effect(const char* tag, json fields) { return {{"tag", tag}, {"fields", std::move(fields)}}; }
json Sprite() { return {{"path", "sprite.png"}, {"key", 2}}; }

class SceneFixture : public testing::Test {
 protected:
  // Can be called again within a test: it makes a new device and player and sets the time back to
  // 0. Its ASSERTs leave this function, not the test that called it.
  void Open(const std::vector<uint8_t>& document) {
    gfx::PresentParams params;
    params.back_buffer_width = 200;
    params.back_buffer_height = 150;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    // A fresh unit: its generator starts where a fresh process's would.
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{},
                                            ScenePlayer::Options{kStretch});
    player_->Select();
    // Two frames at time 0 bring the player to its Playing phase, which the assert below requires,
    // before the effects' time has moved.
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
    time_ = 0;
  }
  // Plays in frame steps up to `t` and reads the frame there.
  std::vector<uint32_t> FrameAt(float t) {
    while (time_ + kFrame < t) player_->DrawFrame(time_ += kFrame);
    // The last step lands exactly on t, however many whole frames fit before it. Going there in
    // one jump would lose time to the step clamp. Calls have to ask for rising times, since time_
    // is kept between them.
    player_->DrawFrame(time_ = t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    return pixels;
  }
  DS_ABObj& EffectObject(size_t i = 0) { return *player_->show()->slides()[0].effects.at(i); }
  static uint32_t At(const std::vector<uint32_t>& pixels, int x, int y) { return pixels[y * 200 + x] & 0xFFFFFF; }
  // Declared before player_ and so destroyed after it, because the player was made with a
  // reference to the device.
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
  float time_ = 0;
};

TEST_F(SceneFixture, MoreSpritesThanOneIndexRunAreAllDrawn) {
  // 20000 sprites take 80000 vertices, more than the 65536 that 16-bit indices can reach. One run
  // holds at most 65536 / 4 = 16384 sprites, so sprite 100 falls in the first and 19999 in the
  // second.
  constexpr int kCount = 20000;
  Open(SceneWith({Effect("DS_StatObjConstructor",
                         {{"particleCount", kCount}, {"baseSize", 8}, {"image", Sprite()},
                          {"objectRect", {{"extra1", -100}, {"extra2", -100}}}})}));
  auto& runtime = dynamic_cast<Runtime&>(EffectObject());
  ASSERT_EQ(runtime.particles().size(), static_cast<size_t>(kCount));
  // Sprites off the picture but two: one in the first run of 16-bit indices, one in the second.
  runtime.particles()[100].position = {40, 40, 0};
  runtime.particles()[100].colour = 0xFFFF0000;
  runtime.particles()[kCount - 1].position = {160, 110, 0};
  runtime.particles()[kCount - 1].colour = 0xFF00FF00;
  const auto pixels = FrameAt(0.1f);
  EXPECT_EQ(At(pixels, 40, 40), 0xFF0000u);
  EXPECT_EQ(At(pixels, 160, 110), 0x00FF00u);
  EXPECT_EQ(At(pixels, 100, 75), 0x000000u);
}

TEST_F(SceneFixture, TheSameDocumentAndTimeGiveTheSameFrame) {
  const std::vector<uint8_t> document = SceneWith(
      {Effect("DS_SparkleConstructor", {{"particleCount", 40}, {"baseSize", 12}, {"twinkleRate", 2.0}, {"image", Sprite()}}),
       Effect("DS_FlowConstructor", {{"particleCount", 30}, {"baseSize", 10}, {"flowSpeed", 80.0}, {"image", Sprite()},
                                     {"tint", 0x0000FF}}),
       Effect("DS_DischargeFXConstructor", {{"particleCount", 6}, {"baseSize", 20},
                                            {"startPoint", {{"x", 10.0}, {"y", 20.0}, {"z", 0.0}}},
                                            {"endPoint", {{"x", 190.0}, {"y", 130.0}, {"z", 0.0}}}}),
       Effect("DS_ExplosionConstructor", {{"baseSize", 120}, {"centre", {{"x", 100.0}, {"y", 75.0}, {"z", 0.0}}}})},
      0xFF204060);
  Open(document);
  const auto first = FrameAt(2.35f);
  const auto later = FrameAt(3.5f);
  Open(document);
  EXPECT_EQ(FrameAt(2.35f), first);
  EXPECT_NE(first, later) << "and the frames move";
}

// The bounding box of pixels that differ from black.
struct Box {
  // An empty box has count 0 and its right below its left; the start values let the first lit
  // pixel replace each side through min and max. Look at count before using the sides.
  int left = 1000, top = 1000, right = -1, bottom = -1, count = 0;
};
Box LitBox(const std::vector<uint32_t>& pixels, int threshold = 24, int rows = 150) {
  Box b;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < 200; ++x) {
      const uint32_t c = pixels[y * 200 + x];
      // A pixel counts as lit by its brightest channel, so a pure blue one is found as readily as
      // a white one. Callers pass fewer rows to look at the upper part of the picture alone.
      const int level = std::max({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF});
      if (level < threshold) continue;
      b.left = std::min(b.left, x);
      b.right = std::max(b.right, x);
      b.top = std::min(b.top, y);
      b.bottom = std::max(b.bottom, y);
      ++b.count;
    }
  }
  return b;
}

TEST_F(SceneFixture, TextCoversItsMeasuredBoxInItsColour) {
  // Centred both ways in a 180 x 60 box whose centre is (100, 75).
  Open(SceneWith({Effect("DS_StaticTextConstructor",
                         {{"text", "Hello"}, {"tint", 0x00FF00}, {"horizontalAlignment", 1}, {"verticalAlignment", 1},
                          {"font", {{"height", 40}, {"weight", 700}, {"italic", 0}, {"faceName", "Arial"}}},
                          {"centre", {{"x", 100.0}, {"y", 75.0}, {"z", 0.0}}}, {"boxWidth", 180}, {"boxHeight", 60}})}));
  const auto pixels = FrameAt(0.1f);
  gfx::FontDesc desc;
  desc.height = 40;
  desc.weight = 700;
  auto font = gfx::CreateFont(*device_, desc);
  ASSERT_TRUE(font);
  gfx::IntRect measured{0, 0, 0, 0};
  // kCalcRect fills in the rectangle and draws nothing, so the expected box comes from a font of
  // the same height and weight as the effect's.
  font->DrawTextUtf8("Hello", &measured, gfx::text_format::kCalcRect, 0xFFFFFFFF);
  const int w = measured.right, h = measured.bottom;
  // The box starts at 100 - 90 = 10 and 75 - 30 = 45, and half of the room left over goes before
  // the text: a width of 80 would start at 10 + 50 = 60. The checks allow one pixel more on each
  // side.
  const int left = 10 + (180 - w) / 2, top = 45 + (60 - h) / 2;
  const Box lit = LitBox(pixels);
  ASSERT_GT(lit.count, 50);
  EXPECT_GE(lit.left, left - 1);
  EXPECT_LE(lit.right, left + w + 1);
  EXPECT_GE(lit.top, top - 1);
  EXPECT_LE(lit.bottom, top + h + 1);
  EXPECT_GT(lit.right - lit.left, w * 8 / 10) << "the glyphs span the measured width";
  EXPECT_GT(lit.bottom - lit.top, h / 2);
  int green = 0;
  for (uint32_t c : pixels) {
    // The tint has green alone, so red or blue in a pixel would mean another colour got in; soft
    // edges over black may just be darker green.
    EXPECT_EQ(c & 0xFF00FF, 0u) << "only the tint's colour";
    if (((c >> 8) & 0xFF) > 250) ++green;
  }
  EXPECT_GT(green, 30) << "solid strokes in full colour";
}

// How many rows of column x are lit.
int LitRows(const std::vector<uint32_t>& pixels, int x) {
  int rows = 0;
  // Sums green and blue and ignores red, which suits the glow colour 0xFF8800 used below: blue and
  // green in 0x00BBGGRR order. The sum binds tighter than the comparison, so the two channels
  // together are tested against 40.
  for (int y = 0; y < 150; ++y) rows += ((pixels[y * 200 + x] >> 8) & 0xFF) + (pixels[y * 200 + x] & 0xFF) > 40 ? 1 : 0;
  return rows;
}

TEST_F(SceneFixture, TextAndGlowComeBackAfterADeviceReset) {
  Open(SceneWith({Effect("DS_StaticTextConstructor",
                         {{"text", "Hi"}, {"tint", 0x00FF00}, {"font", {{"height", 40}, {"weight", 700}}},
                          {"centre", {{"x", 60.0}, {"y", 40.0}, {"z", 0.0}}}, {"boxWidth", 100}, {"boxHeight", 60}}),
                  Effect("DS_DischargeFXConstructor",
                         {{"particleCount", 1}, {"baseSize", 40}, {"blendMode", 1},
                          {"startPoint", {{"x", 20.0}, {"y", 110.0}, {"z", 0.0}}},
                          {"endPoint", {{"x", 180.0}, {"y", 110.0}, {"z", 0.0}}}})}));
  const auto before = FrameAt(1.0f);
  // The text lies in the upper 75 rows and the bolt at row 110, so each can be measured without
  // the other.
  const int textBefore = LitBox(before, 24, 75).count;
  const int boltRowsBefore = LitRows(before, 100);
  ASSERT_GT(textBefore, 20);
  ASSERT_GT(boltRowsBefore, 0);
  gfx::PresentParams params = device_->Params();
  device_->SimulateDeviceLoss(true);
  // The order matters: the objects in the default pool are let go before Reset, and the player
  // restores them once the device is back.
  player_->ReleaseDeviceObjects();
  EXPECT_EQ(device_->DefaultPoolObjects(), 0u) << "the text and glow targets are let go";
  ASSERT_EQ(device_->Reset(params), gfx::Result::Ok);
  device_->SimulateDeviceRegained();
  player_->Select();
  player_->RestoreDeviceObjects();
  const auto after = FrameAt(1.1f);
  // The text is the same picture at both times, so its count has to match exactly; the bolt may
  // change between frames, so it need only be there.
  EXPECT_EQ(LitBox(after, 24, 75).count, textBefore);
  EXPECT_GT(LitRows(after, 100), 0);
}

TEST_F(SceneFixture, AnEmptyTextBoxDrawsNothing) {
  Open(SceneWith({Effect("DS_StaticTextConstructor", {{"text", "Hello"}, {"boxWidth", 0}, {"boxHeight", 0}}),
                  Effect("DS_ScrollingTextConstructor", {{"text", "Hello"}, {"boxWidth", 0}, {"boxHeight", 0},
                                                         {"scrollPeriod", 0}})}));
  EXPECT_EQ(LitBox(FrameAt(1.0f)).count, 0);
}

TEST_F(SceneFixture, ScrollingTextTargetFitsTheTextOrTheBox) {
  Open(SceneWith({Effect("DS_ScrollingTextConstructor",
                         {{"text", "Hi"}, {"boxWidth", 180}, {"boxHeight", 60}, {"scrollPeriod", 5}}),
                  Effect("DS_ScrollingTextConstructor",
                         {{"text", "A line of text much wider than its box"}, {"boxWidth", 100}, {"boxHeight", 40},
                          {"scrollPeriod", 5}, {"scrollDirection", 2}})}));
  FrameAt(0.5f);
  auto& narrow = dynamic_cast<DS_ScrollingTextObj&>(EffectObject(0));
  EXPECT_EQ(narrow.TargetWidth(), 180u);
  EXPECT_EQ(narrow.TargetHeight(), 60u);
  auto& runtime = dynamic_cast<Runtime&>(EffectObject(0));
  EXPECT_EQ(runtime.particles()[0].uRange, (std::array<float, 2>{0.0f, 1.0f}));
  auto& wideRuntime = dynamic_cast<Runtime&>(EffectObject(1));
  auto& wide = dynamic_cast<DS_ScrollingTextObj&>(EffectObject(1));
  EXPECT_GT(wide.TargetWidth(), 300u);
  // A text wider than its box gets a wider target, and the box shows the matching share of it: in
  // a target of 400 pixels a box of 100 shows u 0 to 0.25.
  EXPECT_FLOAT_EQ(wideRuntime.particles()[0].uRange[1], 100.0f / static_cast<float>(wide.TargetWidth()));
}

// A text longer than any target holds and a font a billion pixels high draw as their limits
// (the first 16384 characters, a 4096-pixel font) do, and each limit is said.
TEST_F(SceneFixture, HostileTextsDrawAsTheirLimits) {
  const auto scene = [](const std::string& text, int height) {
    return SceneWith({Effect("DS_ScrollingTextConstructor", {{"text", text}, {"boxWidth", 180}, {"boxHeight", 60},
                                                            {"scrollPeriod", 5}, {"font", {{"height", height}}}})});
  };
  std::string longText;
  // Numbered words make the text differ all along, so a cut at another place could show in the
  // picture or the width. It ends a few characters past 1048576 at most, which is why the expected
  // message gives just the leading 1048.
  for (int i = 0; longText.size() < (1u << 20); ++i) longText += "word" + std::to_string(i) + ' ';
  const std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> pairs = {
      {scene(longText, 20), scene(longText.substr(0, kMaxTextLength), 20)},
      {scene("Hi", 1000000000), scene("Hi", static_cast<int>(kMaxTextTarget))}};
  const std::vector<const char*> said = {"DS_ScrollingTextConstructor: text length 1048",
                                         "DS_ScrollingTextConstructor: font height 1e+09 limited to 4096\n"};
  for (size_t i = 0; i < pairs.size(); ++i) {
    testing::internal::CaptureStderr();
    Open(pairs[i].first);
    const auto hostile = FrameAt(0.5f);
    const uint32_t width = dynamic_cast<DS_ScrollingTextObj&>(EffectObject()).TargetWidth();
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(said[i]), std::string::npos) << message;
    Open(pairs[i].second);
    EXPECT_EQ(dynamic_cast<DS_ScrollingTextObj&>(EffectObject()).TargetWidth(), width) << i;
    EXPECT_EQ(FrameAt(0.5f), hostile) << i;
  }
}

TEST_F(SceneFixture, TheGlowWidensTheBolt) {
  auto bolt = [](unsigned strength) {
    return SceneWith({Effect("DS_DischargeFXConstructor",
                             {{"particleCount", 1}, {"baseSize", 40}, {"glowStrength", strength},
                              {"glowColor", 0xFF8800}, {"blendMode", 1},
                              {"startPoint", {{"x", 20.0}, {"y", 75.0}, {"z", 0.0}}},
                              {"endPoint", {{"x", 180.0}, {"y", 75.0}, {"z", 0.0}}}})});
  };
  Open(bolt(0));
  const auto plain = FrameAt(0.5f);
  Open(bolt(100));
  const auto glowing = FrameAt(0.5f);
  const int plainRows = LitRows(plain, 100), glowRows = LitRows(glowing, 100);
  EXPECT_GT(plainRows, 0) << "the bolt itself is drawn";
  EXPECT_GT(glowRows, plainRows + 4) << "the glow reaches beyond the core";
  EXPECT_EQ(LitRows(glowing, 5), 0) << "but not past the bolt's ends";
}

TEST_F(SceneFixture, TheExplosionGrowsWhileFadingIn) {
  json explosion = Effect("DS_ExplosionConstructor", {{"baseSize", 140}, {"centre", {{"x", 100.0}, {"y", 75.0}, {"z", 0.0}}}});
  // In hundredths: invisible for 0.1, then a fade-in of 2.0. So 0.4 is early in the fade, at about
  // 15 percent, and 2.5 is past its end.
  explosion["timeLine"] = {{"mode", 1}, {"invisibleMin", 10}, {"invisibleMax", 10}, {"visibleMin", 300},
                           {"visibleMax", 300}, {"fadeIn", 200}, {"fadeOut", 100}};
  Open(SceneWith({explosion}));
  const Box early = LitBox(FrameAt(0.4f));
  const Box late = LitBox(FrameAt(2.5f));
  ASSERT_GT(early.count, 0);
  EXPECT_GT(late.count, early.count * 3 / 2);
  EXPECT_GT(late.right - late.left, early.right - early.left);
  EXPECT_LE(late.right - late.left, 140);
}

// How much the picture jumps between rows y and y + 1 (dx != 0) or columns x and x + 1
// (dx == 0) along a ray of pixels from (x, y), summed over every channel.
long JumpAlong(const std::vector<uint32_t>& pixels, int x0, int y0, int dx, int dy, int length) {
  long sum = 0;
  // Skips the pixels nearest the starting point, where the angle round the centre changes so fast
  // from pixel to pixel that it could drown a seam.
  for (int i = 4; i < length; ++i) {
    const int x = x0 + dx * i, y = y0 + dy * i;
    const uint32_t a = pixels[y * 200 + x], b = dx != 0 ? pixels[(y + 1) * 200 + x] : pixels[y * 200 + x + 1];
    for (int s : {0, 8, 16}) sum += std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF));
  }
  return sum;
}

TEST_F(SceneFixture, TheExplosionHasNoSeamWhereItsAngleWrapsRound) {
  // Left of the centre (where an angle wraps from pi to -pi) the fireball's rows run on as
  // smoothly as the rows a little above and below: no seam along the centre row.
  Open(SceneWith({Effect("DS_ExplosionConstructor", {{"baseSize", 140}, {"centre", {{"x", 100.0}, {"y", 75.0}, {"z", 0.0}}}})}));
  // The first sums the one pair of rows that a seam would split, 74 and 75; the second sums four
  // pairs around it. Six frames from 1.0 to 3.5 even out the noise.
  long centre = 0, beside = 0;
  for (float t = 1.0f; t < 3.7f; t += 0.5f) {
    const auto pixels = FrameAt(t);
    ASSERT_GT(LitBox(pixels).count, 2000);
    // The sprite's centre lies between rows 74 and 75.
    centre += JumpAlong(pixels, 100, 74, -1, 0, 45);
    for (int y : {72, 73, 75, 76}) beside += JumpAlong(pixels, 100, y, -1, 0, 45);
  }
  // Dividing by 4 gives the average of the four pairs; the centre pair has to stay below 1.7 times
  // that, or its jump counts as a seam.
  EXPECT_LT(centre, beside / 4 * 17 / 10) << centre << " across the centre row against " << beside / 4 << " beside it";
}

TEST_F(SceneFixture, TheGlowSpreadsAlongTheBoltAsWellAsAcrossIt) {
  // A straight bolt 40 pixels high across the view: beside its core the glow falls off with
  // the distance from the bolt but barely changes along it (no streaks at the core's jags),
  // and it has faded by the sprite's edge instead of ending there.
  Open(SceneWith({Effect("DS_DischargeFXConstructor",
                         {{"particleCount", 1}, {"baseSize", 40}, {"glowStrength", 100}, {"glowColor", 0xFF8800},
                          {"blendMode", 1}, {"startPoint", {{"x", 20.0}, {"y", 75.0}, {"z", 0.0}}},
                          {"endPoint", {{"x", 180.0}, {"y", 75.0}, {"z", 0.0}}}})}));
  const auto pixels = FrameAt(0.5f);
  auto level = [&](int x, int y) {
    const uint32_t p = pixels[y * 200 + x];
    // The glow colour 0xFF8800 is in 0x00BBGGRR order: full blue, some green, no red, so green
    // plus blue measures its strength.
    return static_cast<int>(((p >> 8) & 0xFF) + (p & 0xFF));
  };
  long along = 0, across = 0;
  for (int side : {-1, 1})
    for (int d = 6; d < 16; ++d)
      for (int x = 50; x < 150; ++x) {
        const int y = 75 + side * d;
        along += std::abs(level(x + 1, y) - level(x, y));
        // Steps outward from the bolt on either side, while the line above steps along it. Both
        // sum over the same 2 * 10 * 100 = 2000 pixels, so the two can be compared.
        across += std::abs(level(x, y + side) - level(x, y));
      }
  ASSERT_GT(across, 2000) << "the glow fades away from the bolt";
  EXPECT_LT(along, across / 7) << along << " along the bolt against " << across << " across it";
  long edge = 0, inside = 0;
  for (int x = 50; x < 150; ++x) {
    // The sprite covers rows 55 to 94, being 20 pixels high on either side of 75: rows 56 and 93
    // are one inside its ends, 62 and 87 seven inside.
    edge += level(x, 56) + level(x, 93);  // a pixel inside the sprite's top and bottom
    inside += level(x, 62) + level(x, 87);
  }
  EXPECT_LT(edge, inside * 2 / 5) << edge << " at the sprite's edge against " << inside << " inside it";
}

TEST_F(SceneFixture, TheGlowFollowsADiagonalBoltAllAlongItsLength) {
  // The glow is laid over the bolt's surroundings only; along a slanted bolt it is there at
  // the same distance beside the core everywhere, wherever the laid-over parts meet.
  Open(SceneWith({Effect("DS_DischargeFXConstructor",
                         {{"particleCount", 8}, {"baseSize", 30}, {"glowStrength", 100}, {"glowColor", 0xFF8800},
                          {"blendMode", 1}, {"jitter", 0}, {"startPoint", {{"x", 20.0}, {"y", 20.0}, {"z", 0.0}}},
                          {"endPoint", {{"x", 180.0}, {"y", 130.0}, {"z", 0.0}}}})}));
  const auto pixels = FrameAt(0.5f);
  const float length = std::hypot(160.0f, 110.0f);
  // The unit normal: (160, 110) turned by a right angle and divided by its length of about 194.
  const float nx = 110.0f / length, ny = -160.0f / length;  // across the bolt
  int dark = 0, lit = 0;
  for (float t = 0.15f; t <= 0.85f; t += 0.01f) {
    for (int side : {-1, 1}) {
      // A point on the bolt's line, moved 9 pixels off it. At t = 0.5 and side 1 that is (100 +
      // 5.1, 75 - 7.4), rounded to pixel (105, 68). The range of t leaves out both ends, where the
      // glow may fade.
      const int x = static_cast<int>(std::lround(20.0f + 160.0f * t + side * nx * 9.0f));
      const int y = static_cast<int>(std::lround(20.0f + 110.0f * t + side * ny * 9.0f));
      const uint32_t p = pixels[y * 200 + x];
      (((p >> 8) & 0xFF) + (p & 0xFF) > 40 ? lit : dark)++;
    }
  }
  EXPECT_EQ(dark, 0) << lit << " lit beside the bolt";
  // Far from the bolt the picture is untouched.
  EXPECT_EQ(At(pixels, 170, 20), 0x000000u);
  EXPECT_EQ(At(pixels, 30, 130), 0x000000u);
}

TEST_F(SceneFixture, TheFirstFrameOfABoltShowsOneBolt) {
  // The bolt's image holds two variants stacked; every frame, the first one included, shows
  // one of them: a single core on the bolt's line, not two cores beside it.
  Open(SceneWith({Effect("DS_DischargeFXConstructor",
                         {{"particleCount", 1}, {"baseSize", 40}, {"glowStrength", 0}, {"style", 0}, {"jitter", 0},
                          {"startPoint", {{"x", 20.0}, {"y", 75.0}, {"z", 0.0}}},
                          {"endPoint", {{"x", 180.0}, {"y", 75.0}, {"z", 0.0}}}})}));
  for (float t : {0.0f, 0.5f}) {
    const auto pixels = FrameAt(t);
    auto level = [&](int y) { return static_cast<int>(pixels[y * 200 + 100] & 0xFF); };
    int brightest = 0;
    for (int y = 0; y < 150; ++y) brightest = level(y) > level(brightest) ? y : brightest;
    EXPECT_NEAR(brightest, 75, 3) << "at " << t << " s";
    EXPECT_GT(level(brightest), 200) << "at " << t << " s";
    // Two variants shown at once would each take half of the 40 pixels, with cores 10 above and
    // below the line, at rows 65 and 85. Those rows therefore have to stay under a third of the
    // core's brightness.
    EXPECT_LT(std::max(level(65), level(85)), level(brightest) / 3) << "at " << t << " s";
  }
}

TEST_F(SceneFixture, TheGlowFadesSoftlyRoundTheBoltsEnds) {
  // Short segments under a wide glow: round the bolt's start the glow fades as gently as it
  // does away from the bolt's side, with no edge across the bolt where its first segment begins.
  Open(SceneWith({Effect("DS_DischargeFXConstructor",
                         {{"particleCount", 4}, {"baseSize", 60}, {"glowStrength", 100}, {"glowColor", 0xFF8800},
                          {"blendMode", 1}, {"jitter", 0}, {"startPoint", {{"x", 40.0}, {"y", 75.0}, {"z", 0.0}}},
                          {"endPoint", {{"x", 200.0}, {"y", 75.0}, {"z", 0.0}}}})}));
  const auto pixels = FrameAt(0.5f);
  auto level = [&](int x, int y) {
    const uint32_t p = pixels[y * 200 + x];
    return static_cast<int>(((p >> 8) & 0xFF) + (p & 0xFF));
  };
  // Steps between neighbouring pixels beside the core: along the rows round the start, and
  // across the glow's rows further along the bolt.
  int along = 0, across = 0;
  for (int side : {-1, 1})
    for (int d = 12; d <= 26; ++d) {
      // The largest single step counts here, not a sum, since an edge would be one big step among
      // many small ones. Columns 30 to 100 take in the bolt's start at 40, and distances 12 to 26
      // stay off the core and inside the sprite's edge at 30.
      for (int x = 30; x < 100; ++x) along = std::max(along, std::abs(level(x + 1, 75 + side * d) - level(x, 75 + side * d)));
      for (int x = 120; x < 160; ++x) across = std::max(across, std::abs(level(x, 75 + side * (d + 1)) - level(x, 75 + side * d)));
    }
  ASSERT_GT(across, 0) << "the glow fades away from the bolt";
  EXPECT_LE(along, across * 3 / 2) << along << " along the bolt's start against " << across << " across the glow";
}

TEST_F(SceneFixture, GodRaysEndAtTheViewsBottomEdge) {
  // Rays as tall as the screen, their view the upper half: nothing below the view is lit.
  Open(SceneWith({Effect("DS_GodRayConstructor", {{"particleCount", 6}, {"baseSize", 40}, {"blendMode", 1},
                                                  {"rayAngle", 90}, {"image", Sprite()}, {"normBottom", 0.5}})}));
  const auto pixels = FrameAt(0.5f);
  EXPECT_GT(LitBox(pixels, 24, 75).count, 500) << "the rays light the view";
  int below = 0;
  // normBottom 0.5 puts the view's lower edge at 150 * 0.5 = 75; the count starts at 76 and leaves
  // out row 75, right at the edge.
  for (int y = 76; y < 150; ++y)
    for (int x = 0; x < 200; ++x) below += At(pixels, x, y) != 0 ? 1 : 0;
  EXPECT_EQ(below, 0);
}

// A quad cut down to a part of its texture: the corner stays, the kept part keeps its place on
// the (sheared) quad and its texture coordinates.
TEST(ShownQuads, KeepThePartOfTheQuadWhereTheTextureShows) {
  SpriteParticle p;
  p.position = {10.0f, 20.0f, 0.0f};
  p.halfWidth = 4.0f;
  p.halfHeight = 8.0f;
  p.up = {0.5f, 1.0f, 0.0f};  // sheared
  struct Case {
    const char* name;
    float u0, u1, v0, v1;
    std::array<float, 4> shown;
    float a, b, c, d;  // the fractions of width and height kept
  };
  // The shown values are the u range, then the v range. "mirrored across" runs u from 1 to 0, so
  // the shown 0 to 0.5 is the far half, 0.5 to 1 of the width. "a strip frame" runs from 0.5 to
  // 0.75 and shows up to 0.6, so (0.6 - 0.5) / 0.25 = 0.4 of its width is kept.
  const Case cases[] = {
      {"whole", 0, 1, 0, 1, {0.0f, 1.0f, 0.0f, 1.0f}, 0, 1, 0, 1},
      {"sides and lower quarter", 0, 1, 0, 1, {0.25f, 0.75f, 0.0f, 0.75f}, 0.25f, 0.75f, 0, 0.75f},
      {"mirrored across", 1, 0, 0, 1, {0.0f, 0.5f, 0.0f, 1.0f}, 0.5f, 1, 0, 1},
      {"a strip frame", 0.5f, 0.75f, 0, 1, {0.0f, 0.6f, 0.5f, 1.0f}, 0, 0.4f, 0.5f, 1},
      {"shown beyond the quad", 0.2f, 0.4f, 0, 1, {0.0f, 1.0f, 0.0f, 1.0f}, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpriteVertex whole[4], cut[4];
    WriteParticleQuad(p, 0xFFFFFFFFu, c.u0, c.u1, c.v0, c.v1, whole);
    WriteShownQuad(p, 0xFFFFFFFFu, c.u0, c.u1, c.v0, c.v1, c.shown, cut);
    // whole[1] is the corner (u0, v0); whole[3] - whole[1] the width, whole[0] - whole[1] the height.
    auto at = [&](float s, float t, float& x, float& y) {
      x = whole[1].x + s * (whole[3].x - whole[1].x) + t * (whole[0].x - whole[1].x);
      y = whole[1].y + s * (whole[3].y - whole[1].y) + t * (whole[0].y - whole[1].y);
    };
    const float st[4][2] = {{c.a, c.d}, {c.a, c.c}, {c.b, c.d}, {c.b, c.c}};
    for (int i = 0; i < 4; ++i) {
      float x, y;
      at(st[i][0], st[i][1], x, y);
      EXPECT_NEAR(cut[i].x, x, 1e-4f) << i;
      EXPECT_NEAR(cut[i].y, y, 1e-4f) << i;
      // Texture coordinates run linearly over the quad, so the same fraction that places a corner
      // gives its u and v; a cut that squeezed the whole image into the smaller quad would fail
      // here.
      EXPECT_NEAR(cut[i].u, c.u0 + st[i][0] * (c.u1 - c.u0), 1e-5f) << i;
      EXPECT_NEAR(cut[i].v, c.v0 + st[i][1] * (c.v1 - c.v0), 1e-5f) << i;
    }
  }
}

// Where a picture shows: the texels whose alpha is above the least, a texel wider
// each way for filtering; the whole picture when nothing shows.
TEST(ShownQuads, ShownPartIsTheBoxOfTheTexelsThatShow) {
  gfx::PresentParams params;
  params.back_buffer_width = 16;
  params.back_buffer_height = 16;
  std::string error;
  auto device = gfx::CreateHeadlessDevice(params, &error);
  ASSERT_TRUE(device) << error;
  auto texture = device->CreateTexture(16, 8, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  ASSERT_TRUE(texture);
  auto fill = [&](const std::function<uint8_t(uint32_t, uint32_t)>& alpha) {
    gfx::LockedRect rect;
    ASSERT_EQ(texture->LockRect(0, &rect), gfx::Result::Ok);
    for (uint32_t y = 0; y < 8; ++y) {
      uint8_t* row = static_cast<uint8_t*>(rect.bits) + static_cast<size_t>(y) * rect.pitch;
      // A8R8G8B8 lies in memory as blue, green, red, alpha on a little-endian machine, so byte 3
      // is the alpha.
      for (uint32_t x = 0; x < 16; ++x) row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = 255, row[4 * x + 3] = alpha(x, y);
    }
    texture->UnlockRect(0);
  };
  // Opaque texels 4..9 across and 2..3 down, a faint one at (0, 7).
  fill([](uint32_t x, uint32_t y) -> uint8_t { return x >= 4 && x <= 9 && y >= 2 && y <= 3 ? 200 : (x == 0 && y == 7 ? 3 : 0); });
  const std::array<float, 4> box = ShownPart(*texture, 3);
  // A least of 3 leaves out the faint texel, whose alpha of 3 is not above it. Across, texels 4 to
  // 9 end at edge 10, and one texel more each way gives 3 to 11; down, 2 to 3 end at edge 4, which
  // gives 1 to 5.
  EXPECT_FLOAT_EQ(box[0], 3.0f / 16.0f);
  EXPECT_FLOAT_EQ(box[1], 11.0f / 16.0f);
  EXPECT_FLOAT_EQ(box[2], 1.0f / 8.0f);
  EXPECT_FLOAT_EQ(box[3], 5.0f / 8.0f);
  // With a least of 2 the faint texel at (0, 7) counts. Its extra texel would fall outside the
  // picture, so left and bottom stop at 0 and 1.
  const std::array<float, 4> withFaint = ShownPart(*texture, 2);
  EXPECT_FLOAT_EQ(withFaint[0], 0.0f);
  EXPECT_FLOAT_EQ(withFaint[3], 1.0f);
  fill([](uint32_t, uint32_t) -> uint8_t { return 0; });
  EXPECT_EQ(ShownPart(*texture, 0), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
}

// Hostile counts and sizes: the particles made stay within what the class keeps, one frame
// draws, and the limit is said once on standard error.
struct HostileSprites {
  // Becomes the end of the test's name, so it has to be unique in the table and made of letters,
  // digits and underscores.
  const char* name;
  const char* tag;
  json fields;
  size_t particles;     // what the system keeps
  const char* message;  // on standard error, or "" for none
  // Has a default, so rows of the table can leave it out. The case that sets it changes the loaded
  // document and saves it again, since JSON has no way to write a NaN.
  bool nanMaxScale = false;  // stored NaN largest scale (pack refuses one)
};

class HostileSpriteValues : public SceneFixture, public testing::WithParamInterface<HostileSprites> {};

TEST_P(HostileSpriteValues, MakeABoundedNumberOfParticles) {
  const HostileSprites& c = GetParam();
  json fields = c.fields;
  fields["image"] = Sprite();
  std::vector<uint8_t> bytes = SceneWith({Effect(c.tag, fields)});
  if (c.nanMaxScale) {
    Document document = LoadDocument(bytes);
    auto& sprites = dynamic_cast<DS_BaseSpriteProp&>(*document.show->slides.at(0)->effectDescriptions.at(0));
    sprites.maxScale = std::numeric_limits<float>::quiet_NaN();
    bytes = SaveDocument(document);
  }
  testing::internal::CaptureStderr();
  Open(bytes);
  FrameAt(0.5f);
  const std::string said = testing::internal::GetCapturedStderr();
  const auto& runtime = dynamic_cast<const Runtime&>(EffectObject());
  EXPECT_EQ(runtime.particles().size(), c.particles);
  if (*c.message) {
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(said.find(c.message), said.rfind(c.message)) << "said more than once: " << said;
  } else {
    EXPECT_EQ(said.find("limited to"), std::string::npos) << said;
  }
}

// The size-bound counts come from 2e7 pixels over a sprite's largest area, held between a least
// and a most. 286 pixels a side give 2e7 / 81796 = 244.5, cut to 244; a NaN scale read as 1 gives
// 2e7 / 100^2 = 2000; a size of 4e9 would give 0 and keeps 64. Rays and the explosion stop
// earlier, at 256 and 32.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostileSpriteValues,
    testing::Values(
        HostileSprites{"none", "DS_SparkleConstructor", {{"particleCount", 0}, {"baseSize", 8}}, 0, ""},
        HostileSprites{"small_sprites_at_most", "DS_SparkleConstructor",
                       {{"particleCount", 2147483647u}, {"baseSize", 8}}, 32768,
                       "DS_SparkleConstructor: particle count 2147483647 limited to 32768\n"},
        HostileSprites{"largest_count", "DS_GrassConstructor", {{"particleCount", 4294967295u}, {"baseSize", 1}},
                       32768, "limited to 32768"},
        // 2e7 pixels over (220 * 1.3)^2 a sprite.
        HostileSprites{"screen_sized_sprites", "DS_FogConstructor",
                       {{"particleCount", 1000000}, {"baseSize", 220}, {"minScale", 0.7}, {"maxScale", 1.3}}, 244,
                       "DS_FogConstructor: particle count 1000000 limited to 244\n"},
        HostileSprites{"huge_sprites_keep_a_few", "DS_LightingConstructor",
                       {{"particleCount", 1000000}, {"baseSize", 4000000000u}}, 64, "limited to 64"},
        HostileSprites{"rays", "DS_GodRayConstructor", {{"particleCount", 1000000}, {"baseSize", 8}}, 256,
                       "DS_GodRayConstructor: particle count 1000000 limited to 256\n"},
        HostileSprites{"effect_shaded", "DS_ExplosionConstructor", {{"particleCount", 1000000}, {"baseSize", 8}}, 32,
                       "DS_ExplosionConstructor: particle count 1000000 limited to 32\n"},
        HostileSprites{"nan_scale_reads_as_one", "DS_FishConstructor", {{"particleCount", 1000000}, {"baseSize", 100}},
                       2000, "limited to 2000", true},
        HostileSprites{"within_the_limit_untouched", "DS_FogConstructor",
                       {{"particleCount", 244}, {"baseSize", 220}, {"maxScale", 1.3}}, 244, ""}),
    [](const testing::TestParamInfo<HostileSprites>& info) { return std::string(info.param.name); });

// Effects each within its limits share the slide's budget: those that ask for most are thinned
// to an equal share of it, smaller ones keep what they ask for, and the slide plays its first
// kMostSlideEffects effects.
TEST_F(SceneFixture, ASlidesEffectsShareOneWorkBudget) {
  const auto sparkles = [](unsigned int count) {
    return Effect("DS_FlowerConstructor", {{"particleCount", count}, {"baseSize", 8}, {"image", Sprite()}});
  };
  struct Case {
    const char* what;
    std::vector<unsigned int> counts;
    std::vector<size_t> made;
  };
  // The figures fit a budget of 65536 sprites. Six at their limit get 65536 / 6 = 10922 each. In
  // the last case 65536 - 101 - 7 = 65428 is left for the five large ones, so 13085 each, cut
  // down, while the small ones keep 101 and 7.
  const Case cases[] = {
      {"within the budget", {32768, 16384, 100}, {32768, 16384, 100}},
      {"six at their limit", {32768, 32768, 32768, 32768, 32768, 32768}, std::vector<size_t>(6, 10922)},
      {"small ones untouched", {101, 32768, 32768, 32768, 32768, 32768, 7}, {101, 13085, 13085, 13085, 13085, 13085, 7}},
  };
  for (const Case& c : cases) {
    std::vector<json> effects;
    for (unsigned int count : c.counts) effects.push_back(sparkles(count));
    testing::internal::CaptureStderr();
    Open(SceneWith(effects));
    FrameAt(0.5f);
    // Ends the capture and drops the text: GoogleTest allows one capture of standard error at a
    // time, and the next round starts another.
    testing::internal::GetCapturedStderr();
    size_t total = 0;
    for (size_t i = 0; i < c.made.size(); ++i) {
      const size_t made = dynamic_cast<const Runtime&>(EffectObject(i)).particles().size();
      EXPECT_EQ(made, c.made[i]) << c.what << " " << i;
      total += made;
    }
    EXPECT_LE(total, static_cast<size_t>(kSlideWork * kMaxSprites)) << c.what;
  }
  // Three more than a slide plays, with one sprite each so that the work budget plays no part; 64
  // + 3 is the 67 in the message.
  std::vector<json> many(kMostSlideEffects + 3, sparkles(1));
  testing::internal::CaptureStderr();
  Open(SceneWith(many));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(player_->show()->slides()[0].effects.size(), kMostSlideEffects);
  EXPECT_NE(said.find("DS_SlideContainer: effect count 67 limited to 64\n"), std::string::npos) << said;
}

}  // namespace
}  // namespace saverloom
