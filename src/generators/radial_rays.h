// Radial rays: a turning or swinging fan of rays from an origin.
#pragma once

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom {

class DS_RadialRays final : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS("DS_RadialRays", 1);
  SL_CLONEABLE(DS_RadialRays)

  DS_RadialRays() = default;
  DS_RadialRays(const DS_RadialRays&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  enum RotationMode { kTurnForwards = 0, kTurnBackwards = 1, kSwing = 2 };

  MediaParamT<unsigned int> rayLength;  // pixels
  MediaParamT<unsigned int> rayWidth;   // pixels
  MediaParamT<unsigned int> rayCount;
  MediaParamT<int> furtherInteger;  // stored and copied, not used by the rays
  MediaParamT<int> randomise;       // non-zero: random lengths and spacing from the seed
  MediaParamT<unsigned int> seed;
  UINTSclaleTo<float> minimumLength{0, -0.01f, 1.0f};
  MediaSpeedParam rotationSpeed{0, 1.0f, 0.0f};  // its phase is the angle in radians
  MediaParamT<int> rotationMode;
  UINTSclaleTo<float> minimumSize{0, -0.01f, 1.0f};  // the size reached while invisible
  UINTSclaleTo<float> swingAmplitude{0, 1.0f, 0.0f};  // radians
};

class RadialRaysRuntime final : public GeneratorRuntimeOf<DS_RadialRays, TexGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  void Prepare() override;
  // Turns the rays by the rotation clock.
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  // The rays into slot 0. The random lengths and spacing replay from the seed; the unit's
  // random sequence is put back afterwards.
  void WriteRays();
  // The current rotation angle in radians.
  float Angle() const;
  const gfx::Matrix& rotation() const { return rotation_; }
  // More rays than this are not drawn.
  static constexpr unsigned int kMaxRays = 1024;

 protected:
  int64_t BuiltInEffect() const override;
  bool ScreensStraight() const override { return true; }

 private:
  SpeedClock rotationSpeed_;  // runs at settings().rotationSpeed
  gfx::Matrix rotation_ = gfx::MatrixIdentity();  // about z
};

}  // namespace saverloom
