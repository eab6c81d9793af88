/*
 * Places the layer's picture on the target, moves the camera over it and issues the draws that
 * effects ask for. Sizes and saved values live in run_, the placement in the render context:
 * SetTargetSize recomputes the placement and then lets Publish copy the result to the globals.
 * PrepareDevice sets kLayerStates, the base the draws start from, and LoadPicture supplies the
 * texture, size and quad that DrawPicture uses. A scene copy goes BeginSceneCopy, NextSceneTarget
 * for each further round, EndSceneCopy. Models, sprites, glows and overlays each follow their own
 * state blocks.
 */
#include "drawing/image_layer.h"

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "params/param_fields.h"
#include "params/random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace saverloom {

void DSM_Camera::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "panEnabled", panEnabled);
  ReadSet(archive, "zoom", zoom);
  ReadSet(archive, "speed", speed);
  if (version >= 2) LinkField(archive, "borderImage", borderImage);
}

// A version 1 layer stores neither field, version 2 the picture, version 3 the camera as well.
void DS_2D_Light::VisitFields(Archive& archive, uint32_t version) {
  if (version >= 2) LinkField(archive, "picture", picture);
  if (version >= 3) VisitMember(archive, "camera", camera);
}

// Moves the view in segments of the clock's phase, each either a pause or an eased glide to a
// random goal. The clock is advanced before the early return, so this also happens while panning
// is off, when the default view is returned.
DSM_Camera::View CameraMotion::Advance(const DSM_Camera& camera, float t, Random& random) {
  clock.Advance(t, camera.speed.Mapped());
  if (camera.panEnabled.Get() == 0 || !running) return {};
  const float phase = clock.phase;
  if (phase >= moveEnd) {
    // The new segment starts at the current phase, not at the old moveEnd, and from the last goal,
    // where the finished one ended.
    moveStart = phase;
    fromX = toX;
    fromY = toY;
    // An even number means a pause and uses one draw; an odd one means a move and uses four in
    // all. Changing the number or order of draws shifts what later users of the same generator
    // receive.
    const int r = random.Next();
    if (r % 2 == 0) {
      moveEnd = moveStart + 0.5f;  // a pause: the view stays where it is
    } else {
      toX = 2.0f * static_cast<float>(random.Next()) / 32767.0f - 1.0f;
      toY = 2.0f * static_cast<float>(random.Next()) / 32767.0f - 1.0f;
      // The glide lasts 5 for a draw of 0 and 7 for 32767, in units of phase.
      moveEnd = moveStart + 2.0f * static_cast<float>(random.Next()) / 32767.0f + 5.0f;
    }
  }
  // A half cosine eases in and out: with moveStart 10 and moveEnd 15, phase 12.5 gives cos(pi / 2)
  // = 0 and f = 0.5. In a pause both ends are equal, so f has no effect.
  const float f = (1.0f - std::cos((phase - moveStart) * gfx::kPi / (moveEnd - moveStart))) * 0.5f;
  return {camera.zoom.Mapped(), fromX + f * (toX - fromX), fromY + f * (toY - fromY)};
}

namespace {
// True when the quad, drawn with the device's transforms, lands on every pixel of the viewport
// with nothing blended, tested, masked or culled: whatever was there before is overwritten.
bool QuadOverwritesViewport(const gfx::Device& device, const Quad4& quad) {
  using namespace gfx;
  auto rs = [&](RenderState s) { return device.GetRenderState(s); };
  // Each of these states can leave old pixels in place, so one is enough for a no. Depth testing
  // counts only while a depth surface is bound.
  if (rs(RenderState::AlphaBlendEnable) || rs(RenderState::AlphaTestEnable) ||
      (rs(RenderState::ColorWriteEnable) & 0xF) != 0xF || rs(RenderState::FillMode) != static_cast<uint32_t>(Fill::Solid) ||
      (rs(RenderState::ZEnable) && device.GetDepthStencilSurface()))
    return false;
  const Matrix m = device.GetTransform(TransformSlot::World) * device.GetTransform(TransformSlot::View) *
                   device.GetTransform(TransformSlot::Projection);
  const Viewport v = device.GetViewport();
  // Strip order (left-bottom, left-top, right-bottom, right-top) walked round the outline.
  const int outline[4] = {0, 1, 3, 2};
  float sx[4], sy[4];
  for (int i = 0; i < 4; ++i) {
    const QuadVertex& q = quad[outline[i]];
    const Vec4 c = Vec3Transform({q.x, q.y, q.z}, m);
    if (!(c.w > 0.0f) || c.z < 0.0f || c.z > c.w) return false;  // clipped by the near or far plane
    // Clip space to pixels: in an 800 wide viewport at 0, x / w of -1, 0 and 1 land on 0, 400 and
    // 800. The y axis is turned over because pixels count downward.
    sx[i] = static_cast<float>(v.x) + (c.x / c.w + 1.0f) * 0.5f * static_cast<float>(v.width);
    sy[i] = static_cast<float>(v.y) + (1.0f - c.y / c.w) * 0.5f * static_cast<float>(v.height);
  }
  // Clockwise on screen (y down) faces the viewer; the strip's first triangle gives the winding.
  const float area = (sx[1] - sx[0]) * (sy[3] - sy[0]) - (sy[1] - sy[0]) * (sx[3] - sx[0]);
  // For a quad filling 800 x 600 the outline starts (0,600), (0,0) and ends at (800,600), so area
  // is 0 * 0 - (-600) * 800 = 480000, clockwise. A quad of no area is refused whenever culling is
  // on.
  const uint32_t cull = rs(RenderState::CullMode);
  if ((cull == static_cast<uint32_t>(Cull::CounterClockwise) && !(area > 0.0f)) ||
      (cull == static_cast<uint32_t>(Cull::Clockwise) && !(area < 0.0f)))
    return false;
  // The outline is convex, so the viewport's four corner pixel centres inside it (on an edge
  // counts) mean every pixel centre is.
  const float x0 = static_cast<float>(v.x), y0 = static_cast<float>(v.y);
  const float x1 = x0 + static_cast<float>(v.width) - 1.0f, y1 = y0 + static_cast<float>(v.height) - 1.0f;
  const float cornerX[4] = {x0, x1, x0, x1}, cornerY[4] = {y0, y0, y1, y1};
  for (int side = 0; side < 2; ++side) {  // either winding
    bool all = true;
    for (int p = 0; p < 4 && all; ++p)
      for (int e = 0; e < 4 && all; ++e) {
        const int n = (e + 1) % 4;
        // The sign tells on which side of edge e the corner lies. The top edge from (0,0) to
        // (800,0) and corner (799,599) give 800 * 599 - 0 * 799 = 479200, inside for side 0; a
        // corner on the edge gives 0 and passes for both.
        const float cross = (sx[n] - sx[e]) * (cornerY[p] - sy[e]) - (sy[n] - sy[e]) * (cornerX[p] - sx[e]);
        all = side == 0 ? cross >= 0.0f : cross <= 0.0f;
      }
    if (all) return true;
  }
  return false;
}
}  // namespace

std::unique_ptr<LayerRuntime> DS_2D_Light::CreateRuntime(UnitContext& unit) {
  return std::make_unique<LayerRuntime>(unit);
}

// Only stores the size; the placement and the globals take it up at the next SetTargetSize or
// SetPlacement.
void DS_2D_Light::SetPictureSize(unsigned int w, unsigned int h) {
  run_->width = w;
  run_->height = h;
}

// Reads the fitted rectangle from the context, so it has to run after SetupPlacement.
void DS_2D_Light::Publish() {
  RenderContext& context = this->context();
  LayerGlobals& globals = this->globals();
  globals.width = static_cast<float>(run_->width);
  globals.height = static_cast<float>(run_->height);
  // Back buffer pixels per target pixel: 1600 over 800 gives 2. A target size of 0 gives 1 rather
  // than a division by zero.
  globals.scaleX = run_->targetWidth > 0 ? context.backBufferWidth / static_cast<float>(run_->targetWidth) : 1.0f;
  globals.scaleY = run_->targetHeight > 0 ? context.backBufferHeight / static_cast<float>(run_->targetHeight) : 1.0f;
  const float l = context.fitLeft, t = context.fitTop;
  const float r = l + context.fitWidth, b = t + context.fitHeight;
  globals.fittedQuad = {QuadVertex{l, b, 0, 0, 1}, QuadVertex{l, t, 0, 0, 0}, QuadVertex{r, b, 0, 1, 1},
                        QuadVertex{r, t, 0, 1, 0}};
}

// Between PushTarget and the last PopTarget the size passed in is ignored and the pushed one stays
// in force; the placement and the globals are recomputed either way.
void DS_2D_Light::SetTargetSize(int w, int h) {
  if (!run_->redirected) {
    run_->targetWidth = w;
    run_->targetHeight = h;
  }
  RenderContext& context = this->context();
  context.pictureWidth = static_cast<float>(run_->width);
  context.pictureHeight = static_cast<float>(run_->height);
  context.SetupPlacement(static_cast<float>(run_->targetWidth), static_cast<float>(run_->targetHeight),
                         context.placement, false);
  Publish();
}

void DS_2D_Light::SetPlacement(int mode) {
  // EndSceneCopy goes back to copyPlacement, so a mode set during a scene copy outlasts it.
  run_->copyPlacement = mode;
  RenderContext& context = this->context();
  context.pictureWidth = static_cast<float>(run_->width);
  context.pictureHeight = static_cast<float>(run_->height);
  context.SetupPlacement(static_cast<float>(run_->targetWidth), static_cast<float>(run_->targetHeight), mode, false);
  SetTargetSize(run_->targetWidth, run_->targetHeight);
}

void DS_2D_Light::AdvanceCamera(float t) {
  const DSM_Camera::View view = run_->camera.Advance(camera, t, run_->unit.random);
  context().SetCamera(view.zoom, view.x, view.y);
}

// Redirects drawing to a target of another size: the outer size goes on a stack, and redirected
// keeps SetTargetSize from overwriting the new one until the pushes are undone.
void DS_2D_Light::PushTarget(int w, int h) {
  RenderContext& context = this->context();
  run_->pushPlacement = context.placement;
  run_->pushedSizes.emplace_back(run_->targetWidth, run_->targetHeight);
  run_->redirected = true;
  run_->targetWidth = w;
  run_->targetHeight = h;
  context.SetupPlacement(static_cast<float>(w), static_cast<float>(h), context.placement, true);
}

void DS_2D_Light::PopTarget() {
  auto& stack = run_->pushedSizes;
  if (stack.empty()) return;  // a pop without a push: nothing to restore
  std::tie(run_->targetWidth, run_->targetHeight) = stack.back();
  stack.pop_back();
  // Only the last pop lifts the lock; with two pushes open, the first pop still leaves
  // SetTargetSize ignoring its arguments.
  if (stack.empty()) run_->redirected = false;
  context().SetupPlacement(static_cast<float>(run_->targetWidth), static_cast<float>(run_->targetHeight),
                                        run_->pushPlacement, false);
}

// ---- device side ----

namespace {

using namespace gfx;
using namespace gfx::states;

// The layer's states, which the draws below set back after changing them: no depth, no
// lighting, the picture's sampler mirrored and filtered, stage 0 the texture alone, stage 1 off,
// the blend factors of alpha blending (blending itself stays off).
constexpr StateBlock kLayerStates =
    StateBlock{Render(RenderState::ZEnable, 0), Render(RenderState::ZWriteEnable, 0), Render(RenderState::Lighting, 0)} +
    LinearFilter(0) + Addressing(0, Address::Mirror) +
    StateBlock{Stage(1, StageState::TexCoordIndex, 1), Stage(0, StageState::TexCoordIndex, 0),
               Stage(0, StageState::ColorOp, TextureOp::SelectArg1), Stage(0, StageState::ColorArg1, arg::kTexture),
               Stage(0, StageState::ColorArg2, arg::kDiffuse), Stage(1, StageState::ColorOp, TextureOp::Disable),
               Render(RenderState::SrcBlend, Blend::SrcAlpha), Render(RenderState::DestBlend, Blend::InvSrcAlpha)};
// Stage 0's first arguments: the vertex colour, or back to the texture.
constexpr StateBlock kDiffuseArgs{Stage(0, StageState::ColorArg1, arg::kDiffuse), Stage(0, StageState::AlphaArg1, arg::kDiffuse)};
constexpr StateBlock kTextureArgs{Stage(0, StageState::ColorArg1, arg::kTexture), Stage(0, StageState::AlphaArg1, arg::kTexture)};
constexpr StateBlock kSelectOps{Stage(0, StageState::ColorOp, TextureOp::SelectArg1),
                                Stage(0, StageState::AlphaOp, TextureOp::SelectArg1)};
constexpr StateBlock kCullClockwise{Render(RenderState::CullMode, Cull::Clockwise)};
constexpr StateBlock kCullCounterClockwise{Render(RenderState::CullMode, Cull::CounterClockwise)};
// Models: lit, texture x lit colour; and back to unlit, texture alone, no culling, no blending.
constexpr StateBlock kLitModel = StateBlock{Render(RenderState::Ambient, 0xFF8C8C8C), Render(RenderState::NormalizeNormals, 1),
                                            Render(RenderState::Lighting, 1)} +
                                 kModulateTexture;
constexpr StateBlock kModelDone = StateBlock{Render(RenderState::Lighting, 0)} + kSelectOps + kCullNone + kBlendOff;
constexpr StateBlock kTwoSidedModel = kSelectTexture + kBlendOn;
constexpr StateBlock kTwoSidedModelDone = kCullNone + kBlendOff;
// Sprites: texture x diffuse, blended; the overlay's colour is its texture alone.
constexpr StateBlock kSprites = kCullNone + kAlphaBlend + kModulateTexture;
constexpr StateBlock kAddToTarget{Render(RenderState::DestBlend, Blend::One)};
constexpr StateBlock kSpriteOverlayColour{Stage(0, StageState::ColorOp, TextureOp::SelectArg1)};
// InvSrcAlpha is put back because kAddToTarget may have replaced it, and DrawFadeQuad compares the
// blend factors with the layer's own.
constexpr StateBlock kSpritesDone =
    kBlendOff + StateBlock{Render(RenderState::DestBlend, Blend::InvSrcAlpha)} + kSelectOps;
// A glow: the texture's colour, its alpha scaled by the texture factor (white until the glow sets it).
constexpr StateBlock kGlow =
    kBlendOn + kCullNone + kDepthOff +
    StateBlock{Stage(0, StageState::ColorOp, TextureOp::SelectArg1), Stage(0, StageState::ColorArg1, arg::kTexture),
               Stage(0, StageState::AlphaOp, TextureOp::Modulate), Stage(0, StageState::AlphaArg1, arg::kTexture),
               Stage(0, StageState::AlphaArg2, arg::kTFactor), Render(RenderState::TextureFactor, 0xFFFFFFFF)};
// Also turns off the texture transform, which kGlow itself does not touch, so that one set in
// PrepareGlow does not reach later draws.
constexpr StateBlock kGlowDone =
    StateBlock{Stage(0, StageState::ColorArg2, arg::kDiffuse), Stage(0, StageState::AlphaArg2, arg::kDiffuse),
               Stage(0, StageState::AlphaOp, TextureOp::SelectArg1), Stage(0, StageState::TextureTransformFlags, ttff::kDisable)} +
    kBlendOff;
// The unit overlay: blended, texture alpha x diffuse alpha.
constexpr StateBlock kUnitOverlay =
    kAlphaBlend + kDepthOff +
    StateBlock{Stage(0, StageState::AlphaOp, TextureOp::Modulate), Stage(0, StageState::AlphaArg1, arg::kTexture),
               Stage(0, StageState::AlphaArg2, arg::kDiffuse)};
constexpr StateBlock kUnitOverlayDone = StateBlock{Stage(0, StageState::AlphaOp, TextureOp::SelectArg1)} + kBlendOff;

constexpr uint32_t kPictureClearColor = 0xFFF00FFF;  // shows where nothing covers the target
constexpr uint32_t kSceneTargetClear = 0xFF000000;

struct ScreenColorVertex {
  float x, y, z, rhw;
  uint32_t color;
};

}  // namespace

// Takes the first texture of the picture's entry, its size and a quad to match. The old texture
// and size go first, so without a resource table the layer has a 0 x 0 picture and no texture.
// Placement is not touched: OnPictureChanged calls SetTargetSize for that.
void DS_2D_Light::LoadPicture() {
  run_->pictureTexture.reset();
  run_->width = run_->height = 0;
  DS_DocResManager* table = resources();
  if (!table) return;
  const ImageEntry& image = table->GetImage(picture.value);
  if (!image.textures.empty()) run_->pictureTexture = image.textures.front();
  // A picture that does not decode keeps the table's 800 x 600: placed and bordered like any.
  run_->width = image.width;
  run_->height = image.height;
  const float w = static_cast<float>(run_->width), h = static_cast<float>(run_->height);
  // Corners in picture pixels with the origin at the top left: a 640 x 480 picture has its
  // left-bottom corner at (0,480) with texture coordinate (0,1).
  run_->pictureQuad = {QuadVertex{0, h, 0, 0, 1}, QuadVertex{0, 0, 0, 0, 0}, QuadVertex{w, h, 0, 1, 1},
                  QuadVertex{w, 0, 0, 1, 0}};
  // The same quad in a buffer of its own, for effects that draw over the whole picture.
  run_->screenMesh = Geometry{};
  run_->screenMesh.type = PrimitiveType::TriangleStrip;
  run_->screenMesh.vertexCount = 4;
  run_->screenMesh.primitiveCount = 2;
  // Without a device the mesh has no vertices, and DrawThroughEffect then draws nothing.
  if (Device* dev = device()) {
    run_->screenMesh.vertices = dev->CreateVertexBuffer(sizeof(run_->pictureQuad), usage::kWriteOnly, fvf::kPositionTex,
                                                   Pool::Managed);
    if (run_->screenMesh.vertices) {
      if (void* data = run_->screenMesh.vertices->Lock()) {
        std::memcpy(data, run_->pictureQuad.data(), sizeof(run_->pictureQuad));
        run_->screenMesh.vertices->Unlock();
      }
    }
  }
}

void DS_2D_Light::AcquireResources() {
  LoadPicture();
  run_->borderTexture.reset();
  if (DS_DocResManager* table = resources()) {
    const ImageEntry& border = table->GetImage(camera.borderImage.value);
    if (!border.textures.empty()) run_->borderTexture = border.textures.front();
  }
}

void DS_2D_Light::OnPictureChanged() {
  LoadPicture();
  SetTargetSize(run_->targetWidth, run_->targetHeight);
}

// Brings the device to the state the draws expect, and drops held targets so that scene copies
// start again at index 0.
void DS_2D_Light::PrepareDevice() {
  Device* device = this->device();
  if (!device) return;
  device->SetStates(kLayerStates);
  if (DS_DocResManager* table = resources()) table->RestoreDeviceState();
  ReleaseTargets();
  run_->sceneIndex = 0;
}

// The scene targets are the unit's (its render context's), made on first use by BeginSceneCopy.
void DS_2D_Light::ReleaseTargets() {
  run_->savedTarget.reset();
  run_->savedDepth.reset();
  run_->sceneTexture.reset();
}

void DS_2D_Light::SetWorld(const Matrix& p) {
  if (Device* device = this->device()) device->SetTransform(TransformSlot::World, context().World(p));
}

// Sets texture and vertex format but no render states, so the quad is drawn with whatever
// blending, culling and world transform are current. A missing texture means no draw.
void DS_2D_Light::DrawQuad(const Quad4& quad, const std::shared_ptr<Texture>& texture) {
  Device* device = this->device();
  if (!device || !texture) return;
  device->SetTexture(0, texture);
  device->SetFvf(fvf::kPositionTex);
  device->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(QuadVertex));
}

// Without a picture texture the target is still cleared, unless keepTarget asks for its content to
// stay.
void DS_2D_Light::DrawPicture(bool keepTarget) {
  Device* device = this->device();
  if (!device) return;
  const RenderContext& context = this->context();
  // The transforms are set before the test below, because QuadOverwritesViewport reads them back
  // from the device.
  device->SetTransform(TransformSlot::View, context.view);
  device->SetTransform(TransformSlot::Projection, context.projection);
  SetWorld(MatrixIdentity());
  // An opaque picture over the whole target needs nothing cleared under it.
  if (!keepTarget && !(run_->pictureTexture && QuadOverwritesViewport(*device, run_->pictureQuad)))
    device->Clear(clear::kTarget, kPictureClearColor);
  DrawQuad(run_->pictureQuad, run_->pictureTexture);
}

void DS_2D_Light::DrawBorders(bool keepTarget) {
  if (keepTarget) return;
  SetWorld(MatrixIdentity());
  for (const Quad4& quad : context().borderQuads) DrawQuad(quad, run_->borderTexture);
}

void DS_2D_Light::DrawFadeQuad(const FadeOverlay* overlay) {
  Device* device = this->device();
  if (!device || !overlay) return;
  // With the layer's own stage and blend states the quad's alpha is its vertices' alpha, and
  // blending with alpha 0 leaves every pixel as it is: then only the states it leaves behind
  // are set. States an effect left otherwise draw it as ever.
  auto rs = [&](RenderState s) { return device->GetRenderState(s); };
  auto ts = [&](uint32_t stage, StageState s) { return device->GetTextureStageState(stage, s); };
  const uint32_t select = static_cast<uint32_t>(TextureOp::SelectArg1);
  // Stage 0's first arguments are left out of the test because kDiffuseArgs sets them for the
  // draw.
  const bool plainBlend = rs(RenderState::SrcBlend) == static_cast<uint32_t>(Blend::SrcAlpha) &&
                          rs(RenderState::DestBlend) == static_cast<uint32_t>(Blend::InvSrcAlpha) &&
                          rs(RenderState::BlendOp) == static_cast<uint32_t>(BlendOp::Add) &&
                          ts(0, StageState::ColorOp) == select && ts(0, StageState::AlphaOp) == select &&
                          ts(1, StageState::ColorOp) == static_cast<uint32_t>(TextureOp::Disable);
  // The top byte is the alpha: 0x7F000000 is visible, 0x00FFFFFF is not. One corner with alpha is
  // enough to draw.
  const bool visible =
      !plainBlend ||
      std::any_of(overlay->colors.begin(), overlay->colors.end(), [](uint32_t c) { return (c >> 24) != 0; });
  if (visible) {
    ScreenColorVertex vertices[4];
    for (int i = 0; i < 4; ++i) {
      vertices[i] = {overlay->geometry[i].x, overlay->geometry[i].y, 0.0f, 1.0f, overlay->colors[i]};
    }
    device->SetStates(kBlendOn + kDiffuseArgs);
    device->SetFvf(fvf::kScreenColor);
    device->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, vertices, sizeof(ScreenColorVertex));
  } else {
    device->SetFvf(fvf::kScreenColor);
  }
  device->SetStates(kTextureArgs + kBlendOff);
}

namespace {
std::shared_ptr<Texture> SceneTarget(Device& device, RenderContext& context, int index, uint32_t divisor) {
  const auto slot = static_cast<uint32_t>(index);
  if (divisor <= 1) return context.sceneTargets.Get(device, slot);
  const SurfaceDesc back = device.GetBackBuffer()->Desc();
  // Rounded down but never below 1: a 1920 x 1080 back buffer with divisor 4 gives 480 x 270, and
  // a side of 3 pixels gives 1.
  return context.sceneTargets.Get(device, slot, std::max(1u, back.width / divisor), std::max(1u, back.height / divisor));
}
}  // namespace

void DS_2D_Light::BeginSceneCopy() {
  Device* device = this->device();
  RenderContext& context = this->context();
  // Saved ahead of the early returns, since EndSceneCopy sets the placement back from it even when
  // no target was bound.
  run_->copyPlacement = context.placement;
  if (!device) return;
  const std::shared_ptr<Texture> target = SceneTarget(*device, context, run_->sceneIndex, run_->sceneDivisor);
  if (!target) return;
  // Both surfaces are kept before the switch; a null savedTarget is how EndSceneCopy knows that
  // there is nothing to rebind.
  run_->savedTarget = device->GetRenderTarget(0);
  run_->savedDepth = device->GetDepthStencilSurface();
  device->SetRenderTarget(0, target->SurfaceLevel(0));
  device->SetDepthStencilSurface(nullptr);
  context.SetupPlacement(static_cast<float>(run_->targetWidth), static_cast<float>(run_->targetHeight), kSceneCopy, false);
}

// Alternates between targets 0 and 1, so an effect can read what was just drawn while it draws the
// next round: a texture cannot be sampled reliably while it is the render target.
std::shared_ptr<Texture> DS_2D_Light::NextSceneTarget() {
  Device* device = this->device();
  RenderTargetSet& targets = context().sceneTargets;
  const std::shared_ptr<Texture> drawn = targets.Peek(run_->sceneIndex);
  run_->sceneIndex = 1 - run_->sceneIndex;
  const std::shared_ptr<Texture> next = device ? SceneTarget(*device, context(), run_->sceneIndex, run_->sceneDivisor) : nullptr;
  if (next) {
    device->SetRenderTarget(0, next->SurfaceLevel(0));
    device->Clear(clear::kTarget, kSceneTargetClear);
  }
  return drawn;
}

// Returns the scene target drawn last. The old surfaces come back before the clear, so it reaches
// the outer target and depth buffer rather than the scene texture.
std::shared_ptr<Texture> DS_2D_Light::EndSceneCopy(bool clear) {
  Device* device = this->device();
  RenderContext& context = this->context();
  context.SetupPlacement(static_cast<float>(run_->targetWidth), static_cast<float>(run_->targetHeight), run_->copyPlacement, false);
  if (device && run_->savedTarget) {
    device->SetRenderTarget(0, run_->savedTarget);
    device->SetDepthStencilSurface(run_->savedDepth);
    if (clear) device->Clear(clear::kTarget | clear::kZBuffer, kSceneTargetClear, 1.0f);
  }
  run_->savedTarget.reset();
  run_->savedDepth.reset();
  return context.sceneTargets.Peek(run_->sceneIndex);
}

// ---- the drawing operations effects use ----

void WriteQuadIndices(uint16_t* indices, uint32_t sprites) {
  // Needs room for 6 * sprites indices, and at most kSpritesPerRun sprites: the last of 16384 has
  // base 65532 and top index 65535, the highest that 16 bits hold. Sprite 1 gets 4 5 6, 6 5 7,
  // both triangles with the same winding.
  for (uint32_t i = 0; i < sprites; ++i) {
    const auto base = static_cast<uint16_t>(4 * i);
    uint16_t* q = indices + 6 * i;
    q[0] = base;
    q[1] = static_cast<uint16_t>(base + 1);
    q[2] = static_cast<uint16_t>(base + 2);
    q[3] = static_cast<uint16_t>(base + 2);
    q[4] = static_cast<uint16_t>(base + 1);
    q[5] = static_cast<uint16_t>(base + 3);
  }
}

namespace {

// Draws the geometry's primitives from the bound buffers: indexed when it has indices.
void DrawBound(Device& device, const Geometry& geometry, uint32_t primitives) {
  if (geometry.indices) {
    device.DrawIndexedPrimitive(geometry.type, 0, 0, geometry.vertexCount, 0, primitives);
  } else {
    device.DrawPrimitive(geometry.type, 0, primitives);
  }
}

// For geometry without indices this binds null, matching the plain draw that DrawBound then
// chooses. The stride follows from the vertex format, so the buffer has to be laid out in exactly
// that format.
void BindGeometry(Device& device, const Geometry& geometry, uint32_t fvfCode) {
  device.SetFvf(fvfCode);
  device.SetStreamSource(geometry.vertices, 0, FvfVertexSize(fvfCode));
  device.SetIndices(geometry.indices);
}

}  // namespace

// Binds the geometry in the vertex format and runs it through every pass of the effect,
// with the geometry's world transform unless the caller keeps its own.
void DS_2D_Light::DrawThroughEffect(const Geometry& geometry, Effect& effect, uint32_t fvfCode, bool setWorld,
                                    uint32_t primitives) {
  Device* dev = device();
  if (!dev || !geometry.vertices) return;
  if (setWorld) SetWorld(geometry.world);
  BindGeometry(*dev, geometry, fvfCode);
  DrawEffectPasses(effect, [&] { DrawBound(*dev, geometry, primitives); });
}

// The geometry's own world matrix is ignored here: the transform set by the caller stays.
void DS_2D_Light::DrawIndexedWithEffect(const Geometry& geometry, Effect& effect) {
  DrawThroughEffect(geometry, effect, fvf::kPositionTex, false, geometry.primitiveCount);
}

void DS_2D_Light::DrawMesh3WithEffect(const Geometry& geometry, Effect& effect) {
  DrawThroughEffect(geometry, effect, fvf::kPositionTex3, true, geometry.primitiveCount);
}

void DS_2D_Light::DrawMeshWithEffect(const Geometry& geometry, Effect& effect) {
  DrawThroughEffect(geometry, effect, fvf::kPositionTex, true, geometry.primitiveCount);
}

// With an effect the blend and stage states are left to it; without one the layer blends texture x
// vertex colour. The count is passed on its own, so a caller can draw only the first part of the
// buffers.
void DS_2D_Light::DrawGeometry(const Geometry& geometry, Effect* effect, uint32_t primitives) {
  if (effect) {
    DrawThroughEffect(geometry, *effect, fvf::kPositionColorTex, true, primitives);
    return;
  }
  Device* dev = device();
  if (!dev || !geometry.vertices) return;
  SetWorld(geometry.world);
  BindGeometry(*dev, geometry, fvf::kPositionColorTex);
  dev->SetStates(kAlphaBlend + kModulateTexture);
  DrawBound(*dev, geometry, primitives);
}

void DS_2D_Light::DrawGeometryWithEffect(const Geometry& geometry, Effect& effect) {
  DrawGeometry(geometry, &effect, geometry.primitiveCount);
}

namespace {

// The model's triangles; a translucent model's opaque ones first, without blending.
void DrawModelMesh(Device& device, const ModelDrawList& model) {
  const Geometry& g = model.geometry;
  // Capped, so a count beyond the mesh still draws each triangle once; geometry without indices is
  // drawn in one go.
  const uint32_t opaque = model.translucent && g.indices ? std::min(model.opaqueTriangles, g.primitiveCount) : 0;
  if (opaque == 0) {
    DrawBound(device, g, g.primitiveCount);
    return;
  }
  device.SetStates(kBlendOff);
  device.DrawIndexedPrimitive(g.type, 0, 0, g.vertexCount, 0, opaque);
  device.SetStates(kBlendOn);
  // Three indices a triangle: with 100 triangles and 30 opaque ones, this draw starts at index 90
  // and covers 70. Blending stays on for the next node.
  if (opaque < g.primitiveCount) device.DrawIndexedPrimitive(g.type, 0, 0, g.vertexCount, 3 * opaque, g.primitiveCount - opaque);
}

void DrawModelNodes(DS_2D_Light& layer, Device& device, const ModelDrawList& model, bool swapWinding,
                    bool bothWindings) {
  for (const ModelDrawList::Node& node : model.nodes) {
    layer.SetWorld(node.world);
    if (model.effect) {
      // Normals need the inverse transpose, since under uneven scaling the world matrix would tilt
      // them off their faces.
      Matrix inverse;
      if (!MatrixInverse(node.world, &inverse)) continue;  // scaled to nothing: nothing shows
      model.effect->SetMatrix("Normals", MatrixTranspose(inverse));
    }
    // Swapping turns the node's winding round, so a swapped round draws the faces that the
    // unswapped round culls.
    const bool ccw = node.counterClockwise != swapWinding;
    // Two draws a node: culling counter-clockwise faces leaves an unmirrored mesh's back faces,
    // which go down first, and the front faces follow through DrawModelMesh below. The node's own
    // winding is not consulted.
    if (bothWindings) {
      device.SetStates(kCullCounterClockwise);
      DrawBound(device, model.geometry, model.geometry.primitiveCount);
      device.SetStates(kCullClockwise);
    } else {
      // Layer units run y downward, a mirror of the view meshes are made for: a mesh's front faces
      // reach the screen counter-clockwise, so the cull mode a winding names is the other one.
      device.SetStates(ccw ? kCullClockwise : kCullCounterClockwise);
    }
    DrawModelMesh(device, model);
  }
}

}  // namespace

namespace {

// Models are lit by one white directional light from the upper left, in front of the picture,
// with enough ambient light that faces turned away keep their colour; texture x lit colour.
void BeginLitModel(Device& device) {
  Light light;
  light.type = LightType::Directional;
  light.diffuse = {0.62f, 0.62f, 0.6f, 1.0f};
  light.direction[0] = 0.3f;
  light.direction[1] = 0.4f;
  light.direction[2] = 0.87f;
  device.SetLight(0, light);
  device.LightEnable(0, true);
  Material material;
  // A white material passes the light through untinted. A face turned away keeps the ambient 0x8C
  // / 255, about 0.55 of its texture colour.
  material.diffuse = material.ambient = {1.0f, 1.0f, 1.0f, 1.0f};
  device.SetMaterial(material);
  device.SetStates(kLitModel);
}

// Both rounds through the model's effect, its own light.
bool DrawModelThroughEffect(DS_2D_Light& layer, Device& device, const ModelDrawList& model, bool twoSided) {
  Effect& fx = *model.effect;
  if (!fx.SetTechnique(model.translucent || twoSided ? "Blended" : "Opaque")) return false;
  fx.SetTexture("Texture", model.texture);
  DrawEffectPasses(fx, [&] {
    if (twoSided) {
      DrawModelNodes(layer, device, model, false, true);
    } else {
      // A translucent model's first round has the winding swapped, which puts its far side down
      // before the near one; an opaque model gets a single round.
      DrawModelNodes(layer, device, model, model.translucent, false);
      if (model.translucent) DrawModelNodes(layer, device, model, false, false);
    }
  });
  return true;
}

}  // namespace

void DS_2D_Light::DrawModel(const ModelDrawList& model) {
  Device* dev = device();
  if (!dev || !model.geometry.vertices) return;
  dev->SetTexture(0, model.texture);
  BindGeometry(*dev, model.geometry, fvf::kPositionNormalTex);
  const bool drawn = model.effect && DrawModelThroughEffect(*this, *dev, model, false);
  // The device's light either way, so that the states left behind are the same.
  BeginLitModel(*dev);
  if (!drawn) {
    // A translucent model is blended in both rounds, its far side first.
    if (model.translucent) dev->SetStates(kBlendOn);
    DrawModelNodes(*this, *dev, model, model.translucent, false);
    if (model.translucent) DrawModelNodes(*this, *dev, model, false, false);
  }
  dev->SetStates(kModelDone);
}

// Unlike DrawModel this sets up no device light: without an effect the faces show their texture,
// blended, from both sides. The blended states are set after an effect too, so both ways leave the
// same states behind.
void DS_2D_Light::DrawModelTwoSided(const ModelDrawList& model) {
  Device* dev = device();
  if (!dev || !model.geometry.vertices) return;
  dev->SetTexture(0, model.texture);
  BindGeometry(*dev, model.geometry, fvf::kPositionNormalTex);
  const bool drawn = model.effect && DrawModelThroughEffect(*this, *dev, model, true);
  dev->SetStates(kTwoSidedModel);
  if (!drawn) DrawModelNodes(*this, *dev, model, false, true);
  dev->SetStates(kTwoSidedModelDone);
}

void DS_2D_Light::DrawSpriteArray(const SpriteBatch& sprites) {
  Device* dev = device();
  const Geometry& geometry = sprites.geometry;
  if (!dev || !geometry.vertices || !geometry.indices || sprites.spriteCount == 0) return;
  // Never more sprites than the buffers hold.
  const uint32_t inBuffer = geometry.vertices->Size() / (4 * sizeof(SpriteVertex));
  // A sprite takes 4 * 24 = 96 vertex bytes and 6 * 2 = 12 index bytes, so 1200 index bytes reach
  // 100 sprites.
  const uint32_t indexed = geometry.indices->Size() / (6 * sizeof(uint16_t));
  const uint32_t count = std::min(sprites.spriteCount, inBuffer);
  const uint32_t perRun = std::min(kSpritesPerRun, indexed);
  // With 0 the loop in drawRuns would never move on.
  if (perRun == 0) return;
  SetWorld(geometry.world);
  dev->SetStates(kSprites);
  // With an overlay the sprites themselves are blended normally, and the additive factor waits for
  // the overlay's round.
  if (!sprites.overlay && sprites.additive) dev->SetStates(kAddToTarget);
  dev->SetFvf(fvf::kPositionColorTex);
  dev->SetIndices(geometry.indices);
  auto drawRuns = [&] {
    for (uint32_t first = 0; first < count; first += perRun) {
      const uint32_t run = std::min(perRun, count - first);
      // Moving the stream's start lets each run reuse the same indices from 0. With 20000 sprites
      // and 16384 a run, the second run starts at byte 16384 * 96 = 1572864 and draws 3616.
      dev->SetStreamSource(geometry.vertices, first * 4 * sizeof(SpriteVertex), sizeof(SpriteVertex));
      dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4 * run, 0, 2 * run);
    }
  };
  dev->SetTexture(0, sprites.texture);
  drawRuns();
  if (sprites.overlay) {
    dev->SetTexture(0, sprites.overlay);
    dev->SetStates(kSpriteOverlayColour);
    if (sprites.additive) dev->SetStates(kAddToTarget);
    drawRuns();
  }
  dev->SetStates(kSpritesDone);
}

void DS_2D_Light::DrawGlowSprite(GlowSprite& sprite, int argument) {
  Device* dev = device();
  if (!dev) return;
  // Runs before the quad is read, so the sprite can still build or move it here. It also sets the
  // matrices: the quad's own world matrix is not applied.
  sprite.PrepareGlow(*this, argument);
  const Geometry& quad = sprite.GlowQuad();
  if (!quad.vertices) return;
  dev->SetStates(kGlow);
  BindGeometry(*dev, quad, fvf::kPositionColorTex);
  DrawBound(*dev, quad, quad.primitiveCount);
  dev->SetStates(kGlowDone);
}

void DS_2D_Light::DrawUnitOverlay(const UnitOverlay& overlay) {
  Device* dev = device();
  if (!dev || !overlay.texture) return;
  dev->SetStates(kUnitOverlay);
  dev->SetTexture(0, overlay.texture);
  dev->SetFvf(fvf::kScreenColorTex);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, overlay.vertices.data(), sizeof(ScreenTexVertex));
  dev->SetStates(kUnitOverlayDone);
}

void FadeOverlay::SetDarkness(float m) {
  darkness = m;
  // For m from 0 to 1: 0.5 gives 127.5, cut to 127, and so the colour 0x7F000000, a half-covering
  // black. Below 1 / 255 the alpha is 0, which DrawFadeQuad takes as invisible under the layer's
  // own states.
  const uint32_t alpha = static_cast<uint32_t>(static_cast<int>(m * 255.0f)) & 0xFF;
  colors.fill(alpha << 24);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_2D_Light)

}  // namespace saverloom
