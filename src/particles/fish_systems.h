// Fish, birds and ghosts: sprites that roam the view, turning at its edges.
#pragma once

#include "particles/particle_bases.h"

namespace saverloom {

class DS_FishConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_FishConstructor", 1);
  SL_CLONEABLE(DS_FishConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;

  float maxSpeedX = 80.0f;
  float maxSpeedY = 50.0f;
};

class DS_BirdConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS("DS_BirdConstructor", 1);
  SL_CLONEABLE(DS_BirdConstructor)

  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
};

class DS_GhostConstructor : public DS_FishConstructor {
  SL_DOCUMENT_CLASS("DS_GhostConstructor", 2);
  SL_CLONEABLE(DS_GhostConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
};

}  // namespace saverloom
