// The explosion: one sprite whose look a compiled effect computes from a
// gradient, a noise texture, two colours and drifting noise shifts.
#pragma once

#include <array>
#include <cstdint>

#include "particles/text_effects.h"

namespace saverloom {

class DS_ExplosionConstructor : public DS_StatBaseFXCtrl {
  SL_DOCUMENT_CLASS("DS_ExplosionConstructor", 2);
  SL_CLONEABLE(DS_ExplosionConstructor)

  DS_ExplosionConstructor();
  DS_ExplosionConstructor(const DS_ExplosionConstructor&) = default;

  FileLinkValue BuiltInEffect() const override { return FileLinkValue{u"common_res.dll", 141}; }
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  UINTSclaleTo<float> noise1{21, -0.01f, 1.0f};
  UINTSclaleTo<float> noise2{15, 0.01f, 0.0f};
  UINTSclaleTo<float> noise3{42, 0.01f, 0.0f};
  MediaDirection driftDirection{0};
  MediaSpeedParam driftSpeed{50, 0.005f, 0.0f};
  MediaParamT<unsigned int> seed{0};
  MediaParamT<int> newPattern{0};  // non-zero: every burst draws on without reseeding
  MediaColor secondColor{0x000000};
};

// The explosion at play: its textures and the noise shifts of its bursts.
class DS_ExplosionObj final : public DS_FXObj {
 public:
  using DS_FXObj::DS_FXObj;
  void Reset() override;
  // The next burst's shift: the same sequence after every reset unless "new pattern" is set.
  void NewNoiseShift();
  const std::array<float, 2>& currentShift() const { return currentShift_; }
  uint32_t burstCounter() const { return burstCounter_; }

 private:
  const DS_ExplosionConstructor& explosion() const { return static_cast<const DS_ExplosionConstructor&>(desc()); }
  // The effect, the gradient (main image) and noise (second image) textures, each our built-in
  // picture when the document has none, and the first noise shift.
  void Acquire(DS_DocResManager& table) override;
  void UpdateParticle(SpriteParticle& p) override;
  void PrepareDraw(DS_2D_Light& layer) override;
  // The fireball burnt at a third of the resolution inside its bounds and laid over the picture;
  // drawn directly where the effect has no "Burn" technique or no target can be made.
  void Render(DS_2D_Light& layer) override;
  // Back to the first burst.
  void ResetBurst();

  std::array<float, 2> previousShift_{0.0f, 0.0f};
  std::array<float, 2> currentShift_{0.0f, 0.0f};
  uint32_t burstCounter_ = 1;
  float lastWholeUnit_ = 0.0f;
  SpeedClock drift_;  // the drift speed's phase
  std::shared_ptr<gfx::Texture> gradientTexture_;
  std::shared_ptr<gfx::Texture> noiseTexture_;
  std::shared_ptr<gfx::Effect> composite_;  // lays the burnt fireball over the picture
};

}  // namespace saverloom
