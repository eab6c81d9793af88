#include "lights/fake_underwater.h"

#include "brushes/water_brushes.h"
#include "document/class_registry.h"
#include "lights/direct_picture.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "platform/gfx/effect.h"

namespace saverloom {

FakeUndervater::FakeUndervater() : brush(std::make_unique<DS_UnderwaterFX>()) {}
FakeUndervater::~FakeUndervater() = default;

void FakeUndervater::AcquireResources() {
  DS_2D_Light::AcquireResources();
  if (DS_DocResManager* table = resources()) {
    MaskSlot noMask;  // the wobble covers the whole slide
    runtime().wobble.Attach(*brush, *table, noMask);
  }
}

void FakeUndervater::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  if (DS_BrushObj* wobble = runtime().wobble.For(*brush)) wobble->AdvanceTime(t);
}

gfx::Effect* FakeUndervater::LayerEffect() const {
  DS_BrushObj* wobble = runtime().wobble.For(*brush);
  gfx::Effect* effect = wobble ? wobble->effect().get() : nullptr;
  if (!effect || !effect->SetTechnique("Layer")) return nullptr;
  const float w = brush->wavelength.Mapped() != 0.0f ? brush->wavelength.Mapped() : 1.0f;
  const float frequency[2] = {LayerAspect(*this) / w, 1.0f / w};
  effect->SetFloatArray("frequency", frequency, 2);
  effect->SetFloat("amplitude", brush->amplitude.Mapped());
  effect->SetFloat("time", wobble->phase() * 0.08f);
  return effect;
}

bool FakeUndervater::Direct() const {
  return HasRuntime() && !EffectsFollow() && pictureTexture() && LayerEffect() != nullptr;
}

void FakeUndervater::DrawPicture(bool keepTarget) {
  gfx::Effect* effect = Direct() ? LayerEffect() : nullptr;
  if (!effect) {
    DS_2D_Light::DrawPicture(keepTarget);
    return;
  }
  BeginDirectPicture(*this, keepTarget);
  effect->SetTexture("Scene", pictureTexture());
  DrawMeshWithEffect(GetScreenMesh(), *effect);
}

void FakeUndervater::DrawBorders(bool keepTarget) {
  if (!Direct()) {
    // Everything of the slide is in the scene copy: the brush's effect draws it, wobbling, into
    // the target, opaque and without a mask.
    SetSceneTexture(EndSceneCopy(false));
    if (gfx::Effect* effect = LayerEffect()) {
      effect->SetTexture("Scene", GetSceneTexture());
      DrawMeshWithEffect(GetScreenMesh(), *effect);
    } else if (DS_BrushObj* wobble = runtime().wobble.For(*brush)) {
      wobble->Render(*this);  // an effect of the document's own
    }
  }
  DS_2D_Light::DrawBorders(keepTarget);
}

void FakeUndervater::VisitFields(Archive& archive, uint32_t version) {
  // Reading changes or replaces the brush: its runtime is made from it anew.
  if (archive.Loading() && HasRuntime()) runtime().wobble.Reset();
  if (version < 2) {
    // Older layers stored only the wobble speed, at twice its present scale.
    ReadSet(archive, "brushSpeed", brush->speed);
    if (archive.Loading()) brush->speed.SetValue(brush->speed.Get() >> 1);
  } else if (archive.Loading()) {
    // The document's brush replaces the embedded one as a whole.
    auto read = std::make_unique<DS_UnderwaterFX>();
    VisitMember(archive, "brush", *read);
    brush = std::move(read);
  } else {
    VisitMember(archive, "brush", *brush);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, FakeUndervater)

}  // namespace saverloom
