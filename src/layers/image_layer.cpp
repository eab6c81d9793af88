/*
 * Implements the base picture layer: it loads the picture, fits it to the target, pans a camera
 * over it and runs the effects on top. Sizes and placement go into the shared render context,
 * whose matrices the drawing methods then use, so a size change has to pass through SetTargetSize
 * before the next draw. PrepareDevice sets the common device state and makes two scene targets.
 * Between BeginSceneCopy and EndSceneCopy the layer draws into these by turns, which lets an
 * effect read what was drawn before it.
 */
#include "layers/image_layer.h"

#include "document/class_registry.h"
#include "document/resource_table.h"
#include "platform/gfx/current_device.h"
#include "platform/gfx/device.h"
#include "playback/effect_bases.h"
#include "playback/slide_show.h"
#include "params/param_fields.h"
#include "playback/random.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace saverloom {

void DSM_Camera::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "panEnabled", panEnabled);
  ReadSet(archive, "zoom", zoom);
  ReadSet(archive, "speed", speed);
  // Version 1 has no border image, so the link keeps the value it had.
  if (version >= 2) LinkField(archive, "borderImage", borderImage);
}

// The picture came with version 2 and the camera with version 3; for older documents these members
// are left untouched.
void DS_2D_Light::VisitFields(Archive& archive, uint32_t version) {
  if (version >= 2) LinkField(archive, "picture", picture);
  if (version >= 3) VisitMember(archive, "camera", camera);
}

void DSM_Camera::Reset() {
  running.SetValue(1);
  fromX = toX = fromY = toY = 0.0f;
  // With both times at 0, the first Advance at a phase of 0 or more chooses a new move, starting
  // from the centre.
  moveStart = moveEnd = 0.0f;
  speed.ResetClock();
}

DSM_Camera::View DSM_Camera::Advance(float t) {
  // The clock runs on even while panning is off or stopped; the default view is returned then.
  speed.Advance(t);
  if (panEnabled.Get() == 0 || running.Get() != 1) return {};
  const float phase = speed.phase;
  if (phase >= moveEnd) {
    moveStart = phase;
    // The new move starts at the old goal, so the view does not jump when one move follows
    // another.
    fromX = toX;
    fromY = toY;
    const int r = StdRandom();
    if (r % 2 == 0) {
      moveEnd = moveStart + 0.5f;  // a pause: the view stays where it is
    } else {
      // Maps a draw to -1..1: 0 gives -1 and 32767 gives 1.
      toX = 2.0f * static_cast<float>(StdRandom()) / 32767.0f - 1.0f;
      toY = 2.0f * static_cast<float>(StdRandom()) / 32767.0f - 1.0f;
      // A move lasts 5 to 7 units of phase: 5 for a draw of 0, 7 for 32767.
      moveEnd = moveStart + 2.0f * static_cast<float>(StdRandom()) / 32767.0f + 5.0f;
    }
  }
  // A cosine ease from 0 to 1 that starts and ends at rest: a quarter of the way through the move
  // f is about 0.15, halfway 0.5.
  const float f = (1.0f - std::cos((phase - moveStart) * gfx::kPi / (moveEnd - moveStart))) * 0.5f;
  return {zoom.Mapped(), fromX + f * (toX - fromX), fromY + f * (toY - fromY)};
}

namespace {
// Sizes saved by PushTarget, shared by every layer (one layer draws at a time).
std::vector<std::pair<int, int>>& TargetSizeStack() {
  static std::vector<std::pair<int, int>> stack;
  return stack;
}
}  // namespace

// Only stores the size; the context and the globals follow at the next SetTargetSize.
void DS_2D_Light::SetPictureSize(unsigned int w, unsigned int h) {
  width = w;
  height = h;
}

void DS_2D_Light::Publish() {
  RenderContext& context = CurrentRenderContext();
  LayerGlobals& globals = CurrentLayerGlobals();
  globals.width = static_cast<float>(width);
  globals.height = static_cast<float>(height);
  // Back buffer pixels per target pixel: a 1920 wide back buffer and a 960 wide target give 2. A
  // target size not yet set counts as 1.
  globals.scaleX = targetWidth > 0 ? context.backBufferWidth / static_cast<float>(targetWidth) : 1.0f;
  globals.scaleY = targetHeight > 0 ? context.backBufferHeight / static_cast<float>(targetHeight) : 1.0f;
  const float l = context.fitLeft, t = context.fitTop;
  const float r = l + context.fitWidth, b = t + context.fitHeight;
  // Triangle strip order: bottom left, top left, bottom right, top right, with v = 1 at the
  // bottom.
  globals.fittedQuad = {QuadVertex{l, b, 0, 0, 1}, QuadVertex{l, t, 0, 0, 0}, QuadVertex{r, b, 0, 1, 1},
                        QuadVertex{r, t, 0, 1, 0}};
}

void DS_2D_Light::SetTargetSize(int w, int h) {
  // Between PushTarget and PopTarget the pushed size stands and the arguments are ignored;
  // placement and globals are still worked out again.
  if (!redirected) {
    targetWidth = w;
    targetHeight = h;
  }
  RenderContext& context = CurrentRenderContext();
  context.pictureWidth = static_cast<float>(width);
  context.pictureHeight = static_cast<float>(height);
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight),
                         context.placement, false);
  Publish();
}

void DS_2D_Light::SetPlacement(int mode) {
  // Also replaces the mode BeginSceneCopy saved, so that EndSceneCopy does not bring back the old
  // placement.
  copyPlacement = mode;
  RenderContext& context = CurrentRenderContext();
  context.pictureWidth = static_cast<float>(width);
  context.pictureHeight = static_cast<float>(height);
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), mode, false);
  SetTargetSize(targetWidth, targetHeight);
}

void DS_2D_Light::AdvanceCamera(float t) {
  const DSM_Camera::View view = camera.Advance(t);
  CurrentRenderContext().SetCamera(view.zoom, view.x, view.y);
}

// Draws into a target of another size until PopTarget. The old size goes on the shared stack, so
// every push needs its pop, in reverse order.
void DS_2D_Light::PushTarget(int w, int h) {
  RenderContext& context = CurrentRenderContext();
  pushPlacement = context.placement;
  TargetSizeStack().emplace_back(targetWidth, targetHeight);
  redirected = true;
  targetWidth = w;
  targetHeight = h;
  context.SetupPlacement(static_cast<float>(w), static_cast<float>(h), context.placement, true);
}

void DS_2D_Light::PopTarget() {
  auto& stack = TargetSizeStack();
  if (stack.empty()) return;  // a pop without a push: nothing to restore
  std::tie(targetWidth, targetHeight) = stack.back();
  stack.pop_back();
  // After an inner pop of nested pushes the layer is still redirected; only the outermost pop lets
  // SetTargetSize change the size again.
  if (stack.empty()) redirected = false;
  CurrentRenderContext().SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight),
                                        pushPlacement, false);
}

// ---- device side ----

namespace {

using namespace gfx;

constexpr uint32_t kPictureClearColor = 0xFFF00FFF;  // shows where nothing covers the target
constexpr uint32_t kSceneTargetClear = 0xFF000000;

// Passed to the device as raw memory, so the order of the fields must agree with
// fvf::kScreenColor. The position is in screen pixels already.
struct ScreenColorVertex {
  float x, y, z, rhw;
  uint32_t color;
};

// Can be null, so the callers test it before use.
Device* LayerDevice() { return gfx::CurrentDevice(); }

}  // namespace

void DS_2D_Light::LoadPicture() {
  // Cleared first, so that without a table or an image the layer has no texture and size 0, and
  // DrawQuad draws nothing.
  pictureTexture_.reset();
  width = height = 0;
  DS_DocResManager* table = CurrentResourceTable();
  if (!table) return;
  const ImageEntry& image = table->GetImage(picture.value);
  if (!image.textures.empty()) pictureTexture_ = image.textures.front();
  if (pictureTexture_) {
    width = image.width;
    height = image.height;
  }
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The quad is in picture pixels, and the context's world matrix places it: for 800 by 600 the
  // strip runs (0,600), (0,0), (800,600), (800,0).
  pictureQuad_ = {QuadVertex{0, h, 0, 0, 1}, QuadVertex{0, 0, 0, 0, 0}, QuadVertex{w, h, 0, 1, 1},
                  QuadVertex{w, 0, 0, 1, 0}};
}

void DS_2D_Light::AcquireResources() {
  LoadPicture();
  borderTexture_.reset();
  if (DS_DocResManager* table = CurrentResourceTable()) {
    const ImageEntry& border = table->GetImage(camera.borderImage.value);
    if (!border.textures.empty()) borderTexture_ = border.textures.front();
  }
}

void DS_2D_Light::OnPictureChanged() {
  LoadPicture();
  // The new picture may differ in size, so the placement is worked out again for the same target.
  SetTargetSize(targetWidth, targetHeight);
}

void DS_2D_Light::PrepareDevice() {
  Device* device = LayerDevice();
  if (!device) return;
  // Without depth testing the order of drawing alone decides what lies on top.
  device->SetRenderState(RenderState::ZEnable, 0);
  device->SetRenderState(RenderState::ZWriteEnable, 0);
  device->SetRenderState(RenderState::Lighting, 0);
  device->SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  device->SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  device->SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Mirror));
  device->SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  device->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  device->SetTextureStageState(0, StageState::TexCoordIndex, 0);
  device->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
  device->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  device->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  device->SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
  // Only the blend factors are set here; blending itself is switched on where it is needed, as in
  // DrawFadeQuad.
  device->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  device->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  if (DS_DocResManager* table = CurrentResourceTable()) table->RestoreDeviceState();
  // The old targets go first, so that two sets are not held at once.
  ReleaseTargets();
  const SurfaceDesc back = device->GetBackBuffer()->Desc();
  for (auto& target : sceneTargets_) {
    target = device->CreateTexture(back.width, back.height, 1, usage::kRenderTarget, Format::A8R8G8B8,
                                   Pool::Default);
  }
  sceneIndex_ = 0;
}

// Textures and surfaces are shared pointers and live until the last holder lets go, so the saved
// surfaces and sceneTexture_ are dropped along with the targets.
void DS_2D_Light::ReleaseTargets() {
  for (auto& target : sceneTargets_) target.reset();
  savedTarget_.reset();
  savedDepth_.reset();
  sceneTexture_.reset();
}

void DS_2D_Light::SetWorld(const Matrix& p) {
  if (Device* device = LayerDevice()) device->SetTransform(TransformSlot::World, CurrentRenderContext().World(p));
}

void DS_2D_Light::DrawQuad(const Quad4& quad, const std::shared_ptr<Texture>& texture) {
  Device* device = LayerDevice();
  // A missing picture or border image ends here, so callers need not test for it.
  if (!device || !texture) return;
  device->SetTexture(0, texture);
  device->SetFvf(fvf::kPositionTex);
  device->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(QuadVertex));
}

void DS_2D_Light::DrawPicture(bool keepTarget) {
  Device* device = LayerDevice();
  if (!device) return;
  const RenderContext& context = CurrentRenderContext();
  device->SetTransform(TransformSlot::View, context.view);
  device->SetTransform(TransformSlot::Projection, context.projection);
  SetWorld(MatrixIdentity());
  // With keepTarget, what is already in the target stays visible around the picture.
  if (!keepTarget) device->Clear(clear::kTarget, kPictureClearColor);
  DrawQuad(pictureQuad_, pictureTexture_);
}

// Sets only the world matrix and counts on the view and projection from DrawPicture, so it belongs
// after it.
void DS_2D_Light::DrawBorders(bool keepTarget) {
  if (keepTarget) return;
  SetWorld(MatrixIdentity());
  for (const Quad4& quad : CurrentRenderContext().borderQuads) DrawQuad(quad, borderTexture_);
}

void DS_2D_Light::DrawFadeQuad(const FadeOverlay* overlay) {
  Device* device = LayerDevice();
  if (!device || !overlay) return;
  ScreenColorVertex vertices[4];
  for (int i = 0; i < 4; ++i) {
    vertices[i] = {overlay->geometry[i].x, overlay->geometry[i].y, 0.0f, 1.0f, overlay->colors[i]};
  }
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetTextureStageState(0, StageState::ColorArg1, arg::kDiffuse);
  device->SetTextureStageState(0, StageState::AlphaArg1, arg::kDiffuse);
  device->SetFvf(fvf::kScreenColor);
  device->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, vertices, sizeof(ScreenColorVertex));
  // Back to the texture arguments that the picture and border quads rely on; left at diffuse, they
  // would be drawn without their image.
  device->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  device->SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
  device->SetRenderState(RenderState::AlphaBlendEnable, 0);
}

void DS_2D_Light::BeginSceneCopy() {
  Device* device = LayerDevice();
  RenderContext& context = CurrentRenderContext();
  // Saved before the early return, because EndSceneCopy applies it even when no copy was begun.
  copyPlacement = context.placement;
  if (!device || !sceneTargets_[sceneIndex_]) return;
  savedTarget_ = device->GetRenderTarget(0);
  savedDepth_ = device->GetDepthStencilSurface();
  device->SetRenderTarget(0, sceneTargets_[sceneIndex_]->SurfaceLevel(0));
  // The layer draws without depth, so the copy needs no depth surface; EndSceneCopy puts the saved
  // one back.
  device->SetDepthStencilSurface(nullptr);
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), kSceneCopy, false);
}

// Hands back the texture just drawn and turns to the other one (index 0 to 1, 1 to 0), since a
// texture should not be read while it is the render target.
std::shared_ptr<Texture> DS_2D_Light::NextSceneTarget() {
  Device* device = LayerDevice();
  const std::shared_ptr<Texture> drawn = sceneTargets_[sceneIndex_];
  sceneIndex_ = 1 - sceneIndex_;
  if (device && sceneTargets_[sceneIndex_]) {
    device->SetRenderTarget(0, sceneTargets_[sceneIndex_]->SurfaceLevel(0));
    device->Clear(clear::kTarget, kSceneTargetClear);
  }
  return drawn;
}

std::shared_ptr<Texture> DS_2D_Light::EndSceneCopy(bool clear) {
  Device* device = LayerDevice();
  RenderContext& context = CurrentRenderContext();
  context.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), copyPlacement, false);
  // savedTarget_ is null when BeginSceneCopy gave up, and the device's target is then left alone.
  if (device && savedTarget_) {
    device->SetRenderTarget(0, savedTarget_);
    device->SetDepthStencilSurface(savedDepth_);
    if (clear) device->Clear(clear::kTarget | clear::kZBuffer, kSceneTargetClear, 1.0f);
  }
  savedTarget_.reset();
  savedDepth_.reset();
  // The index is not switched here, so this is the texture drawn last.
  return sceneTargets_[sceneIndex_];
}

// Runs the effects from last to first. copies is the number of scene copies still to come, and the
// caller must have begun the scene copy if it is not 0. With 2, the first effect that needs a copy
// reads target 0 and draws into target 1; the second reads target 1 and draws into the saved
// target.
void DS_2D_Light::DrawEffects(std::vector<std::unique_ptr<DS_ABObj>>& effects, int copies) {
  sceneTexture_ = pictureTexture_;
  for (auto it = effects.rbegin(); it != effects.rend(); ++it) {
    DS_ABObj& effect = **it;
    if (effect.NeedsSceneCopy()) {
      sceneTexture_ = copies >= 2 ? NextSceneTarget() : EndSceneCopy(false);
      --copies;
    }
    if (effect.active()) effect.Render(*this);
    // An effect that needs no copy works from the plain picture, so the copy is not carried over
    // to the next one.
    sceneTexture_ = pictureTexture_;
  }
}

SL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light)

}  // namespace saverloom
