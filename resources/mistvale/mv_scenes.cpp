/*
 * Paints still scenes, a tileable texture, a pool mask and a strip of bird frames by evaluating
 * noise and simple shapes at each pixel. Scene painters divide pixel centres by the image height,
 * so Y runs from 0 to 1 and X from 0 to the aspect ratio, and they layer colours from far to near
 * in linear light. Silhouettes are first drawn into coverage masks on the calling thread, along
 * with the random placement, and the parallel row passes then just read them. Effects that need
 * finished pixels, such as reflections, stars and the vignette, come after the pass that makes
 * those pixels.
 */
#include "mv_scenes.h"

namespace mv {

namespace {

// A single-channel coverage buffer for silhouettes.
struct Mask {
  int w, h;
  // Coverage from 0 to 1, stored row by row. The accessors do no range check, so callers clip
  // their coordinates first.
  std::vector<float> a;
  Mask(int w_, int h_) : w(w_), h(h_), a(size_t(w_) * size_t(h_), 0.f) {}
  float& at(int x, int y) { return a[size_t(y) * size_t(w) + size_t(x)]; }
  float get(int x, int y) const { return a[size_t(y) * size_t(w) + size_t(x)]; }
};

// A fir / spruce silhouette: tiered, ragged, narrowing to a spire.  All sizes
// in pixels; base is the ground line.  Rendered with 4 sub-rows per pixel and
// analytic horizontal coverage.
void draw_fir(Mask& m, float cx, float base, float height, float width, uint32_t seed) {
  float top = base - height;
  // Rows are clipped to the mask, so a tree may stand partly above or below the frame.
  int y0 = std::max(0, int(std::floor(top)));
  int y1 = std::min(m.h - 1, int(std::ceil(base)));
  // Gives 7 to 11 tiers. The seed alone decides tiers, phase, lean and raggedness, so equal
  // arguments draw the same tree.
  float tiers = 7.f + float(hash32(seed) % 5u);
  float phase = hashf(hash32(seed ^ 0x55u));
  float lean = (hashf(hash32(seed ^ 0x77u)) - 0.5f) * 0.04f * width;
  // The canopy takes the upper nine tenths of the height, and the rest is bare trunk.
  float canopy = 0.9f;
  for (int y = y0; y <= y1; ++y) {
    // Left and right edge of the silhouette on each of the four sub-rows, in pixels.
    float rowcov[4][2];
    float maxhw = 0.f;
    for (int s = 0; s < 4; ++s) {
      float sy = y + (s + 0.5f) * 0.25f;
      float t = (sy - top) / height;
      // Both edges far to the left form an empty span, which adds no coverage in the pixel loop.
      if (t < 0.f || t > 1.f) { rowcov[s][0] = rowcov[s][1] = -1e9f; continue; }
      float hwL, hwR;
      if (t < canopy) {
        float tc = t / canopy;
        // The fraction of tier runs from 0 at a tier's top to 1 at its foot. The width factor
        // grows with it from 0.6 to 1, then jumps back, which gives the stepped outline.
        float tier = tc * tiers + phase;
        float tp = tier - std::floor(tier);
        float prof = std::pow(tc, 0.9f) * (0.6f + 0.4f * std::pow(tp, 1.6f));
        float base_hw = width * 0.5f * (0.03f + prof);
        // Left and right use different noise seeds, so the two sides are ragged independently.
        hwL = base_hw * (1.f + 0.22f * perlin1(tc * 55.f, seed + 1u) + 0.12f * perlin1(tc * 140.f, seed + 3u));
        hwR = base_hw * (1.f + 0.22f * perlin1(tc * 55.f, seed + 2u) + 0.12f * perlin1(tc * 140.f, seed + 4u));
      } else {
        hwL = hwR = width * 0.035f + 0.6f;
      }
      // The lean is full at the tip (t = 0) and zero at the ground, so the foot stays at cx.
      float c = cx + lean * (1.f - t);
      rowcov[s][0] = c - hwL;
      rowcov[s][1] = c + hwR;
      maxhw = std::max(maxhw, std::max(hwL, hwR));
    }
    // The column range comes from the widest sub-row, plus the lean and two pixels for the soft
    // edge.
    int x0 = std::max(0, int(std::floor(cx - maxhw - std::fabs(lean) - 2.f)));
    int x1 = std::min(m.w - 1, int(std::ceil(cx + maxhw + std::fabs(lean) + 2.f)));
    for (int x = x0; x <= x1; ++x) {
      float px = x + 0.5f, cov = 0.f;
      for (int s = 0; s < 4; ++s) {
        float l = rowcov[s][0], r = rowcov[s][1];
        if (r < l) continue;
        // Overlap of the pixel with the span. With edges 10.25 and 20, the pixel centred at 10.5
        // gets 0.75 + 1 - 1 = 0.75.
        float a = clamp01(px - l + 0.5f) + clamp01(r - px + 0.5f) - 1.f;
        // Thin spire: keep a little coverage so the tip does not vanish.
        float wdt = r - l;
        // The overlap formula does not fit spans narrower than a pixel, so the width itself
        // becomes the weight: a span 0.4 wide centred on the pixel gives 0.4.
        if (wdt < 1.f) a = clamp01(1.f - std::fabs(px - 0.5f * (l + r))) * wdt;
        cov += std::max(0.f, a);
      }
      cov *= 0.25f;
      float& d = m.at(x, y);
      // Overlapping trees keep the larger coverage instead of adding up, so values stay within 1.
      d = std::max(d, cov);
    }
  }
}

// Fill below a height line (pixels), antialiased, into a mask.
template <class F>
void fill_below(Mask& m, F&& line) {
  for (int x = 0; x < m.w; ++x) {
    // The line is also sampled half a pixel outside both sides of the mask, so it has to be
    // defined there.
    float ly = line(x + 0.5f);
    float sl = line(x + 1.5f) - line(x - 0.5f);
    // sl spans two pixels, hence the 0.25. The factor turns vertical distance into distance across
    // the edge: at 45 degrees sl is 2 and the factor 0.71, so steep edges are as soft as flat
    // ones.
    float nrm = 1.f / std::sqrt(1.f + 0.25f * sl * sl);
    // Starting three rows above the line takes in partly covered pixels of the edge.
    for (int y = std::max(0, int(ly) - 3); y < m.h; ++y) {
      float c = clamp01((y + 0.5f - ly) * nrm + 0.5f);
      float& d = m.at(x, y);
      d = std::max(d, c);
    }
  }
}

// Single-point version of the same edge test. y and ly are in pixels and slope is pixels per
// pixel; the result is 0.5 on the line.
inline float cover_below(float y, float ly, float slope) {
  return clamp01((y - ly) / std::sqrt(1.f + slope * slope) + 0.5f);
}

// Blend over three colours that reaches b at mid from both sides. Each half is eased, so no kink
// shows there; mid must lie strictly between 0 and 1.
Col grad3(float t, Col a, Col b, Col c, float mid) {
  if (t < mid) return mix(a, b, smooth(0.f, mid, t));
  return mix(b, c, smooth(mid, 1.f, t));
}

// ---------------------------------------------------------------- dawn lake
struct Dawn {
  float A, px;              // aspect, one pixel in Y units
  float hy = 0.665f;        // waterline
  // The painter sets A, px and sunX before the first use; they have no default.
  float sunX, sunY = 0.475f;
  static constexpr int kLayers = 6;
  // Ordered from the farthest range to the nearest, pale to dark. The index also selects the ridge
  // line and the mist strength.
  Col layer[kLayers] = {hex(0xa19bc4), hex(0x8784b4), hex(0x6b6c9f), hex(0x53578a), hex(0x3d4170), hex(0x272a4b)};

  // Returns the Y of the skyline for layer i, so a larger term in the brackets means a higher
  // ridge. Layers 2, 3 and 5 rise toward the left edge and layer 4 toward the right, which leaves
  // the middle open.
  float ridge(int i, float X) const {
    float u = X / A;
    switch (i) {
      case 0: return hy - (0.175f + 0.06f * fbm1(X * 1.3f + 2.f, 6, 101u));
      case 1: return hy - (0.125f + 0.05f * fbm1(X * 1.9f + 7.f, 6, 202u));
      case 2: return hy - (0.085f + 0.045f * fbm1(X * 2.6f, 6, 303u) + 0.05f * smooth(0.6f, 0.f, u));
      case 3: return hy - (0.03f + 0.04f * fbm1(X * 3.1f, 6, 404u) + 0.13f * std::pow(smooth(0.55f, 0.f, u), 1.4f));
      case 4: return hy - (0.005f + 0.03f * fbm1(X * 3.7f, 6, 505u) + 0.17f * std::pow(smooth(0.55f, 1.f, u), 1.6f));
      default: return hy - (-0.02f + 0.02f * fbm1(X * 5.f, 6, 606u) + 0.16f * std::pow(smooth(0.3f, 0.f, u), 1.3f));
    }
  }
  Col fog(float X, float Y) const {
    // Fog is warmest in the column of the sun and cools sideways, independent of height. Land and
    // water share this colour so that they meet without a break.
    float near = std::exp(-std::fabs(X - sunX) / 0.55f);
    Col c = mix(hex(0xbdaec8), hex(0xf4cfae), near);
    return mix(c, hex(0xe7d3cc), smooth(hy - 0.2f, hy, Y) * 0.3f);
  }
  Col sky(float X, float Y) const {
    float t = clamp01(Y / hy);
    // Neighbouring ramps share their end colours at 0.5 and 0.8, so the sky has no steps.
    Col c = t < 0.5f ? mix(hex(0x323c6a), hex(0x7d7aac), smooth(0.f, 0.5f, t))
                     : t < 0.8f ? mix(hex(0x7d7aac), hex(0xdcb0a6), smooth(0.5f, 0.8f, t))
                                : mix(hex(0xdcb0a6), hex(0xf8d4ae), smooth(0.8f, 1.f, t));
    // Stretching dy by 1.5 makes the glow wider than tall. The disc further down uses the true
    // distance and stays round.
    float dx = X - sunX, dy = (Y - sunY) * 1.5f;
    float d = std::sqrt(dx * dx + dy * dy);
    Col sun = hex(0xffe2b4);
    // A tight core, a halo and a wide glow are added up. Their sum of 1.87 at the centre is above
    // 1 on purpose of linear light, before the disc is mixed in.
    c += sun * (1.2f * std::exp(-d / 0.02f) + 0.45f * std::exp(-d / 0.09f) + 0.22f * std::exp(-d / 0.4f));
    // Thin stratus streaks lit from below.
    float n = fbm2(X * 1.3f, Y * 8.f, 6, 77u) + 0.3f * fbm2(X * 4.f, Y * 20.f, 3, 78u);
    // Confines the streaks to a strip: they fade in from 0.06 to 0.16 and out from 0.26 to 0.42.
    float band = smooth(0.06f, 0.16f, Y) * smooth(0.42f, 0.26f, Y);
    float cm = smooth(0.02f, 0.45f, n) * band * 0.6f;
    float lit = std::exp(-std::sqrt(dx * dx + (Y - sunY) * (Y - sunY)) / 0.35f);
    Col cloud = mix(hex(0x8d82ad), hex(0xffc59c), lit * 0.9f + 0.1f);
    c = mix(c, cloud, cm);
    // The sun disc itself, sitting in the haze.
    float rd = std::sqrt((X - sunX) * (X - sunX) + (Y - sunY) * (Y - sunY));
    // Dividing by px measures the distance to the rim in pixels, so the edge is one pixel soft at
    // any image size.
    float disc = clamp01((0.03f - rd) / px + 0.5f);
    c = mix(c, sun * 2.4f, disc * 0.9f);
    return c;
  }
  Col above(float X, float Y) const {
    Col c = sky(X, Y);
    for (int i = 0; i < kLayers; ++i) {
      float r = ridge(i, X);
      // Skips layers whose ridge lies more than a pixel below this point, which saves the noise
      // work further down.
      if (Y + px < r) continue;
      // Central difference over two pixels. Both lengths are in Y units, so the quotient is the
      // plain slope that cover_below expects.
      float sl = (ridge(i, X + px) - ridge(i, X - px)) * 0.5f / px;
      float cov = cover_below(Y / px, r / px, sl);
      if (cov <= 0.f) continue;
      float d = Y - r;
      float tex = 1.f + 0.07f * fbm2(X * 40.f, Y * 40.f, 3, 900u + uint32_t(i)) + 0.05f * fbm2(X * 9.f, Y * 9.f, 3, 950u + uint32_t(i));
      Col lc = layer[i] * tex;
      float sunside = std::exp(-std::fabs(X - sunX) / 0.45f);
      // The warm tint fades away from the sun and with nearness: full weight for layer 0, a sixth
      // of it for layer 5.
      lc = mix(lc, lc * hex(0xffd8c0) * 1.6f, 0.25f * sunside * (1.f - i / 6.f));
      // Mist is zero at the crest and thickens downward, so each crest stands out against the mist
      // of the range behind. Its maximum drops from 0.78 for layer 0 to 0.33 for layer 5.
      float mist = smooth(0.f, 0.05f + 0.012f * i, d) * (0.78f - 0.09f * i);
      lc = mix(lc, fog(X, Y), mist);
      // A bright line that fades within a few pixels below the crest, strongest near the sun and
      // on far ranges.
      float rim = std::exp(-d / (2.2f * px)) * sunside * (0.6f - 0.09f * i);
      lc += hex(0xffd2a0) * rim * 0.6f;
      c = mix(c, lc, cov);
    }
    // Low fog sitting on the water.
    float fl = smooth(hy - 0.07f, hy, Y) * (0.55f + 0.25f * fbm2(X * 2.f, Y * 12.f, 4, 808u));
    c = mix(c, fog(X, Y) * 1.05f, fl * 0.75f);
    return c;
  }
};

}  // namespace

// Works in passes that each need the one before: land and sky down to the waterline, column sums
// of those rows, water that reflects them, reeds on top, and last the vignette over the whole
// picture.
Image paint_dawn_lake(int w, int h) {
  Image img(w, h);
  Dawn s;
  s.A = float(w) / float(h);
  s.px = 1.f / float(h);
  s.sunX = s.A * 0.62f;
  // Rounded up, so at 1080 rows the waterline 718.2 becomes row 719. The reflection makes up for
  // the difference.
  const int hyPix = int(std::ceil(s.hy * h));
  parallel_rows(hyPix, [&](int y) {
    for (int x = 0; x < w; ++x) img.at(x, y) = s.above((x + 0.5f) / h, (y + 0.5f) / h);
  });
  // Column prefix sums of the land and sky, read upward from the waterline,
  // for a variable-width vertical blur of the reflection.
  std::vector<Col> pre(size_t(w) * size_t(hyPix + 1));
  // Here the row helper is run over columns. Each call writes its own column of pre, so the
  // threads do not collide.
  parallel_rows(w, [&](int x) {
    Col acc;
    // Entry 0 is the empty sum, so entry k holds the sum of the first k rows above the waterline.
    pre[size_t(x)] = acc;
    for (int k = 0; k < hyPix; ++k) {
      acc += img.at(x, hyPix - 1 - k);
      pre[size_t(k + 1) * size_t(w) + size_t(x)] = acc;
    }
  });
  // Mean colour of rows k0 to k1 above the waterline in constant time: for 10 to 14 it is (pre[14]
  // - pre[10]) / 4. The clamps keep at least one row in the range, so the division is by 1 or
  // more.
  auto reflect = [&](float fx, float k0, float k1) {
    int x = std::clamp(int(fx), 0, w - 1);
    int a0 = std::clamp(int(k0), 0, hyPix - 1), a1 = std::clamp(int(k1), a0 + 1, hyPix);
    return (pre[size_t(a1) * size_t(w) + size_t(x)] - pre[size_t(a0) * size_t(w) + size_t(x)]) * (1.f / float(a1 - a0));
  };
  parallel_rows(h - hyPix, [&](int yy) {
    int y = yy + hyPix;
    for (int x = 0; x < w; ++x) {
      float X = (x + 0.5f) / h, Y = (y + 0.5f) / h;
      float depth = Y - s.hy;
      // Perspective factor, 50 at the shore and falling toward the viewer. Noise scaled by it is
      // packed tightly at the waterline and wide in front.
      float D = 1.f / (depth + 0.02f);
      // Holds the ripples still at the shore, so that the reflection joins the land without a
      // jagged edge.
      float fadeIn = smooth(0.f, 0.03f, depth);
      float rip = fbm2(X * D * 0.35f, D * 2.2f, 3, 4242u);
      float dx = 0.0035f * rip * fadeIn * (0.4f + depth * 3.f);
      float dy = 0.004f * fbm2(X * D * 0.3f, D * 2.f, 2, 4343u) * fadeIn;
      // Distance below the waterline becomes a row count above it, which is the mirror image. The
      // last two terms correct for the rounding of hyPix.
      float k = (depth + dy) * h + float(hyPix) - s.hy * h;
      // The blur grows with depth, from one row at the shore to about 12 at the bottom of a
      // 1080-row picture.
      float rad = 1.f + depth * h * 0.03f;
      float fx = (X + dx) * h;
      // Averaging two neighbouring columns softens the steps left by rounding fx to a whole
      // column.
      Col refl = (reflect(fx, k - rad, k + rad) + reflect(fx + 1.f, k - rad, k + rad)) * 0.5f;
      float fres = smooth(0.f, 0.33f, depth);
      // Near the shore the water is almost a pure mirror; toward the viewer more of the dark water
      // colour shows.
      Col c = mix(refl * 0.88f, refl * 0.55f + hex(0x1a1e3c) * 0.5f, fres * 0.6f);
      c = c * (1.f + 0.08f * rip * fadeIn);
      float adx = std::fabs(X - s.sunX);
      // The sun's path starts narrow at the waterline and widens toward the viewer while it fades.
      float path = std::exp(-adx / (0.012f + depth * 0.18f)) * std::exp(-depth / 0.3f);
      // Cubing leaves just the highest noise peaks, which read as single glints.
      float sparkle = std::pow(clamp01(perlin2(X * D * 2.5f, D * 14.f, 5151u) * 1.4f), 3.f) * fadeIn;
      c += hex(0xffd9a8) * path * (0.25f + 1.6f * sparkle);
      c += s.fog(X, Y) * std::exp(-depth / 0.004f) * 0.25f;
      img.at(x, y) = c;
    }
  });
  // Reeds in the near left corner, dark against the water.
  Mask reeds(w, h);
  // The reeds depend on the order of the draws as well as on the seed, so an added or moved draw
  // changes those after it.
  Rng rng(9001);
  for (int i = 0; i < 70; ++i) {
    // The power crowds the reeds toward the left edge, and the factor ends them at 22 % of the
    // width.
    float bx = float(std::pow(rng.uniform(), 1.8) * 0.22 * w);
    // Reeds shorten away from the corner. At 0.22 w the factor is still 0.27, so the length stays
    // positive for the division below.
    float len = float(rng.range(0.08, 0.24) * h) * (1.f - bx / (0.3f * w));
    float bend = float(rng.range(-0.25, 0.35)) * len;
    float wdt = float(rng.range(1.2, 2.6));
    float by = h + 2.f;
    for (int y = int(by - len); y < h; ++y) {
      if (y < 0) continue;
      float t = (by - (y + 0.5f)) / len;  // 0 at bottom, 1 at tip
      // The square keeps the stem upright at its base and bends it mostly near the tip.
      float cx = bx + bend * t * t;
      float hw = wdt * (1.f - t) + 0.35f;
      for (int x = int(cx - hw - 2); x <= int(cx + hw + 2); ++x) {
        if (x < 0 || x >= w) continue;
        float cov = clamp01(hw - std::fabs(x + 0.5f - cx) + 0.5f);
        float& d = reeds.at(x, y);
        d = std::max(d, cov);
      }
    }
  }
  // Starts after all reeds are in the mask, so the rows can be blended in parallel.
  parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float a = reeds.get(x, y);
      if (a > 0.f) img.at(x, y) = mix(img.at(x, y), hex(0x14152a), a * 0.92f);
    }
  });
  vignette(img, 0.3f);
  return img;
}

// ------------------------------------------------------------- misty forest
Image paint_misty_forest(int w, int h) {
  Image img(w, h);
  const int kLayers = 6;
  // One mask per depth layer, not a shared one, so that fog and light can be placed between the
  // layers later.
  std::vector<Mask> masks(kLayers, Mask(w, h));
  Rng rng(31337);
  for (int i = 0; i < kLayers; ++i) {
    float depth = float(i) / (kLayers - 1);  // 0 far .. 1 near
    // The ground line drops from 0.56 of the height for the farthest layer to the bottom edge for
    // the nearest, and tree height grows from 0.10 to 0.75.
    float groundY = h * (0.56f + 0.44f * std::pow(depth, 1.3f));
    float treeH = h * (0.10f + 0.62f * depth * depth + 0.03f * depth);
    float spacing = treeH * 0.22f;
    uint32_t seed = 1000u + uint32_t(i) * 77u;
    auto ground = [&](float x) {
      // The second, broader wave fades out with nearness and is zero for the front layer.
      return groundY + h * 0.025f * fbm1(x / h * (3.f - depth), 4, seed) - h * 0.04f * (1.f - depth) * fbm1(x / h * 0.8f, 3, seed + 5u);
    };
    fill_below(masks[size_t(i)], ground);
    // Starts left of the frame and runs past the right side, so trees are cut by the borders
    // instead of stopping at them.
    float x = -spacing * float(rng.uniform());
    int n = 0;
    while (x < w + spacing) {
      float hh = treeH * float(rng.range(0.65, 1.15));
      // Leave a soft clearing in the nearest layers so the light can come through.
      float u = x / w;
      // In the two nearest layers about 85 % of the trees between 0.38 and 0.72 of the width are
      // dropped. The extra draw happens just inside that zone, so changing the limits also shifts
      // the trees that follow.
      if (i >= 4 && u > 0.38f && u < 0.72f && rng.uniform() < 0.85) { x += spacing * 1.2f; continue; }
      float ww = hh * float(rng.range(0.2, 0.28));
      // The foot is set 4 % of the tree height below the ground line, so trunks do not float on
      // slopes.
      draw_fir(masks[size_t(i)], x, ground(x) + hh * 0.04f, hh, ww, seed + uint32_t(n) * 13u);
      x += spacing * float(rng.range(0.5, 1.3));
      ++n;
    }
  }
  const float A = float(w) / h;
  const float sx = A * 0.8f, sy = -0.9f;  // light source, above the frame
  auto shafts = [&](float X, float Y) {
    // Angle seen from the light: 0 is straight down, negative is to the left. The streak noise
    // depends on the angle alone, so the shafts run outward from the light.
    float ang = std::atan2(X - sx, Y - sy);
    float st = fbm1(ang * 9.f, 3, 4711u) * 0.5f + 0.5f;
    st = std::pow(smooth(0.3f, 0.85f, st), 1.3f);
    float dist = std::sqrt((X - sx) * (X - sx) + (Y - sy) * (Y - sy));
    // Distance counts from 0.9 because the light is that far above the top edge. The two ramps
    // keep the shafts within a fan that is at full strength between -0.2 and -0.05 radians.
    float fall = std::exp(-(dist - 0.9f) / 1.2f) * smooth(-0.55f, -0.2f, ang) * smooth(0.1f, -0.05f, ang);
    return st * fall;
  };
  parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float X = (x + 0.5f) / h, Y = (y + 0.5f) / h;
      float sd = std::sqrt((X - sx) * (X - sx) + (Y - sy) * (Y - sy));
      Col c = grad3(Y, hex(0xdfe4d3), hex(0xb8c4b2), hex(0x94a394), 0.55f);
      c += hex(0xfff2d4) * (0.3f * std::exp(-(sd - 0.9f) / 0.6f));
      float sh = shafts(X, Y);
      // Far to near, each layer covers what lies behind it and then gets shaft light added on top,
      // so distant trees collect more light.
      for (int i = 0; i < kLayers; ++i) {
        float depth = float(i) / (kLayers - 1);
        float a = masks[size_t(i)].get(x, y);
        Col fogc = grad3(Y, hex(0xd9dfcd), hex(0xaebba9), hex(0x8d9d8d), 0.6f) + hex(0xfff2d4) * (0.2f * std::exp(-(sd - 0.9f) / 0.7f));
        Col tree = mix(hex(0x16241c), hex(0x22332a), 0.5f + 0.5f * fbm2(X * 30.f, Y * 30.f, 2, 60u + uint32_t(i)));
        // Base fog falls from 0.94 for the farthest layer to 0.04 for the nearest.
        float fogAmt = 0.9f * std::pow(1.f - depth, 1.25f) + 0.04f;
        // Ground mist thickens towards each layer's feet.
        float groundY = 0.56f + 0.44f * std::pow(depth, 1.3f);
        // groundY repeats the ground formula of the mask loop as a fraction of the height, so the
        // two have to change together. The cap of 0.97 leaves a trace of the tree colour in the
        // thickest mist.
        fogAmt = std::min(0.97f, fogAmt + 0.35f * (1.f - depth * 0.7f) * smooth(groundY - 0.25f * (0.2f + depth), groundY + 0.02f, Y));
        Col lc = mix(tree, fogc, fogAmt);
        c = mix(c, lc, a);
        // Light shafts in the air in front of this layer.
        if (i < kLayers - 1) c += hex(0xfff0cc) * (sh * 0.06f);
      }
      // Drifting mist across the whole glade.
      float m = fbm2(X * 1.6f, Y * 5.f, 5, 999u) * 0.5f + 0.5f;
      // Keeps the drifting mist out of the upper part: nothing above 0.45, full weight from 0.8
      // down.
      float band = smooth(0.45f, 0.8f, Y);
      c = mix(c, hex(0xb8c4b2), smooth(0.35f, 0.85f, m) * band * 0.35f);
      c += hex(0xfff0cc) * (sh * 0.05f);
      img.at(x, y) = c;
    }
  });
  vignette(img, 0.32f);
  return img;
}

// -------------------------------------------------------------- night peaks
Image paint_night_peaks(int w, int h) {
  Image img(w, h);
  const float A = float(w) / h, px = 1.f / h;
  const float mx = A * 0.77f, my = 0.19f, mr = 0.045f;
  // The three ridge lines return a Y value, so subtracting noise raises the mountain.
  auto far_r = [&](float X) { return 0.60f - 0.13f * ridged1(X * 1.1f + 3.f, 6, 71u) - 0.02f * fbm1(X * 6.f, 3, 72u); };
  // The power flattens medium heights and spares the highest: a ridge value of 0.5 shrinks to
  // about 0.22, while 1 stays 1. That leaves a few tall peaks above low ground.
  auto mid_r = [&](float X) { return 0.74f - 0.36f * std::pow(ridged1(X * 0.75f + 11.f, 7, 73u), 2.2f) - 0.01f * fbm1(X * 12.f, 3, 74u); };
  auto near_r = [&](float X) { return 0.86f - 0.05f * fbm1(X * 1.5f, 4, 75u) - 0.06f * smooth(0.4f * A, 0.f, X); };

  // Trees along the near ridge.
  Mask trees(w, h);
  // Ridge and trees share one mask, so they merge into a single dark outline.
  fill_below(trees, [&](float x) { return near_r(x / h) * h; });
  Rng rng(2718);
  for (float x = 0; x < w;) {
    // Six pixels below the ridge, which hides the foot of the trunk in the filled ground.
    float base = near_r(x / h) * h + 6.f;
    float hh = h * float(rng.range(0.06, 0.16));
    if (rng.uniform() < 0.8) draw_fir(trees, x, base, hh, hh * float(rng.range(0.22, 0.3)), uint32_t(x * 7.f) + 5u);
    x += float(rng.range(6.0, 26.0));
  }
  parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float X = (x + 0.5f) / h, Y = (y + 0.5f) / h;
      float t = Y / 0.7f;
      Col c = grad3(clamp01(t), hex(0x050818), hex(0x0d1530), hex(0x1e2c52), 0.6f);
      // Milky way: a faint dusty band.
      float bx = (X - 0.15f * A) * 0.8f + (Y - 0.1f) * 1.2f;
      float bandd = bx - 0.55f;
      float mw = std::exp(-bandd * bandd / 0.03f) * (0.5f + 0.5f * fbm2(X * 4.f, Y * 4.f, 6, 31u));
      // Fades the band out toward the horizon, with nothing left at 0.58.
      mw *= smooth(0.58f, 0.2f, Y);
      c += hex(0x3a4170) * (mw * 0.35f);
      // Aurora curtains.
      float base = 0.34f + 0.07f * fbm1(X * 1.1f, 4, 41u) + 0.03f * std::sin(X * 2.3f);
      float dh = base - Y;
      // dh is the height above the curtain's lower edge. The light sets in within a few hundredths
      // there and dies away slowly upward.
      float prof = smooth(-0.01f, 0.015f, dh) * std::exp(-std::max(dh, 0.f) / 0.14f);
      float fold = 0.5f + 0.5f * std::sin(X * 9.f + 2.5f * fbm1(X * 2.f, 3, 45u));
      float rays = fbm1(X * 30.f + 4.f * fbm1(X * 1.5f + Y * 0.6f, 3, 43u), 3, 42u) * 0.5f + 0.5f;
      rays = (0.25f + 0.75f * rays * rays) * (0.4f + 0.6f * fold);
      // Side fade: up over the first 35 % of the width, down from 45 % to 90 %.
      float env = smooth(0.0f, 0.35f * A, X) * smooth(0.9f * A, 0.45f * A, X);
      float aur = prof * rays * env * (0.6f + 0.4f * fbm1(X * 3.f, 3, 44u));
      Col acol = mix(hex(0x3be3a0), hex(0x7a52c8), smooth(0.0f, 0.22f, dh));
      c += acol * (aur * 0.3f);
      // Moon glow.
      float md = std::sqrt((X - mx) * (X - mx) + (Y - my) * (Y - my));
      c += hex(0xa9b8e0) * (0.18f * std::exp(-(md - mr) / 0.05f) * (md > mr ? 1.f : 1.f) + 0.06f * std::exp(-md / 0.35f));
      float disc = clamp01((mr - md) / px + 0.5f);
      if (disc > 0.f) {
        // Soft edge pixels lie slightly outside the radius. Without the limit the square root
        // below would get a negative number.
        float rr = std::min(md / mr, 1.f);
        // Darkens the moon toward its rim, from 1 at the centre to 0.78 at the edge.
        float limb = 0.78f + 0.22f * std::sqrt(1.f - rr * rr);
        float maria = 1.f - 0.2f * smooth(0.05f, 0.45f, fbm2((X - mx) * 30.f, (Y - my) * 30.f, 4, 51u));
        Col moon = hex(0xf3f0e2) * (1.5f * limb * maria);
        c = mix(c, moon, disc);
      }
      // Far range, hazy and moonlit.
      float r = far_r(X);
      // Ridge and point are both converted to pixels, so the edge is about one pixel soft whatever
      // the image size.
      float cov = cover_below(Y / px, r / px, (far_r(X + px) - far_r(X - px)) * 0.5f / px);
      if (cov > 0.f) {
        float d = Y - r;
        Col lc = hex(0x34406a) * (1.f + 0.08f * fbm2(X * 20.f, Y * 20.f, 3, 81u));
        float sn = ridged2(X * 9.f, Y * 5.f, 4, 82u);
        // Bright streaks appear where the ridged noise is high, and they fade out within 0.08
        // below the crest.
        lc = mix(lc, hex(0x6d7cab), smooth(0.55f, 0.8f, sn) * smooth(0.08f, 0.f, d) * 0.7f);
        lc = mix(lc, hex(0x27365c), smooth(0.f, 0.12f, d) * 0.8f);
        c = mix(c, lc, cov);
      }
      // Middle range: snowy peaks lit from the moon's side.
      r = mid_r(X);
      cov = cover_below(Y / px, r / px, (mid_r(X + px) - mid_r(X - px)) * 0.5f / px);
      if (cov > 0.f) {
        float d = Y - r;
        // Faces turned toward the moon (ridge rising to the left) catch the light.
        // The face orientation comes from the ridge slope over a window that
        // widens with depth, so faces spread downward from each peak.
        float win = 0.012f + d * 0.7f;
        // Positive where the ridge falls away to the right, which is the side of the moon.
        float slope = (mid_r(X + win) - mid_r(X - win)) / (2.f * win);
        float tex = fbm2(X * 10.f, Y * 10.f, 4, 91u);
        float lit = clamp01(smooth(-0.5f, 0.5f, slope + 0.35f * tex) * smooth(0.32f, 0.0f, d));
        float snowDepth = 0.06f + 0.04f * fbm2(X * 8.f, Y * 8.f, 4, 94u) + 0.02f * tex;
        // Lit faces carry their snow further down: the depth is scaled by 0.55 in shade and up to
        // 1.35 in full light.
        snowDepth *= 0.55f + 0.8f * lit;
        // Full snow down to 0.02 above the snow line, then a short fade to bare rock.
        float snow = smooth(snowDepth, snowDepth - 0.02f, d);
        Col rock = mix(hex(0x0c1226), hex(0x1c2644), lit);
        Col sno = mix(hex(0x2a3560), hex(0x7f8dbb), lit);
        Col lc = mix(rock, sno, snow);
        lc = lc * (1.f + 0.06f * fbm2(X * 40.f, Y * 40.f, 2, 92u));
        // Valley mist at the foot of the range.
        float mist = smooth(0.72f, 0.86f, Y) * (0.55f + 0.3f * fbm2(X * 2.f, Y * 10.f, 4, 93u));
        lc = mix(lc, hex(0x3b4a72), mist * 0.8f);
        c = mix(c, lc, cov);
      }
      float tc = trees.get(x, y);
      // Drawn after the ranges, so the near ridge and its trees cover them.
      if (tc > 0.f) c = mix(c, hex(0x04060c), tc);
      img.at(x, y) = c;
    }
  });
  // Stars, skipping the moon and fading near the horizon.
  Rng srng(1618);
  // Added after the picture is finished, because each star is dimmed by the pixels already there.
  // All four draws are made before a faint star is skipped, so a skip does not shift the later
  // stars.
  for (int i = 0; i < 2600; ++i) {
    float X = float(srng.uniform()) * A, Y = float(srng.uniform()) * 0.68f;
    // The ninth power makes bright stars rare: a draw of 0.5 gives about 0.029, a draw near 1
    // about 2.
    float b = float(std::pow(srng.uniform(), 9.0)) * 2.0f + 0.025f;
    float tint = float(srng.uniform());
    float md = std::sqrt((X - mx) * (X - mx) + (Y - my) * (Y - my));
    // Stars vanish toward the horizon and within 1.2 moon radii, and reach full strength four
    // radii away.
    b *= smooth(0.66f, 0.35f, Y) * smooth(mr * 1.2f, mr * 4.f, md);
    if (b < 0.01f) continue;
    Col sc = tint < 0.3f ? hex(0xc8d4ff) : tint > 0.85f ? hex(0xffe2c0) : hex(0xf4f4ff);
    float cx = X * h, cy = Y * h;
    // Brighter stars get a wider spot as well, which the 7 x 7 pixel window still holds.
    float sig = b > 0.6f ? 0.85f : 0.6f;
    for (int yy = int(cy) - 3; yy <= int(cy) + 3; ++yy)
      for (int xx = int(cx) - 3; xx <= int(cx) + 3; ++xx) {
        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
        float dx = xx + 0.5f - cx, dy = yy + 0.5f - cy;
        float g = std::exp(-(dx * dx + dy * dy) / (2.f * sig * sig));
        // Falls to zero where the luminance reaches two thirds, so stars do not shine through the
        // moon or strong glow.
        float sky = clamp01(1.f - luma(img.at(xx, yy)) * 1.5f);  // hidden behind bright things
        Col& p = img.at(xx, yy);
        // Only in the sky: a rough test against the far ridge.
        if (yy + 0.5f > far_r((xx + 0.5f) / h) * h) continue;
        p += sc * (g * b * sky);
      }
  }
  vignette(img, 0.35f);
  return img;
}


// ----------------------------------------------------------- waterfall glen
namespace {

// Holds the geometry of the glen as functions of X and Y, plus the shading built on them, so that
// the scene and its mirror image in the pool come from the same code. The painter must set A, px
// and xc0 before any call.
struct Glen {
  float A, px;
  float xc0;
  float poolY = 0.765f;
  // Borrowed pointers: the masks must outlive the calls to background(). With either one unset the
  // fir rows are left out.
  const Mask* trees[2] = {nullptr, nullptr};  // distant fir rows seen over the lip
  float lip(float X) const { return 0.31f + 0.018f * fbm1(X * 3.f, 4, 11u) + 0.02f * std::fabs(X - xc0) ; }
  // The left wall reaches in to about 0.5 at the top and 0.37 at the bottom, and the right wall
  // mirrors this, so the opening widens downward. The finer noise roughens the edge.
  float leftEdge(float Y) const { return 0.5f - 0.13f * Y + 0.06f * fbm1(Y * 3.f, 5, 12u) + 0.012f * fbm1(Y * 25.f, 3, 16u); }
  float rightEdge(float Y) const { return A - 0.49f + 0.12f * Y + 0.06f * fbm1(Y * 3.f + 9.f, 5, 13u) + 0.012f * fbm1(Y * 25.f, 3, 17u); }
  float fallX(float Y) const { return xc0 + 0.004f * std::sin(Y * 9.f) + 0.006f * fbm1(Y * 4.f, 3, 14u); }
  float fallHW(float Y) const {
    // Progress down the fall, 0 at the lip and 1 at the pool. The half width grows with it from
    // 0.036 to 0.076 before the noise.
    float t = clamp01((Y - lip(xc0)) / (poolY - lip(xc0)));
    return (0.036f + 0.04f * std::pow(t, 1.3f)) * (1.f + 0.12f * fbm1(Y * 18.f, 3, 15u));
  }

  static Col rock(float X, float Y, uint32_t seed, float moss_bias) {
    // Y is scaled almost four times as much as X, which stretches the noise into flat, layered
    // bands.
    float st = fbm2(X * 4.f, Y * 15.f, 5, seed);
    float n = fbm2(X * 13.f, Y * 13.f, 4, seed + 1u);
    Col c = mix(hex(0x35342f), hex(0x6b685d), clamp01(0.5f + 0.45f * (0.6f * st + 0.5f * n)));
    float cr = ridged2(X * 7.f, Y * 10.f, 3, seed + 2u);
    // The crests of the ridged noise become cracks, darkened by up to 45 %.
    c = c * (1.f - 0.45f * smooth(0.8f, 0.97f, cr));
    // moss_bias shifts the noise against a fixed threshold: a higher value covers more of the rock
    // with moss.
    float m = fbm2(X * 3.f, Y * 14.f, 5, seed + 3u) + 0.35f * fbm2(X * 12.f, Y * 12.f, 3, seed + 5u) + moss_bias;
    float moss = smooth(0.0f, 0.18f, m) * (0.75f + 0.25f * smooth(0.f, 0.3f, st));
    Col mc = mix(hex(0x2f4a1c), hex(0x6f8f34), clamp01(0.5f + fbm2(X * 30.f, Y * 30.f, 3, seed + 4u)));
    return mix(c, mc, moss * 0.85f);
  }

  Col background(float X, float Y) const {
    Col c = grad3(clamp01(Y / 0.4f), hex(0xe6eee8), hex(0xcbd9d2), hex(0xb4c7c0), 0.6f);
    // Distant fir ridge in the mist.
    if (trees[0] && trees[1]) {
      // The clamp matters for reflections, whose rippled X can fall slightly outside the picture.
      int ix = std::clamp(int(X / px), 0, trees[0]->w - 1), iy = std::clamp(int(Y / px), 0, trees[0]->h - 1);
      c = mix(c, mix(hex(0xa2b5ad), hex(0xc4d3cd), smooth(0.2f, 0.3f, Y)), trees[0]->get(ix, iy) * 0.8f);
      c = mix(c, mix(hex(0x6f8780), hex(0xaabdb6), smooth(0.22f, 0.32f, Y)), trees[1]->get(ix, iy) * 0.9f);
    }
    return c;
  }

  // Everything behind the pool surface: sky, walls, the fall.
  Col back(float X, float Y) const {
    Col c;
    float ly = lip(X);
    if (Y < ly) {
      c = background(X, Y);
    } else {
      Col r = rock(X, Y, 300u, -0.15f);
      // Rock close to the falling water is darker, as if wet.
      float wet = std::exp(-std::fabs(X - fallX(Y)) / 0.12f);
      r = r * (0.55f - 0.2f * wet) * (0.9f + 0.2f * smooth(0.75f, 0.35f, Y)) * (0.85f + 0.3f * fbm2(X * 2.f, Y * 2.f, 4, 310u));
      float cov = cover_below(Y / px, ly / px, 0.f);
      c = mix(background(X, Y), r, cov);
      // Mossy lip.
      c = mix(c, hex(0x587a2e) * 0.8f, cov * smooth(0.02f, 0.f, Y - ly) * 0.7f);
    }
    // The fall.
    float lipc = lip(xc0) - 0.006f;
    // The water starts slightly above the lip and runs 0.01 past the pool line, which hides both
    // ends.
    if (Y > lipc && Y < poolY + 0.01f) {
      float xc = fallX(Y), hw = fallHW(Y);
      // Position across the fall, -1 to 1 between its edges. The streak noise uses u, so streaks
      // spread with the water as it widens.
      float u = (X - xc) / hw;
      if (std::fabs(u) < 1.2f) {
        float s1 = fbm2(u * 5.f + 3.f, Y * 1.4f, 4, 501u) * 0.5f + 0.5f;
        float s2 = fbm2(u * 18.f, Y * 3.f, 3, 502u) * 0.5f + 0.5f;
        float s = 0.6f * s1 + 0.4f * s2;
        float edge = smooth(1.f + 0.15f * s2, 0.7f, std::fabs(u));
        float top = smooth(lipc, lipc + 0.012f, Y);
        // Brighter streaks are also denser, so rock shows faintly through the gaps.
        float a = edge * top * (0.55f + 0.45f * s);
        Col wc = mix(hex(0x9fb4b6), hex(0xf2f8f6), s) * 1.05f;
        wc = wc * (0.85f + 0.25f * std::exp(-std::fabs(Y - lipc) / 0.02f));
        c = mix(c, wc, clamp01(a));
      }
    }
    // Side walls in front.
    float le = leftEdge(Y), re = rightEdge(Y);
    // The test reaches one pixel beyond the wall to include its soft edge. The walls come after
    // the fall and cover it where they meet.
    if (X < le + px || X > re - px) {
      bool left = X < le + px;
      float d = left ? le - X : X - re;  // distance inside the wall
      float cov = clamp01(d / px + 0.5f);
      Col r = rock(X, Y, left ? 600u : 700u, 0.05f + 0.15f * smooth(0.3f, 0.0f, Y));
      float rim = std::exp(-d / 0.035f);
      float big = fbm2(X * 1.6f, Y * 1.6f, 4, left ? 610u : 710u);
      // Light catches the rim of the wall and falls off within a few hundredths, while broad noise
      // varies the rest.
      float shade = (0.3f + 0.28f * rim + 0.08f * smooth(0.8f, 0.2f, Y)) * (0.85f + 0.35f * big) * (0.75f + 0.25f * smooth(0.f, 0.25f, d));
      r = r * shade;
      c = mix(c, r, cov);
    }
    // A hint of soft light spilling down from the opening.
    float gd = std::sqrt((X - xc0) * (X - xc0) + (Y - 0.15f) * (Y - 0.15f) * 0.5f);
    c += hex(0xf6f3e4) * (0.08f * std::exp(-gd / 0.4f));
    return c;
  }

  float mistAt(float X, float Y) const {
    // An ellipse three times as wide as high, centred 0.01 above the pool line.
    float dx = (X - xc0) / 0.33f, dy = (Y - poolY + 0.01f) / 0.11f;
    float g = std::exp(-(dx * dx + dy * dy));
    float n = 0.6f + 0.4f * fbm2(X * 5.f, Y * 9.f, 4, 801u);
    return g * n;
  }
};

// Centre and radii are in units of the image height. The seed fixes both the outline and the rock
// pattern.
struct Boulder {
  float cx, cy, rx, ry;
  uint32_t seed;
};

}  // namespace

Image paint_waterfall_glen(int w, int h) {
  Image img(w, h);
  Glen g;
  g.A = float(w) / h;
  g.px = 1.f / h;
  g.xc0 = g.A * 0.5f;
  // Both masks are filled before the parallel pass and live until the function ends, as the
  // pointers in g require.
  Mask far0(w, h), far1(w, h);
  {
    Rng tr(5050);
    for (int row = 0; row < 2; ++row) {
      Mask& m = row == 0 ? far0 : far1;
      float baseY = (row == 0 ? 0.27f : 0.30f) * h;
      fill_below(m, [&](float x) { return baseY + 0.01f * h * fbm1(x / h * 3.f, 3, 60u + uint32_t(row)); });
      // The outer 0.3 on each side is left empty, because the side walls cover it.
      for (float x = 0.3f * h; x < w - 0.3f * h;) {
        float hh = h * float(tr.range(0.04, 0.09)) * (row == 0 ? 0.8f : 1.f);
        draw_fir(m, x, baseY + 4.f, hh, hh * float(tr.range(0.24, 0.32)), uint32_t(tr.next() & 0xffffu));
        x += float(tr.range(5.0, 16.0)) * (row == 0 ? 0.8f : 1.f);
      }
    }
  }
  g.trees[0] = &far0;
  g.trees[1] = &far1;
  std::vector<Boulder> rocks;
  Rng rng(4040);
  auto add = [&](float x0, float x1, float y0, float y1, float r0, float r1, int n) {
    for (int i = 0; i < n; ++i) {
      Boulder b;
      b.cx = float(rng.range(x0, x1));
      b.cy = float(rng.range(y0, y1));
      // Boulders lower in the picture are nearer and larger: the factor is 0.78 at cy = 0.79 and
      // 1.16 at 0.98.
      float r = float(rng.range(r0, r1)) * (0.6f + 0.6f * (b.cy - 0.7f) / 0.3f);
      b.rx = r * float(rng.range(1.1, 1.6));
      b.ry = r;
      b.seed = uint32_t(rng.next() & 0xffffu);
      rocks.push_back(b);
    }
  };
  add(0.0f, 0.55f, 0.79f, 0.98f, 0.04f, 0.1f, 9);
  add(g.A - 0.55f, g.A, 0.79f, 0.98f, 0.04f, 0.1f, 9);
  // Sorted by lower edge, so that nearer boulders are painted over those behind them.
  std::sort(rocks.begin(), rocks.end(), [](const Boulder& a, const Boulder& b) { return a.cy + a.ry < b.cy + b.ry; });

  parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float X = (x + 0.5f) / h, Y = (y + 0.5f) / h;
      Col c;
      if (Y < g.poolY) {
        c = g.back(X, Y);
      } else {
        float depth = Y - g.poolY;
        float D = 1.f / (depth + 0.03f);
        float rip = fbm2(X * D * 0.5f, D * 2.5f, 3, 911u);
        Col refl;
        for (int k = 0; k < 3; ++k) {
          // Three samples around the mirrored height, spread further apart with depth, stand in
          // for a vertical blur.
          float ry = g.poolY - depth * 1.0f - (k - 1) * (0.002f + depth * 0.04f) - 0.004f * rip;
          // The limit keeps the sample above the pool line, since back() describes just what lies
          // behind the water.
          refl += g.back(X + 0.004f * rip, std::min(ry, g.poolY - 0.001f));
        }
        refl = refl * (1.f / 3.f);
        Col body = mix(hex(0x2d5550), hex(0x12302e), smooth(0.f, 0.2f, depth));
        // Share of the water's own colour, growing from 0.35 at the far edge to 0.7 in front.
        float fres = 0.35f + 0.35f * smooth(0.f, 0.2f, depth);
        c = mix(refl * 0.7f, body, fres);
        c = c * (1.f + 0.1f * rip);
        // Foam and rings where the fall meets the pool.
        float fx = (X - g.xc0) / (g.fallHW(g.poolY) * 1.9f), fy = depth / 0.04f;
        // Distance from the foot of the fall in a flattened ellipse. Foam fills the inside, and
        // the rings set in from 0.8 outward.
        float fr = std::sqrt(fx * fx + fy * fy);
        float foam = smooth(1.1f, 0.3f, fr + 0.35f * fbm2(X * 40.f, Y * 90.f, 3, 912u));
        float ring = (0.5f + 0.5f * std::sin(fr * 14.f - fbm2(X * 6.f, Y * 6.f, 2, 913u) * 3.f)) * std::exp(-fr / 2.5f) * smooth(0.8f, 1.4f, fr);
        c = mix(c, hex(0xe8f0ee), foam * 0.85f);
        c += hex(0x9fbcb8) * (ring * 0.06f);
      }
      // Spray mist around the base of the fall.
      c = mix(c, hex(0xe0ebe8), clamp01(g.mistAt(X, Y) * 0.7f));
      // Boulders.
      for (const Boulder& b : rocks) {
        float dx = (X - b.cx) / b.rx, dy = (Y - b.cy) / b.ry;
        // Cheap box test before the noise. The margin of 1.4 leaves room for the uneven outline.
        if (std::fabs(dx) > 1.4f || std::fabs(dy) > 1.4f) continue;
        float ang = std::atan2(dy, dx);
        // Noise over the angle makes the outline irregular; q below 1 is inside the boulder.
        float q = std::sqrt(dx * dx + dy * dy) * (1.f + 0.1f * perlin1(ang * 2.f + 10.f, b.seed) + 0.04f * perlin1(ang * 9.f, b.seed + 1u));
        if (dy > 0.35f) q = std::max(q, 0.f);  // flat base hidden by the next rocks
        // Turns the distance to the outline into pixels with the smaller radius, for an edge about
        // one pixel soft.
        float cov = clamp01((1.f - q) * std::min(b.rx, b.ry) / g.px + 0.5f);
        if (cov <= 0.f) continue;
        // Treats the boulder as a bulge toward the viewer to get a surface direction. The limits
        // keep the square root valid in the soft edge where q exceeds 1.
        float nx = dx, ny = dy, nz = std::sqrt(std::max(0.f, 1.f - std::min(1.f, q * q)));
        float nl = std::sqrt(nx * nx + ny * ny + nz * nz) + 1e-4f;
        // Light comes from above, since Y points down, and leans toward the fall, so boulders on
        // both sides are lit on their inner faces.
        float lx = (g.xc0 - b.cx) * 0.3f, ly = -0.8f, lz = 0.6f;
        float ll = std::sqrt(lx * lx + ly * ly + lz * lz);
        float lam = clamp01((nx * lx + ny * ly + nz * lz) / (nl * ll));
        // Moss gathers on top: the bias rises from -0.35 on the lower part to 0.55 near the upper
        // edge.
        Col rc = Glen::rock(X * 1.3f, Y * 1.3f, 2000u + b.seed, -0.35f + 0.9f * smooth(-0.1f, -0.7f, dy));
        rc = rc * (0.12f + 0.8f * lam);
        rc = rc * (1.f - 0.5f * smooth(0.2f, 0.95f, dy));
        c = mix(c, rc, cov);
      }
      // Greenery: overhanging leaves in the top corners, ferns at the bottom.
      float u = X / g.A;
      float cornerT = std::max(smooth(0.34f, 0.f, u), smooth(0.66f, 1.f, u)) * smooth(0.5f, 0.f, Y);
      float cornerB = std::max(smooth(0.28f, 0.f, u), smooth(0.72f, 1.f, u)) * smooth(0.8f, 1.f, Y);
      float corner = std::max(cornerT, cornerB);
      // Leaves grow where lf is positive. The fixed part is 0.35 in a full corner and -0.55 far
      // from any, so the noise shapes the border between.
      float lf = fbm2(X * 4.f, Y * 4.f, 6, 1201u) * 0.55f + 0.6f * corner - 0.25f - 0.3f * smooth(0.3f, 0.08f, corner);
      // Fine leaf detail is computed just near or inside the greenery, which saves the noise
      // elsewhere.
      if (lf > -0.05f) lf += 0.06f * fbm2(X * 60.f, Y * 60.f, 2, 1204u);
      float leaf = smooth(0.f, 2.f * g.px, lf);
      if (leaf > 0.f) {
        float cl = fbm2(X * 35.f, Y * 35.f, 3, 1202u) * 0.5f + 0.5f;
        float spot = smooth(0.55f, 0.8f, fbm2(X * 70.f, Y * 70.f, 2, 1203u) * 0.5f + 0.5f);
        float inner = smooth(0.f, 0.15f, lf);
        Col gc = mix(hex(0x2b4a1c), hex(0x6b9434), cl);
        gc = mix(gc, hex(0xb0cc6a), spot * 0.5f * (1.f - inner * 0.6f));
        // Darkens the depth of the foliage to 40 %, so its edges look lit.
        gc = gc * (1.f - 0.6f * inner);
        c = mix(c, gc * 0.85f, leaf);
      }
      img.at(x, y) = c;
    }
  });
  vignette(img, 0.3f);
  return img;
}

// ------------------------------------------------------------------ border
Image paint_border(int size) {
  Image img(size, size);
  const int cells = 8;
  parallel_rows(size, [&](int y) {
    for (int x = 0; x < size; ++x) {
      float u = (x + 0.5f) / size, v = (y + 0.5f) / size;
      // The coordinates span exactly 8 lattice cells and the noise repeats after 8, so opposite
      // edges match. The finer noise does the same with 64.
      float n = fbm2(u * cells, v * cells, 5, 17u, 0.55f, cells);
      float fine = fbm2(u * cells * 8, v * cells * 8, 2, 19u, 0.5f, cells * 8);
      // Diagonal coordinates for a lattice of crossing lines. Crossing the tile changes each by
      // exactly 8, so the lines also continue into the next tile.
      float a = u * cells + v * cells, b = u * cells - v * cells;
      // Reaches 0.5 where a or b is a whole number, so 0.5 minus this value is the distance to the
      // nearest line.
      float da = std::fabs(a - std::floor(a) - 0.5f), db = std::fabs(b - std::floor(b) - 0.5f);
      float line = std::max(smooth(0.035f, 0.0f, 0.5f - da), smooth(0.035f, 0.0f, 0.5f - db));
      Col c = mix(hex(0x14161c), hex(0x1d2029), 0.5f + 0.5f * n);
      c = c * (1.f + 0.06f * fine);
      c = mix(c, hex(0x252936), line * 0.45f);
      img.at(x, y) = c;
    }
  });
  return img;
}

// ----------------------------------------------------------------- default
Image paint_default(int w, int h) {
  Image img(w, h);
  parallel_rows(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float X = (x + 0.5f) / h, Y = (y + 0.5f) / h;
      // Runs diagonally, more down than across, through the three greys.
      float t = clamp01((X * 0.45f + Y * 0.8f) / 1.4f);
      Col c = grad3(t, hex(0x505a6b), hex(0x8a919c), hex(0x5a6270), 0.5f);
      float cx = X - 0.72f, cy = Y - 0.42f;
      c += hex(0xc8ccd2) * (0.12f * std::exp(-(cx * cx + cy * cy) / 0.18f));
      // Gentle contour lines, like ripples on still water.
      float f = fbm2(X * 1.2f, Y * 1.2f, 4, 23u) * 6.f + X * 1.5f;
      // A contour lies wherever f is a whole number. The noise bends these lines, and the X term
      // keeps them progressing across the picture.
      float ln = std::fabs(f - std::floor(f) - 0.5f);
      c = c * (1.f + 0.05f * smooth(0.06f, 0.f, 0.5f - ln));
      img.at(x, y) = c;
    }
  });
  vignette(img, 0.25f);
  return img;
}

std::vector<uint8_t> paint_pool_mask(int w, int h) {
  std::vector<uint8_t> grey(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const float u = (x + 0.5f) / float(w), v = (y + 0.5f) / float(h);
      // Open water from the fall's foot down, between the boulders on either side.
      const float m = smooth(0.762f, 0.79f, v) * smooth(0.2f, 0.32f, u) * smooth(0.8f, 0.68f, u);
      grey[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::lround(255.f * m));
    }
  return grey;
}

namespace {

// Coverage of the gull at (x, y): x -1..1 tip to tip, y -0.5..0.5 (down), b the wing
// beat from 1 (up) to -1 (down).
float gull(float x, float y, float b) {
  // Folding x makes both wings from one formula. The body, head and tail below use the signed x,
  // with the head on the right.
  const float s = std::fabs(x);
  // The arm rises from the shoulder to the wrist, the hand bends from there: an M when level.
  const float k1 = 0.32f * b + 0.12f, k2 = 0.3f * b - 0.12f;
  const float wrist = 0.42f;
  // Two straight pieces that meet at the wrist; negative is up. At b = 0 the wrist is at -0.05 and
  // the tip back down at about 0.02.
  const float mid = s < wrist ? -k1 * s : -k1 * wrist - k2 * (s - wrist);
  // The wing narrows to the tip. The limit keeps pow from a negative base, as the caller passes x
  // slightly beyond 1.
  const float half = 0.1f * std::pow(std::max(0.f, 1.f - s), 0.6f) + 0.008f;
  // The leading edge is the straighter one: the wing's width lies mostly behind the line.
  const float d = y - mid;
  // The two factors shift the width: the wing ends 0.625 half above the line and 1.25 half below
  // it.
  float a = s < 0.97f ? smooth(half, half * 0.4f, d < 0.f ? -d * 1.6f : d * 0.8f) : 0.f;
  auto ellipse = [&](float cx, float cy, float rx, float ry) {
    const float ex = (x - cx) / rx, ey = (y - cy) / ry;
    return smooth(1.f, 0.7f, ex * ex + ey * ey);
  };
  // Parts are joined by the larger coverage, so overlaps leave no seams.
  a = std::max(a, ellipse(0.02f, 0.025f, 0.2f, 0.05f));   // body
  a = std::max(a, ellipse(0.23f, 0.005f, 0.06f, 0.042f));  // head
  // The tail: a short wedge behind the body.
  if (x < -0.12f && x > -0.3f) a = std::max(a, smooth(0.012f, 0.f, std::fabs(y - 0.03f) - 0.012f - 0.12f * (-0.12f - x)) * smooth(-0.3f, -0.27f, x));
  return a;
}

}  // namespace

std::vector<uint8_t> paint_bird_strip(int fw, int fh) {
  const int w = fw * 4, ss = 4;
  std::vector<uint8_t> rgba(size_t(w) * size_t(fh) * 4);
  const Col ink = hex(0x2e2a44);  // hazy violet-grey, far off in the dawn air
  // One colour is written to each pixel, transparent ones included, so scaling the strip does not
  // draw a dark fringe into the edges. The shape lives in alpha alone.
  const uint8_t r = uint8_t(std::lround(linear_to_srgb(ink.r) * 255.f));
  const uint8_t g = uint8_t(std::lround(linear_to_srgb(ink.g) * 255.f));
  const uint8_t bl = uint8_t(std::lround(linear_to_srgb(ink.b) * 255.f));
  parallel_rows(fh, [&](int py) {
    for (int px = 0; px < w; ++px) {
      const int frame = px / fw;
      // Quarter turns give 1, 0, -1 and 0, so the strip loops smoothly from the last frame to the
      // first.
      const float beat = std::cos(float(frame) * 1.5707963f);  // up, level, down, level
      float acc = 0.f;
      for (int j = 0; j < ss; ++j)
        for (int i = 0; i < ss; ++i) {
          // Position within the pixel's own frame, from -1 to 1, so no bird depends on its
          // neighbour.
          const float x = ((px - frame * fw) + (i + 0.5f) / ss) / float(fw) * 2.f - 1.f;
          const float y = (py + (j + 0.5f) / ss) / float(fh) - 0.5f;
          // The factor 1.08 shrinks the gull, putting the wing tips at about 0.93 and leaving a
          // clear margin between frames.
          acc += gull(x * 1.08f, y * 1.08f, beat);
        }
      const size_t o = (size_t(py) * size_t(w) + size_t(px)) * 4;
      rgba[o] = r; rgba[o + 1] = g; rgba[o + 2] = bl;
      // Mean of the 16 samples. The cap of 230 keeps even the solid parts slightly see-through.
      rgba[o + 3] = uint8_t(std::lround(230.f * acc / float(ss * ss)));
    }
  });
  return rgba;
}

}  // namespace mv
