// Grass: blades rooted on the view's bottom edge, swaying.
#pragma once

#include <vector>

#include "particles/particle_bases.h"
#include "particles/sprite_cover.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

class DS_GrassConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_GrassConstructor", 1);
  SL_CLONEABLE(DS_GrassConstructor)

  DS_GrassConstructor();
  DS_GrassConstructor(const DS_GrassConstructor&) = default;

  // A DS_GrassObj for a one-frame image without an overlay; otherwise the plain sprite array.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Fades with the time line only under fade style 1.
  uint32_t ApplyFade(uint32_t argb, float visibility) const override;

  float swayAmplitude = 0.0f;  // degrees
};

// Grass at play: each blade quad drawn only where its picture has alpha (clumps of thin blades
// leave most of a quad clear), so the band of grass shades a fraction of the pixels.
class DS_GrassObj final : public SpriteSystemRuntime<DS_BaseSpriteProp> {
 public:
  using SpriteSystemRuntime::SpriteSystemRuntime;
  void Render(DS_2D_Light& layer) override;
  void AdvanceTime(float localTime) override;
  void Reset() override;
  void UpdateLayout() override { writableDesc().UpdatePixelPlacement(); }
  const std::vector<CoverRect>& cover() const { return cover_; }

 private:
  // The picture and its cover (the whole picture when its pixels cannot be read).
  void Acquire(DS_DocResManager& table) override;
  std::shared_ptr<gfx::Texture> texture_;
  std::vector<CoverRect> cover_;
  std::vector<SpriteVertex> pieces_;  // the covered pieces of the quads drawn
};

}  // namespace saverloom
