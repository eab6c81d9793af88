// Fireworks: sparks launched from an origin, continuously or in one burst per visible
// period, drawn with trails through the spark effect.
#pragma once

#include <vector>

#include "generators/generator_bases.h"
#include "generators/generator_runtime.h"

namespace saverloom {

// Firework settings. The derived firework's frame carries them, followed by the
// origin generator's body; there is no frame of this class in a document.
class DS_Firework : public DS_ParticleOriginGenerator {
 public:
  DS_Firework() = default;
  DS_Firework(const DS_Firework&) = default;

  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // About launchRate sparks are alive at once in either mode.
  double Work() const override;

  // Continuous mode: sparks per 0.5 unit of clock time; time-line mode: sparks per burst.
  MediaParamT<unsigned int> launchRate;
  MediaParamT<unsigned int> sparkSize;  // pixels
  UINTSclaleTo<float> sparkSpeed{0, 4.0f, 0.0f};
  UINTSclaleTo<float> furtherSetting{0, 0.04f, 1.0f};

 protected:
  void VisitFireworkFields(Archive& archive);
};

class DS_FireworkSimple final : public DS_Firework {
  SL_DOCUMENT_CLASS("DS_FireworkSimple", 1);
  SL_CLONEABLE(DS_FireworkSimple)

  DS_FireworkSimple() = default;
  DS_FireworkSimple(const DS_FireworkSimple&) = default;
};

// The sparks of a run: the stored points, then those launched, each living its lifetime.
class FireworkRuntime final : public GeneratorRuntimeOf<DS_Firework, OriginGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  void Prepare() override;
  void AdvanceTime(float t) override;
  void Render(DS_2D_Light& layer) override;
  // A spark at the origin living `lifetime` units, flying at the spark speed in a random
  // direction of the sphere (seen from the front).
  void AddSpark(float lifetime);
  const std::vector<GeneratorParticle>& sparks() const { return sparks_; }
  // Most sparks alive at once.
  static constexpr uint32_t kMaxSparks = 20000;

 protected:
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }

 private:
  // Slot 0 the cores, slot 1 their glow, slot 2 the streaks, and the bounds of them all.
  void WriteSparks();
  // How far the glow reaches past the quads, in layer pixels.
  float GlowReach() const;
  // How far past its quads the blurred glow reaches, in layer pixels.
  float BlurReach() const;

  std::vector<GeneratorParticle> sparks_ = settings().particles;
  float nextLaunchTime_ = 0.0f;
  bool burstArmed_ = true;
};

}  // namespace saverloom
