// Fog: slow banks that drift, turn and breathe within the view.
#pragma once

#include <vector>

#include "particles/particle_bases.h"
#include "particles/sprite_cover.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

class DS_FogConstructor : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_FogConstructor", 1);
  SL_CLONEABLE(DS_FogConstructor)

  DS_FogConstructor();
  DS_FogConstructor(const DS_FogConstructor&) = default;

  // A DS_FogObj for a one-frame image without an overlay; otherwise the plain sprite array.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  void InitParticle(SpriteParticle& p, const SpriteRun& run) const override;
  void UpdateParticle(SpriteParticle& p, const SpriteRun& run) const override;
  // Fog is soft: a quarter of the resolution shows it as well, at a sixteenth of the pixels.
  uint32_t DrawDivisor() const override { return kDivisor; }
  static constexpr uint32_t kDivisor = 4;

  float maxSpeedX = 40.0f;
  float maxSpeedY = 40.0f;
};

// Fog at play: the banks drawn, only where their picture has alpha, at a fraction of the
// resolution into a target of their own, then laid over the picture only in the tiles they reach.
class DS_FogObj final : public SpriteSystemRuntime<DS_BaseSpriteProp> {
 public:
  using SpriteSystemRuntime::SpriteSystemRuntime;
  void Render(DS_2D_Light& layer) override;
  void AdvanceTime(float localTime) override;
  void Reset() override;
  void UpdateLayout() override { writableDesc().UpdatePixelPlacement(); }

 private:
  // The picture, its cover and the effect that draws at reduced resolution.
  void Acquire(DS_DocResManager& table) override;
  // The pieces drawn straight onto the target (no reduced drawing here).
  void DrawPieces(DS_2D_Light& layer, uint32_t quads);
  std::shared_ptr<gfx::Texture> texture_;
  std::vector<CoverRect> cover_;
  std::vector<SpriteVertex> pieces_;
  std::shared_ptr<gfx::Effect> reducedFx_;
};

}  // namespace saverloom
