#include "lights/flame_light.h"

#include "brushes/light_brushes.h"
#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {
// The layer's flames use their own pattern image.
std::unique_ptr<DS_FireFX> LayerFire() {
  auto fire = std::make_unique<DS_FireFX>();
  fire->patternImage.value = FileLinkValue{u"common_res.dll", 7};
  fire->noiseImage.value = FileLinkValue{u"common_res.dll", 8};
  return fire;
}
}  // namespace

DS_FlameLight::DS_FlameLight() : fire(LayerFire()) {}

DS_FlameLight::~DS_FlameLight() = default;

void DS_FlameLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  flameQuad = Geometry{};
  flameQuad.type = gfx::PrimitiveType::TriangleStrip;
  flameQuad.vertexCount = 4;
  flameQuad.primitiveCount = 2;
  if (gfx::Device* dev = device()) {
    flameQuad.vertices =
        dev->CreateVertexBuffer(4 * sizeof(TexVertex), gfx::usage::kWriteOnly, gfx::fvf::kPositionTex, gfx::Pool::Managed);
  }
  distortion.reset();
  bumpTexture.reset();
  DS_DocResManager* table = resources();
  if (table) {
    bumpTexture = CurrentTexture(*table, bumpImage.value);
    distortion = table->GetEffect(distortionEffect.value);
  }
  // Without its effect the shimmer stays off for good.
  if (!distortion) distortionOn.SetValue(0);
  OnPictureChanged();
  if (table) {
    MaskSlot noMask;
    fireRuntime.Attach(*fire, *table, noMask);
  }
}

void DS_FlameLight::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  aspect = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
  BuildFlameQuad();
}

void DS_FlameLight::BuildFlameQuad() {
  if (!flameQuad.vertices) return;
  // The flames cover the lower 65 % of the picture, moved down by the offset.
  const float w = static_cast<float>(width > 0 ? width : 800), h = static_cast<float>(height > 0 ? height : 600);
  const float bottom = (static_cast<float>(flameOffset.Get()) * 0.005f + 1.0f) * h;
  const float top = bottom - 0.65f * h;
  auto* v = static_cast<TexVertex*>(flameQuad.vertices->Lock());
  if (!v) return;
  v[0] = {0.0f, top, 0.0f, 0.0f, 0.0f};
  v[1] = {w, top, 0.0f, 1.0f, 0.0f};
  v[2] = {0.0f, bottom, 0.0f, 0.0f, 0.95f};
  v[3] = {w, bottom, 0.0f, 1.0f, 0.95f};
  flameQuad.vertices->Unlock();
}

void DS_FlameLight::AdvanceCamera(float t) {
  if (DS_BrushObj* flames = fireRuntime.For(*fire)) flames->AdvanceTime(t);
  DS_2D_Light::AdvanceCamera(t);
  if (!distortion) return;
  distortionSpeed.Advance(t);
  distortion->SetFloat("stenght", distortionStrength.Mapped() * 0.05f);
  const float offset[2] = {distortionSpeed.phase, -distortionSpeed.phase};
  distortion->SetFloatArray("Offset", offset, 2);
  const float scale[2] = {bumpScale.Mapped(), aspect * bumpScale.Mapped()};
  distortion->SetFloatArray("bump_scale", scale, 2);
}

void DS_FlameLight::DrawPicture(bool) {
  DS_2D_Light::DrawPicture(false);
  FireRuntime* flames = fireRuntime.As<FireRuntime>(*fire);
  if (flameOn.Get() == 0 || !flames || !flames->effect()) return;
  flames->SetSharedParameters(*this, flameQuad.world);
  flames->effect()->SetTechnique("AsEffect");
  DrawMeshWithEffect(flameQuad, *flames->effect());
}

void DS_FlameLight::DrawBorders(bool keepTarget) {
  if (distortionOn.Get() != 0 && distortion) {
    const std::shared_ptr<gfx::Texture> scene = EndSceneCopy(false);
    distortion->SetTexture("SceneTex", scene);
    distortion->SetTexture("Bumpmap", bumpTexture);
    distortion->SetTechnique("BumpmapDistortLow2");
    DrawMeshWithEffect(GetScreenMesh(), *distortion);
  }
  DS_2D_Light::DrawBorders(keepTarget);
}

void DS_FlameLight::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "flameOn", flameOn);
  Direct(archive, "distortionOn", distortionOn);
  Direct(archive, "flameOffset", flameOffset);
  if (version < 2) ReadSet(archive, "fireSpeed", fire->speed);
  LinkField(archive, "bumpImage", bumpImage);
  LinkField(archive, "distortionEffect", distortionEffect);
  ReadSet(archive, "distortionSpeed", distortionSpeed);
  ReadSet(archive, "distortionStrength", distortionStrength);
  ReadSet(archive, "bumpScale", bumpScale);
  if (version < 2) {
    // Two images of the old flames, no longer used.
    DS_ImageFileLink unused;
    LinkField(archive, "oldImage1", unused);
    LinkField(archive, "oldImage2", unused);
  } else if (archive.Loading()) {
    // The document's fire brush replaces the embedded one as a whole.
    auto read = std::make_unique<DS_FireFX>();
    VisitMember(archive, "fire", *read);
    fire = std::move(read);
    fireRuntime.Reset();
  } else {
    VisitMember(archive, "fire", *fire);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_FlameLight)

}  // namespace saverloom
