// Lightning flashes: a sprite flashing up at a random place after a random pause.
#pragma once

#include "particles/particle_bases.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

class DS_LightingConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_LightingConstructor", 1);
  SL_CLONEABLE(DS_LightingConstructor)

  DS_LightingConstructor();
  DS_LightingConstructor(const DS_LightingConstructor&) = default;

  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Flashes keep their own brightness whatever the time line does.
  uint32_t ApplyFade(uint32_t argb, float) const override { return argb; }
};

// The flashes at play: while one burns, the sky about it lights up too (a wide soft glow behind
// the bolts, within the view's top and bottom edges).
class DS_LightningObj final : public DS_SpriteArrayObj {
 public:
  using DS_SpriteArrayObj::DS_SpriteArrayObj;
  void Render(DS_2D_Light& layer) override;
  void ReleaseDeviceObjects() override;

 private:
  std::shared_ptr<gfx::Texture> glow_;
  QuadBuffers skyQuad_;
};

}  // namespace saverloom
