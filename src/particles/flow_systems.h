// The directed flow with its four edge behaviours, and rain, a flow of falling streaks.
#pragma once

#include <array>

#include "params/controllers.h"
#include "particles/particle_bases.h"

namespace saverloom {

// One edge behaviour of the flow.
class DS_BoundControl final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_BoundControl", 1);

  enum Side { kTop = 0, kBottom = 1, kLeft = 2, kRight = 3 };
  enum Mode { kWrap = 0, kBounce = 1, kPauseOutside = 2 };

  // The edge behaviour for one particle of `flow`; true when this side acted on it. Waits
  // draw from the run's generator.
  bool Apply(const class DS_FlowConstructor& flow, SpriteParticle& p, const SpriteRun& run) const;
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
  SL_DOCUMENT_CLASS("DS_FlowConstructor", 4);
  SL_CLONEABLE(DS_FlowConstructor)

  DS_FlowConstructor();
  DS_FlowConstructor(const DS_FlowConstructor& other);

  enum Orientation { kUpright = 0, kTurned = 1, kMirroredByX = 2, kMirroredByY = 3 };

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Above one particle, the count follows the time line's visibility.
  uint32_t GetParticleCount(float visibility) const override;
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
  SL_DOCUMENT_CLASS("DS_RainConstructor", 1);
  SL_CLONEABLE(DS_RainConstructor)

  DS_RainConstructor();
  DS_RainConstructor(const DS_RainConstructor&) = default;

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
};

}  // namespace saverloom
