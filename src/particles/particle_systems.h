// The concrete sprite particle systems: fish, birds, ghosts, god rays, sparkles,
// the directed flow with its edge behaviours and its rain variant, fog, lightning
// flashes, grass, static objects with flowers and discharges, and the discharge
// bolt drawn with a glow.
#pragma once

#include <array>

#include "document/document_object.h"
#include "params/controllers.h"
#include "particles/particle_bases.h"

namespace saverloom {

class DS_FishConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_FishConstructor, 1);
  SL_CLONEABLE(DS_FishConstructor)

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  float maxSpeedX = 80.0f;
  float maxSpeedY = 50.0f;
};

class DS_BirdConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS(DS_BirdConstructor, 1);
  SL_CLONEABLE(DS_BirdConstructor)

  void UpdateParticle(SpriteParticle& p) override;
};

class DS_GhostConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS(DS_GhostConstructor, 2);
  SL_CLONEABLE(DS_GhostConstructor)

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
};

class DS_GodRayConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_GodRayConstructor, 1);
  SL_CLONEABLE(DS_GodRayConstructor)

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  MediaParamT<unsigned int> rayAngle{80};  // degrees
};

class DS_SparkleConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_SparkleConstructor, 1);
  SL_CLONEABLE(DS_SparkleConstructor)

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
};

// One edge behaviour of the flow.
class DS_BoundControl final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_BoundControl, 1);

  enum Side { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };
  enum Mode { kWrap = 0, kBounce = 1, kPauseOutside = 2 };

  // The edge behaviour for one particle of `flow`; true when this side acted on it.
  bool Apply(const class DS_FlowConstructor& flow, SpriteParticle& p) const;
  // Whether the particle is wholly beyond this side, or its sprite crosses it.
  bool Out(const DS_FlowConstructor& flow, const SpriteParticle& p) const;
  bool Crossing(const DS_FlowConstructor& flow, const SpriteParticle& p) const;

  int side = -1;  // set by the owner
  MediaParamT<int> mode{kWrap};
  MediaParamT<unsigned int> fadeOutTime{0};  // milliseconds
  MediaParamT<unsigned int> fadeInTime{0};
  MediaParamT<unsigned int> minWait{0};
  MediaParamT<unsigned int> maxWait{0};
};

class DS_FlowConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_FlowConstructor, 4);
  SL_CLONEABLE(DS_FlowConstructor)

  DS_FlowConstructor();
  DS_FlowConstructor(const DS_FlowConstructor& other);

  enum Orientation { kUpright = 0, kTurned = 1, kMirroredByX = 2, kMirroredByY = 3 };

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // Above one particle, the count follows the time line's visibility.
  uint32_t GetParticleCount() const override;
  // Per-particle state of the edge behaviours (in the record's per-system areas).
  static float& Clock(SpriteParticle& p) { return p.head[2]; }
  static float& WaitEnd(SpriteParticle& p) { return p.timers[1]; }
  static int32_t& HandledSide(SpriteParticle& p) { return p.target; }
  static uint8_t& Reentered(SpriteParticle& p) { return p.flag; }
  static uint8_t& Frozen(SpriteParticle& p) { return p.flag2; }

  MediaParamT<unsigned int> direction{0};  // degrees, counter-clockwise on screen
  MediaFloat<unsigned int> spread;         // scale 3
  MediaFloat<unsigned int> frequency;      // scale 0.25
  float flowSpeed = 0.0f;                  // pixels per unit of scaled time
  MediaParamT<int> orientation{kUpright};
  std::array<DS_BoundControl, 4> bounds;   // top, bottom, left, right

  // Kept in step with the direction: M rotates by (360 - direction) degrees
  // about z (row vectors, D3DX order), D = flow speed along M's x axis, P = M's y axis.
  std::array<float, 16> rotation{};
  Vector3 flowVector{};
  Vector3 crossVector{};

 protected:
  // Orientation 1 turns the sprite with the flow, 0 keeps it upright.
  void Orient(SpriteParticle& p) const;

 private:
  void SetSides();
  void AttachControls();
  void OnDirectionChanged(unsigned int degrees);
  ControlSet controls_;
};

class DS_RainConstructor : public DS_FlowConstructor {
  SL_DOCUMENT_CLASS(DS_RainConstructor, 1);
  SL_CLONEABLE(DS_RainConstructor)

  DS_RainConstructor();
  DS_RainConstructor(const DS_RainConstructor&) = default;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
};

class DS_FogConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_FogConstructor, 1);
  SL_CLONEABLE(DS_FogConstructor)

  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor&) = default;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;

  float maxSpeedX = 40.0f;
  float maxSpeedY = 40.0f;
};

class DS_LightingConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_LightingConstructor, 1);
  SL_CLONEABLE(DS_LightingConstructor)

  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor&) = default;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // Flashes keep their own brightness whatever the time line does.
  uint32_t ApplyFade(uint32_t argb) const override { return argb; }
};

class DS_GrassConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_GrassConstructor, 1);
  SL_CLONEABLE(DS_GrassConstructor)

  DS_GrassConstructor();
  DS_GrassConstructor(const DS_GrassConstructor&) = default;

  void InitParticle(SpriteParticle& p) override;
  void UpdateParticle(SpriteParticle& p) override;
  // Fades with the time line only under fade style 1.
  uint32_t ApplyFade(uint32_t argb) const override;

  float swayAmplitude = 0.0f;  // degrees
};

class DS_StatObjConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_StatObjConstructor, 2);
  SL_CLONEABLE(DS_StatObjConstructor)

  void InitParticle(SpriteParticle& p) override;
  Quad4& GetScreenQuad(Quad4& out) const override;
  bool HitTest(float x, float y) const override;

  MediaRectangle objectRect;  // pixels; the fifth and sixth values are the centre
  MediaParamT<unsigned int> rotation{0};  // degrees
};

class DS_FlowerConstructor : public DS_StatObjConstructor {
  SL_DOCUMENT_CLASS(DS_FlowerConstructor, 1);
  SL_CLONEABLE(DS_FlowerConstructor)

  DS_FlowerConstructor();
  DS_FlowerConstructor(const DS_FlowerConstructor&) = default;

  void UpdateParticle(SpriteParticle& p) override;
  uint32_t ApplyFade(uint32_t argb) const override;

  float swayAmplitude = 1.5f;  // degrees
};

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
