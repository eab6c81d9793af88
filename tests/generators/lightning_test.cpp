// Lightning: bolts from their seeds, the slots the tree fills, settings that would overflow,
// and a new bolt after each invisible spell.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "generator_test_support.h"
#include "generators/lightning.h"
#include "params/random.h"

namespace saverloom {
namespace {

// Fixture adding a ready-made bolt description and a way to turn a finished tree into plain
// numbers, so that two bolts can be compared with one vector comparison.
class LightningTest : public GeneratorRuntimeTest {
 protected:
  // Fixes each setting it touches except the seed, so two results of this function can differ in
  // shape only through the seed they were given.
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
  // Walks the tree depth first: a node's own points, four floats apiece, then each child in order.
  // Node boundaries and childStarts are not recorded, so equal vectors mean equal points in equal
  // order.
  static std::vector<float> Flatten(const BoltNode& node) {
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
  Random random;
  // All three calls share one Random. Equal results for seed 5 therefore show that the shape rests
  // on the seed and not on how far the shared generator has advanced.
  const BoltNode a = GenerateBolt(Bolt(5), random), b = GenerateBolt(Bolt(5), random);
  const BoltNode c = GenerateBolt(Bolt(6), random);
  EXPECT_EQ(Flatten(a), Flatten(b));
  EXPECT_NE(Flatten(a), Flatten(c));
  // It runs from the start to the end point, branches, and its texture parameter reaches 1.
  ASSERT_GE(a.points.size(), 2u);
  EXPECT_EQ(a.points.front().position, (Vector3{10, 0, 0}));
  EXPECT_EQ(a.points.back().position, (Vector3{50, 60, 0}));
  EXPECT_FLOAT_EQ(a.points.back().texture, 1.0f);
  EXPECT_EQ(a.children.size() + 0, a.childStarts.size());
  EXPECT_GE(a.NodeCount(), 2u);
  // A new shape every time: generating twice differs.
  DS_LightningGN fresh = Bolt(5);
  // With this flag set the seed no longer settles the shape, so the same description gives two
  // different trees from the same Random.
  fresh.newShapeEachTime.Ref() = 1;
  const auto first = Flatten(GenerateBolt(fresh, random));
  EXPECT_NE(Flatten(GenerateBolt(fresh, random)), first);
}

TEST_F(LightningTest, GeometryFillsTheThreeSlotsAsTheTreeAsks) {
  auto object = Make(Bolt(5));
  auto& bolt = static_cast<LightningRuntime&>(*object);
  // The bolt is built while time advances, so this has to come before its nodes and segments are
  // counted.
  object->AdvanceTime(0.03f);
  const uint32_t nodes = static_cast<uint32_t>(bolt.bolt().NodeCount());
  const uint32_t segments = static_cast<uint32_t>(bolt.bolt().SegmentCount());
  // Slot 0 holds as many quads as the other two together. A tree of 3 nodes and 40 segments would
  // give 46, 40 and 6.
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
  bolt.startPoint.Ref() = bolt.endPoint.Get();  // every segment has length 0
  bolt.generations.Ref() = 1000;                 // bounded, not 2^1000 points
  bolt.firstBranchCount.Ref() = 1000000;
  auto object = Make(bolt);
  object->AdvanceTime(0.03f);
  auto& made = static_cast<LightningRuntime&>(*object);
  // Doubling the segments g times gives 2^g segments and 2^g + 1 points. The limit checked is
  // twice that count at the highest generation allowed.
  EXPECT_LE(made.bolt().points.size(), 2u * ((1u << DS_LightningGN::kMaxGenerations) + 1));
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
  auto& made = static_cast<LightningRuntime&>(*object);
  // Refers to the description held by the running object, so the mode changes below reach it
  // between steps.
  DS_TimeLineControl& timeLine = object->description().timeLine;
  object->AdvanceTime(0.0f);
  EXPECT_FALSE(made.built());
  timeLine.mode.Ref() = 0;  // visible
  object->AdvanceTime(0.03f);
  EXPECT_TRUE(made.built());
  const auto shape = Flatten(made.bolt());
  object->AdvanceTime(0.06f);
  EXPECT_EQ(Flatten(made.bolt()), shape);  // kept while visible
  timeLine.mode.Ref() = 1;
  // This invisible step between two visible ones is what makes the next bolt a new one; without it
  // the shape would be kept, as checked above.
  object->AdvanceTime(0.09f);
  timeLine.mode.Ref() = 0;
  object->AdvanceTime(0.12f);
  EXPECT_NE(Flatten(made.bolt()), shape);
}

}  // namespace
}  // namespace saverloom
