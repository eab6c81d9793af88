#include "particles/grass.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"

namespace saverloom {

using namespace sprite_math;

DS_GrassConstructor::DS_GrassConstructor() { timeLine.fadeStyle.SetValue(1); }

std::unique_ptr<DS_ABObj> DS_GrassConstructor::CreateInstance(UnitContext& unit) {
  if (unit.resources && !animated && secondImage.value.path.empty()) {
    const ImageEntry& picture = ImageRecord(*unit.resources, false);
    if (picture.textures.size() == 1 && picture.textures.front()) return StartSpriteRuntime<DS_GrassObj>(*this, unit);
  }
  return DS_ParticleSystemCtrl::CreateInstance(unit);
}

void DS_GrassConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  p.position.x = run.random().Range(ViewLeft(), ViewRight());
  p.position.y = ViewBottom() - p.halfHeight;
  p.head[5] = p.position.x;  // the root
  p.head[4] = run.random().Range(0.0f, kPi / 2.0f);
  p.right = {OddDraw(run.random()) ? -1.0f : 1.0f, 0.0f, 0.0f};
}

void DS_GrassConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  const float width = View().width > 0.0f ? View().width : 1.0f;
  const float s = std::sin(run.ScaledTime() + p.head[4] + 2.0f * kPi * p.position.x / width) * swayAmplitude + 90.0f;
  const float k = Cotangent(180.0f - s);
  p.up = {k, 1.0f, 0.0f};  // a shear: the blade bends, the root stays put
  p.position.x = p.head[5] - p.halfHeight * k;
  ColourParticle(p);
}

uint32_t DS_GrassConstructor::ApplyFade(uint32_t argb, float visibility) const {
  return timeLine.fadeStyle.Get() == 1 ? DS_BaseSpriteProp::ApplyFade(argb, visibility) : argb;
}

void DS_GrassConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_GrassObj::Acquire(DS_DocResManager& table) {
  const ImageEntry& picture = desc().ImageRecord(table, false);
  texture_ = picture.textures.empty() ? nullptr : picture.textures.front();
  // A few bands: more pieces would cost more in setting up their triangles than they save.
  if (texture_) cover_ = TextureCover(*texture_, 4);
}

void DS_GrassObj::AdvanceTime(float localTime) {
  const bool first = !filled_;
  Update(localTime);
  if (desc().staticGeometry.Get() == 0 || first) Refill(true);
}

void DS_GrassObj::Reset() {
  SpriteSystemRuntime::Reset();
  ResetParticles();
}

void DS_GrassObj::Render(DS_2D_Light& layer) {
  pieces_.clear();
  CoveredPieces(vertices_.data(), DrawCount(), cover_, pieces_);
  if (pieces_.empty()) return;
  const auto quads = static_cast<uint32_t>(pieces_.size() / 4);
  SpriteVertex* out = LockSprites(layer, quads);
  if (!out) return;
  std::copy(pieces_.begin(), pieces_.end(), out);
  UnlockSprites(quads);
  batch_.texture = texture_;
  batch_.overlay = nullptr;
  batch_.additive = desc().blendMode.Get() != 0;
  layer.DrawSpriteArray(batch_);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GrassConstructor)

}  // namespace saverloom
