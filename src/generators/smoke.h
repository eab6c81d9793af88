// Smoke: puffs emitted from an origin that drift with the wind, grow, fade and spin.
#pragma once

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"

namespace saverloom {

class DS_Smoke final : public DS_ParticleOriginGenerator {
  SL_DOCUMENT_CLASS("DS_Smoke", 1);
  SL_CLONEABLE(DS_Smoke)

  DS_Smoke() = default;
  DS_Smoke(const DS_Smoke&) = default;
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  // Horizontal acceleration: 0..100 maps to -100..+100 pixels per unit².
  UINTSclaleTo<float> wind{0, 2.0f, -100.0f};
};

class SmokeRuntime final : public GeneratorRuntimeOf<DS_Smoke, OriginGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  // Already under way when it first shows.
  void Prepare() override;
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  // The origin generator's particle with the wind, growing, fading in and out and spinning.
  OriginParticle CreateParticle() override;
  // The puffs as oriented quads into slot 0, growing with their size and thinning as they
  // spread; slot 1 the cells of the slide they cover.
  void WritePuffs();

 protected:
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }

};

}  // namespace saverloom
