/*
 * Draws a picture with flames rising over its lower part and, when switched on, a heat shimmer
 * that begins at the flames' top. Resource, size and clock calls go to the base first and then to
 * the runtime, which holds the flame quad, the distortion effect and the half-size flame target. A
 * frame takes one of two paths, chosen by Direct(): picture, flames and shimmer together inside
 * DrawPicture, or the picture with the flames laid over it and the scene copy distorted later in
 * DrawBorders. The flames' top is derived from flameOffset in four places, which must keep the
 * same formula.
 */
#include "lights/flame_light.h"

#include <algorithm>

#include "brushes/light_brushes.h"
#include "document/class_registry.h"
#include "lights/direct_picture.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {
using namespace gfx::states;
// The half-size flames laid over the target: premultiplied, texture colour and alpha alone.
constexpr gfx::StateBlock kLayFlames =
    kBlendOn + gfx::StateBlock{Render(gfx::RenderState::SrcBlend, gfx::Blend::One),
                               Render(gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha),
                               Stage(0, gfx::StageState::ColorOp, gfx::TextureOp::SelectArg1),
                               Stage(0, gfx::StageState::ColorArg1, gfx::arg::kTexture),
                               Stage(0, gfx::StageState::AlphaOp, gfx::TextureOp::SelectArg1),
                               Stage(0, gfx::StageState::AlphaArg1, gfx::arg::kTexture)};
// Back to the layer's blending.
constexpr gfx::StateBlock kFlamesLaid{Render(gfx::RenderState::SrcBlend, gfx::Blend::SrcAlpha),
                                      Render(gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha)};

// The layer's flames use their own pattern image.
std::unique_ptr<DS_FireFX> LayerFire() {
  auto fire = std::make_unique<DS_FireFX>();
  fire->patternImage.value = FileLinkValue{u"common_res.dll", 7};
  fire->noiseImage.value = FileLinkValue{u"common_res.dll", 8};
  return fire;
}
}  // namespace

DS_FlameLight::DS_FlameLight() : fire(LayerFire()) {}

// Defined here and not in the header, where DS_FireFX is only declared: the unique_ptr needs the
// complete type to delete it.
DS_FlameLight::~DS_FlameLight() = default;

void DS_FlameLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  runtime().AcquireResources();
}

void DS_FlameLight::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  runtime().OnPictureChanged();
}

void DS_FlameLight::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  runtime().Advance(t);
}

// On the direct path nothing is left for DrawBorders to distort. Otherwise the flames go over the
// finished picture, so that a later distortion bends both together.
void DS_FlameLight::DrawPicture(bool) {
  if (runtime().Direct()) {
    runtime().DrawDirect(false);
    return;
  }
  DS_2D_Light::DrawPicture(false);
  runtime().DrawFlames();
}

void DS_FlameLight::ReleaseTargets() {
  DS_2D_Light::ReleaseTargets();
  runtime().ReleaseTargets();
}

// Asks Direct() again, so its answer must not change between DrawPicture and here, or the shimmer
// would be drawn twice or not at all. The borders come last and stay undistorted.
void DS_FlameLight::DrawBorders(bool keepTarget) {
  if (!runtime().Direct()) runtime().DrawDistortion();
  DS_2D_Light::DrawBorders(keepTarget);
}

void FlameLightRuntime::AcquireResources() {
  // Starting from a fresh Geometry drops the old buffer. Without a device the vertices stay null
  // and BuildFlameQuad does nothing.
  flameQuad_ = Geometry{};
  flameQuad_.type = gfx::PrimitiveType::TriangleStrip;
  flameQuad_.vertexCount = 4;
  flameQuad_.primitiveCount = 2;
  if (gfx::Device* dev = light_.device()) {
    flameQuad_.vertices =
        dev->CreateVertexBuffer(4 * sizeof(TexVertex), gfx::usage::kWriteOnly, gfx::fvf::kPositionTex, gfx::Pool::Managed);
  }
  distortion_.reset();
  bumpTexture_.reset();
  DS_DocResManager* table = light_.resources();
  if (table) {
    bumpTexture_ = CurrentTexture(*table, light_.bumpImage.value);
    distortion_ = table->GetEffect(light_.distortionEffect.value);
  }
  // Without its effect the shimmer stays off for good.
  if (!distortion_) light_.distortionOn.SetValue(0);
  // Goes through the layer, so the base and this runtime both take the picture's size. It has to
  // follow the vertex buffer's creation, because it ends in BuildFlameQuad, which fills that
  // buffer.
  light_.OnPictureChanged();
  if (table) {
    MaskSlot noMask;
    fire_.Attach(*light_.fire, *table, noMask);
  }
}

void FlameLightRuntime::OnPictureChanged() {
  const unsigned int width = light_.GetWidth(), height = light_.GetHeight();
  // Height over width, for instance 0.5625 for a 1600 x 900 picture. A width of 0 gives 1 and
  // avoids the division.
  aspect_ = width > 0 ? static_cast<float>(height) / static_cast<float>(width) : 1.0f;
  BuildFlameQuad();
}

void FlameLightRuntime::BuildFlameQuad() {
  if (!flameQuad_.vertices) return;
  // The flames cover the lower 65 % of the picture, moved down by the offset.
  const unsigned int width = light_.GetWidth(), height = light_.GetHeight();
  // A picture without a size counts as 800 x 600. DrawFlames and ShimmerTop fall back to the same
  // 600, so the rows they work out still match this quad.
  const float w = static_cast<float>(width > 0 ? width : 800), h = static_cast<float>(height > 0 ? height : 600);
  // With an offset of 20 and a height of 600 the bottom is 1.1 * 600 = 660 and the top 660 - 390 =
  // 270; with offset 0 they are 600 and 210. The part below the picture's edge is simply out of
  // view.
  const float bottom = (static_cast<float>(light_.flameOffset.Get()) * 0.005f + 1.0f) * h;
  const float top = bottom - 0.65f * h;
  auto* v = static_cast<TexVertex*>(flameQuad_.vertices->Lock());
  if (!v) return;
  // Strip order: top left, top right, bottom left, bottom right. The texture's v stops at 0.95, so
  // the last twentieth of the range is not shown.
  v[0] = {0.0f, top, 0.0f, 0.0f, 0.0f};
  v[1] = {w, top, 0.0f, 1.0f, 0.0f};
  v[2] = {0.0f, bottom, 0.0f, 0.0f, 0.95f};
  v[3] = {w, bottom, 0.0f, 1.0f, 0.95f};
  flameQuad_.vertices->Unlock();
}

void FlameLightRuntime::Advance(float t) {
  // The fire runs on its own clock and advances even where there is no distortion effect; the rest
  // of the method serves the shimmer alone.
  if (DS_BrushObj* flames = fire_.For(*light_.fire)) flames->AdvanceTime(t);
  if (!distortion_) return;
  shimmer_.Advance(t, light_.distortionSpeed.Mapped());
  const float phase = shimmer_.phase, bumpScale = light_.bumpScale.Mapped();
  distortion_->SetFloat("stenght", light_.distortionStrength.Mapped() * 0.05f);
  const float offset[2] = {phase, -phase};
  distortion_->SetFloatArray("Offset", offset, 2);
  // The vertical scale is multiplied by the picture's aspect, so the bump map's tiles keep their
  // proportions: on a 1600 x 900 picture it is 0.5625 of the horizontal one.
  const float scale[2] = {bumpScale, aspect_ * bumpScale};
  distortion_->SetFloatArray("bump_scale", scale, 2);
  // The still air above the flames' top (the plain copy there) meets the shimmer without a seam.
  distortion_->SetFloat("shimmer_top", static_cast<float>(light_.flameOffset.Get()) * 0.005f + 1.0f - 0.65f);
}

// Null has two meanings: nothing was drawn (flames off, no fire effect, no device), or no
// half-size target was to be had and the flames went straight into the current target. Either way
// the caller has no texture to lay.
std::shared_ptr<gfx::Texture> FlameLightRuntime::DrawHalfFlames() {
  using namespace gfx;
  FireRuntime* flames = fire_.As<FireRuntime>(*light_.fire);
  Device* dev = light_.device();
  if (light_.flameOn.Get() == 0 || !flames || !flames->effect() || !dev) return nullptr;
  flames->SetSharedParameters(light_, flameQuad_.world);
  flames->effect()->SetTechnique("AsEffect");
  // The flames are soft: drawn at half the target's size and laid over the picture from there,
  // they cost a quarter of the shading.
  const std::shared_ptr<Surface> target = dev->GetRenderTarget(0);
  const SurfaceDesc size = target ? target->Desc() : SurfaceDesc{};
  // A target less than 2 pixels wide or high would halve to 0, so it gets no half-size texture.
  // Odd sizes round down: 1919 becomes 959.
  const std::shared_ptr<Texture> half =
      size.width >= 2 && size.height >= 2 ? flameTarget_.Get(*dev, 0, size.width / 2, size.height / 2) : nullptr;
  if (!half) {
    light_.DrawMeshWithEffect(flameQuad_, *flames->effect());
    return nullptr;
  }
  dev->SetRenderTarget(0, half->SurfaceLevel(0));
  // Transparent black: where no flame is drawn, the premultiplied blending in DrawFlames adds
  // nothing and leaves the picture as it is.
  dev->Clear(clear::kTarget, 0x00000000);
  light_.DrawMeshWithEffect(flameQuad_, *flames->effect());
  // Back to the target the caller was drawing into, which `target` has kept alive meanwhile.
  dev->SetRenderTarget(0, target);
  return half;
}

void FlameLightRuntime::DrawFlames() {
  using namespace gfx;
  const std::shared_ptr<Texture> half = DrawHalfFlames();
  Device* dev = light_.device();
  if (!half || !dev) return;
  // Only the rows the flame quad covers, premultiplied over the picture.
  const std::shared_ptr<Surface> target = dev->GetRenderTarget(0);
  const SurfaceDesc size = target ? target->Desc() : SurfaceDesc{};
  const Matrix wvp = light_.context().WorldViewProjection(flameQuad_.world);
  const float h = static_cast<float>(light_.GetHeight() > 0 ? light_.GetHeight() : 600);
  const float bottom = (static_cast<float>(light_.flameOffset.Get()) * 0.005f + 1.0f) * h;
  // Turns a layer row into a fraction of the target's height from the top: clip-space y of 1 gives
  // 0, 0 gives 0.5 and -1 gives 1. Rows beyond the target are clamped to its edge.
  auto row = [&](float y) { return std::clamp((1.0f - Vec2TransformCoord({0.0f, y}, wvp).y) * 0.5f, 0.0f, 1.0f); };
  const float v0 = row(bottom - 0.65f * h), v1 = row(bottom);
  const float w = static_cast<float>(size.width), t = v0 * static_cast<float>(size.height), b = v1 * static_cast<float>(size.height);
  // The half-size texture covers the same view as the target, so one fraction serves as both
  // position and texture coordinate: v0 = 0.35 on a target 1080 high starts the quad at row 378
  // and samples from 0.35 down.
  const ScreenTexVertex quad[4] = {{0, b, 0, 1, 0xFFFFFFFF, 0, v1}, {0, t, 0, 1, 0xFFFFFFFF, 0, v0},
                                   {w, b, 0, 1, 0xFFFFFFFF, 1, v1}, {w, t, 0, 1, 0xFFFFFFFF, 1, v0}};
  dev->SetStates(kLayFlames);
  dev->SetTexture(0, half);
  dev->SetFvf(fvf::kScreenColorTex);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenTexVertex));
  // The layer blends by source alpha; left at One, whatever draws next with straight alpha would
  // come out too bright.
  dev->SetStates(kFlamesLaid);
}

void FlameLightRuntime::ReleaseTargets() { flameTarget_.Release(); }

bool FlameLightRuntime::Direct() const {
  // The technique is tried last because SetTechnique is not a mere question: it also selects the
  // technique on the effect. The drawing methods therefore set theirs again before they draw.
  return light_.distortionOn.Get() == 1 && distortion_ && !light_.EffectsFollow() && light_.pictureTexture() &&
         distortion_->SetTechnique("BumpmapDistortDirect");
}

int32_t FlameLightRuntime::ShimmerTop(const gfx::IntRect& whole) const {
  using namespace gfx;
  const float h = static_cast<float>(light_.GetHeight() > 0 ? light_.GetHeight() : 600);
  const float top = (static_cast<float>(light_.flameOffset.Get()) * 0.005f + 1.0f - 0.65f) * h;
  const Vec2 edge = Vec2TransformCoord({0.0f, top}, light_.context().WorldViewProjection(MatrixIdentity()));
  return static_cast<int32_t>(std::clamp((1.0f - edge.y) * 0.5f, 0.0f, 1.0f) * static_cast<float>(whole.bottom - whole.top)) + whole.top;
}

namespace {
// Above `split` the picture (or scene) as it is, through the fixed stage; below it through the
// distortion. The scissor is the whole target again afterwards.
void DrawSplit(DS_2D_Light& light, gfx::Device& dev, gfx::Effect& distortion, const std::shared_ptr<gfx::Texture>& plain,
               const gfx::IntRect& whole, int32_t split) {
  using namespace gfx;
  // The shimmer reaches the top row, so there is no plain part and the scissor need not be
  // touched.
  if (split <= whole.top) {
    light.DrawMeshWithEffect(light.GetScreenMesh(), distortion);
    return;
  }
  dev.SetStates(StateBlock{Render(RenderState::ScissorTestEnable, 1)} + states::kBlendOff);
  // Both draws cover the full picture and the scissor cuts them at the same row, so they meet
  // without a gap or an overlap. With `split` at the bottom the second rectangle is empty and all
  // stays plain.
  dev.SetScissorRect({whole.left, whole.top, whole.right, split});
  light.SetWorld(MatrixIdentity());
  dev.SetTexture(0, plain);
  dev.SetFvf(fvf::kPositionTex);
  const Quad4& quad = light.run().pictureQuad;
  dev.DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(QuadVertex));
  dev.SetScissorRect({whole.left, split, whole.right, whole.bottom});
  light.DrawMeshWithEffect(light.GetScreenMesh(), distortion);
  dev.SetScissorRect(whole);
  dev.SetStates(StateBlock{Render(RenderState::ScissorTestEnable, 0)} + states::kBlendOn);
}
}  // namespace

void FlameLightRuntime::DrawDirect(bool keepTarget) {
  using namespace gfx;
  Device* dev = light_.device();
  if (!dev) return;
  // The flames come first because they switch the render target for a while; the picture's own
  // drawing begins once the caller's target is back.
  const std::shared_ptr<Texture> flames = DrawHalfFlames();
  BeginDirectPicture(light_, keepTarget);
  distortion_->SetTexture("SceneTex", light_.pictureTexture());
  distortion_->SetTexture("Bumpmap", bumpTexture_);
  distortion_->SetTexture("Flames", flames);
  distortion_->SetTechnique(flames ? "BumpmapDistortDirect" : "BumpmapDistortLow2");
  const IntRect whole = ViewportRect(dev->GetViewport());
  DrawSplit(light_, *dev, *distortion_, light_.pictureTexture(), whole, ShimmerTop(whole));
  distortion_->SetTexture("Flames", nullptr);  // the flames' target is ours to drop at a reset
}

void FlameLightRuntime::DrawDistortion() {
  using namespace gfx;
  if (light_.distortionOn.Get() == 0 || !distortion_) return;
  // The copy already holds the flames laid by DrawFlames, hence the technique without a flame
  // texture below. Ending the copy yields it as a texture to draw from.
  const std::shared_ptr<Texture> scene = light_.EndSceneCopy(false);
  Device* dev = light_.device();
  if (!dev) return;
  distortion_->SetTexture("SceneTex", scene);
  distortion_->SetTexture("Bumpmap", bumpTexture_);
  distortion_->SetTechnique("BumpmapDistortLow2");
  // The air shimmers from the flames' top down; above it the scene is copied as it is.
  const IntRect whole = ViewportRect(dev->GetViewport());
  DrawSplit(light_, *dev, *distortion_, scene, whole, ShimmerTop(whole));
}

void DS_FlameLight::VisitFields(Archive& archive, uint32_t version) {
  // Reading changes or replaces the fire brush: its runtime is made from it anew.
  if (archive.Loading() && HasRuntime()) runtime().ResetFire();
  Direct(archive, "flameOn", flameOn);
  Direct(archive, "distortionOn", distortionOn);
  Direct(archive, "flameOffset", flameOffset);
  // Below version 2 the document holds the fire's speed alone, so it goes into the brush already
  // there and leaves that brush's other settings as they are.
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
    // The brush is swapped in once it has been read, so `fire` is at no point empty.
    fire = std::move(read);
  } else {
    VisitMember(archive, "fire", *fire);
  }
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_FlameLight)

}  // namespace saverloom
