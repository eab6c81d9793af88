/*
 * Computes where a picture lies on its target and the matrices that take picture units there.
 * SetupPlacement centres the picture at its own aspect ratio and expresses Stretch and Fill as an
 * extra zoom on top of that fit. SetCamera reads the mode and fit matrices, so it has to run again
 * after each new placement. The World and projection methods then only multiply what these two
 * stored, with row vectors, so the leftmost matrix acts first.
 */
#include "drawing/render_context.h"

#include <algorithm>

namespace saverloom {

using gfx::Matrix;
using gfx::MatrixScaling;
using gfx::MatrixTranslation;

namespace {

Quad4 QuadOf(float left, float top, float right, float bottom) {
  // Border quads carry their texture coordinates transposed against the picture quad.
  return {QuadVertex{left, bottom, 0, 1, 1}, QuadVertex{left, top, 0, 0, 1},
          QuadVertex{right, bottom, 0, 1, 0}, QuadVertex{right, top, 0, 0, 0}};
}

}  // namespace

void RenderContext::SetupPlacement(float a, float b, int mode, bool keepUnits) {
  placement = mode;
  const float w = pictureWidth, h = pictureHeight;
  float fw, fh, left, top;
  // A picture or target without size keeps a unit rectangle, never a division by zero.
  if (w <= 0.0f || h <= 0.0f || a <= 0.0f || b <= 0.0f) {
    fw = std::max(a, 1.0f);
    fh = std::max(b, 1.0f);
    left = top = 0.0f;
    imageScale = 1.0f;
  } else if (b / a < h / w) {
    // The target is wider than the picture, so the height decides: 800 x 600 on 1920 x 1080 gives
    // a fit 1440 wide with left = 240.
    fh = b;
    fw = b * w / h;
    left = (a - fw) * 0.5f;
    top = 0.0f;
    imageScale = h / b;
  } else {
    fw = a;
    fh = a * h / w;
    left = 0.0f;
    top = (b - fh) * 0.5f;
    imageScale = w / a;
  }
  if (!keepUnits && a > 0.0f && b > 0.0f && backBufferWidth > 0.0f && backBufferHeight > 0.0f) {
    const float sx = backBufferWidth / a, sy = backBufferHeight / b;
    left *= sx;
    fw *= sx;
    top *= sy;
    fh *= sy;
    // The target size changes units together with the rectangle, because the projection and the
    // pixel ratios below are built from both.
    a = backBufferWidth;
    b = backBufferHeight;
  }
  fitLeft = left;
  fitTop = top;
  fitWidth = fw;
  fitHeight = fh;
  fitRect = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(left + fw),
             static_cast<int>(top + fh)};

  const float border = 3.0f * std::max(w, h);
  borderQuads = {QuadOf(-border, 0, 0, h), QuadOf(w, 0, w + border, h),
                 QuadOf(-border, -border, w + border, 0), QuadOf(-border, h, w + border, h + border)};

  projection = gfx::MatrixOrthoOffCenterLH(0, a, b, 0, -5000, 5000);
  pixelsPerUnitX = a / fw;
  pixelsPerUnitY = b / fh;
  fitMatrix = MatrixScaling(1.0f / imageScale, 1.0f / imageScale, 1.0f) * MatrixTranslation(left, top, 0);
  world = gfx::MatrixIdentity();

  float zx = 1.0f, zy = 1.0f;
  switch (mode) {
    case kStretch:
    case kSceneCopy:
      zx = (2.0f * left + fw) / fw;
      zy = (2.0f * top + fh) / fh;
      break;
    case kFill:
      // Fill zooms both axes by the ratio that closes the gap: with left = 240 and fw = 1440 it is
      // 1920 / 1440 = 1.333.
      zx = zy = left == 0.0f ? (2.0f * top + fh) / fh : (2.0f * left + fw) / fw;
      break;
    default:
      break;
  }
  // This offset, applied before the zoom, keeps the picture centre still: for w = 800 and zx =
  // 1.333 it is -100, and (400 - 100) * 1.333 is 400 again.
  modeOffsetX = (1.0f - zx) * 0.5f * w / zx;
  modeOffsetY = (1.0f - zy) * 0.5f * h / zy;
  inverseZoomX = 1.0f / zx;
  inverseZoomY = 1.0f / zy;
  modeMatrix = MatrixTranslation(modeOffsetX, modeOffsetY, 0) * MatrixScaling(zx, zy, 1.0f);
}

// The zoom must not be 0, as it divides. At pan 0 the translation is just ox, which holds the
// centre: zoom 2 and width 800 give -200, and (400 - 200) * 2 = 400. At pan -1 it is -u, which
// cancels the placement's own offset and puts the picture's left edge at target x = 0.
void RenderContext::SetCamera(float a, float x, float y) {
  const Matrix r = modeMatrix * fitMatrix;
  const float u = r(3, 0) / r(0, 0) / a;
  const float v = r(3, 1) / r(1, 1) / a;
  const float ox = (1.0f - a) * 0.5f * pictureWidth / a;
  const float oy = (1.0f - a) * 0.5f * pictureHeight / a;
  const float tx = (u + ox) * (x + 1.0f) - u;
  const float ty = (v + oy) * (y + 1.0f) - v;
  cameraMatrix = MatrixTranslation(tx, ty, 0) * MatrixScaling(a, a, 1.0f);
}

Matrix RenderContext::World(const Matrix& p) const {
  if (placement == kSceneCopy) return p * modeMatrix * fitMatrix;
  return p * cameraMatrix * modeMatrix * fitMatrix;
}

Matrix RenderContext::WorldViewProjection(const Matrix& p) const { return World(p) * view * projection; }

Matrix RenderContext::ViewProjection() const {
  if (placement == kSceneCopy) return modeMatrix * fitMatrix * view * projection;
  return fitMatrix * view * projection;
}

}  // namespace saverloom
