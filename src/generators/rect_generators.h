// Generators on one rectangle: a swaying plant and a still animation.
#pragma once

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"

namespace saverloom {

// One rectangle in pixels; base of the plant and the still animation.
class DS_SingleRectGN : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS("DS_SingleRectGN", 2);

  DS_SingleRectGN() = default;
  DS_SingleRectGN(const DS_SingleRectGN&) = default;

  MediaQuad rectangle;
};

class DS_Plant final : public DS_SingleRectGN {
  SL_DOCUMENT_CLASS("DS_Plant", 1);
  SL_CLONEABLE(DS_Plant)

  DS_Plant() = default;
  DS_Plant(const DS_Plant&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  MediaSpeedParam speed{0, 0.02f, 0.0f};
  UINTSclaleTo<float> frequency{0, 0.1f, 0.0f};
  UINTSclaleTo<float> waveMagnitude{0, 0.002f, 0.0f};
  UINTSclaleTo<float> bendMagnitude{0, 0.002f, 0.0f};
};

class DS_StaticAnimation final : public DS_SingleRectGN {
  SL_DOCUMENT_CLASS("DS_StaticAnimation", 1);
  SL_CLONEABLE(DS_StaticAnimation)

  // Draws through the built-in effect of the shared resource module.
  DS_StaticAnimation() { effect.value = FileLinkValue{u"common_res.dll", kBuiltInEffect}; }
  DS_StaticAnimation(const DS_StaticAnimation&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  static constexpr int64_t kBuiltInEffect = 116;

  MediaSpeedParam speed{0, 0.01f, 0.0f};
  MediaParamT<int> playBackwards;
};

// The rectangle as one quad in slot 0, mirrored as set, drawn through the class's effect.
class SingleRectRuntime : public GeneratorRuntimeOf<DS_SingleRectGN, TexGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  void Prepare() override;

 protected:
  bool NeedsEffect() const override { return true; }
};

class PlantRuntime final : public GeneratorRuntimeOf<DS_Plant, SingleRectRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  void AdvanceTime(float t) override { speed_.Advance(t, settings().speed.Mapped()); }
  // The sway is the effect's: it gets the clock time and the mapped settings.
  void Render(DS_2D_Light& layer) override;

 protected:
  int64_t BuiltInEffect() const override;

 private:
  SpeedClock speed_;  // runs at settings().speed
};

class StillAnimationRuntime final : public GeneratorRuntimeOf<DS_StaticAnimation, SingleRectRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  // Steps image 0's frames by the clock time c, backwards when asked.
  void StepFrames(float c);

 protected:
  int64_t BuiltInEffect() const override { return DS_StaticAnimation::kBuiltInEffect; }

 private:
  SpeedClock speed_;  // runs at settings().speed
  float lastFrameChange_ = 0.0f;
};

}  // namespace saverloom
