// God rays (sheared beams drifting across the view) and sparkles (twinkling points).
#pragma once

#include <algorithm>

#include "particles/particle_bases.h"

namespace saverloom {

class DS_GodRayConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_GodRayConstructor", 1);
  SL_CLONEABLE(DS_GodRayConstructor)
  // long rays over the view
  uint32_t MostParticles() const override { return std::min(DS_ParticleSystemCtrl::MostParticles(), 256u); }

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // The rays, as tall as the screen, end at the view's bottom edge (a horizon) rather than
  // running on below it.
  bool ClipsToView() const override { return true; }
  // A ray's image is a soft beam with long empty ends and faint sides: quads only where it shows.
  uint32_t ShownAlpha() const override { return 8; }

  MediaParamT<unsigned int> rayAngle{80};  // degrees
};

class DS_SparkleConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_SparkleConstructor", 1);
  SL_CLONEABLE(DS_SparkleConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
};

}  // namespace saverloom
