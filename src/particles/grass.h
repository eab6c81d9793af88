// Grass: blades rooted on the view's bottom edge, swaying.
#pragma once

#include "particles/particle_bases.h"

namespace saverloom {

class DS_GrassConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_GrassConstructor", 1);
  SL_CLONEABLE(DS_GrassConstructor)

  DS_GrassConstructor();
  DS_GrassConstructor(const DS_GrassConstructor&) = default;

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Fades with the time line only under fade style 1.
  uint32_t ApplyFade(uint32_t argb, float visibility) const override;

  float swayAmplitude = 0.0f;  // degrees
};

}  // namespace saverloom
