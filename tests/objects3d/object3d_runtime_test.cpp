// The 3D objects run without a device: node trees made and bound as the count changes, the
// butterflies' flight, the clock hands and the drifting copies over many frames, and the
// defined results of the descriptions' obvious faults.
#include "objects3d/object3d_runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "media/resource_table.h"
#include "drawing/layer_globals.h"
#include "objects3d/local_clock.h"
#include "objects3d/node_animations.h"
#include "params/random.h"

namespace saverloom {
namespace {

constexpr float kFrame = 0.03f;  // the saver's frame step

// A 1024 x 768 layer, no resource table (models stay without buffers), a fixed seed.
class Objects3dRuntimeTest : public ::testing::Test {
 protected:
  // The size and the seed are set before a test body makes its objects, because Make hands this
  // unit to CreateInstance. The pixel limits in the tests below are worked out from 1024 and 768,
  // and the fixed seed makes each run draw the same random numbers.
  void SetUp() override {
    unit_.globals.width = 1024.0f;
    unit_.globals.height = 768.0f;
    unit_.random.Seed(1);
  }
  // A time source is installed through a free function and so outlasts the test. One test below
  // installs a lambda holding a reference to its own local variable, which must not be called once
  // that test has ended.
  void TearDown() override { SetLocalTimeSource(nullptr); }

  // Being a fixture member, it outlives the arrays, which are locals of the test bodies.
  UnitContext unit_;
};

// Creates the runtime object through its description, as an untyped DS_ABObj, and hands it back
// under its concrete type so that a test can reach its nodes and models.
template <class Runtime, class Description>
std::unique_ptr<Runtime> Make(Description& description, UnitContext& unit) {
  std::unique_ptr<DS_ABObj> object = description.CreateInstance(unit);
  auto* typed = dynamic_cast<Runtime*>(object.get());
  EXPECT_NE(typed, nullptr);
  // Ownership moves in two steps: the first pointer lets go before the typed one takes over,
  // otherwise both would delete the same object.
  object.release();
  return std::unique_ptr<Runtime>(typed);
}

// True when none of the 16 elements is infinite or NaN, so one bad division anywhere in a node's
// chain of matrices shows up here.
bool Finite(const gfx::Matrix& m) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m(r, c))) return false;
  return true;
}

// ---- DS_3DObjArray

TEST_F(Objects3dRuntimeTest, CountChangesDropTheOldestAndRebindBothModels) {
  DS_ButterflyConstructor description;
  description.objectCount.SetValue(5);
  auto array = Make<DS_3DObjArray>(description, unit_);
  ASSERT_EQ(array->nodes().size(), 5u);
  // The array works on its own clone of the description, so later count changes have to go through
  // the clone to reach it.
  auto& clone = dynamic_cast<DS_ButterflyConstructor&>(array->description());
  // The address serves as the node's identity. Of nodes 0 to 4, dropping the two oldest leaves 2,
  // 3 and 4, so the former index 3 must turn up at index 1.
  const TransformNode* fourth = array->nodes()[3].get();

  clone.objectCount.SetValue(3);  // the two oldest go
  ASSERT_EQ(array->nodes().size(), 3u);
  EXPECT_EQ(array->nodes()[1].get(), fourth);
  // Growing again must keep the surviving nodes where they are, so the same address is expected at
  // index 1 once more.
  clone.objectCount.SetValue(4);
  ASSERT_EQ(array->nodes().size(), 4u);
  EXPECT_EQ(array->nodes()[1].get(), fourth);

  const ModelList& models = array->models();
  ASSERT_EQ(models.size(), 2u);
  // The expected bindings are rebuilt from the tree itself: four roots in order, and their eight
  // wings root by root. Comparing whole lists of addresses catches a dropped node still bound, a
  // new one left out, a duplicate and a changed order.
  std::vector<TransformNode*> roots, wings;
  for (const auto& root : array->nodes()) {
    roots.push_back(root.get());
    ASSERT_EQ(root->children.size(), 2u);
    for (const auto& wing : root->children) wings.push_back(wing.get());
  }
  EXPECT_EQ(models[0].nodes, roots);
  EXPECT_EQ(models[1].nodes, wings);

  // With no copies the two models stay in the list and just lose their nodes; the reference taken
  // above still shows the current state.
  clone.objectCount.SetValue(0);
  EXPECT_TRUE(array->nodes().empty());
  EXPECT_TRUE(models[0].nodes.empty());
  EXPECT_TRUE(models[1].nodes.empty());
}

// The runtime's models for each kind, and the roots and children bound to them.
TEST_F(Objects3dRuntimeTest, EachKindBuildsItsModelsAndBindsRootsAndChildren) {
  DS_ButterflyConstructor butterfly;
  butterfly.image.value = {u"wing.png", 1};
  DS_ClockConstructor clock;
  // What one entry of the model list should hold: the links it was loaded from and whether it is
  // drawn translucent.
  struct Model {
    FileLinkValue texture, mesh;
    bool translucent;
  };
  struct Case {
    const char* kind;
    DS_3D_Obj_Ctrl* description;
    Model body, parts;
  };
  // The expected links are copied from the descriptions before an array exists. The butterfly
  // pairs an opaque body with translucent wings from another mesh, while the clock uses one mesh
  // for face and hands with different pictures, both translucent.
  const Case cases[] = {
      {"butterfly", &butterfly, {butterfly.bodyImage.value, butterfly.bodyMesh.value, false},
       {butterfly.image.value, butterfly.mesh.value, true}},
      {"clock", &clock, {clock.image.value, clock.mesh.value, true}, {clock.handsImage.value, clock.mesh.value, true}},
  };
  for (const Case& c : cases) {
    c.description->objectCount.SetValue(2);
    auto array = Make<DS_3DObjArray>(*c.description, unit_);
    const ModelList& models = array->models();
    ASSERT_EQ(models.size(), 2u) << c.kind;
    const Model* expected[] = {&c.body, &c.parts};
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(models[i].model.textureLink, expected[i]->texture) << c.kind << i;
      EXPECT_EQ(models[i].model.meshLink, expected[i]->mesh) << c.kind << i;
      EXPECT_EQ(models[i].model.translucent, expected[i]->translucent) << c.kind << i;
    }
    EXPECT_EQ(models[0].model.primitiveType, MeshModel::kTriangleStrip) << c.kind;

    auto& clone = dynamic_cast<DS_3D_Obj_Ctrl&>(array->description());
    // The counts repeat the present one, then grow, then shrink. With two children to a root the
    // second model must hold 4, 6 and 2 nodes; a rebind that appended without clearing would
    // already fail at the first.
    for (unsigned int count : {2u, 3u, 1u}) {  // rebinding never accumulates
      clone.objectCount.SetValue(count);
      std::vector<TransformNode*> roots, children;
      for (const auto& root : array->nodes()) {
        roots.push_back(root.get());
        for (const auto& child : root->children) children.push_back(child.get());
      }
      EXPECT_EQ(models[0].nodes, roots) << c.kind << count;
      EXPECT_EQ(models[1].nodes, children) << c.kind << count;
      EXPECT_EQ(children.size(), 2 * count) << c.kind;
    }
  }
}

TEST_F(Objects3dRuntimeTest, NewFacePictureReloadsTheCloneFaceOnly) {
  DS_ClockConstructor original;
  auto array = Make<DS_3DObjArray>(original, unit_);
  auto& clone = dynamic_cast<DS_ClockConstructor&>(array->description());
  const ModelList& models = array->models();
  const FileLinkValue face{u"face2.png", 42};
  const FileLinkValue mesh{u"face2.x", 43};
  clone.mesh.value = mesh;  // taken with the next reload
  // Set triggers the reload, whereas the plain assignment to the mesh's value above does not
  // announce itself. The reload therefore picks up both links for the face, and the hands' model
  // keeps its picture.
  clone.image.Set(face);
  EXPECT_EQ(models[0].model.textureLink, face);
  EXPECT_EQ(models[0].model.meshLink, mesh);
  EXPECT_EQ(models[1].model.textureLink, clone.handsImage.value);

  // A change on the original reaches nothing of the clone's.
  original.image.Set({u"other.png", 1});
  EXPECT_EQ(models[0].model.textureLink, face);
}

TEST_F(Objects3dRuntimeTest, AHugeCountMakesAtMostTheLimit) {
  DS_ClockConstructor description;
  // The count fits an unsigned 32-bit integer but would be negative as a signed one, so the limit
  // has to be applied to the unsigned value. The clock is made on its own here and gets the full
  // limit.
  description.objectCount.SetValue(4000000000u);
  auto array = Make<DS_3DObjArray>(description, unit_);
  EXPECT_EQ(array->nodes().size(), kMaxClocks);
}

TEST_F(Objects3dRuntimeTest, WithoutItsPicturesAndMeshesAnObjectStillRuns) {
  DS_ButterflyConstructor description;
  description.bodyMesh.value = {u"missing.x", 1};
  auto array = Make<DS_3DObjArray>(description, unit_);
  // Both models must still be in the list, with null buffers and zero counts, so that code walking
  // the list has nothing to draw instead of missing entries.
  for (const ModelBinding& binding : array->models()) {
    EXPECT_EQ(binding.model.vertexBuffer, nullptr);
    EXPECT_EQ(binding.model.vertexCount, 0u);
    EXPECT_EQ(binding.model.primitiveCount, 0u);
    EXPECT_EQ(binding.model.texture, nullptr);
  }
  // The first step is at time 0, so a frame without elapsed time is covered as well.
  for (int i = 0; i < 10; ++i) array->AdvanceTime(static_cast<float>(i) * kFrame);
  EXPECT_TRUE(Finite(array->nodes()[0]->world));
}

// Butterflies turn back at their rectangle, but a turn takes time: half a turn at 350 degrees a
// second at up to 300 pixels a second carries one about 100 pixels beyond a side, and the climb
// reverses at 250 a second from up to 150 downward, now and then set back by a random decision.
// Over a long flight each stays within those margins and spends most of its time inside.
TEST_F(Objects3dRuntimeTest, ButterfliesStayInsideTheirRectangle) {
  DS_ButterflyConstructor description;
  description.objectCount.SetValue(12);
  description.normLeft = 0.25f;
  description.normRight = 0.75f;
  description.normTop = 0.3f;
  description.normBottom = 0.7f;
  auto array = Make<DS_3DObjArray>(description, unit_);
  // The rectangle in pixels: 0.25 and 0.75 of 1024 give 256 and 768, and 0.3 and 0.7 of 768 give
  // 230.4 and 537.6.
  const float left = 256, right = 768, top = 230.4f, bottom = 537.6f;
  // Stopping a fall of 150 at 250 a second takes 150 * 150 / (2 * 250) = 45 pixels; the rest of
  // the climb margin is room for the random decisions that set it back.
  constexpr float kSideMargin = 150.0f, kClimbMargin = 120.0f;
  std::vector<int> inside(12, 0);
  constexpr int kFrames = 20000;  // ten minutes of flight
  float extremeX = 0, extremeY = 0;
  for (int frame = 1; frame <= kFrames; ++frame) {
    // The time is computed from the frame number, not summed, so rounding errors do not build up
    // over the long flight.
    array->AdvanceTime(static_cast<float>(frame) * kFrame);
    for (size_t i = 0; i < array->nodes().size(); ++i) {
      const auto& body = dynamic_cast<const AC_Butterfly&>(*array->nodes()[i]->animation);
      const Vector3 p = body.position;
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      // Inside the rectangle both differences are negative or zero, so the extremes start at 0 and
      // grow with real overshoot alone.
      extremeX = std::max({extremeX, left - p.x, p.x - right});
      extremeY = std::max({extremeY, top - p.y, p.y - bottom});
      if (p.x >= left && p.x <= right && p.y >= top && p.y <= bottom) ++inside[i];
    }
  }
  EXPECT_LT(extremeX, kSideMargin);
  EXPECT_LT(extremeY, kClimbMargin);
  // Three fifths of 20000 frames is 12000, asked of each butterfly separately so that one
  // lingering outside is not hidden by the others.
  for (size_t i = 0; i < inside.size(); ++i) EXPECT_GT(inside[i], kFrames * 3 / 5) << "butterfly " << i;
}

TEST_F(Objects3dRuntimeTest, WingsBeatAndHingeOnTheBody) {
  DS_ButterflyConstructor description;
  auto array = Make<DS_3DObjArray>(description, unit_);
  const TransformNode& body = *array->nodes()[0];
  const auto& flight = dynamic_cast<const AC_Butterfly&>(*body.animation);
  // Both start at 0, so the two limits below require a beat to either side of the body's plane.
  float low = 0, high = 0;
  std::set<bool> windings;
  for (int frame = 1; frame <= 400; ++frame) {
    array->AdvanceTime(static_cast<float>(frame) * kFrame);
    low = std::min(low, flight.wingAngle);
    high = std::max(high, flight.wingAngle);
    // The set can hold no more than the two values of a bool; a size of 2 means that the winding
    // was seen both ways.
    windings.insert(body.children[0]->winding);
    // Each wing is its pose in the body's frame: local x pose x body world.
    const gfx::Matrix expected = body.children[0]->local * flight.wingL->pose * body.world;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) ASSERT_NEAR(body.children[0]->world(r, c), expected(r, c), 1e-3f);
  }
  EXPECT_LT(low, -40.0f);
  EXPECT_GT(high, 40.0f);
  EXPECT_EQ(windings.size(), 2u) << "the wing's winding follows the side it beats to";
}

// ---- the clock hands

struct HandCase {
  LocalTime time;
  float minute, hour;  // degrees clockwise from 12
};

class ClockHandAngles : public Objects3dRuntimeTest, public ::testing::WithParamInterface<HandCase> {};

TEST_P(ClockHandAngles, FollowTheLocalTime) {
  const HandCase& c = GetParam();
  // The flag picks the hand: false gives the minute hand's angle, true the hour hand's.
  EXPECT_FLOAT_EQ(AC_ClockArrow::AngleFor(false, c.time), c.minute);
  EXPECT_FLOAT_EQ(AC_ClockArrow::AngleFor(true, c.time), c.hour);
}

// At 15:59:30 the minute hand stands at 59 * 6 + 30 * 0.1 = 357 degrees and the hour hand at 3 *
// 30 + 59 * 0.5 = 119.5, so seconds move the minute hand but not the hour hand. Hours wrap at 12,
// which puts 12:00:59 at hour angle 0.
INSTANTIATE_TEST_SUITE_P(Times, ClockHandAngles,
                         ::testing::Values(HandCase{{3, 30, 0}, 180.0f, 105.0f}, HandCase{{15, 59, 30}, 357.0f, 119.5f},
                                           HandCase{{0, 0, 0}, 0.0f, 0.0f}, HandCase{{12, 0, 59}, 5.9f, 0.0f},
                                           HandCase{{21, 45, 0}, 270.0f, 292.5f}));

TEST_F(Objects3dRuntimeTest, AClockHandKeepsItsAngleWhenTheTimeCannotBeRead) {
  DS_ClockConstructor description;
  auto array = Make<DS_3DObjArray>(description, unit_);
  const TransformNode& face = *array->nodes()[0];
  bool readable = true;
  // The flag is captured by reference, so clearing it later makes the same source fail without
  // installing another.
  SetLocalTimeSource([&](LocalTime& out) {
    out = {9, 45, 0};
    return readable;
  });
  array->AdvanceTime(0.0f);
  // These are copies taken after one good reading; references would follow the frames below and
  // compare equal to themselves.
  const gfx::Matrix hour = face.children[0]->world, minute = face.children[1]->world;
  readable = false;
  for (int frame = 1; frame <= 5; ++frame) {
    array->AdvanceTime(static_cast<float>(frame) * kFrame);
    // Never the parent multiplied in again: the same world every frame.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) {
        EXPECT_FLOAT_EQ(face.children[0]->world(r, c), hour(r, c));
        EXPECT_FLOAT_EQ(face.children[1]->world(r, c), minute(r, c));
      }
  }
  // A clock that never read the time shows 12 o'clock, not garbage.
  AC_ClockArrow never(false);
  // The source still reports failure here and the node has no parent, so the result rests on the
  // hand's starting angle alone.
  TransformNode hand;
  never.Apply(hand);
  EXPECT_TRUE(Finite(hand.world));
  EXPECT_EQ(never.angle, 0.0f);
}

// ---- DS_3D_in_2D_array

struct DriftCase {
  int angle;
  float dx, dy;  // unit direction on the screen (y down)
};

class DriftDirections : public Objects3dRuntimeTest, public ::testing::WithParamInterface<DriftCase> {};

// With sway 0 every copy moves straight along the flow, then re-enters at the opposite edge,
// half its size outside it.
TEST_P(DriftDirections, CopiesMoveAlongTheFlowAndReEnter) {
  const DriftCase& c = GetParam();
  DS_3D_in_2D_array_Constructor description;
  description.leafCount.SetValue(20);
  description.flow.leafSize.SetValue(40);
  description.flow.speed.SetValue(200);
  description.flow.direction.SetAngle(c.angle);
  auto array = Make<DS_3D_in_2D_array>(description, unit_);
  const auto& copies = array->root().children;
  ASSERT_EQ(copies.size(), 20u);
  // The bottom row of the placement matrix holds the translation, x in column 0 and y in column 1.
  auto placeOf = [&](size_t i) {
    const auto& anim = dynamic_cast<const DS_LeafFallAnim&>(*copies[i]->animation);
    return std::make_pair(anim.place(3, 0), anim.place(3, 1));
  };
  std::vector<int> wraps(copies.size(), 0);
  for (int frame = 1; frame <= 3000; ++frame) {
    std::vector<std::pair<float, float>> before;
    // All places are noted before the step, because AdvanceTime moves every copy at once.
    for (size_t i = 0; i < copies.size(); ++i) before.push_back(placeOf(i));
    array->AdvanceTime(static_cast<float>(frame) * kFrame);
    for (size_t i = 0; i < copies.size(); ++i) {
      const auto [x, y] = placeOf(i);
      const float mx = x - before[i].first, my = y - before[i].second;
      const float moved = std::hypot(mx, my);
      // A wrap jumps nearly the full layer plus one copy size, about 808 pixels vertically or 1064
      // horizontally, well above this threshold. With copies of 40 pixels, re-entry is at -20, or
      // at 1024 + 20 = 1044 and 768 + 20 = 788.
      if (moved > 100.0f) {  // a wrap: in again at the opposite edge
        ++wraps[i];
        if (c.dx > 0.5f) { EXPECT_FLOAT_EQ(x, -20.0f); }
        if (c.dx < -0.5f) { EXPECT_FLOAT_EQ(x, 1044.0f); }
        if (c.dy > 0.5f) { EXPECT_FLOAT_EQ(y, -20.0f); }
        if (c.dy < -0.5f) { EXPECT_FLOAT_EQ(y, 788.0f); }
        // A wrap runs against the flow, so the direction check below must not see it.
        continue;
      }
      ASSERT_GT(moved, 0.0f);
      // Dividing by the distance moved leaves the bare direction, so copies may differ in speed.
      EXPECT_NEAR(mx / moved, c.dx, 1e-3f);
      EXPECT_NEAR(my / moved, c.dy, 1e-3f);
    }
  }
  for (size_t i = 0; i < copies.size(); ++i) EXPECT_GE(wraps[i], 2) << "copy " << i;
}

// Angles run counterclockwise from the right as seen on the screen; since y points down, 90
// degrees gives a dy of -1.
INSTANTIATE_TEST_SUITE_P(Angles, DriftDirections,
                         ::testing::Values(DriftCase{0, 1, 0}, DriftCase{90, 0, -1}, DriftCase{180, -1, 0},
                                           DriftCase{270, 0, 1}),
                         [](const auto& info) { return "Angle" + std::to_string(info.param.angle); });

TEST_F(Objects3dRuntimeTest, ACopyFallsFivePixelsAFrameAndAStallCountsAsAFifthOfASecond) {
  DS_3D_in_2D_array_Constructor description;
  description.leafCount.SetValue(1);
  description.flow.direction.SetAngle(270);
  description.flow.speed.SetValue(50);
  auto array = Make<DS_3D_in_2D_array>(description, unit_);
  auto& anim = dynamic_cast<DS_LeafFallAnim&>(*array->root().children[0]->animation);
  // The copy's own speed factor and start height are overwritten to get exact numbers. At speed 50
  // and factor 0.1 it falls 250 pixels a second: 5 in 0.02 s, and 50 in the 0.2 s to which a
  // longer step is cut, hence 105, 155 and 205.
  anim.speedFactor = 0.1f;
  anim.place(3, 1) = 100.0f;
  array->AdvanceTime(0.02f);
  EXPECT_NEAR(anim.place(3, 1), 105.0f, 1e-4f);
  array->AdvanceTime(5.0f);  // a stalled frame moves as 0.2 s would
  EXPECT_NEAR(anim.place(3, 1), 155.0f, 1e-3f);
  array->AdvanceTime(0.0f);  // a restarted slide: the step is the distance back, clamped
  EXPECT_NEAR(anim.place(3, 1), 205.0f, 1e-3f);
}

TEST_F(Objects3dRuntimeTest, GustsChangeTheWanderOnlyWithAGustRate) {
  for (unsigned int gusts : {0u, 50u}) {
    DS_3D_in_2D_array_Constructor description;
    description.leafCount.SetValue(10);
    description.flow.sway.SetValue(80);
    description.flow.gustRate.SetValue(gusts);
    auto array = Make<DS_3D_in_2D_array>(description, unit_);
    std::vector<float> start;
    for (const auto& copy : array->root().children)
      start.push_back(dynamic_cast<const DS_LeafFallAnim&>(*copy->animation).wander);
    for (int frame = 1; frame <= 2000; ++frame) array->AdvanceTime(static_cast<float>(frame) * kFrame);
    int changed = 0;
    for (size_t i = 0; i < start.size(); ++i) {
      const float wander = dynamic_cast<const DS_LeafFallAnim&>(*array->root().children[i]->animation).wander;
      EXPECT_TRUE(std::isfinite(wander));
      // An exact comparison is right here: without gusts the value must not be touched at all.
      // With gusts the changes come by chance, so more than half of the ten copies is enough.
      changed += wander != start[i] ? 1 : 0;
    }
    if (gusts == 0) {
      EXPECT_EQ(changed, 0);
    } else {
      EXPECT_GT(changed, 5);
    }
  }
}

// A copy of size 0 or of a mesh with no size (radius 0) is drawn at scale 0: no division by
// zero, nothing infinite, and it still drifts.
TEST_F(Objects3dRuntimeTest, SizeOrRadiusZeroGivesAnInvisibleCopyThatStillMoves) {
  struct Case {
    unsigned int leafSize;
    float radius;
  };
  for (const Case& c : {Case{0, 10.0f}, Case{40, 0.0f}, Case{0, 0.0f}}) {
    DS_3D_in_2D_array_Constructor description;
    description.leafCount.SetValue(1);
    description.flow.leafSize.SetValue(c.leafSize);
    auto array = Make<DS_3D_in_2D_array>(description, unit_);
    TransformNode& copy = *array->root().children[0];
    // The radius is set on the finished node, which lets the zero reach the scale calculation
    // directly without needing a mesh of no size.
    copy.radius = c.radius;
    const auto& anim = dynamic_cast<const DS_LeafFallAnim&>(*copy.animation);
    const float x0 = anim.place(3, 0);
    array->AdvanceTime(kFrame);
    EXPECT_TRUE(Finite(copy.world));
    // The upper three rows and columns carry rotation and scale and must be exactly 0. The
    // translation row is left out, since the copy has to keep moving.
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) EXPECT_EQ(copy.world(r, col), 0.0f);
    EXPECT_NE(anim.place(3, 0), x0);
  }
}

TEST_F(Objects3dRuntimeTest, CopiesAreMadeOnceWhateverTheCountDoesLater) {
  DS_3D_in_2D_array_Constructor description;
  description.leafCount.SetValue(7);
  auto array = Make<DS_3D_in_2D_array>(description, unit_);
  auto& clone = dynamic_cast<DS_3D_in_2D_array_Constructor&>(array->description());
  // Unlike DS_3DObjArray, this array does not follow later changes of the count, even on its own
  // clone.
  clone.leafCount.SetValue(2);
  EXPECT_EQ(array->root().children.size(), 7u);

  // A description whose count is left alone makes no copies, yet the root exists and a frame must
  // pass over its empty list of children.
  DS_3D_in_2D_array_Constructor none;
  auto empty = Make<DS_3D_in_2D_array>(none, unit_);
  EXPECT_TRUE(empty->root().children.empty());
  empty->AdvanceTime(kFrame);
}

}  // namespace
}  // namespace saverloom
