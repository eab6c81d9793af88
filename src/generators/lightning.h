// Lightning: a branching bolt between a start point and an end point.
#pragma once

#include <array>
#include <vector>

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"

namespace saverloom {

// A generator between a start point and an end point, in pixels.
class DS_StringGenerator : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS("DS_StringGenerator", 1);

  DS_StringGenerator() = default;
  DS_StringGenerator(const DS_StringGenerator&) = default;

  MediaParamT<Vector3> startPoint;
  MediaParamT<Vector3> endPoint;
};

class DS_LightningGN final : public DS_StringGenerator {
  SL_DOCUMENT_CLASS("DS_LightningGN", 2);
  SL_CLONEABLE(DS_LightningGN)

  DS_LightningGN() = default;
  DS_LightningGN(const DS_LightningGN&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  // Bounds that keep a bolt finite whatever the settings say.
  static constexpr unsigned int kMaxGenerations = 9;
  static constexpr unsigned int kMaxBranches = 32;

  MediaParamT<unsigned int> segmentWidth;  // slot-0 quads, pixels per unit of point width
  MediaParamT<unsigned int> generations;   // subdivisions of the main bolt
  UINTSclaleTo<float> maximumOffset{0, 0.004f, 0.0f};
  MediaParamT<unsigned int> seed;
  UINTSclaleTo<float> branchLength{0, 0.01f, 0.0f};
  UINTSclaleTo<float> branchAngle{0, 3.1415927f / 200.0f, 0.0f};  // radians
  UINTSclaleTo<float> startWidth{0, -0.01f, 1.0f};
  MediaParamT<unsigned int> firstBranchCount;
  MediaParamT<unsigned int> secondBranchCount;
  MediaParamT<unsigned int> thirdBranchCount;
  UINTSclaleTo<float> flicker{0, 0.01f, 0.0f};
  MediaParamT<unsigned int> glowWidth;  // slot-1 quads and end caps, pixels per unit of point width
  MediaParamT<int> newShapeEachTime;    // non-zero: the generator is not reseeded

  // The seven time-line values of a version 1 stream, in tenths of hundredths (milliseconds).
  static constexpr size_t kLegacyTimeLineValues = 7;
};

// One point of a bolt: position, width and texture parameter along the bolt.
struct BoltPoint {
  Vector3 position;
  float width = 1.0f;
  float texture = 0.0f;
};

// A bolt or one of its branches, with the branches that start from its points.
struct BoltNode {
  std::vector<BoltPoint> points;
  std::vector<BoltNode> children;
  std::vector<size_t> childStarts;  // the point each child starts from
  size_t NodeCount() const;
  size_t SegmentCount() const;
};

// A new bolt from the start to the end point, drawn from `random`, which is reseeded with the
// seed first unless a new shape is asked for each time (then the bolt differs every call).
BoltNode GenerateBolt(const DS_LightningGN& settings, Random& random);

class LightningRuntime final : public GeneratorRuntimeOf<DS_LightningGN, TexGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  void Prepare() override;
  // A new bolt each time the effect comes back from invisible.
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  void Reset() override;
  // The alpha factor of a point with texture parameter x, from the time line.
  float AlphaAlong(float x) const;
  void WriteGeometry();
  const BoltNode& bolt() const { return bolt_; }
  bool built() const { return built_; }

 protected:
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }

 private:
  BoltNode bolt_;
  float lastTime_ = 0.0f;
  bool built_ = false;
};

}  // namespace saverloom
