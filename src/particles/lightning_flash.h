// Lightning flashes: a sprite flashing up at a random place after a random pause.
#pragma once

#include "particles/particle_bases.h"

namespace saverloom {

class DS_LightingConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_LightingConstructor", 1);
  SL_CLONEABLE(DS_LightingConstructor)

  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor&) = default;

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Flashes keep their own brightness whatever the time line does.
  uint32_t ApplyFade(uint32_t argb, float) const override { return argb; }
};

}  // namespace saverloom
