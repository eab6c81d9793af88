// Fog: slow banks that drift, turn and breathe within the view.
#pragma once

#include "particles/particle_bases.h"

namespace saverloom {

class DS_FogConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_FogConstructor", 1);
  SL_CLONEABLE(DS_FogConstructor)

  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor&) = default;

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Fog is soft: a quarter of the resolution shows it as well, at a sixteenth of the pixels.
  uint32_t DrawDivisor() const override { return 4; }

  float maxSpeedX = 40.0f;
  float maxSpeedY = 40.0f;
};

}  // namespace saverloom
