/*
 * Cuts sprite quads down to the parts of their picture that hold alpha, and finds the target tiles
 * those parts reach. TextureCover reads a texture's pixels and AlphaCover turns them into
 * rectangles of texture coordinates; CoveredPieces applies such a cover to written quads, and
 * CoverTiles projects pieces onto the target. The functions share no state. The rectangles of one
 * cover do not overlap, nor do those of one set of tiles, so blending over them does not count a
 * spot twice.
 */
#include "particles/sprite_cover.h"

#include <algorithm>
#include <cmath>

#include "drawing/image_layer.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"

namespace saverloom {

std::vector<CoverRect> AlphaCover(uint32_t width, uint32_t height, uint32_t bands,
                                  const std::function<uint8_t(uint32_t, uint32_t)>& alpha) {
  std::vector<CoverRect> cover;
  if (width == 0 || height == 0 || bands == 0) return cover;
  // Linear filtering of the picture and of its next smaller level reads this far.
  constexpr int32_t kMargin = 2;
  // Clear gaps narrower than this are drawn rather than split into another piece.
  constexpr int32_t kGap = 4;
  const auto w = static_cast<int32_t>(width), h = static_cast<int32_t>(height);
  // Rounded up, so there are no more bands than asked for: 10 rows in 4 bands gives a height of 3
  // and bands of 3, 3, 3 and 1. A picture with fewer rows than bands gets one band per row.
  const int32_t bandHeight = std::max<int32_t>(1, (h + static_cast<int32_t>(bands) - 1) / static_cast<int32_t>(bands));
  std::vector<uint8_t> used(width);
  for (int32_t y0 = 0; y0 < h; y0 += bandHeight) {
    const int32_t y1 = std::min(h, y0 + bandHeight);
    std::fill(used.begin(), used.end(), 0);
    // Rows just outside the band also mark columns, since filtering at its edge reads them. The
    // rectangle itself stays y0 to y1, so neighbouring bands do not overlap.
    for (int32_t y = std::max(0, y0 - kMargin); y < std::min(h, y1 + kMargin); ++y)
      for (int32_t x = 0; x < w; ++x)
        if (alpha(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) != 0) used[x] = 1;
    int32_t runStart = -1, runEnd = -1;  // texels [runStart, runEnd), margins included
    auto flush = [&] {
      if (runStart < 0) return;
      cover.push_back({static_cast<float>(runStart) / static_cast<float>(w), static_cast<float>(y0) / static_cast<float>(h),
                       static_cast<float>(runEnd) / static_cast<float>(w), static_cast<float>(y1) / static_cast<float>(h)});
      runStart = -1;
    };
    for (int32_t x = 0; x < w; ++x) {
      if (!used[x]) continue;
      const int32_t a = std::max(0, x - kMargin), b = std::min(w, x + 1 + kMargin);
      // A used column 10 gives the run [8, 13). If the next used column is 19, it starts at 17 and
      // joins the run; at 20 it starts at 18, more than kGap past the end, and the run is closed
      // first.
      if (runStart >= 0 && a > runEnd + kGap) flush();
      if (runStart < 0) runStart = a;
      runEnd = b;
    }
    flush();
  }
  return cover;
}

std::vector<CoverRect> TextureCover(gfx::Texture& texture, uint32_t bands) {
  std::vector<CoverRect> cover{{0.0f, 0.0f, 1.0f, 1.0f}};
  const gfx::SurfaceDesc level = texture.LevelDesc(0);
  gfx::LockedRect locked;
  if (level.format != gfx::Format::A8R8G8B8 || texture.LockRect(0, &locked, gfx::lock::kReadOnly) != gfx::Result::Ok) {
    return cover;
  }
  // A picture that was read and is wholly clear gives an empty cover, for which CoveredPieces
  // appends nothing; without bits the whole-picture cover stays.
  if (locked.bits && locked.pitch > 0) {
    const auto* bytes = static_cast<const uint8_t*>(locked.bits);
    const auto pitch = static_cast<size_t>(locked.pitch);
    cover = AlphaCover(level.width, level.height, bands,
                       [&](uint32_t x, uint32_t y) { return bytes[static_cast<size_t>(y) * pitch + 4 * x + 3]; });
  }
  texture.UnlockRect(0);
  return cover;
}

void CoveredPieces(const SpriteVertex* quads, size_t count, const std::vector<CoverRect>& cover,
                   std::vector<SpriteVertex>& out) {
  for (size_t i = 0; i < count; ++i) {
    // q[1] is the corner at (U0, V0), q[3] the one along the width at U1, q[0] along the height at V1.
    const SpriteVertex* q = quads + 4 * i;
    if ((q[0].color >> 24) == 0) continue;
    const float U0 = q[1].u, U1 = q[3].u, V0 = q[1].v, V1 = q[0].v;
    // The lambda below divides by both differences, so a quad with no extent in u or v is dropped.
    if (U0 == U1 || V0 == V1) continue;
    const float uLow = std::min(U0, U1), uHigh = std::max(U0, U1), vLow = std::min(V0, V1), vHigh = std::max(V0, V1);
    // Finds the quad's point for a texture coordinate from corner q[1] and the two edges leaving
    // it. q[2] is not read, so the quad must be a parallelogram. Mirrored quads work too: with U0
    // = 1 and U1 = 0, u = 0.25 gives s = 0.75.
    auto at = [&](float u, float v) {
      const float s = (u - U0) / (U1 - U0), t = (v - V0) / (V1 - V0);
      return SpriteVertex{q[1].x + s * (q[3].x - q[1].x) + t * (q[0].x - q[1].x),
                          q[1].y + s * (q[3].y - q[1].y) + t * (q[0].y - q[1].y),
                          q[1].z + s * (q[3].z - q[1].z) + t * (q[0].z - q[1].z), q[1].color, u, v};
    };
    for (const CoverRect& r : cover) {
      const float u0 = std::max(r.u0, uLow), u1 = std::min(r.u1, uHigh);
      const float v0 = std::max(r.v0, vLow), v1 = std::min(r.v1, vHigh);
      if (u0 >= u1 || v0 >= v1) continue;
      out.push_back(at(u0, v1));
      out.push_back(at(u0, v0));
      out.push_back(at(u1, v1));
      out.push_back(at(u1, v0));
    }
  }
}

std::vector<gfx::IntRect> CoverTiles(const DS_2D_Light& layer, const gfx::Matrix& world,
                                     const std::vector<SpriteVertex>& pieces, float margin, int32_t tile) {
  std::vector<gfx::IntRect> rects;
  const gfx::Device* device = layer.device();
  if (!device || pieces.size() < 4 || tile <= 0) return rects;
  const gfx::Viewport viewport = device->GetViewport();
  const gfx::Matrix m = layer.context().WorldViewProjection(world);
  const auto vx = static_cast<int32_t>(viewport.x), vy = static_cast<int32_t>(viewport.y);
  const auto vw = static_cast<int32_t>(viewport.width), vh = static_cast<int32_t>(viewport.height);
  const int32_t columns = (vw + tile - 1) / tile, rows = (vh + tile - 1) / tile;
  if (columns <= 0 || rows <= 0) return rects;
  std::vector<uint8_t> used(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  for (size_t q = 0; q + 4 <= pieces.size(); q += 4) {
    float left = 1e30f, top = 1e30f, right = -1e30f, bottom = -1e30f;
    bool behind = false;
    for (size_t i = q; i < q + 4; ++i) {
      const gfx::Vec4 c = gfx::Vec3Transform({pieces[i].x, pieces[i].y, pieces[i].z}, m);
      // Dividing by a w near or below zero would throw the corner far off or flip it.
      if (c.w <= 1e-6f) {
        behind = true;
        break;
      }
      const float x = (0.5f + 0.5f * c.x / c.w) * static_cast<float>(vw);
      const float y = (0.5f - 0.5f * c.y / c.w) * static_cast<float>(vh);
      left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    // Behind the eye the box is not worth trusting: the whole target.
    if (behind) left = top = 0.0f, right = static_cast<float>(vw), bottom = static_cast<float>(vh);
    // These indices may lie outside the grid; the loops below clamp them. With tiles of 32, a box
    // from 70 to 100 and a margin of 4 reaches from 66 to 104, so columns 2 to 3.
    const auto c0 = static_cast<int32_t>(std::floor((left - margin) / static_cast<float>(tile)));
    const auto c1 = static_cast<int32_t>(std::floor((right + margin) / static_cast<float>(tile)));
    const auto r0 = static_cast<int32_t>(std::floor((top - margin) / static_cast<float>(tile)));
    const auto r1 = static_cast<int32_t>(std::floor((bottom + margin) / static_cast<float>(tile)));
    for (int32_t r = std::max(0, r0); r <= std::min(rows - 1, r1); ++r)
      for (int32_t c = std::max(0, c0); c <= std::min(columns - 1, c1); ++c) used[static_cast<size_t>(r) * columns + c] = 1;
  }
  // Spans along each row; a span that goes on exactly in the next row grows down instead.
  std::vector<gfx::IntRect> open;
  // One pass beyond the last row finds no spans, so what is still open moves to rects.
  for (int32_t r = 0; r <= rows; ++r) {
    std::vector<gfx::IntRect> spans;
    for (int32_t c = 0; r < rows && c < columns;) {
      if (!used[static_cast<size_t>(r) * columns + c]) {
        ++c;
        continue;
      }
      const int32_t start = c;
      while (c < columns && used[static_cast<size_t>(r) * columns + c]) ++c;
      // The last tile of a row or column may hang over the viewport, so its far edge is cut there.
      spans.push_back({vx + start * tile, vy + r * tile, vx + std::min(vw, c * tile), vy + std::min(vh, (r + 1) * tile)});
    }
    std::vector<gfx::IntRect> next;
    for (gfx::IntRect& span : spans) {
      auto same = std::find_if(open.begin(), open.end(), [&](const gfx::IntRect& o) {
        return o.left == span.left && o.right == span.right && o.bottom == span.top;
      });
      // The taller span replaces the one in open; left there, it would be output as well and cover
      // the same tiles twice.
      if (same != open.end()) {
        span.top = same->top;
        open.erase(same);
      }
      next.push_back(span);
    }
    rects.insert(rects.end(), open.begin(), open.end());
    open = std::move(next);
  }
  return rects;
}

}  // namespace saverloom
