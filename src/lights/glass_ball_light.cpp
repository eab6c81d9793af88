/*
 * Shows the layer's picture through a glass ball that lies over a background image or a colour
 * gradient. The base draws the picture into a scene copy; DrawBorders then ends that copy, paints
 * the background, draws the ball with the scene bent by a bump map, and adds glass overlays, a
 * highlight and black bars. Layout works out the background's placement, which BallGeometry and
 * SetBallTransforms build on, so it runs again after a change of target size, placement or camera.
 * Advance moves the scene sideways or rolls it inside the ball. AcquireResources has to come
 * before drawing, as it makes the textures and the ball's disc.
 */
#include "lights/glass_ball_light.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "params/param_fields.h"

namespace saverloom {

namespace {

using gfx::Matrix;

constexpr float kPiF = 3.1415927f;
// Opaque 0xAARRGGBB of a colour value (red in the low byte).
uint32_t Argb(uint32_t colour) {
  // Swaps red and blue and drops the source's top byte: 0x00332211 becomes 0xFF112233.
  return 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

// overlay2 laid over overlay1 in one picture (straight alpha), when both are uncompressed
// A8R8G8B8 pictures of one size; null otherwise.
std::shared_ptr<gfx::Texture> Composite(gfx::Device& device, gfx::Texture& under, gfx::Texture& over) {
  using namespace gfx;
  const SurfaceDesc a = under.LevelDesc(0), b = over.LevelDesc(0);
  if (a.format != Format::A8R8G8B8 || b.format != Format::A8R8G8B8 || a.width != b.width || a.height != b.height) return nullptr;
  std::shared_ptr<Texture> out = device.CreateTexture(a.width, a.height, 1, 0, Format::A8R8G8B8, Pool::Managed);
  LockedRect lu, lo, lw;
  // Locks are taken one by one, and each early return gives back those already held. A failed lock
  // on the new texture is dealt with after the loop, once both sources are unlocked.
  if (!out || under.LockRect(0, &lu, lock::kReadOnly) != Result::Ok) return nullptr;
  if (over.LockRect(0, &lo, lock::kReadOnly) != Result::Ok) {
    under.UnlockRect(0);
    return nullptr;
  }
  const bool writable = out->LockRect(0, &lw) == Result::Ok;
  for (uint32_t y = 0; writable && y < a.height; ++y) {
    // Rows are found by each texture's own pitch, since a row may be longer in memory than width *
    // 4.
    const uint8_t* u = static_cast<const uint8_t*>(lu.bits) + static_cast<size_t>(y) * lu.pitch;
    const uint8_t* o = static_cast<const uint8_t*>(lo.bits) + static_cast<size_t>(y) * lo.pitch;
    uint8_t* w = static_cast<uint8_t*>(lw.bits) + static_cast<size_t>(y) * lw.pitch;
    for (uint32_t x = 0; x < a.width; ++x, u += 4, o += 4, w += 4) {
      const float au = u[3] / 255.0f, ao = o[3] / 255.0f;
      // The usual "over" rule for straight alpha. With both alphas 51 (0.2), an upper value of 100
      // and a lower one of 200: alpha is 0.2 + 0.2 * 0.8 = 0.36, the premultiplied sum 20 + 32 =
      // 52, and the stored colour 52 / 0.36 = 144 with alpha 92.
      const float alpha = ao + au * (1.0f - ao);
      for (int c = 0; c < 3; ++c) {
        const float premultiplied = o[c] * ao + u[c] * au * (1.0f - ao);
        // Where both pictures are fully transparent there is no colour to recover, and 0 is
        // written instead of dividing by 0. The cap keeps a rounding excess from overflowing the
        // byte.
        w[c] = static_cast<uint8_t>(alpha > 0.0f ? std::lround(std::min(255.0f, premultiplied / alpha)) : 0);
      }
      w[3] = static_cast<uint8_t>(std::lround(alpha * 255.0f));
    }
  }
  over.UnlockRect(0);
  under.UnlockRect(0);
  if (!writable) return nullptr;
  out->UnlockRect(0);
  return out;
}

// Full-size copies up to 999 rows, half-size from 1000 on: a back buffer 1080 high gives 2, one
// 900 high gives 1.
uint32_t SceneDivisor(gfx::Device& device) { return device.GetBackBuffer()->Desc().height >= 1000 ? 2 : 1; }

std::array<ScreenTexVertex, 4> ScreenQuad(float l, float t, float r, float b, uint32_t color = 0xFFFFFFFF) {
  // Strip order: left-bottom, left-top, right-bottom, right-top.
  return {ScreenTexVertex{l, b, 0, 1, color, 0, 1}, ScreenTexVertex{l, t, 0, 1, color, 0, 0},
          ScreenTexVertex{r, b, 0, 1, color, 1, 1}, ScreenTexVertex{r, t, 0, 1, color, 1, 0}};
}

// The hemisphere's height at (row, column); any index, so the last row and column need no
// texel beyond the map.
float HemisphereHeight(int i, int j) {
  // Radius 128 around (128, 128): the centre is 128 high, a point 100 away is sqrt(16384 - 10000),
  // about 79.9, and from the circle outwards the height is 0, so no negative number reaches the
  // root.
  const int r2 = (i - 128) * (i - 128) + (j - 128) * (j - 128);
  return r2 > 16384 ? 0.0f : std::sqrt(static_cast<float>(16384 - r2));
}

using namespace gfx;
using namespace gfx::states;

// Stage s: colour op(a1, a2), alpha op(x1).
constexpr StateBlock StageOps(uint32_t s, TextureOp colour, uint32_t a1, uint32_t a2, TextureOp alpha, uint32_t x1) {
  // The second alpha argument is not set, so this suits alpha operations that read their first
  // argument or none.
  return {Stage(s, StageState::ColorOp, colour), Stage(s, StageState::ColorArg1, a1), Stage(s, StageState::ColorArg2, a2),
          Stage(s, StageState::AlphaOp, alpha), Stage(s, StageState::AlphaArg1, x1)};
}
constexpr StateBlock kTextureStage0 =
    StageOps(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
// Has to be set explicitly after the lens, which leaves stage 1 sampling the scene.
constexpr StateBlock kStage1Unused =
    StageOps(1, TextureOp::Disable, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
constexpr StateBlock kStage1Texture =
    StageOps(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);

// Sampler 1, the rolling scene: across it wraps round; up and down it mirrors, so the ball's
// top and bottom show no seam where the picture's edges would meet. Then the lens's bump matrix
// and luminance.
constexpr StateBlock kBallStates =
    StateBlock{Sampler(1, SamplerState::AddressU, Address::Wrap), Sampler(1, SamplerState::AddressV, Address::Mirror)} +
    LinearFilter(1) + LinearFilter(0) + StateBlock{Sampler(0, SamplerState::MipFilter, Filter::Linear)} +
    BumpMatrix(0, {0.2f, 0.0f, 0.0f, 0.25f}) +
    StateBlock{Stage(0, StageState::BumpEnvLScale, FloatBits(1.0f)), Stage(0, StageState::BumpEnvLOffset, FloatBits(0.0f))};
// Stage 1 reads its coordinates from the camera-space position through its texture transform.
constexpr StateBlock kProjectedStage1{Stage(1, StageState::TextureTransformFlags, ttff::kCount2),
                                      Stage(1, StageState::TexCoordIndex, tci::kCameraSpacePosition | 1)};
constexpr StateBlock kBackground = kBlendOff + kCullNone + kTextureStage0 + kStage1Unused;
// The scene through the lens: stage 0's slopes move stage 1's coordinates.
constexpr StateBlock kLens =
    StageOps(0, TextureOp::BumpEnvMap, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture) + kStage1Texture;
// The glass: overlays blended over the lens, texture colour and alpha alone.
constexpr StateBlock kGlass =
    kAlphaBlend + StageOps(0, TextureOp::Modulate, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture) +
    kStage1Unused;
// Vertex colour alone, so these quads can be drawn with no texture bound. Both the gradient and
// the black bars use it.
constexpr StateBlock kBars =
    StageOps(0, TextureOp::SelectArg1, arg::kDiffuse, arg::kDiffuse, TextureOp::SelectArg1, arg::kDiffuse) + kBlendOff;
// The layer's states again for whatever draws next.
constexpr StateBlock kBallDone =
    kBlendOff + kTextureStage0 +
    StateBlock{Stage(1, StageState::TexCoordIndex, 1), Stage(1, StageState::TextureTransformFlags, ttff::kDisable)};

}  // namespace

// The same fields are visited for every version. The runtime builds its textures from them in
// AcquireResources.
void DS_GlassBallLight::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "overlayImage1", overlayImage1);
  LinkField(archive, "overlayImage2", overlayImage2);
  LinkField(archive, "highlightImage", highlightImage);
  LinkField(archive, "backgroundImage", backgroundImage);
  ReadSet(archive, "scrollSpeed", scrollSpeed);
  Direct(archive, "ballPosition", ballPosition);
  Direct(archive, "ballSize", ballSize);
  Direct(archive, "lensStrength", lensStrength);
  Direct(archive, "overlay1On", overlay1On);
  Direct(archive, "overlay2On", overlay2On);
  Direct(archive, "highlightOn", highlightOn);
  Direct(archive, "backgroundImageOn", backgroundImageOn);
  Direct(archive, "backgroundMode", backgroundMode);
  Direct(archive, "gradientTop", gradientTop);
  Direct(archive, "gradientBottom", gradientBottom);
  VisitBase<DS_2D_Light>(archive, *this);
}

// Two signed numbers per texel, the slope to the right neighbour and the slope to the one below,
// in rows of 512 values. An angle is at most pi / 2, which the factor turns into about 25600, well
// inside 16 bits. At the centre the drop to the next texel is 0.0039, stored as 63.
std::vector<int16_t> DS_GlassBallLight::BumpTexels() {
  std::vector<int16_t> texels(256 * 256 * 2, 0);
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 255; ++j) {  // the last column stays flat
      const float h = HemisphereHeight(i, j);
      texels[(i * 256 + j) * 2] = static_cast<int16_t>(std::atan(h - HemisphereHeight(i, j + 1)) * 16297.466f);
      texels[(i * 256 + j) * 2 + 1] = static_cast<int16_t>(std::atan(h - HemisphereHeight(i + 1, j)) * 16297.466f);
    }
  }
  return texels;
}

// The argument is ignored and the base is told not to keep the target, so the scene for the ball
// starts afresh.
void DS_GlassBallLight::DrawPicture(bool) { DS_2D_Light::DrawPicture(false); }

void DS_GlassBallLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  runtime().AcquireResources();
}

// The ball's sampler and bump states go on after the base has set its own.
void DS_GlassBallLight::PrepareDevice() {
  DS_2D_Light::PrepareDevice();
  runtime().PrepareDevice();
}

void DS_GlassBallLight::SetPlacement(int mode) { runtime().SetPlacement(mode); }

// The runtime notes the old size and placement before the base takes the new target; the other way
// round it could save the new size.
void DS_GlassBallLight::PushTarget(int w, int h) {
  runtime().PushTarget();
  DS_2D_Light::PushTarget(w, h);
}

// The runtime clears pushActive and restores the placement first, because the layout at the end
// reads both. That layout uses the size run() holds once the base has popped.
void DS_GlassBallLight::PopTarget() {
  runtime().PopTarget();
  DS_2D_Light::PopTarget();
  SetTargetSize(run().targetWidth, run().targetHeight);
}

// Layout reads the target size and the layer's context, so the base has to update them first.
void DS_GlassBallLight::SetTargetSize(int w, int h) {
  DS_2D_Light::SetTargetSize(w, h);
  runtime().Layout();
}

// The background follows the camera, so its layout is redone after the camera has moved, even
// though the target size is unchanged. Advance comes last and uses the updated context.
void DS_GlassBallLight::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  SetTargetSize(run().targetWidth, run().targetHeight);
  runtime().Advance(t);
}

// Does not call the base: the whole ball is drawn here, and the bars are the runtime's own.
void DS_GlassBallLight::DrawBorders(bool) { runtime().DrawBorders(); }

void GlassBallRuntime::BuildGradient() {
  gfx::Device* dev = light_.device();
  gradient_.reset();
  if (!dev) return;
  gradient_ = dev->CreateTexture(256, 256, 0, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (!gradient_) return;
  const uint32_t top = light_.gradientTop.Get(), bottom = light_.gradientBottom.Get();
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  for (uint32_t level = 0; level < gradient_->LevelCount(); ++level) {
    const gfx::SurfaceDesc d = gradient_->LevelDesc(level);
    gfx::LockedRect rect;
    // A level that cannot be locked is left out and the others are still filled.
    if (gradient_->LockRect(level, &rect) != gfx::Result::Ok) continue;
    for (uint32_t y = 0; y < d.height; ++y) {
      // The row of the full-size gradient this level's row stands for.
      const int i = d.height > 1 ? static_cast<int>(y * 255 / (d.height - 1)) : 0;
      uint32_t pixel = 0;
      // Example for a level 4 rows high: row 1 stands for row 85 of 255, so a channel going from
      // 200 to 100 gives 200 - 8500 / 255 = 167 in whole numbers. A level of one row takes the top
      // colour.
      for (int shift : {0, 8, 16}) {  // red, green, blue of the colour values
        const int a = channel(top, shift), b = channel(bottom, shift);
        const auto v = static_cast<uint32_t>(a + (b - a) * i / 255);
        // Red moves from the low byte up to bit 16, blue from bit 16 down to the low byte, and
        // green stays where it is.
        pixel |= v << (shift == 0 ? 16 : shift == 16 ? 0 : 8);
      }
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch);
      for (uint32_t x = 0; x < d.width; ++x) row[x] = pixel;
    }
    gradient_->UnlockRect(level);
  }
}

void GlassBallRuntime::AcquireResources() {
  // Cleared up front, so a resource that is not found this time leaves a null and not a texture
  // from an earlier call. The drawing code checks for these nulls.
  overlay1_.reset();
  overlay2_.reset();
  highlight_.reset();
  backgroundPicture_.reset();
  backgroundWidth_ = backgroundHeight_ = 0;
  if (DS_DocResManager* table = light_.resources()) {
    auto first = [&](const DS_ImageFileLink& link) {
      const ImageEntry& image = table->GetImage(link.value);
      return image.textures.empty() ? nullptr : image.textures.front();
    };
    overlay1_ = first(light_.overlayImage1);
    overlay2_ = first(light_.overlayImage2);
    highlight_ = first(light_.highlightImage);
    const ImageEntry& background = table->GetImage(light_.backgroundImage.value);
    // The size is kept only along with a texture. While it is 0, Layout uses the picture's size
    // for the background.
    if (!background.textures.empty() && background.textures.front()) {
      backgroundPicture_ = background.textures.front();
      backgroundWidth_ = background.width;
      backgroundHeight_ = background.height;
    }
  }
  bump_.reset();
  if (gfx::Device* dev = light_.device()) {
    bump_ = dev->CreateTexture(256, 256, 1, 0, gfx::Format::V16U16, gfx::Pool::Managed);
    gfx::LockedRect rect;
    if (bump_ && bump_->LockRect(0, &rect) == gfx::Result::Ok) {
      const std::vector<int16_t> texels = DS_GlassBallLight::BumpTexels();
      // Copied row by row because the texture's pitch may exceed the 1024 bytes of a row; texel
      // row y starts at value y * 512.
      for (int y = 0; y < 256; ++y)
        std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch, &texels[y * 512], 256 * 4);
      bump_->UnlockRect(0);
    }
  }
  // The ball itself: a fan just outside its circle (radius 254 of the square's 256), so
  // nothing is shaded in the square's corners, where the background shows.
  constexpr int kRim = 96;
  // With 96 sides, the middle of a side lies at reach * cos(pi / 96). Dividing by that cosine
  // (reach is about 254.14) puts the middles at exactly 254, so the polygon never cuts into the
  // circle.
  const float reach = 254.0f / std::cos(kPiF / kRim);
  ballDisc_.assign(1, BallVertex{0, 0, 0, 0.5f, 0.5f, 0, 0});
  // The modulo makes the last rim point repeat the first exactly and closes the fan without a
  // crack: 1 centre and 97 rim points make 96 triangles.
  for (int i = 0; i <= kRim; ++i) {
    const float a = 2.0f * kPiF * static_cast<float>(i % kRim) / kRim;
    const float x = reach * std::cos(a), y = reach * std::sin(a);
    // Maps the square from -256 to 256 onto texture coordinates 0 to 1. The sign of y is turned,
    // as v grows downwards and y upwards.
    ballDisc_.push_back(BallVertex{x, y, 0, x / 512.0f + 0.5f, 0.5f - y / 512.0f, 0, 0});
  }
  // In the ball's own units, with y upwards, and in strip order from the bottom left. It reaches
  // from inside the ball's lower part to well below its rim, and moves with the ball because it
  // shares its transforms.
  highlightQuad_ = {BallVertex{-230.4f, -372.19293f, 0, 0, 1, 0, 0}, BallVertex{-230.4f, -185.61412f, 0, 0, 0, 0, 0},
                    BallVertex{232.9f, -372.19293f, 0, 1, 1, 0, 0}, BallVertex{232.9f, -185.61412f, 0, 1, 0, 0, 0}};
  // From here on the order counts: the gradient must exist before the background is chosen, and
  // the overlays must be loaded before they are composed.
  BuildGradient();
  glass_.reset();
  // Null when an overlay is missing or the two pictures don't match; the overlays are then drawn
  // separately.
  if (gfx::Device* dev = light_.device(); dev && overlay1_ && overlay2_) glass_ = Composite(*dev, *overlay1_, *overlay2_);
  ballEffect_.reset();
  if (DS_DocResManager* table = light_.resources()) ballEffect_ = table->GetEffect(FileLinkValue{u"common_res.dll", 1161});
  const bool image = light_.backgroundImageOn.Get() == 1 && backgroundPicture_;
  // The image needs both its switch and a loaded picture; otherwise the gradient takes its place
  // with placement 2.
  background_ = image ? backgroundPicture_ : gradient_;
  backgroundPlacement = image ? 1 : 2;
  // Lays everything out again, since the background's size and placement may just have changed.
  light_.SetTargetSize(light_.run().targetWidth, light_.run().targetHeight);
}

void GlassBallRuntime::PrepareDevice() {
  using namespace gfx;
  Device* dev = light_.device();
  if (!dev) return;
  // The ball shows the scene at about half the screen's size: on a large screen half-size
  // scene copies do.
  light_.run().sceneDivisor = SceneDivisor(*dev);
  dev->SetStates(kBallStates);
}

// The mode counts only while the background image is switched on; the gradient stays at placement
// 2. The layout follows at once.
void GlassBallRuntime::SetPlacement(int mode) {
  backgroundPlacement = light_.backgroundImageOn.Get() == 1 ? mode : 2;
  light_.SetTargetSize(light_.run().targetWidth, light_.run().targetHeight);
}

void GlassBallRuntime::PushTarget() {
  savedBackgroundPlacement = backgroundPlacement;
  pushActive = true;
  savedTargetWidth_ = light_.run().targetWidth;
  savedTargetHeight_ = light_.run().targetHeight;
}

// The placement saved by PushTarget wins over one set in between, unless the image has been
// switched off meanwhile.
void GlassBallRuntime::PopTarget() {
  pushActive = false;
  backgroundPlacement = light_.backgroundImageOn.Get() == 1 ? savedBackgroundPlacement : 2;
}

// Uses the zoom and cover values that Layout has just set, so it must run after them.
void GlassBallRuntime::BallGeometry() {
  const float s = static_cast<float>(light_.ballSize.Get()), e = static_cast<float>(light_.lensStrength.Get());
  const float zoomCover = backgroundZoomX * backgroundCoverY;
  // The eye stands on the negative z side, and a larger ball brings it closer. With zoom and cover
  // at 1, size 100 gives -600, size 50 gives -600 / 0.625 = -960 and size 0 gives -2400. A product
  // near 0 counts as 1 and avoids a huge or infinite distance.
  eyeDistance = (-600.0f / (0.75f * s / 100.0f + 0.25f)) / (zoomCover > 1e-3f ? zoomCover : 1.0f);
  sceneScale = ((s * backgroundCoverY * backgroundZoomX / 100.0f * 1.105f + 0.385f) * 1.05f) * (e * 0.5f / 100.0f + 1.0f);
  // From 0.125 at lens strength 0 to 0.1875 at 100, as a share of the scene's width.
  rollAmplitude = e * 0.5f * 0.125f / 100.0f + 0.125f;
}

void GlassBallRuntime::Layout() {
  const RenderContext& layerContext = light_.context();
  // The background's placement, worked out on a copy so the picture's stays as it is.
  RenderContext bg = layerContext;
  // Without a background image the picture's size is used, and at least 1, because the offsets
  // below are divided by it.
  const float bgW = backgroundWidth_ ? static_cast<float>(backgroundWidth_) : std::max(1.0f, static_cast<float>(light_.GetWidth()));
  const float bgH = backgroundHeight_ ? static_cast<float>(backgroundHeight_) : std::max(1.0f, static_cast<float>(light_.GetHeight()));
  bg.pictureWidth = bgW;
  bg.pictureHeight = bgH;
  bg.SetupPlacement(static_cast<float>(light_.run().targetWidth), static_cast<float>(light_.run().targetHeight), backgroundPlacement, pushActive);
  const float left = bg.fitLeft, top = bg.fitTop, fw = bg.fitWidth, fh = bg.fitHeight;
  const Matrix m = layerContext.cameraMatrix * bg.modeMatrix;
  // The diagonal of the combined matrix is the zoom and its last row the shift. The shift is in
  // the image's pixels and is scaled to the fitted size: an 800 pixel image fitted to 1600 turns a
  // shift of 10 into 20.
  backgroundZoomX = m.m[0][0];
  backgroundZoomY = m.m[1][1];
  backgroundOffsetX = m.m[3][0] * fw / bgW;
  backgroundOffsetY = m.m[3][1] * fh / bgH;
  const float l = left + backgroundOffsetX, t = top + backgroundOffsetY;
  const float r = l + fw * backgroundZoomX, b = t + fh * backgroundZoomY;
  backgroundRect_[0] = l, backgroundRect_[1] = t, backgroundRect_[2] = r, backgroundRect_[3] = b;
  backgroundQuad_ = ScreenQuad(l, t, r, b);
  gradientQuad_ = backgroundQuad_;
  // Corners 0 and 2 are the bottom ones in ScreenQuad's strip order, 1 and 3 the top ones. The
  // hardware blends the colours between them.
  for (int i : {0, 2}) gradientQuad_[i].color = Argb(light_.gradientBottom.Get());  // the bottom corners
  for (int i : {1, 3}) gradientQuad_[i].color = Argb(light_.gradientTop.Get());
  const float wz = fw * backgroundZoomX, hz = fh * backgroundZoomY;
  const float lz = left * backgroundZoomX, tz = top * backgroundZoomY;
  // The share of the span that the background fills, taking equal margins on both sides. For a
  // width of 1440 with 240 free at the left it is 1440 / (1440 + 2 * 241), about 0.75. A
  // background that overhangs has a negative margin and can give more than 1.
  backgroundCoverX = wz > 0 ? wz / (wz + 2.0f * (std::trunc(lz) + 1.0f)) : 1.0f;
  backgroundCoverY = hz > 0 ? hz / (hz + 2.0f * (std::trunc(tz) + 1.0f)) : 1.0f;
  // Black bars where a fitted background image leaves the target uncovered.
  const float bw = bg.backBufferWidth > 0 ? bg.backBufferWidth : static_cast<float>(light_.run().targetWidth);
  const float bh = bg.backBufferHeight > 0 ? bg.backBufferHeight : static_cast<float>(light_.run().targetHeight);
  // Left, right, top and bottom. The clamps shrink a bar to nothing where the image reaches the
  // edge: with l = 240 the left bar is 240 wide, with l = -10 it has no width.
  bars_ = {ScreenQuad(0, 0, std::max(0.0f, l), bh, 0xFF000000), ScreenQuad(std::min(bw, r), 0, bw, bh, 0xFF000000),
           ScreenQuad(0, 0, bw, std::max(0.0f, t), 0xFF000000), ScreenQuad(0, std::min(bh, b), bw, bh, 0xFF000000)};
  BallGeometry();
}

void GlassBallRuntime::Advance(float t) {
  const int mode = light_.backgroundMode.Get();
  // A still background leaves the clock alone and centres the roll.
  if (mode == DS_GlassBallLight::kStill) {
    rollOffset = 0.0f;
    return;
  }
  if (lastAdvance_ < 0.0f || t < lastAdvance_) lastAdvance_ = t;  // first advance, or the slide restarted
  // The distance is summed step by step, so a new speed acts from now on and does not make the
  // scene jump.
  scroll += (t - lastAdvance_) * light_.scrollSpeed.Mapped() * 0.0625f;
  lastAdvance_ = t;
  if (mode == DS_GlassBallLight::kScrollLeft || mode == DS_GlassBallLight::kScrollRight) {
    rollOffset = 0.0f;
    const RenderContext& c = light_.context();
    float w = c.backBufferWidth > 0 ? c.backBufferWidth : static_cast<float>(light_.run().targetWidth);
    float h = c.backBufferHeight > 0 ? c.backBufferHeight : static_cast<float>(light_.run().targetHeight);
    // Drawn into the scene targets, which are smaller than the screen.
    w /= static_cast<float>(light_.run().sceneDivisor);
    h /= static_cast<float>(light_.run().sceneDivisor);
    // Going left, scroll 0.5 gives v = -0.25 and f = 0.75. The first quad then spans 0.75 w to
    // 1.75 w and the second -0.25 w to 0.75 w: together they fill the width, and the scene wraps
    // round at their common edge.
    const float v = scroll * (mode == DS_GlassBallLight::kScrollLeft ? -0.5f : 0.5f);
    const float f = v - std::floor(v);
    scrollQuadA_ = ScreenQuad(w * f, 0, w + w * f, h);
    scrollQuadB_ = ScreenQuad(-w * (1.0f - f), 0, w * f, h);
  } else {
    // A triangle wave between 1 and -1 that repeats every 2 units of scroll: 0 gives 1, 0.5 gives
    // 0, 1 gives -1 and 2 gives 1 again. The scene thus rolls to and fro without a jump.
    const float g = scroll * 0.5f;
    const float d = (g - std::floor(g)) * 2.0f - 1.0f;
    rollOffset = std::fabs(d) * 2.0f - 1.0f;
  }
}

// Places the ball and sets how stage 1 finds its coordinates: in the scene for the lens, or in the
// background when forScene is false. World, view and projection come out the same both ways. The
// matrices are also kept for the effect, which gets them as parameters.
void GlassBallRuntime::SetBallTransforms(bool forScene) {
  using namespace gfx;
  Device* dev = light_.device();
  const RenderContext& c = light_.context();
  // While another target is pushed, the size saved by PushTarget is used, so the ball keeps the
  // place it has on the original target.
  const float w = pushActive ? static_cast<float>(savedTargetWidth_) : c.backBufferWidth;
  const float h = pushActive ? static_cast<float>(savedTargetHeight_) : c.backBufferHeight;
  const float W = w > 0 ? w : 1.0f, H = h > 0 ? h : 1.0f;
  const Point position = light_.ballPosition.Get();
  // The position is measured from the centre of a field 500 wide and zoomed about that field's
  // left edge. With the eye at -600, zoom 1 and no shift, position (40, 30) gives x = 40 and y =
  // -30: y turns over because it grows downwards in the field and upwards in the world.
  float x = (eyeDistance / -600.0f) *
            ((position.x + 250.0f) * backgroundZoomX - 250.0f + backgroundOffsetX * 500.0f / W / backgroundCoverX);
  float y = (eyeDistance / 600.0f) *
            ((position.y + 250.0f) * backgroundZoomY - 250.0f + 500.0f * backgroundOffsetY / H / backgroundCoverY);
  const float targetAspect = light_.run().targetHeight > 0 ? static_cast<float>(light_.run().targetWidth) / static_cast<float>(light_.run().targetHeight) : 1.0f;
  // With the background image on, the position is also scaled by the part of the target the image
  // covers, so the ball keeps to the image and not to the whole target.
  if (light_.backgroundImageOn.Get() == 1) {
    y *= backgroundCoverY;
    x = targetAspect * x * backgroundCoverX;
  }
  // The picture's proportions as a float (a portrait picture is not 0 wide).
  const float pictureAspect = light_.GetWidth() > 0 && light_.GetHeight() > 0 ? static_cast<float>(light_.GetWidth()) / static_cast<float>(light_.GetHeight()) : 1.0f;
  const Matrix world = MatrixTranslation(x, y, 0.0f);
  const Matrix view = MatrixLookAtLH({0.0f, 0.0f, eyeDistance}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  const Matrix projection = MatrixPerspectiveFovLH(kPiF / 4.0f, targetAspect > 0 ? targetAspect : 1.0f, 1.0f, 3000.0f);
  dev->SetTransform(TransformSlot::World, world);
  dev->SetTransform(TransformSlot::View, view);
  dev->SetTransform(TransformSlot::Projection, projection);
  Matrix texture = MatrixIdentity();
  if (forScene) {
    // The scene as the lens magnifies it: camera-space x, y projected at the depth of the
    // scene plane, centred, shifted by the roll and the ball's position.
    const float F = 1.5f - 0.01f * static_cast<float>(light_.lensStrength.Get() / 2);
    const float uShift = rollAmplitude * rollOffset - (x / W * F) / pictureAspect;
    const float vShift = F * y / H;
    const Matrix p2 = MatrixPerspectiveFovLH(kPiF / 4.0f, pictureAspect, 1.0f, 3000.0f);
    // The depth is one fixed number for the whole ball, so the perspective division becomes a
    // constant scale and the texture matrix needs nothing beyond scale and shift.
    const float d = sceneScale * std::fabs(eyeDistance);
    const float q = p2.m[2][2] * d + p2.m[2][3];
    texture.m[0][0] = p2.m[0][0] / q * 0.5f;
    texture.m[1][1] = p2.m[1][1] / q * -0.5f;
    // Whole turns are dropped across, where the sampler wraps and they make no difference: a shift
    // of 1.3 ends as 0.3 + 0.5 = 0.8. The vertical shift keeps its whole part, since with mirrored
    // addressing a step of 1 would turn the picture over.
    texture.m[3][0] = (uShift - std::floor(uShift)) + 0.5f;
    texture.m[3][1] = vShift + 0.5f;
  } else {
    // The background exactly where backgroundQuad puts it: a camera-space point of the ball's
    // plane lands at screen pixel (sx, sy), which the quad maps to (u, v).
    const float z = std::fabs(eyeDistance);
    // At least 1 pixel, as the coordinates below are divided by the rectangle's size.
    const float bw = std::max(1.0f, backgroundRect_[2] - backgroundRect_[0]);
    const float bh = std::max(1.0f, backgroundRect_[3] - backgroundRect_[1]);
    texture.m[0][0] = W * 0.5f * projection.m[0][0] / z / bw;
    // The middle of the target in the background's coordinates: 1000 wide with the rectangle from
    // 100 to 900, it is (500 - 100) / 800 = 0.5.
    texture.m[3][0] = (W * 0.5f - backgroundRect_[0]) / bw;
    texture.m[1][1] = -H * 0.5f * projection.m[1][1] / z / bh;
    texture.m[3][1] = (H * 0.5f - backgroundRect_[1]) / bh;
  }
  dev->SetTransform(TextureTransform(1), texture);
  dev->SetStates(kProjectedStage1);
  ballWorldView_ = world * view;
  stage1Matrix_ = texture;
}

// The corners are given in target pixels, so the ball's transforms don't affect them. The texture
// may be null when the states read the vertex colour alone.
void GlassBallRuntime::DrawScreenQuad(const std::array<ScreenTexVertex, 4>& quad,
                                       const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* dev = light_.device();
  dev->SetTexture(0, texture);
  dev->SetFvf(gfx::fvf::kScreenColorTex);
  dev->DrawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(ScreenTexVertex));
}

void GlassBallRuntime::DrawBall(const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* dev = light_.device();
  // Before AcquireResources the disc is empty, and the unsigned size() - 2 would wrap round to a
  // huge triangle count.
  if (ballDisc_.size() < 3) return;
  dev->SetTexture(0, texture);
  dev->SetFvf(gfx::fvf::kPositionTex2);
  dev->DrawPrimitiveUp(gfx::PrimitiveType::TriangleFan, static_cast<uint32_t>(ballDisc_.size() - 2), ballDisc_.data(),
                       sizeof(BallVertex));
}

// The order is fixed by what covers what: scene, background, ball, highlight, bars. At the end the
// device gets back the states and transforms that this method changed.
void GlassBallRuntime::DrawBorders() {
  using namespace gfx;
  Device* dev = light_.device();
  if (!dev) return;
  dev->SetStates(kBackground);
  // A scrolling background: the scene copied once more, wrapped round sideways.
  const int mode = light_.backgroundMode.Get();
  if (mode == DS_GlassBallLight::kScrollLeft || mode == DS_GlassBallLight::kScrollRight) {
    // The scene drawn so far becomes a texture, and the two shifted quads redraw it. The
    // EndSceneCopy below then returns the scrolled scene.
    const std::shared_ptr<Texture> scene = light_.NextSceneTarget();
    DrawScreenQuad(scrollQuadA_, scene);
    DrawScreenQuad(scrollQuadB_, scene);
  }
  const std::shared_ptr<Texture> scene = light_.EndSceneCopy(false);
  light_.SetSceneTexture(scene);
  // Also true when neither exists, for instance after the gradient texture could not be made: the
  // gradient is drawn from the corner colours and needs no texture.
  if (background_ == gradient_) {
    // The gradient from its colours at the quad's top and bottom.
    dev->SetStates(kBars);
    DrawScreenQuad(gradientQuad_, nullptr);
    dev->SetStates(kBackground);
  } else {
    DrawScreenQuad(backgroundQuad_, background_);
  }
  // Must come before the matrices are handed to the effect or the lens is drawn, as it works both
  // out for this frame.
  SetBallTransforms(true);
  if (ballEffect_ && ballDisc_.size() >= 3) {
    // The lens and the glass in one pass.
    const float on[2] = {light_.overlay1On.Get() != 0 && overlay1_ ? 1.0f : 0.0f,
                         light_.overlay2On.Get() != 0 && overlay2_ ? 1.0f : 0.0f};
    ballEffect_->SetMatrix("BallWorldView", ballWorldView_);
    ballEffect_->SetMatrix("SceneMatrix", stage1Matrix_);
    ballEffect_->SetTexture("Lens", bump_);
    ballEffect_->SetTexture("Scene", scene);
    // Both glass pictures at once from their composite, where there is one.
    const bool both = on[0] > 0.0f && on[1] > 0.0f && glass_;
    // In the composite case the joined picture takes the first overlay's slot. With one overlay
    // off, the technique "Ball" gets the two pictures separately, along with their on and off
    // flags.
    ballEffect_->SetTechnique(both ? "BallComposite" : "Ball");
    ballEffect_->SetTexture("Overlay1", both ? glass_ : overlay1_);
    ballEffect_->SetTexture("Overlay2", overlay2_);
    ballEffect_->SetFloatArray("overlay_on", on, 2);
    dev->SetFvf(fvf::kPositionTex2);
    DrawEffectPasses(*ballEffect_, [&] {
      dev->DrawPrimitiveUp(PrimitiveType::TriangleFan, static_cast<uint32_t>(ballDisc_.size() - 2), ballDisc_.data(),
                           sizeof(BallVertex));
    });
    // Sets the transforms and stage 1 again after the effect, so the highlight is drawn by the
    // fixed stages in the ball's place.
    SetBallTransforms(false);
    dev->SetStates(kGlass);
  } else {
    // The same ball without the effect: first the scene bent by the bump map, then one blended
    // draw for each overlay that is on, the second over the first.
    dev->SetStates(kLens);
    dev->SetTexture(1, scene);
    DrawBall(bump_);
    // Only after the lens is drawn, because this replaces the scene's texture matrix that the lens
    // reads.
    SetBallTransforms(false);
    dev->SetStates(kGlass);
    // Unbinds the scene, which the glass no longer samples.
    dev->SetTexture(1, nullptr);
    if (light_.overlay1On.Get() != 0 && overlay1_) DrawBall(overlay1_);
    if (light_.overlay2On.Get() != 0 && overlay2_) DrawBall(overlay2_);
  }
  if (light_.highlightOn.Get() != 0 && highlight_) {
    dev->SetTexture(0, highlight_);
    dev->SetFvf(fvf::kPositionTex2);
    dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, highlightQuad_.data(), sizeof(BallVertex));
  }
  // A fitted background image: black where it leaves the target uncovered.
  if (light_.backgroundImageOn.Get() == 1 && backgroundPlacement == kFit) {
    // Drawn last, so they also cover any part of the ball or highlight that reaches beyond the
    // image.
    dev->SetStates(kBars);
    for (const auto& bar : bars_) DrawScreenQuad(bar, nullptr);
  }
  dev->SetStates(kBallDone);
  const RenderContext& c = light_.context();
  // SetBallTransforms replaced the layer's camera with the ball's own; whatever draws after this
  // layer expects the context's view and projection and an identity world.
  dev->SetTransform(TransformSlot::View, c.view);
  dev->SetTransform(TransformSlot::Projection, c.projection);
  light_.SetWorld(MatrixIdentity());
}

SL_REGISTER_CLASS(DS_2D_Light, DS_GlassBallLight)

}  // namespace saverloom
