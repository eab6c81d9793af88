// Discharges: a static object flickering through its strip frames, and the electric bolt
// between two points drawn with a glow.
#pragma once

#include <vector>

#include "particles/static_objects.h"

namespace saverloom {

class DS_DischargeConstructor : public DS_StatObjConstructor {
  SL_DOCUMENT_CLASS(DS_DischargeConstructor, 1);
  SL_CLONEABLE(DS_DischargeConstructor)

  // Another frame of the strip at random; with fewer than two frames there is none, and 0 is kept.
  uint32_t NextImageFrame(uint32_t frame) const override;
};

// The electric bolt between two points, one particle per segment, drawn with a glow.
class DS_DischargeFXConstructor : public DS_GlowEffectCtrl {
  SL_DOCUMENT_CLASS(DS_DischargeFXConstructor, 1);
  SL_CLONEABLE(DS_DischargeFXConstructor)

  struct BoltSegment {
    Vector3 centre{};
    Vector3 direction{};
    Vector3 normal{};
    float length = 0.0f;
  };

  DS_DischargeFXConstructor();
  DS_DischargeFXConstructor(const DS_DischargeFXConstructor&) = default;

  // Image 95 (style other than 0) or 98 of the shared module as the bolt.
  void AcquireEffect(DS_DocResManager& table) override;
  FileLinkValue BuiltInEffect() const override { return FileLinkValue{u"common_res.dll", 97}; }
  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // A new bolt every 0.1 units of scaled time; the segments morph from the last one.
  void FrameHook() override;
  // Builds `bolt` from the start to the end point with the current count of segments.
  void BuildBolt(std::vector<BoltSegment>& bolt) const;


  MediaParamT<Vector3> startPoint;  // pixels
  MediaParamT<Vector3> endPoint;
  UINTSclaleTo<float> jitter{50, 0.01f, 0.0f};
  MediaParamT<int> style{1};
  UINTSclaleTo<float> flickerInterval{100, -0.001f, 0.1f};
  UINTSclaleTo<float> morphSpeed{50, 0.1f, 0.0f};

  // Run state.
  std::vector<BoltSegment> previousBolt;
  std::vector<BoltSegment> currentBolt;
  float lastBoltTime = 0.0f;
  uint32_t segmentCounter = 0;
  bool newBolt = false;
};

}  // namespace saverloom
