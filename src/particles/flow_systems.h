// The directed flow with its four edge behaviours, and rain, a flow of falling streaks.
#pragma once

#include <array>

#include "params/controllers.h"
#include "particles/particle_bases.h"
#include "particles/sprite_runtime.h"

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
  // A DS_FlowObj around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // Whether the sprites tumble as they drift: a flow that wobbles and does not turn them with it.
  bool Tumbles() const { return orientation.Get() != kTurned && spread.Mapped() > 0.0f && frequency.Mapped() > 0.0f; }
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
  // A DS_RainObj around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
};

// A flow whose sprites tumble (when the flow Tumbles()): each spins at a rate of its own and
// turns over about an axis of its own, foreshortened as it does and a little darker edge-on.
class DS_FlowObj : public DS_SpriteArrayObj {
 public:
  using DS_SpriteArrayObj::DS_SpriteArrayObj;
  void AdvanceTime(float localTime) override;

 private:
  std::vector<float> spin_;  // angle in the picture's plane
  std::vector<float> turn_;  // angle of turning over
};

// Rain with splashes: each drop falls to a ground line of its own near the bottom of its area
// (nearer, larger drops lower), where a small ring opens and fades; below it the drop is not
// drawn.
class DS_RainObj : public DS_SpriteArrayObj {
 public:
  using DS_SpriteArrayObj::DS_SpriteArrayObj;
  void AdvanceTime(float localTime) override;
  void Reset() override;
  // Units of scaled time a splash lasts.
  static constexpr float kSplashLife = 0.45f;
  struct Splash {
    float x = 0, y = 0, age = 0, size = 0;
  };
  const std::vector<Splash>& splashes() const { return splashes_; }
  const ExtraQuads& splashQuads() const { return splashQuads_; }

 protected:
  void Acquire(DS_DocResManager& table) override;
  void DrawAfter(DS_2D_Light& layer) override;

 private:
  std::vector<Vector3> last_;  // each drop's position before the update
  std::vector<Splash> splashes_;
  ExtraQuads splashQuads_;
  std::shared_ptr<gfx::Texture> splashTexture_;
};

// The built-in splash picture of the rain.
inline constexpr int64_t kRainSplashImage = 1171;

}  // namespace saverloom
