// Discharges: a static object flickering through its strip frames, and the electric bolt
// between two points drawn with a glow.
#pragma once

#include <vector>

#include "particles/sprite_runtime.h"
#include "particles/static_objects.h"

namespace saverloom {

class DS_DischargeConstructor : public DS_StatObjConstructor {
  SL_DOCUMENT_CLASS("DS_DischargeConstructor", 1);
  SL_CLONEABLE(DS_DischargeConstructor)

  // Another frame of the strip at random; with fewer than two frames there is none, and 0 is kept.
  uint32_t NextImageFrame(uint32_t frame, Random& random) const override;
};

// The electric bolt between two points, one particle per segment, drawn with a glow.
class DS_DischargeFXConstructor : public DS_GlowEffectCtrl {
  SL_DOCUMENT_CLASS("DS_DischargeFXConstructor", 1);
  SL_CLONEABLE(DS_DischargeFXConstructor)

  struct BoltSegment {
    Vector3 centre{};
    Vector3 direction{};
    Vector3 normal{};
    float length = 0.0f;
  };

  DS_DischargeFXConstructor();
  DS_DischargeFXConstructor(const DS_DischargeFXConstructor&) = default;

  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // Image 95 (style other than 0) or 98 of the shared module as the bolt.
  FileLinkValue SpriteImage() const override { return FileLinkValue{u"common_res.dll", style.Get() != 0 ? 95 : 98}; }
  FileLinkValue BuiltInEffect() const override { return FileLinkValue{u"common_res.dll", 97}; }
  // Builds `bolt` from the start to the end point with its count of segments; the jitter
  // draws from `random`.
  void BuildBolt(std::vector<BoltSegment>& bolt, Random& random) const;

  MediaParamT<Vector3> startPoint;  // pixels
  MediaParamT<Vector3> endPoint;
  UINTSclaleTo<float> jitter{50, 0.01f, 0.0f};
  MediaParamT<int> style{1};
  UINTSclaleTo<float> flickerInterval{100, -0.001f, 0.1f};
  UINTSclaleTo<float> morphSpeed{50, 0.1f, 0.0f};
};

// The bolt at play: one particle per segment, morphing from the last bolt to the current one.
class DS_BoltObj final : public DS_GlowingObj {
 public:
  using DS_GlowingObj::DS_GlowingObj;

 private:
  using BoltSegment = DS_DischargeFXConstructor::BoltSegment;
  const DS_DischargeFXConstructor& bolt() const { return static_cast<const DS_DischargeFXConstructor&>(desc()); }
  // The first particle of a fresh bolt builds it.
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // A new bolt every 0.1 units of scaled time; the segments morph from the last one.
  void FrameHook() override;

  std::vector<BoltSegment> previousBolt_;
  std::vector<BoltSegment> currentBolt_;
  float lastBoltTime_ = 0.0f;
  uint32_t segmentCounter_ = 0;
};

}  // namespace saverloom
