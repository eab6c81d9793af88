#include "particles/fog.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

using namespace sprite_math;

DS_FogConstructor::DS_FogConstructor() {
  twinkleMin = 0.2f;
  twinkleMax = 1.0f;
  transparency.SetValue(50);
  timeLine.fadeStyle.SetValue(1);
}

std::unique_ptr<DS_ABObj> DS_FogConstructor::CreateInstance(UnitContext& unit) {
  if (unit.resources && !animated && secondImage.value.path.empty()) {
    const ImageEntry& picture = ImageRecord(*unit.resources, false);
    if (picture.textures.size() == 1 && picture.textures.front()) return StartSpriteRuntime<DS_FogObj>(*this, unit);
  }
  return DS_ParticleSystemCtrl::CreateInstance(unit);
}

void DS_FogConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.position = PointInView(run.random());
  p.head[3] = run.random().Range(-maxSpeedX, maxSpeedX);
  p.head[4] = run.random().Range(-maxSpeedY, maxSpeedY);
  p.brightness = run.random().Range(0.0f, 1.0f);
  p.matrix = RotationZ(run.random().Range(-0.004f, 0.004f));
}

void DS_FogConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float dt = run.TimeStep();
  p.position.x += dt * p.head[3];
  p.position.y += dt * p.head[4];
  p.brightness += dt * p.twinkleRate;
  if (p.brightness < twinkleMin) {
    p.brightness = twinkleMin;
    p.twinkleRate = -p.twinkleRate;
  } else if (p.brightness > twinkleMax) {
    p.brightness = twinkleMax;
    p.twinkleRate = -p.twinkleRate;
  }
  if (p.position.y > ViewBottom()) p.head[4] = -std::fabs(p.head[4]);
  if (p.position.y < ViewTop()) p.head[4] = std::fabs(p.head[4]);
  if (p.position.x < ViewLeft()) p.head[3] = std::fabs(p.head[3]);
  if (p.position.x > ViewRight()) p.head[3] = -std::fabs(p.head[3]);
  // The slow spin; kept unit length over hours of turning.
  p.right = Normalized(Turn(p.right, p.matrix), {1.0f, 0.0f, 0.0f});
  p.up = Normalized(Turn(p.up, p.matrix), {0.0f, 1.0f, 0.0f});
  ColourParticle(p);
}

void DS_FogConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_FogObj::Acquire(DS_DocResManager& table) {
  const ImageEntry& picture = desc().ImageRecord(table, false);
  texture_ = picture.textures.empty() ? nullptr : picture.textures.front();
  if (texture_) cover_ = TextureCover(*texture_, 16);
  reducedFx_ = table.GetEffect(FileLinkValue{}, ReducedSpritesEffect());
}

void DS_FogObj::AdvanceTime(float localTime) {
  const bool first = !filled_;
  Update(localTime);
  if (desc().staticGeometry.Get() == 0 || first) Refill(true);
}

void DS_FogObj::Reset() {
  SpriteSystemRuntime::Reset();
  ResetParticles();
}

void DS_FogObj::DrawPieces(DS_2D_Light& layer, uint32_t quads) {
  batch_.texture = texture_;
  batch_.overlay = nullptr;
  batch_.additive = desc().blendMode.Get() != 0;
  batch_.spriteCount = quads;
  layer.DrawSpriteArray(batch_);
}

void DS_FogObj::Render(DS_2D_Light& layer) {
  pieces_.clear();
  CoveredPieces(vertices_.data(), DrawCount(), cover_, pieces_);
  if (pieces_.empty()) return;
  const auto quads = static_cast<uint32_t>(pieces_.size() / 4);
  SpriteVertex* out = LockSprites(layer, quads);
  if (!out) return;
  std::copy(pieces_.begin(), pieces_.end(), out);
  UnlockSprites(quads);
  gfx::Device* device = layer.device();
  gfx::Effect* fx = reducedFx_.get();
  const bool additive = desc().blendMode.Get() != 0;
  if (!device || !fx || quads > kSpritesPerRun || !fx->SetTechnique(additive ? "PremultipliedAdd" : "Premultiplied")) {
    DrawPieces(layer, quads);
    return;
  }
  constexpr uint32_t kDivisor = DS_FogConstructor::kDivisor;
  // Laid over the tiles the pieces reach, widened by what filtering the small target reads.
  const std::vector<gfx::IntRect> tiles = CoverTiles(layer, batch_.geometry.world, pieces_, kDivisor, 32);
  if (tiles.empty()) return;
  gfx::IntRect bounds = tiles.front();
  for (const gfx::IntRect& t : tiles) {
    bounds = {std::min(bounds.left, t.left), std::min(bounds.top, t.top), std::max(bounds.right, t.right),
              std::max(bounds.bottom, t.bottom)};
  }
  fx->SetTexture("Texture1", texture_);
  ReducedDrawing reduced;
  if (!DrawReduced(*device, targets_, 0, bounds, kDivisor, [&] { layer.DrawGeometry(batch_.geometry, fx, 2 * quads); },
                   reduced)) {
    DrawPieces(layer, quads);
    return;
  }
  CompositeReduced(layer, *fx, reduced, tiles, additive);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FogConstructor)

}  // namespace saverloom
