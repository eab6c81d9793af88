// Brush generators: the dabs the author painted onto the slide, drawn as one
// quad each (air brushes, twinkling stars, bling).
#pragma once

#include <vector>

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"

namespace saverloom {

// The plain airbrush; only its derived brushes are stored in documents.
class DS_AirBrush : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS("DS_AirBrush", 1);

  DS_AirBrush() = default;
  DS_AirBrush(const DS_AirBrush&) = default;

  MediaParamT<unsigned int> brushSize;  // pixels
  std::vector<GeneratorParticle> dabs;
};

class DS_CustomAirBrush final : public DS_AirBrush {
  SL_DOCUMENT_CLASS("DS_CustomAirBrush", 1);
  SL_CLONEABLE(DS_CustomAirBrush)

  DS_CustomAirBrush() = default;
  DS_CustomAirBrush(const DS_CustomAirBrush&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  DS_ImageFileLink dabImage;
  MediaSpeedParam animationSpeed{0, 0.01f, 0.0f};
};

class DS_TwinklingStars final : public DS_AirBrush {
  SL_DOCUMENT_CLASS("DS_TwinklingStars", 1);
  SL_CLONEABLE(DS_TwinklingStars)

  DS_TwinklingStars() = default;
  DS_TwinklingStars(const DS_TwinklingStars&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  MediaSpeedParam twinkleSpeed{0, 0.01f, 1.0f};  // 0 = 1x
};

// Glints that grow, shrink and spin, drawn in two colours through a mask.
class DS_Bling final : public DS_AirBrush {
  SL_DOCUMENT_CLASS("DS_Bling", 2);
  SL_CLONEABLE(DS_Bling)

  DS_Bling() = default;
  DS_Bling(const DS_Bling&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  MediaSpeedParam lifeSpeed{0, 0.02f, 0.0f};  // clock A
  TimeParam shrinkTime;                       // units of clock A
  TimeParam growTime;
  MediaSpeedParam spinSpeed{0, 0.02f, 0.0f};  // clock B: its phase is the spin angle in radians
  UINTSclaleTo<float> minimumSize{0, 0.01f, 0.0f};  // fraction of the brush size
};

// The dabs of a run, written as axis-aligned quads of brush size x value1 wide, dab aspect high.
class AirBrushRuntime : public GeneratorRuntimeOf<DS_AirBrush, TexGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  // One geometry slot; the dabs are written by Rebuild.
  void Prepare() override;
  void AdvanceTime(float) override {}
  void Render(DS_2D_Light& layer) override;
  void Rebuild();
  const std::vector<GeneratorParticle>& dabs() const { return dabs_; }

 protected:
  int64_t BuiltInEffect() const override;
  bool ScreensStraight() const override { return true; }

  std::vector<GeneratorParticle> dabs_ = settings().dabs;
  float dabAspect_ = 1.0f;  // height / width of a dab
};

// Dabs of one animated picture.
class CustomAirBrushRuntime final : public GeneratorRuntimeOf<DS_CustomAirBrush, AirBrushRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  void Prepare() override;
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  // Steps the dab image's frame by the clock time c.
  void StepImage(float c);
  const GeneratorImage& dabImage() const { return dabImage_; }

 private:
  SpeedClock animationSpeed_;  // runs at settings().animationSpeed
  GeneratorImage dabImage_;
  float lastFrameChange_ = 0.0f;
};

class TwinklingStarsRuntime final : public GeneratorRuntimeOf<DS_TwinklingStars, AirBrushRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  // Dabs read from the document are bare points: each gets a twinkle of its own size here,
  // so that painted stars twinkle during playback too.
  void Prepare() override;
  void AdvanceTime(float t) override;
  // The stars, then a flare over each that is flashing, fading after the flash.
  void Render(DS_2D_Light& layer) override;
  // How bright each dab's flare is now, 0 to 1.
  const std::vector<float>& flares() const { return flares_; }

 private:
  void WriteFlares();

  SpeedClock twinkleSpeed_;  // runs at settings().twinkleSpeed
  std::vector<float> flares_;
};

class BlingRuntime final : public GeneratorRuntimeOf<DS_Bling, AirBrushRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  // Every dab gets a cycle, pre-aged to a random point of it.
  void Prepare() override;
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override { DrawJoinedMasks(layer); }
  // A fresh grow-and-shrink cycle for a dab.
  void GiveCycle(GeneratorParticle& dab) const;
  // The grow and shrink times, each at least kMinimumPhase: a time of 0 would make the size
  // jump in one step.
  float GrowTime() const;
  float ShrinkTime() const;
  static constexpr float kMinimumPhase = 0.01f;

 protected:
  bool NeedsEffect() const override { return true; }

 private:
  SpeedClock lifeSpeed_;  // runs at settings().lifeSpeed
  SpeedClock spinSpeed_;  // runs at settings().spinSpeed
};

}  // namespace saverloom
