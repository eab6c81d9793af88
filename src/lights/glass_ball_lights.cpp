/*
 * Draws two slide layers: one shows the slide through a glass ball over a moving background, the
 * other rains columns of glyphs over the picture or in its place. For the ball, loading settles
 * the textures and background, SetTargetSize derives the layout, AdvanceCamera moves the scroll or
 * roll, and DrawBorders takes the finished scene and composes lens, glass, mask and highlight. For
 * the rain, GlyphRain is a grid simulation that knows nothing of drawing; CatchUp steps it up to
 * the stored time and EmitSprites turns its lit cells into textured quads. Both layers derive
 * their layout from the base's render context, so the base call comes first wherever a size or
 * target changes.
 */
#include "lights/glass_ball_lights.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "params/param_fields.h"

namespace saverloom {

// ---- the glass ball ----

namespace {

using gfx::Matrix;

constexpr float kPiF = 3.1415927f;

// Builds a two-triangle strip in target pixels that shows the texture once, v running from 0 at
// the top to 1 at the bottom. The default colour is white, which leaves a texture unchanged when
// the two are multiplied; the border bars pass opaque black instead.
std::array<ScreenTexVertex, 4> ScreenQuad(float l, float t, float r, float b, uint32_t color = 0xFFFFFFFF) {
  // Strip order: left-bottom, left-top, right-bottom, right-top.
  return {ScreenTexVertex{l, b, 0, 1, color, 0, 1}, ScreenTexVertex{l, t, 0, 1, color, 0, 0},
          ScreenTexVertex{r, b, 0, 1, color, 1, 1}, ScreenTexVertex{r, t, 0, 1, color, 1, 0}};
}

// The hemisphere's height at (row, column); any index, so the last row and column need no
// texel beyond the map.
float HemisphereHeight(int i, int j) {
  // 16384 is 128 squared. The centre (128, 128) gives height 128 and the rim (128, 0) gives 0;
  // beyond the rim the test returns 0 before the root could be taken of a negative number.
  const int r2 = (i - 128) * (i - 128) + (j - 128) * (j - 128);
  return r2 > 16384 ? 0.0f : std::sqrt(static_cast<float>(16384 - r2));
}

}  // namespace

// The version is not looked at: the same fields are visited whatever it is.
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

// Each texel holds two values, U then V, taken from the drop in height to the next column and to
// the next row. The flat area outside the circle gives 0, so the lens bends nothing there.
std::vector<int16_t> DS_GlassBallLight::BumpTexels() {
  std::vector<int16_t> texels(256 * 256 * 2, 0);
  for (int i = 0; i < 256; ++i) {
    for (int j = 0; j < 255; ++j) {  // the last column stays flat
      const float h = HemisphereHeight(i, j);
      // The arctangent stays below pi/2, so the scaled value stays within about ±25600 and fits 16
      // bits. On row 128 the left rim rises from 0 to 15.97 in one column, giving about -24580,
      // while at the centre the drop is 0.0039 and gives 63.
      texels[(i * 256 + j) * 2] = static_cast<int16_t>(std::atan(h - HemisphereHeight(i, j + 1)) * 16297.466f);
      texels[(i * 256 + j) * 2 + 1] = static_cast<int16_t>(std::atan(h - HemisphereHeight(i + 1, j)) * 16297.466f);
    }
  }
  return texels;
}

// Opaque outside a circle and clear inside it. 258064 is 508 squared, so the circle is 4 texels
// short of the half width of 512. At the lens map's scale that is a radius of 127 against 128, so
// the repainted background overlaps the outermost rim of the lens.
std::vector<uint8_t> DS_GlassBallLight::MaskTexels() {
  std::vector<uint8_t> texels(1024 * 1024);
  for (int i = 0; i < 1024; ++i)
    for (int j = 0; j < 1024; ++j)
      texels[i * 1024 + j] = (i - 512) * (i - 512) + (j - 512) * (j - 512) > 258064 ? 255 : 0;
  return texels;
}

// Fills each mip level directly from the two colours instead of shrinking the level above. The old
// texture is dropped first, so without a device or after a failed creation gradient_ is null, not
// stale.
void DS_GlassBallLight::BuildGradient() {
  gfx::Device* dev = device();
  gradient_.reset();
  if (!dev) return;
  gradient_ = dev->CreateTexture(256, 256, 0, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (!gradient_) return;
  const uint32_t top = gradientTop.Get(), bottom = gradientBottom.Get();
  auto channel = [](uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); };
  for (uint32_t level = 0; level < gradient_->LevelCount(); ++level) {
    const gfx::SurfaceDesc d = gradient_->LevelDesc(level);
    gfx::LockedRect rect;
    if (gradient_->LockRect(level, &rect) != gfx::Result::Ok) continue;
    // The first row of a level gets the top colour and the last row the bottom colour at any
    // height: a level 4 rows high uses positions 0, 85, 170 and 255. A level of one row takes the
    // top colour, which also avoids dividing by zero.
    for (uint32_t y = 0; y < d.height; ++y) {
      // The row of the full-size gradient this level's row stands for.
      const int i = d.height > 1 ? static_cast<int>(y * 255 / (d.height - 1)) : 0;
      uint32_t pixel = 0;
      // The channels are signed because the bottom may be darker than the top: from 200 to 50 at
      // position 85 gives 200 - 150 * 85 / 255 = 150. The colour values keep red in the low byte
      // and the texture keeps it in bits 16 to 23, so red and blue change places. Alpha stays 0,
      // which does not show because DrawBorders draws the background unblended or with the mask's
      // alpha.
      for (int shift : {0, 8, 16}) {  // red, green, blue of the colour values
        const int a = channel(top, shift), b = channel(bottom, shift);
        const auto v = static_cast<uint32_t>(a + (b - a) * i / 255);
        pixel |= v << (shift == 0 ? 16 : shift == 16 ? 0 : 8);
      }
      // Rows are found through the pitch, which may be larger than the width times 4.
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(rect.bits) + y * rect.pitch);
      for (uint32_t x = 0; x < d.width; ++x) row[x] = pixel;
    }
    gradient_->UnlockRect(level);
  }
}

// Reloads the pictures, regenerates the lens and mask textures, then chooses the background and
// lays everything out. The order matters at the end: BuildGradient must run before background_ can
// refer to gradient_, and SetTargetSize needs the background's size and placement.
void DS_GlassBallLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  overlay1_.reset();
  overlay2_.reset();
  highlight_.reset();
  backgroundPicture_.reset();
  backgroundWidth_ = backgroundHeight_ = 0;
  if (DS_DocResManager* table = resources()) {
    // A link without textures yields null, and DrawBorders then leaves that overlay or highlight
    // out.
    auto first = [&](const DS_ImageFileLink& link) {
      const ImageEntry& image = table->GetImage(link.value);
      return image.textures.empty() ? nullptr : image.textures.front();
    };
    overlay1_ = first(overlayImage1);
    overlay2_ = first(overlayImage2);
    highlight_ = first(highlightImage);
    // The size is taken only together with a usable texture. Left at 0, it makes SetTargetSize
    // fall back to the layer's own width and height.
    const ImageEntry& background = table->GetImage(backgroundImage.value);
    if (!background.textures.empty() && background.textures.front()) {
      backgroundPicture_ = background.textures.front();
      backgroundWidth_ = background.width;
      backgroundHeight_ = background.height;
    }
  }
  bump_.reset();
  mask_.reset();
  if (gfx::Device* dev = device()) {
    bump_ = dev->CreateTexture(256, 256, 1, 0, gfx::Format::V16U16, gfx::Pool::Managed);
    gfx::LockedRect rect;
    if (bump_ && bump_->LockRect(0, &rect) == gfx::Result::Ok) {
      // A texel is two 16-bit values, so a row is 512 values or 1024 bytes. Rows are copied one by
      // one because the texture's pitch may differ from that.
      const std::vector<int16_t> texels = BumpTexels();
      for (int y = 0; y < 256; ++y)
        std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch, &texels[y * 512], 256 * 4);
      bump_->UnlockRect(0);
    }
    mask_ = dev->CreateTexture(1024, 1024, 1, 0, gfx::Format::A8, gfx::Pool::Managed);
    if (mask_ && mask_->LockRect(0, &rect) == gfx::Result::Ok) {
      const std::vector<uint8_t> texels = MaskTexels();
      for (int y = 0; y < 1024; ++y) std::memcpy(static_cast<uint8_t*>(rect.bits) + y * rect.pitch, &texels[y * 1024], 1024);
      mask_->UnlockRect(0);
    }
  }
  // The ball is a flat square of 512 units around the origin, with y upwards and v downwards. The
  // round look comes entirely from the lens slopes and the mask.
  ballQuad_ = {BallVertex{-256, -256, 0, 0, 1, 0, 0}, BallVertex{-256, 256, 0, 0, 0, 0, 0},
               BallVertex{256, -256, 0, 1, 1, 0, 0}, BallVertex{256, 256, 0, 1, 0, 0, 0}};
  // The highlight has its own rectangle, from about -372 to -186 in y, so it straddles the lower
  // edge of the ball's square at -256.
  highlightQuad_ = {BallVertex{-230.4f, -372.19293f, 0, 0, 1, 0, 0}, BallVertex{-230.4f, -185.61412f, 0, 0, 0, 0, 0},
                    BallVertex{232.9f, -372.19293f, 0, 1, 1, 0, 0}, BallVertex{232.9f, -185.61412f, 0, 1, 0, 0, 0}};
  BuildGradient();
  // The image is used when it is switched on and did load; otherwise the gradient stands in, with
  // placement 2.
  const bool image = backgroundImageOn.Get() == 1 && backgroundPicture_;
  background_ = image ? backgroundPicture_ : gradient_;
  backgroundPlacement = image ? 1 : 2;
  SetTargetSize(targetWidth, targetHeight);
}

void DS_GlassBallLight::PrepareDevice() {
  using namespace gfx;
  DS_2D_Light::PrepareDevice();
  Device* dev = device();
  if (!dev) return;
  // The roll and the ball's position can push the scene coordinates beyond 0..1, so the addressing
  // of stage 1 decides what shows there.
  dev->SetSamplerState(1, SamplerState::AddressU, static_cast<uint32_t>(Address::Wrap));
  // Across, the rolling scene wraps round; up and down it mirrors, so the ball's top and bottom
  // show no seam where the picture's edges would meet.
  dev->SetSamplerState(1, SamplerState::AddressV, static_cast<uint32_t>(Address::Mirror));
  dev->SetSamplerState(1, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  dev->SetSamplerState(1, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  dev->SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Linear));
  dev->SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Linear));
  dev->SetSamplerState(0, SamplerState::MipFilter, static_cast<uint32_t>(Filter::Linear));
  // Scale from lens slope to texture offset, passed as the raw bits of a float because the state
  // takes an integer. A slope of 25600 reads as about 0.78, so the scene shifts by at most about
  // 0.16 of its width and 0.2 of its height. The zero cross terms keep the U slope acting on u
  // alone and the V slope on v alone.
  dev->SetTextureStageState(0, StageState::BumpEnvMat00, FloatBits(0.2f));
  dev->SetTextureStageState(0, StageState::BumpEnvMat01, FloatBits(0.0f));
  dev->SetTextureStageState(0, StageState::BumpEnvMat10, FloatBits(0.0f));
  dev->SetTextureStageState(0, StageState::BumpEnvMat11, FloatBits(0.25f));
  dev->SetTextureStageState(0, StageState::BumpEnvLScale, FloatBits(1.0f));
  dev->SetTextureStageState(0, StageState::BumpEnvLOffset, FloatBits(0.0f));
}

// The caller's choice is ignored and the base is told false, whatever was asked.
void DS_GlassBallLight::DrawPicture(bool) { DS_2D_Light::DrawPicture(false); }

// The mode is applied to the background and not passed on to the base, so the slide's picture
// keeps its own placement. A gradient background stays at placement 2 whatever is asked.
void DS_GlassBallLight::SetPlacement(int mode) {
  backgroundPlacement = backgroundImageOn.Get() == 1 ? mode : 2;
  SetTargetSize(targetWidth, targetHeight);
}

// The current size and placement are saved before the base call puts the new size in place. There
// is one slot for each value, so a second push before PopTarget would overwrite the first.
void DS_GlassBallLight::PushTarget(int w, int h) {
  savedBackgroundPlacement = backgroundPlacement;
  pushActive = true;
  savedTargetWidth_ = targetWidth;
  savedTargetHeight_ = targetHeight;
  DS_2D_Light::PushTarget(w, h);
}

// The flag and the placement are restored before the layout is worked out again, since
// SetTargetSize reads both.
void DS_GlassBallLight::PopTarget() {
  pushActive = false;
  backgroundPlacement = backgroundImageOn.Get() == 1 ? savedBackgroundPlacement : 2;
  DS_2D_Light::PopTarget();
  SetTargetSize(targetWidth, targetHeight);
}

// Turns ball size and lens strength into the eye's distance, the scene's magnification and the
// roll's reach. It reads the zoom and cover factors, so SetTargetSize calls it after setting them.
void DS_GlassBallLight::BallGeometry() {
  const float s = static_cast<float>(ballSize.Get()), e = static_cast<float>(lensStrength.Get());
  const float zoomCover = backgroundZoomX * backgroundCoverY;
  // A larger ball is made by moving the eye closer, not by scaling the square. With zoom and cover
  // at 1, size 100 gives -600, size 50 gives -960 and size 0 gives -2400. A zoom near zero counts
  // as 1 to keep the division finite.
  eyeDistance = (-600.0f / (0.75f * s / 100.0f + 0.25f)) / (zoomCover > 1e-3f ? zoomCover : 1.0f);
  sceneScale = ((s * backgroundCoverY * backgroundZoomX / 100.0f * 1.105f + 0.385f) * 1.05f) * (e * 0.5f / 100.0f + 1.0f);
  // The roll reaches 0.125 of the scene's width at lens strength 0 and 0.1875 at strength 100.
  rollAmplitude = e * 0.5f * 0.125f / 100.0f + 0.125f;
}

// Works out the whole layout that depends on the target: background rectangle, zoom, offsets,
// cover factors, bars and ball geometry. AdvanceCamera calls it too, because the camera matrix
// goes into the zoom and offsets. The base call comes first so that the context already has the
// new size.
void DS_GlassBallLight::SetTargetSize(int w, int h) {
  DS_2D_Light::SetTargetSize(w, h);
  const RenderContext& layerContext = context();
  // The background's placement, worked out on a copy so the picture's stays as it is.
  RenderContext bg = layerContext;
  // The fallback is held at 1 or more because both sizes are divisors further down.
  const float bgW = backgroundWidth_ ? static_cast<float>(backgroundWidth_) : std::max(1.0f, static_cast<float>(width));
  const float bgH = backgroundHeight_ ? static_cast<float>(backgroundHeight_) : std::max(1.0f, static_cast<float>(height));
  bg.pictureWidth = bgW;
  bg.pictureHeight = bgH;
  bg.SetupPlacement(static_cast<float>(targetWidth), static_cast<float>(targetHeight), backgroundPlacement, pushActive);
  const float left = bg.fitLeft, top = bg.fitTop, fw = bg.fitWidth, fh = bg.fitHeight;
  const Matrix m = layerContext.cameraMatrix * bg.modeMatrix;
  backgroundZoomX = m.m[0][0];
  backgroundZoomY = m.m[1][1];
  // The matrix moves the background in its own pixels, so the shift is rescaled to the fitted
  // size: 10 pixels of an image 960 wide fitted to 1920 become 20 on the target.
  backgroundOffsetX = m.m[3][0] * fw / bgW;
  backgroundOffsetY = m.m[3][1] * fh / bgH;
  const float l = left + backgroundOffsetX, t = top + backgroundOffsetY;
  const float r = l + fw * backgroundZoomX, b = t + fh * backgroundZoomY;
  backgroundRect_[0] = l, backgroundRect_[1] = t, backgroundRect_[2] = r, backgroundRect_[3] = b;
  backgroundQuad_ = ScreenQuad(l, t, r, b);
  const float wz = fw * backgroundZoomX, hz = fh * backgroundZoomY;
  const float lz = left * backgroundZoomX, tz = top * backgroundZoomY;
  // The share of the target that the background covers, reckoned from its size and the margin on
  // both sides. A width of 1440 with a left margin of 240 gives 1440 / (1440 + 482), about 0.75;
  // without a margin the result is just under 1. An empty background counts as full cover, which
  // avoids a division by zero.
  backgroundCoverX = wz > 0 ? wz / (wz + 2.0f * (std::trunc(lz) + 1.0f)) : 1.0f;
  backgroundCoverY = hz > 0 ? hz / (hz + 2.0f * (std::trunc(tz) + 1.0f)) : 1.0f;
  // Black bars where a fitted background image leaves the target uncovered.
  const float bw = bg.backBufferWidth > 0 ? bg.backBufferWidth : static_cast<float>(targetWidth);
  const float bh = bg.backBufferHeight > 0 ? bg.backBufferHeight : static_cast<float>(targetHeight);
  // Order: left, right, top, bottom. The limits collapse a bar to nothing where the background
  // runs past the edge: with the right edge at 2000 on a target 1920 wide, the right bar goes from
  // 1920 to 1920.
  bars_ = {ScreenQuad(0, 0, std::max(0.0f, l), bh, 0xFF000000), ScreenQuad(std::min(bw, r), 0, bw, bh, 0xFF000000),
           ScreenQuad(0, 0, bw, std::max(0.0f, t), 0xFF000000), ScreenQuad(0, std::min(bh, b), bw, bh, 0xFF000000)};
  BallGeometry();
}

// Refreshes the layout, then moves the background by the time elapsed since the last advance.
// Still mode returns before the scroll position or the last time is touched.
void DS_GlassBallLight::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  SetTargetSize(targetWidth, targetHeight);
  const int mode = backgroundMode.Get();
  if (mode == kStill) {
    rollOffset = 0.0f;
    return;
  }
  // Setting the last time to t makes this advance add nothing, so a restarted slide continues from
  // the scroll position it had instead of jumping backwards.
  if (lastAdvance_ < 0.0f || t < lastAdvance_) lastAdvance_ = t;  // first advance, or the slide restarted
  // At a mapped speed of 1, 16 units of t add 1 to scroll. Both scrolling and rolling halve that
  // value, so a full pass takes 32 units.
  scroll += (t - lastAdvance_) * scrollSpeed.Mapped() * 0.0625f;
  lastAdvance_ = t;
  if (mode == kScrollLeft || mode == kScrollRight) {
    rollOffset = 0.0f;
    const RenderContext& c = context();
    const float w = c.backBufferWidth > 0 ? c.backBufferWidth : static_cast<float>(targetWidth);
    const float h = c.backBufferHeight > 0 ? c.backBufferHeight : static_cast<float>(targetHeight);
    const float v = scroll * (mode == kScrollLeft ? -0.5f : 0.5f);
    // The fraction lies in 0..1 for negative values too. Scrolling left with v at -0.25 gives
    // 0.75; at a width of 1920 one copy covers 1440 to 3360 and the other -480 to 1440. They meet
    // at 1440 and together fill the target.
    const float f = v - std::floor(v);
    scrollQuadA_ = ScreenQuad(w * f, 0, w + w * f, h);
    scrollQuadB_ = ScreenQuad(-w * (1.0f - f), 0, w * f, h);
  } else {
    const float g = scroll * 0.5f;
    // A triangle wave: the fraction 0 gives 1, 0.25 gives 0, 0.5 gives -1, and then it climbs back
    // to 1. The roll therefore swings back and forth at constant speed without a jump.
    const float d = (g - std::floor(g)) * 2.0f - 1.0f;
    rollOffset = std::fabs(d) * 2.0f - 1.0f;
  }
}

// Must be called before DrawBall with the matching flag, since the same square is drawn with the
// scene in one pass and the background in another. Needs a device, which DrawBorders has checked,
// and a current layout.
void DS_GlassBallLight::SetBallTransforms(bool forScene) {
  using namespace gfx;
  Device* dev = device();
  const RenderContext& c = context();
  // While a target is pushed, the size saved by PushTarget is used, because the background offsets
  // are scaled against the full output.
  const float w = pushActive ? static_cast<float>(savedTargetWidth_) : c.backBufferWidth;
  const float h = pushActive ? static_cast<float>(savedTargetHeight_) : c.backBufferHeight;
  const float W = w > 0 ? w : 1.0f, H = h > 0 ? h : 1.0f;
  const Point position = ballPosition.Get();
  // The position is zoomed about the left and top edges at -250, so the ball moves with the
  // background under the camera. Multiplying by the eye's distance over 600 cancels the
  // perspective: a ball seen from farther away still lands on the same spot of the screen. In y
  // the factor is negative because positive positions go down and world y goes up.
  float x = (eyeDistance / -600.0f) *
            ((position.x + 250.0f) * backgroundZoomX - 250.0f + backgroundOffsetX * 500.0f / W / backgroundCoverX);
  float y = (eyeDistance / 600.0f) *
            ((position.y + 250.0f) * backgroundZoomY - 250.0f + 500.0f * backgroundOffsetY / H / backgroundCoverY);
  const float targetAspect = targetHeight > 0 ? static_cast<float>(targetWidth) / static_cast<float>(targetHeight) : 1.0f;
  // With an image, the position is measured against the part the image covers. The aspect factor
  // makes ±250 in x reach about half the target's width instead of half its height.
  if (backgroundImageOn.Get() == 1) {
    y *= backgroundCoverY;
    x = targetAspect * x * backgroundCoverX;
  }
  // The picture's proportions as a float (a portrait picture is not 0 wide).
  const float pictureAspect = width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
  const Matrix world = MatrixTranslation(x, y, 0.0f);
  // The eye sits on the negative z axis looking at the origin, and the ball's square lies at z 0.
  // Its depth in camera space is therefore the absolute eye distance, which both branches below
  // count on.
  const Matrix view = MatrixLookAtLH({0.0f, 0.0f, eyeDistance}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
  const Matrix projection = MatrixPerspectiveFovLH(kPiF / 4.0f, targetAspect > 0 ? targetAspect : 1.0f, 1.0f, 3000.0f);
  dev->SetTransform(TransformSlot::World, world);
  dev->SetTransform(TransformSlot::View, view);
  dev->SetTransform(TransformSlot::Projection, projection);
  Matrix texture = MatrixIdentity();
  if (forScene) {
    // The scene as the lens magnifies it: camera-space x, y projected at the depth of the
    // scene plane, centred, shifted by the roll and the ball's position.
    const float F = 1.5f - 0.01f * static_cast<float>(lensStrength.Get() / 2);
    const float uShift = rollAmplitude * rollOffset - (x / W * F) / pictureAspect;
    const float vShift = F * y / H;
    const Matrix p2 = MatrixPerspectiveFovLH(kPiF / 4.0f, pictureAspect, 1.0f, 3000.0f);
    // A larger scale puts the scene plane farther away, so a step across the ball covers less of
    // the texture and the scene looks bigger.
    const float d = sceneScale * std::fabs(eyeDistance);
    const float q = p2.m[2][2] * d + p2.m[2][3];
    texture.m[0][0] = p2.m[0][0] / q * 0.5f;
    texture.m[1][1] = p2.m[1][1] / q * -0.5f;
    // Whole turns are dropped from u, which changes nothing because stage 1 wraps across. v keeps
    // its full value because it mirrors, and there a whole step would flip the picture.
    texture.m[3][0] = (uShift - std::floor(uShift)) + 0.5f;
    texture.m[3][1] = vShift + 0.5f;
  } else {
    // The background exactly where backgroundQuad puts it: a camera-space point of the ball's
    // plane lands at screen pixel (sx, sy), which the quad maps to (u, v).
    const float z = std::fabs(eyeDistance);
    const float bw = std::max(1.0f, backgroundRect_[2] - backgroundRect_[0]);
    const float bh = std::max(1.0f, backgroundRect_[3] - backgroundRect_[1]);
    // Projection gives sx = W/2 + W/2 * m00 * x / z, and the quad gives u = (sx - left) / width;
    // these entries are the two combined. With a background from 0 to 1920 on a 1920 target, x = 0
    // gives u = 0.5. The y terms are negative because screen rows count downwards.
    texture.m[0][0] = W * 0.5f * projection.m[0][0] / z / bw;
    texture.m[3][0] = (W * 0.5f - backgroundRect_[0]) / bw;
    texture.m[1][1] = -H * 0.5f * projection.m[1][1] / z / bh;
    texture.m[3][1] = (H * 0.5f - backgroundRect_[1]) / bh;
  }
  dev->SetTransform(TextureTransform(1), texture);
  // Stage 1 takes its coordinates from the vertex's position in camera space, not from the second
  // pair in BallVertex, which is why that pair can stay 0. DrawBorders must switch this off again.
  dev->SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kCount2);
  dev->SetTextureStageState(1, StageState::TexCoordIndex, tci::kCameraSpacePosition | 1);
}

void DS_GlassBallLight::DrawScreenQuad(const std::array<ScreenTexVertex, 4>& quad,
                                       const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* dev = device();
  dev->SetTexture(0, texture);
  dev->SetFvf(gfx::fvf::kScreenColorTex);
  dev->DrawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, quad.data(), sizeof(ScreenTexVertex));
}

// Lens, overlays and mask share this one square, so their edges fall on the same pixels.
void DS_GlassBallLight::DrawBall(const std::shared_ptr<gfx::Texture>& texture) {
  gfx::Device* dev = device();
  dev->SetTexture(0, texture);
  dev->SetFvf(gfx::fvf::kPositionTex2);
  dev->DrawPrimitiveUp(gfx::PrimitiveType::TriangleStrip, 2, ballQuad_.data(), sizeof(BallVertex));
}

// Composes the final picture in a fixed order: scroll the scene, take a copy of it, cover the
// target with the background, then draw the lens, the overlays, the masked corners, the highlight
// and the bars. The copy must be taken before the background is drawn, or the ball would show the
// background instead of the slide.
void DS_GlassBallLight::DrawBorders(bool) {
  using namespace gfx;
  Device* dev = device();
  if (!dev) return;
  auto stage = [&](uint32_t s, TextureOp colour, uint32_t a1, uint32_t a2, TextureOp alpha, uint32_t x1) {
    dev->SetTextureStageState(s, StageState::ColorOp, static_cast<uint32_t>(colour));
    dev->SetTextureStageState(s, StageState::ColorArg1, a1);
    dev->SetTextureStageState(s, StageState::ColorArg2, a2);
    dev->SetTextureStageState(s, StageState::AlphaOp, static_cast<uint32_t>(alpha));
    dev->SetTextureStageState(s, StageState::AlphaArg1, x1);
  };
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
  stage(1, TextureOp::Disable, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  // A scrolling background: the scene copied once more, wrapped round sideways.
  const int mode = backgroundMode.Get();
  if (mode == kScrollLeft || mode == kScrollRight) {
    // The scene is drawn twice side by side using the quads from AdvanceCamera, so what leaves on
    // one side enters on the other.
    const std::shared_ptr<Texture> scene = NextSceneTarget();
    DrawScreenQuad(scrollQuadA_, scene);
    DrawScreenQuad(scrollQuadB_, scene);
  }
  const std::shared_ptr<Texture> scene = EndSceneCopy(false);
  SetSceneTexture(scene);
  // This covers the slide's picture, which from here on shows only through the ball.
  DrawScreenQuad(backgroundQuad_, background_);
  // The scene through the lens: stage 0's slopes move stage 1's coordinates.
  SetBallTransforms(true);
  stage(0, TextureOp::BumpEnvMap, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  // Stage 1 replaces the colour with the scene sample at the shifted coordinates. Blending is
  // still off, so the whole square is painted, corners included, until the mask pass covers them.
  stage(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  dev->SetTexture(1, scene);
  DrawBall(bump_);
  // The glass: overlays blended over the lens, texture colour and alpha alone.
  SetBallTransforms(false);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
  dev->SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
  stage(0, TextureOp::Modulate, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
  stage(1, TextureOp::Disable, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  dev->SetTexture(1, nullptr);
  if (overlay1On.Get() != 0 && overlay1_) DrawBall(overlay1_);
  if (overlay2On.Get() != 0 && overlay2_) DrawBall(overlay2_);
  // The square's corners outside the circle: the background again, where the mask is opaque.
  stage(1, TextureOp::SelectArg1, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  // Colour comes from the background and alpha from the mask in stage 0, since stage 1 leaves
  // alpha alone. The pass relies on the transforms set before the overlays, which line the
  // background up with the quad already on the screen.
  dev->SetTexture(1, background_);
  DrawBall(mask_);
  stage(1, TextureOp::Disable, arg::kTexture, arg::kCurrent, TextureOp::Disable, arg::kTexture);
  dev->SetTexture(1, nullptr);
  if (highlightOn.Get() != 0 && highlight_) {
    dev->SetTexture(0, highlight_);
    dev->SetFvf(fvf::kPositionTex2);
    dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, highlightQuad_.data(), sizeof(BallVertex));
  }
  // A fitted background image: black where it leaves the target uncovered.
  if (backgroundImageOn.Get() == 1 && backgroundPlacement == kFit) {
    // Colour and alpha both come from the vertices here, so the bars need no texture.
    stage(0, TextureOp::SelectArg1, arg::kDiffuse, arg::kDiffuse, TextureOp::SelectArg1, arg::kDiffuse);
    dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
    for (const auto& bar : bars_) DrawScreenQuad(bar, nullptr);
  }
  // The layer's states again for whatever draws next.
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
  stage(0, TextureOp::SelectArg1, arg::kTexture, arg::kDiffuse, TextureOp::SelectArg1, arg::kTexture);
  // Stage 1 goes back to plain coordinates without a transform; otherwise later draws that use it
  // would still take them from camera-space positions. View, projection and world are put back for
  // the same reason.
  dev->SetTextureStageState(1, StageState::TexCoordIndex, 1);
  dev->SetTextureStageState(1, StageState::TextureTransformFlags, ttff::kDisable);
  const RenderContext& c = context();
  dev->SetTransform(TransformSlot::View, c.view);
  dev->SetTransform(TransformSlot::Projection, c.projection);
  SetWorld(MatrixIdentity());
}

// ---- the digital rain ----

int GlyphRain::SpawnOdds(unsigned int d) {
  // Turns density in percent into odds of one in N for an idle column to start a run at a step.
  // Density 5 gives 1 in 85, density 50 gives 1 in 7, and from 90 on an idle column starts one at
  // each step.
  if (d < 10) return 85;
  if (d < 15) return 60;
  if (d < 20) return 45;
  if (d < 25) return 25;
  if (d < 30) return 20;
  if (d < 35) return 15;
  if (d < 45) return 10;
  if (d < 50) return 8;
  if (d < 55) return 7;
  if (d <= 64) return 5;
  if (d < 80) return 3;
  if (d < 90) return 2;
  return 1;
}

// Starts the rain over with an empty grid, fresh column states and a fresh random generator. The
// settings are limited first because the rest of the class divides by the cell size and indexes by
// the resulting grid.
void GlyphRain::Rebuild(const GlyphRainConfig& config, float layerWidth, float layerHeight) {
  config_ = config;
  config_.cellSize = std::max(1u, config_.cellSize);
  config_.density = std::clamp(config_.density, 1u, 100u);
  config_.glyphCount = std::min(config_.glyphCount, kGlyphMask);  // the cell holds 8 bits of glyph
  const auto cells = [&](float extent) {
    // One cell more than fits, so a partly covered edge is filled: 800 units at cell size 16 give
    // 51 columns. The cap of 4096 applies before the conversion, keeping a huge extent within
    // range. Adding 1 also keeps the grid at one cell or more.
    const float n = std::max(0.0f, extent) / static_cast<float>(config_.cellSize);
    return static_cast<uint32_t>(std::min(n, 4096.0f)) + 1;
  };
  columns_ = cells(layerWidth);
  rows_ = cells(layerHeight);
  cells_.assign(static_cast<size_t>(columns_) * rows_, 0);
  columnState_.assign(columns_, ColumnState{});
  random_ = LocalRandom{};
  aged_ = true;
  lastLit_ = 0;
  PlaceSpinners();
}

uint32_t GlyphRain::LitCells() const {
  uint32_t lit = 0;
  for (uint32_t c : cells_) lit += Glyph(c) != 0;
  return lit;
}

// One tick: age what the last tick wrote, move the columns, start new runs, then count the lit
// cells for the next tick. Ageing is skipped when Age has already run since the last tick, so
// counters do not go down twice.
void GlyphRain::Step() {
  if (!aged_) Age();
  AdvanceColumns(lastLit_ >= cells_.size());
  SpawnRuns();
  lastLit_ = LitCells();
  aged_ = false;
}

// Moves each column by one write unless it is waiting. When the grid is completely lit, blanks are
// written instead of glyphs, which opens gaps again.
void GlyphRain::AdvanceColumns(bool full) {
  for (uint32_t c = 0; c < columns_; ++c) {
    ColumnState& s = columnState_[c];
    if (s.delay > 0) {
      --s.delay;
    } else {
      // 0 means blank, so glyph numbers run from 1 to glyphCount. A column with nothing remaining
      // still writes blanks, and this is how an eraser run clears its way down.
      uint32_t glyph = 0;
      if (s.remaining > 0 && !full && config_.glyphCount > 0) {
        glyph = static_cast<uint32_t>(Random()) % config_.glyphCount + 1;
      }
      WriteGlyph(s.dropRow, glyph, c);
      if (s.remaining > 0) --s.remaining;
      // A row of -1 stays -1 and keeps the column scrolling. A dropping row counts on past the
      // bottom, where WriteGlyph ignores it.
      if (s.dropRow >= 0) ++s.dropRow;
    }
    // One time in ten the column gets a new pause of 0 to 8 steps, replacing what was left of the
    // old one. This keeps neighbouring columns from falling in step.
    if (Random() % 10 == 0) s.delay = Random() % 5 + Random() % 5;
  }
}

// A negative row shifts the whole column down by one and puts the glyph at the top; any other row
// writes that one cell and leaves the rest of the column in place.
void GlyphRain::WriteGlyph(int row, uint32_t glyph, uint32_t column) {
  if (row >= static_cast<int>(rows_)) return;
  auto at = [&](uint32_t r) -> uint32_t& { return cells_[static_cast<size_t>(r) * columns_ + column]; };
  const bool scroll = row < 0;
  if (scroll) {
    // Works from the bottom up so that each cell reads the one above before that one is
    // overwritten. Going down instead would smear the top cell over the column.
    for (uint32_t r = rows_ - 1; r >= 1; --r) {
      uint32_t& cell = at(r);
      const uint32_t above = at(r - 1);
      if (Glyph(cell) != 0 && Glyph(above) == 0) {
        cell = WithCounter(cell, -1);  // the run's top has passed: a fading tail
      } else {
        // The spinner mark belongs to the place in the grid, not to the glyph, so it stays put
        // while the glyph moves past.
        cell = (cell & kSpinner) | (above & ~(kSpinner | kChanged));
      }
      cell |= kChanged;
    }
  }
  uint32_t& target = at(scroll ? 0 : static_cast<uint32_t>(row));
  target = (target & ~kGlyphMask) | glyph | kChanged;
  // A dropped glyph starts with a counter of 1 or 2, which Age runs down over the next steps; a
  // scrolled one starts at 0.
  if (glyph != 0) target = WithCounter(target, scroll ? 0 : (Random() & 1) + 1);
}

void GlyphRain::SpawnRuns() {
  if (config_.glitchOn && columns_ >= 2 && rows_ >= 2) {
    // With 80 columns the remainder is 0 to 399, so n is -1 to 38, and a value below 1 touches no
    // cell. The size check above keeps the divisor from being 0.
    const int n = Random() % static_cast<int>((columns_ / 2) * 10) / 10 - 1;
    for (int i = 0; i < n; ++i) {
      const uint32_t c = static_cast<uint32_t>(Random()) % columns_;
      const uint32_t r = static_cast<uint32_t>(Random()) % rows_;
      uint32_t& cell = cells_[static_cast<size_t>(r) * columns_ + c];
      // A lit cell at rest gets a counter of 0 to 19. The changed mark is needed because Age
      // passes over the counters of unmarked cells.
      if (Glyph(cell) != 0 && Counter(cell) == 0) cell = WithCounter(cell, Random() % 20) | kChanged;
    }
  }
  const int odds = SpawnOdds(config_.density);
  const int halfRows = static_cast<int>(rows_ / 2);
  for (ColumnState& s : columnState_) {
    if (s.remaining > 0 || Random() % odds != 0) continue;
    s.remaining = Random() % static_cast<int>(rows_) + 3;
    s.delay = Random() % 5 + Random() % 5;
    // Three runs in four only erase. At density 50 an idle column therefore starts writing glyphs
    // about once in 28 steps. The pause and start row apply to erasers as well.
    if ((Random() & 3) != 0) s.remaining = 0;  // an eraser run
    // A grid of one row has nowhere to drop from but the top.
    auto dropRow = [&] { return halfRows > 0 ? Random() % halfRows : 0; };
    // Mode 1 starts in the upper half and writes down through a standing column; mode 0 uses -1,
    // which scrolls the column from the top. Other modes pick one of the two at random.
    if (config_.dropMode == 1) {
      s.dropRow = dropRow();
    } else if (config_.dropMode == 0) {
      s.dropRow = -1;
    } else {
      s.dropRow = (Random() & 1) ? dropRow() : -1;
    }
  }
  if (Random() % 500 == 0) PlaceSpinners();
}

void GlyphRain::PlaceSpinners() {
  // The old marks are cleared first, so spinners move to new places instead of piling up. Picks
  // may fall on the same cell, which then counts once.
  for (uint32_t& cell : cells_) cell &= ~kSpinner;
  if (cells_.empty()) return;
  for (unsigned int i = 1; i < config_.spinnerCount; ++i) {
    const uint32_t c = static_cast<uint32_t>(Random()) % columns_;
    const uint32_t r = static_cast<uint32_t>(Random()) % rows_;
    cells_[static_cast<size_t>(r) * columns_ + c] |= kSpinner;
  }
}

// Moves counters one step towards 0 in cells marked as changed. A counter of 2 becomes 1, then 0,
// and the pass after that clears the mark.
void GlyphRain::Age() {
  for (uint32_t& cell : cells_) {
    if (cell & kChanged) {
      cell &= ~kChanged;
      const int counter = Counter(cell);
      if (counter > 0) {
        cell = WithCounter(cell, counter - 1) | kChanged;
      } else if (counter < 0) {
        cell = WithCounter(cell, counter + 1) | kChanged;
        // A fading cell, set to -1 by WriteGlyph, goes blank here, so it is drawn faded for a
        // single step and the run's tail moves down.
        if (counter == -1) cell &= ~kGlyphMask;
      }
    }
    if ((cell & kSpinner) && Glyph(cell) != 0 && config_.glyphCount > 0) {
      cell = (cell & ~kGlyphMask) | (static_cast<uint32_t>(Random()) % config_.glyphCount) | kChanged;
    }
  }
  aged_ = true;
}

// ---- the matrix code layer ----

void DS_MatrixCodeLight::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "cellSize", cellSize);
  Direct(archive, "density", density);
  Direct(archive, "spinnerCount", spinnerCount);
  Direct(archive, "glitchOn", glitchOn);
  Direct(archive, "pictureMode", pictureMode);
  Direct(archive, "dropMode", dropMode);
  Direct(archive, "trailColour", trailColour);
  Direct(archive, "headColour", headColour);
  ReadSet(archive, "transparency", transparency);
  // Version 1 documents have no glyph picture field, so the default link stays.
  if (version > 1) LinkField(archive, "glyphImage", glyphImage);
  VisitBase<DS_2D_Light>(archive, *this);
}

void DS_MatrixCodeLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  DS_2D_Light::SetTargetSize(1, 1);
  glyphTexture_.reset();
  glyphCount_ = 0;
  if (DS_DocResManager* table = resources()) {
    // The glyph count must be known before RebuildRain copies it into the settings. Without a
    // picture it stays 0, and the rain then writes only blanks. The width test also guards the
    // division.
    const ImageEntry& image = table->GetImage(glyphImage.value);
    if (!image.textures.empty() && image.textures.front() && image.width > 0) {
      glyphTexture_ = image.textures.front();
      glyphCount_ = image.height / image.width + 2;
    }
  }
  RebuildRain();
  BuildLuminance();
}

// Restarts the simulation at step 0 and sizes the sprite buffers to the new grid. The simulation
// is rebuilt without a device too; the buffers are then null and EmitSprites returns 0.
void DS_MatrixCodeLight::RebuildRain() {
  GlyphRainConfig config;
  config.cellSize = cellSize.Get();
  config.density = density.Get();
  config.spinnerCount = spinnerCount.Get();
  config.glitchOn = glitchOn.Get();
  config.dropMode = dropMode.Get();
  config.glyphCount = glyphCount_;
  const LayerGlobals& g = globals();
  rain_.Rebuild(config, g.width, g.height);
  stepsDone_ = 0;
  lastTime_ = 0.0f;
  // The sprite buffers: four vertices a cell, the index pattern for one run of 16-bit indices.
  capacity_ = rain_.columns() * rain_.rows();
  vertices_.reset();
  indices_.reset();
  gfx::Device* dev = device();
  if (!dev || capacity_ == 0) return;
  vertices_ = dev->CreateVertexBuffer(capacity_ * 4 * sizeof(ScreenTexVertex), gfx::usage::kDynamic | gfx::usage::kWriteOnly,
                                      gfx::fvf::kScreenColorTex, gfx::Pool::Managed);
  // 16-bit indices reach only 65536 vertices, so the index pattern covers one run of sprites and
  // DrawPicture reuses it for the later runs.
  const uint32_t perRun = std::min(capacity_, kSpritesPerRun - 1);
  indices_ = dev->CreateIndexBuffer(perRun * 6 * sizeof(uint16_t), gfx::usage::kWriteOnly, gfx::Pool::Managed);
  if (indices_) {
    if (auto* data = static_cast<uint16_t*>(indices_->Lock())) {
      WriteQuadIndices(data, perRun);
      indices_->Unlock();
    }
  }
}

// Prepares the brightness map that picture mode 1 uses as glyph opacity. After a failure the map
// stays empty, and EmitSprites then falls back to the plain opacity.
void DS_MatrixCodeLight::BuildLuminance() {
  if (pictureMode.Get() == 0) {
    luminance_.clear();
    return;
  }
  if (pictureMode.Get() != 1) return;
  luminance_.clear();
  gfx::Device* dev = device();
  const std::shared_ptr<gfx::Texture>& picture = pictureTexture();
  if (!dev || !picture) return;
  auto small = dev->CreateTexture(256, 256, 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
  if (!small || dev->CopySurface(*small->SurfaceLevel(0), *picture->SurfaceLevel(0)) != gfx::Result::Ok) return;
  std::vector<uint32_t> pixels;
  if (dev->ReadSurface(*small->SurfaceLevel(0), &pixels) != gfx::Result::Ok || pixels.size() != 256 * 256) return;
  luminance_.resize(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t p = pixels[i];
    // The weights add up to 1, so white gives 1, black 0 and pure green 0.587.
    luminance_[i] = 0.299f * ((p >> 16) & 0xFF) / 255.0f + 0.587f * ((p >> 8) & 0xFF) / 255.0f +
                    0.114f * (p & 0xFF) / 255.0f;
  }
}

void DS_MatrixCodeLight::PrepareDevice() {
  DS_2D_Light::PrepareDevice();
  if (gfx::Device* dev = device()) {
    dev->SetTextureStageState(0, gfx::StageState::ColorOp, static_cast<uint32_t>(gfx::TextureOp::Modulate));
    dev->SetTextureStageState(0, gfx::StageState::AlphaOp, static_cast<uint32_t>(gfx::TextureOp::Modulate));
  }
}

void DS_MatrixCodeLight::SetPlacement(int mode) {
  DS_2D_Light::SetPlacement(mode);
  RebuildRain();
}

void DS_MatrixCodeLight::OnPictureChanged() {
  DS_2D_Light::OnPictureChanged();
  BuildLuminance();
  RebuildRain();
}

// The rain is laid out for the full output, so glyphs are scaled to the pushed target: 960 pixels
// on an output of 1920 give 0.5. PopTarget sets the scales back to 1.
void DS_MatrixCodeLight::PushTarget(int w, int h) {
  DS_2D_Light::PushTarget(w, h);
  const RenderContext& c = context();
  targetScaleX = c.backBufferWidth > 0 ? static_cast<float>(w) / c.backBufferWidth : 1.0f;
  targetScaleY = c.backBufferHeight > 0 ? static_cast<float>(h) / c.backBufferHeight : 1.0f;
}

void DS_MatrixCodeLight::PopTarget() {
  DS_2D_Light::PopTarget();
  targetScaleX = targetScaleY = 1.0f;
}

void DS_MatrixCodeLight::DrawUnitOverlay(const UnitOverlay& overlay) {
  DS_2D_Light::DrawUnitOverlay(overlay);
  if (gfx::Device* dev = device()) {
    // The sprites need texture alpha times vertex alpha, so that mode is set again after the base
    // has drawn its overlay.
    dev->SetTextureStageState(0, gfx::StageState::AlphaOp, static_cast<uint32_t>(gfx::TextureOp::Modulate));
  }
}

// Runs as many fixed steps as the stored time calls for, so the rain's speed does not depend on
// the frame rate. Time running backwards starts the rain over.
void DS_MatrixCodeLight::CatchUp() {
  constexpr int64_t kMostStepsAFrame = 4000;  // two minutes: the rain has long reached its steady state
  if (storedTime < lastTime_) RebuildRain();  // the slide started again
  lastTime_ = storedTime;
  // The small addition keeps a time that should fall exactly on a step from being rounded down to
  // the one before.
  const auto due = static_cast<int64_t>(std::floor(std::max(0.0f, storedTime) / kStepSeconds + 1e-3f));
  // After a long gap the oldest steps are skipped, not simulated: with 10000 due and none done,
  // counting resumes at 6000 and 4000 steps run.
  if (due - stepsDone_ > kMostStepsAFrame) stepsDone_ = due - kMostStepsAFrame;
  for (; stepsDone_ < due; ++stepsDone_) rain_.Step();
}

// Writes four vertices for each lit cell, packed without gaps, and returns the number of sprites.
// It returns 0 when there is no buffer, the lock fails or no cell is lit.
uint32_t DS_MatrixCodeLight::EmitSprites() {
  if (!vertices_ || capacity_ == 0) return 0;
  auto* out = static_cast<ScreenTexVertex*>(vertices_->Lock());
  if (!out) return 0;
  const RenderContext& c = context();
  const LayerGlobals& g = globals();
  const gfx::Matrix s = c.placement == kSceneCopy ? c.modeMatrix : c.cameraMatrix * c.modeMatrix;
  // Corners 1, 3 and 0 are used as left top, right top and left bottom, the same strip order as in
  // ScreenQuad.
  const float fittedLeft = g.fittedQuad[1].x, fittedTop = g.fittedQuad[1].y;
  const float fw = g.fittedQuad[3].x - fittedLeft, fh = g.fittedQuad[0].y - fittedTop;
  const float lw = std::max(g.width, 1.0f), lh = std::max(g.height, 1.0f);
  const float cell = static_cast<float>(rain_.config().cellSize);
  // Half the sprite's size on the target. A cell of 16 on a layer shown at its own size and
  // without zoom gives 8, so column 2 is centred 40 from the left and spans 32 to 48.
  const float hx = cell * (fw * 0.5f / lw) * targetScaleX * s.m[0][0];
  const float hy = cell * (fh * 0.5f / lh) * targetScaleY * s.m[1][1];
  const float opacity = std::clamp(transparency.Mapped(), 0.0f, 1.0f);
  const bool lit = pictureMode.Get() == 1 && luminance_.size() == 256 * 256;
  auto rgb = [](uint32_t colorref) {
    // Swaps red and blue: the settings keep red in the low byte, vertex colours in the third, so
    // 0x0000FF becomes 0xFF0000.
    return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
  };
  const uint32_t head = rgb(headColour.Get()), trail = rgb(trailColour.Get());
  const float bands = static_cast<float>(std::max(1u, rain_.config().glyphCount));
  uint32_t count = 0;
  for (uint32_t r = 0; r < rain_.rows(); ++r) {
    for (uint32_t col = 0; col < rain_.columns(); ++col) {
      const uint32_t value = rain_.cell(r, col);
      const uint32_t glyph = GlyphRain::Glyph(value);
      if (glyph == 0 || count >= capacity_) continue;
      const bool isHead = GlyphRain::IsHead(value);
      float a = opacity;
      if (!isHead && GlyphRain::Counter(value) < 0) a *= 0.5f;
      if (lit && !isHead) {
        const size_t ly = static_cast<size_t>(256u * r / rain_.rows()), lx = static_cast<size_t>(256u * col / rain_.columns());
        a = luminance_[ly * 256 + lx] * opacity;
      }
      const uint32_t color = (static_cast<uint32_t>(std::clamp(a, 0.0f, 1.0f) * 255.0f) << 24) | (isHead ? head : trail);
      const float x = fittedLeft + (cell * (col + 0.5f) * targetScaleX * s.m[0][0] + s.m[3][0]) * fw / lw;
      const float y = fittedTop + (cell * (r + 0.5f) * targetScaleY * s.m[1][1] + s.m[3][1]) * fh / lh;
      // The glyph picture is split into equal bands from top to bottom. With 10 bands, glyph 3
      // shows v from 0.2 to 0.3.
      const float v0 = (glyph - 1) / bands, v1 = glyph / bands;
      ScreenTexVertex* q = out + 4 * count;
      q[0] = {x - hx, y - hy, 0, 1, color, 0, v0};
      q[1] = {x + hx, y - hy, 0, 1, color, 1, v0};
      q[2] = {x - hx, y + hy, 0, 1, color, 0, v1};
      q[3] = {x + hx, y + hy, 0, 1, color, 1, v1};
      ++count;
    }
  }
  vertices_->Unlock();
  return count;
}

// Brings the camera and the rain up to the stored time before anything is drawn, and does so even
// without a device. The picture goes beneath the glyphs in mode 0, and mode 1 clears the target
// instead.
void DS_MatrixCodeLight::DrawPicture(bool keepTarget) {
  DS_2D_Light::AdvanceCamera(storedTime);
  CatchUp();
  gfx::Device* dev = device();
  if (!dev) return;
  if (pictureMode.Get() == 0) {
    DS_2D_Light::DrawPicture(keepTarget);
  } else {
    // No picture beneath, but the transforms it would have set are what the borders and the
    // slide's effects draw with.
    const RenderContext& c = context();
    dev->SetTransform(gfx::TransformSlot::View, c.view);
    dev->SetTransform(gfx::TransformSlot::Projection, c.projection);
    SetWorld(gfx::MatrixIdentity());
    if (pictureMode.Get() == 1) dev->Clear(gfx::clear::kTarget, 0x00000000);
  }
  const uint32_t sprites = EmitSprites();
  if (sprites == 0 || !indices_) return;
  using namespace gfx;
  dev->SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
  dev->SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
  dev->SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
  dev->SetTextureStageState(0, StageState::AlphaArg2, arg::kDiffuse);
  dev->SetRenderState(RenderState::AlphaBlendEnable, 1);
  dev->SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
  dev->SetTexture(0, glyphTexture_);
  dev->SetFvf(fvf::kScreenColorTex);
  dev->SetIndices(indices_);
  const uint32_t perRun = indices_->Size() / (6 * sizeof(uint16_t));
  // The stream offset moves on for each run while the indices start at 0 again. With 1000 sprites
  // a run, 2500 sprites are drawn as 1000, 1000 and 500, starting at vertices 0, 4000 and 8000.
  for (uint32_t first = 0; first < sprites; first += perRun) {
    const uint32_t run = std::min(perRun, sprites - first);
    dev->SetStreamSource(vertices_, first * 4 * sizeof(ScreenTexVertex), sizeof(ScreenTexVertex));
    dev->DrawIndexedPrimitive(PrimitiveType::TriangleList, 0, 0, 4 * run, 0, 2 * run);
  }
  dev->SetRenderState(RenderState::AlphaBlendEnable, 0);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_GlassBallLight)
SL_REGISTER_CLASS(DS_2D_Light, DS_MatrixCodeLight)

}  // namespace saverloom
