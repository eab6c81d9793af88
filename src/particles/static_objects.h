// Static objects (one placed, turned sprite) and flowers, static objects that sway.
#pragma once

#include "particles/particle_bases.h"

namespace saverloom {

class DS_StatObjConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_StatObjConstructor", 2);
  SL_CLONEABLE(DS_StatObjConstructor)

  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  Quad4& GetScreenQuad(Quad4& out) const override;
  bool HitTest(float x, float y) const override;

  MediaRectangle objectRect;  // pixels; the fifth and sixth values are the centre
  MediaParamT<unsigned int> rotation{0};  // degrees
};

class DS_FlowerConstructor : public DS_StatObjConstructor {
  SL_DOCUMENT_CLASS("DS_FlowerConstructor", 1);
  SL_CLONEABLE(DS_FlowerConstructor)

  DS_FlowerConstructor();
  DS_FlowerConstructor(const DS_FlowerConstructor&) = default;

  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  uint32_t ApplyFade(uint32_t argb, float visibility) const override;

  float swayAmplitude = 1.5f;  // degrees
};

}  // namespace saverloom
