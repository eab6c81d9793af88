/*
 * Grows a branching lightning bolt by random midpoint displacement and draws it as textured quads
 * with a glow. GenerateBolt deals out the branches and has BuildBolt fill a tree of strokes, whose
 * points carry a width and a texture position. AdvanceTime stores the time, rebuilds the tree when
 * the bolt reappears and rewrites the geometry, coloured through AlphaAlong; Render then
 * composites it over the layer. Prepare must run first, since it makes the slots that
 * WriteGeometry locks. The shape depends on the order of the random draws, so adding or moving one
 * changes the bolt a seed gives.
 */
#include "generators/lightning.h"

#include <algorithm>
#include <cmath>

#include "brushes/brush_base.h"
#include "document/class_registry.h"
#include "effect/time_line.h"
#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

namespace {

// The bolt effect of the shared module.
constexpr int64_t kBoltEffect = 1152;

Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Plus(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Scaled(Vector3 a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Length(Vector3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

}  // namespace

std::unique_ptr<DS_ABObj> DS_LightningGN::CreateInstance(UnitContext& unit) {
  return StartGenerator<LightningRuntime>(*this, unit);
}

// Counts this node and all its descendants. WriteGeometry sizes the slots from it, at two caps a
// node.
size_t BoltNode::NodeCount() const {
  size_t count = 1;
  for (const BoltNode& child : children) count += child.NodeCount();
  return count;
}

size_t BoltNode::SegmentCount() const {
  // The empty test keeps size() - 1 from wrapping around.
  size_t count = points.empty() ? 0 : points.size() - 1;
  for (const BoltNode& child : children) count += child.SegmentCount();
  return count;
}

namespace {

// A placeholder for a branch: the point it starts from and the branches it carries.
struct BranchItem {
  // Becomes the item list of the branch itself when BuildBolt recurses, so the nesting here sets
  // the depth of the tree.
  std::vector<BranchItem> attached;
  size_t point = 0;
};

// Filled by position in GenerateBolt, so the field order matters.
struct BoltSettings {
  float maximumOffset;
  float startWidth;  // t
  float branchLength;
  float branchAngle;
};

// Fills `node` with a stroke from s to e, then recurses for its branches; h is the width at s and
// l the texture position reached at e. Each generation halves every segment and corner cutting
// turns P points into 2P - 2, so 3 generations give 9 points, then 16. The recursion ends because
// a branch receives only the items attached to its own placeholder.
void BuildBolt(BoltNode& node, Vector3 s, Vector3 e, unsigned int generations, float h,
               std::vector<BranchItem>& items, float l, const BoltSettings& settings, Random& random) {
  std::vector<BoltPoint>& points = node.points;
  points = {BoltPoint{s, h, 0.0f}, BoltPoint{e, h, 0.0f}};
  for (unsigned int g = 0; g < generations; ++g) {
    std::vector<BoltPoint> finer;
    finer.reserve(points.size() * 2);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const Vector3 p = points[i].position, q = points[i + 1].position;
      const Vector3 d = Sub(q, p);
      // Perpendicular to d in the xy plane and as long as d is there, not a unit vector. The
      // offset thus scales with the segment: m = 0.2 moves the middle of a flat segment of 100 by
      // 20, and finer generations add finer jags.
      const Vector3 n{d.y, -d.x, 0.0f};
      float m = random.Range(0.0f, settings.maximumOffset);
      if (random.Next() % 2 != 0) m = -m;
      finer.push_back(points[i]);
      finer.push_back(BoltPoint{Plus(Scaled(Plus(p, q), 0.5f), Scaled(n, m)), h, 0.0f});
    }
    finer.push_back(points.back());
    points = std::move(finer);
  }
  // Corner cutting: every inner corner becomes two points 0.67 of the way from its
  // neighbours towards it; the ends stay.
  if (points.size() > 2) {
    std::vector<BoltPoint> cut;
    cut.reserve(points.size() * 2);
    cut.push_back(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) {
      const Vector3 o = points[i].position;
      const Vector3 before = points[i - 1].position, after = points[i + 1].position;
      cut.push_back(BoltPoint{Plus(before, Scaled(Sub(o, before), 0.67f)), points[i].width, 0.0f});
      // This lies 0.33 of the way from o to the next point. If that is an inner corner too, its
      // first cut lies at 0.67, so the points stay in order along the stroke.
      cut.push_back(BoltPoint{Plus(after, Scaled(Sub(o, after), 0.67f)), 1.0f, 0.0f});
    }
    cut.push_back(points.back());
    points = std::move(cut);
  }
  const size_t n = points.size();
  // Drawn only now, because n is the count after corner cutting.
  for (BranchItem& item : items) item.point = static_cast<size_t>(random.Next()) % n;
  const float t = settings.startWidth;
  // The texture position runs evenly from 0 to l. Point 0 keeps width h, while the others start at
  // h * t and change linearly: h = 1, t = 0.5 and n = 4 give 1, 0.5, 0.625, 0.75.
  for (size_t k = 0; k < n; ++k) {
    points[k].texture = n > 1 ? l * static_cast<float>(k) / static_cast<float>(n - 1) : l;
    if (k > 0) points[k].width = h * t + static_cast<float>(k - 1) * h * (1.0f - t) / static_cast<float>(n);
  }
  const float sToE = Length(Sub(s, e));
  // When s and e coincide the axis stays zero, which avoids a division by zero.
  const Vector3 u = sToE > 0.0f ? Scaled(Sub(s, e), 1.0f / sToE) : Vector3{};
  const Vector3 perpendicular{u.y, -u.x, 0.0f};
  // Walking k upwards keeps childStarts ascending, which WriteGeometry relies on. When several
  // items drew the same point only the first grows, so the branch counts are upper limits.
  for (size_t k = 0; k < n; ++k) {
    auto first = std::find_if(items.begin(), items.end(), [k](const BranchItem& item) { return item.point == k; });
    if (first == items.end()) continue;
    const BoltPoint& p = points[k];
    // A branch aims at the stroke's end, turned by the branch angle to a random side. Its length
    // follows the distance left: with 200 to go along the chord, branchLength 0.5 and r = 0.8 it
    // is 80.
    const Vector3 d = Sub(e, p.position);
    const float m = Length(d);
    const float sign = random.Next() % 2 != 0 ? -1.0f : 1.0f;
    const float phi = settings.branchAngle;
    const Vector3 direction = Plus(Scaled(d, std::cos(phi)), Scaled(perpendicular, sign * m * std::sin(phi)));
    const float r = random.Range(0.5f, 1.0f);
    const Vector3 end = Plus(p.position, Scaled(direction, settings.branchLength * r));
    node.children.emplace_back();
    node.childStarts.push_back(k);
    const BoltPoint start = p;  // points may not move while the child is built, but keep a copy
    // Each level has one generation fewer, down to 0. The branch takes the width and texture
    // position of its root as its h and l.
    BuildBolt(node.children.back(), start.position, end, generations > 0 ? generations - 1 : 0, start.width,
              first->attached, start.texture, settings, random);
  }
}

}  // namespace

BoltNode GenerateBolt(const DS_LightningGN& s, Random& random) {
  // Reseeding makes every call give the same shape for the same settings. It also restarts the
  // sequence for all other draws from this generator.
  if (s.newShapeEachTime.Get() == 0) random.Seed(s.seed.Get());
  BoltNode bolt;
  const unsigned int first = std::min(s.firstBranchCount.Get(), DS_LightningGN::kMaxBranches);
  const unsigned int second = std::min(s.secondBranchCount.Get(), DS_LightningGN::kMaxBranches);
  const unsigned int third = std::min(s.thirdBranchCount.Get(), DS_LightningGN::kMaxBranches);
  std::vector<BranchItem> firstItems;
  if (first != 0) {
    std::vector<BranchItem> secondItems;
    if (second != 0) {
      secondItems.resize(second);
      // The counts are totals dealt out at random, not numbers per parent: 6 third branches over 2
      // second ones average 3 each. With no second branches the third ones are dropped, and with
      // no first ones all are.
      for (unsigned int i = 0; i < third; ++i) secondItems[static_cast<unsigned int>(random.Next()) % second].attached.emplace_back();
    }
    firstItems.resize(first);
    for (BranchItem& item : secondItems) firstItems[static_cast<unsigned int>(random.Next()) % first].attached.push_back(std::move(item));
  }
  const BoltSettings settings{s.maximumOffset.Mapped(), s.startWidth.Mapped(), s.branchLength.Mapped(),
                              s.branchAngle.Mapped()};
  BuildBolt(bolt, s.startPoint.Get(), s.endPoint.Get(), std::min(s.generations.Get(), DS_LightningGN::kMaxGenerations),
            1.0f, firstItems, 1.0f, settings, random);
  return bolt;
}

// ---- LightningRuntime ----

int64_t LightningRuntime::BuiltInEffect() const { return kBoltEffect; }

void LightningRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  bolt_ = GenerateBolt(settings(), random());
  // Slot 0 takes the core with its caps, slot 1 the glow segments and slot 2 the glow-coloured
  // caps.
  ResizeSlots(3);
}

void LightningRuntime::Reset() {
  TexGeneratorRuntime::Reset();
  lastTime_ = 0.0f;
}

// The opacity at texture position x. A fade-in lights the far end first: at v = 0.5 everything
// beyond x = 0.5 is full, x = 0.4 gives about 0.7 and x = 0.1 is below 0. Fade-out and flicker
// ignore x, so the whole bolt changes together; with flicker 0.4, a noise value of 1 gives 0.6 and
// -1 gives 1.
float LightningRuntime::AlphaAlong(float x) const {
  const float v = Visibility();
  switch (Phase()) {
    case kPhaseFadeOut: return v * v;
    case kPhaseFadeIn: return v > 1.0f - x ? 1.0f : (v + x - 0.666f) * 3.0f;
    case kPhaseInvisible: return v;
    default: return 1.0f - (FractalNoise(lastTime_ * 1000.0f, 75.0f, 0.5f, 4) + 1.0f) * settings().flicker.Mapped() * 0.5f;
  }
}

namespace {

// Initialised by position from Lock(0), Lock(1) and Lock(2), so the writers must stay in slot
// order.
struct BoltWriters {
  QuadWriter core, glow, caps;
  uint32_t coreAt = 0, glowAt = 0, capsAt = 0;
};

}  // namespace

void LightningRuntime::WriteGeometry() {
  const DS_LightningGN& s = settings();
  const auto nodes = static_cast<uint32_t>(bolt_.NodeCount());
  const auto segments = static_cast<uint32_t>(bolt_.SegmentCount());
  // An unbranched bolt of 16 points needs 17, 15 and 2 quads. These sums must match what writeNode
  // emits, as surplus writes are dropped.
  EnsureCapacity(0, 2 * nodes + segments);
  EnsureCapacity(1, segments);
  EnsureCapacity(2, 2 * nodes);
  BoltWriters w{Lock(0), Lock(1), Lock(2)};
  if (!w.core.ok() || !w.glow.ok() || !w.caps.ok()) {
    // Only the slots that did lock are unlocked; the bounds keep their previous value.
    for (size_t i = 0; i < 3; ++i) {
      if ((i == 0 && w.core.ok()) || (i == 1 && w.glow.ok()) || (i == 2 && w.caps.ok())) Unlock(i);
    }
    return;
  }
  drawBounds_ = QuadBounds{};
  const float coreWidth = static_cast<float>(s.segmentWidth.Get());
  const float glowWidth = static_cast<float>(s.glowWidth.Get());
  const uint32_t coreColor = s.primaryColor.Get(), glowColor = s.secondaryColor.Get();
  const float coreAlpha = ColorAlpha(s.primaryColor), glowAlpha = ColorAlpha(s.secondaryColor);
  auto cap = [&](const BoltPoint& p) {
    const float side = glowWidth * p.width;
    GeneratorQuad quad = AxisQuad(p.position, side, side);
    // Caps read the faint outer edge of the stroke picture, so they round the ends off
    // instead of showing as squares.
    for (SpriteVertex& v : quad) v.v = 0.08f;
    const float a = AlphaAlong(p.texture);
    SetQuadColor(quad, VertexColor(glowColor, glowAlpha * a));
    w.caps.Write(w.capsAt++, quad);
    SetQuadColor(quad, VertexColor(coreColor, coreAlpha * a));
    // Both caps share one square, so the bounds need it once.
    drawBounds_.Add(quad);
    w.core.Write(w.coreAt++, quad);
  };
  auto writeNode = [&](auto& self, const BoltNode& node) -> void {
    if (node.points.empty()) return;
    cap(node.points.front());
    float u = 0.0f;
    // One cursor suffices because childStarts ascends. A branch is written before the segment that
    // leaves its point.
    size_t child = 0;
    for (size_t i = 0; i < node.points.size(); ++i) {
      while (child < node.children.size() && node.childStarts[child] == i) self(self, node.children[child++]);
      if (i + 1 == node.points.size()) break;
      const BoltPoint& p = node.points[i];
      const BoltPoint& q = node.points[i + 1];
      const Vector3 d = Sub(q.position, p.position);
      const float length = Length(d);
      // u accumulates so that the picture runs on unbroken across segments, scaled by width:
      // length 40 at width 0.5 and coreWidth 10 adds 2. A zero width or a non-finite length leaves
      // u unchanged.
      const float next = coreWidth > 0.0f && std::isfinite(length) ? u + q.width * length / coreWidth : u;
      const float ap = AlphaAlong(p.texture), aq = AlphaAlong(q.texture);
      for (int slot = 0; slot < 2; ++slot) {
        const float scale = slot == 0 ? coreWidth : glowWidth;
        GeneratorQuad quad = SegmentQuad(p.position, d, p.width * scale, q.width * scale);
        quad[0].u = quad[1].u = u;
        quad[2].u = quad[3].u = next;
        const uint32_t color = slot == 0 ? coreColor : glowColor;
        const float alpha = slot == 0 ? coreAlpha : glowAlpha;
        quad[0].color = quad[1].color = VertexColor(color, alpha * ap);
        quad[2].color = quad[3].color = VertexColor(color, alpha * aq);
        drawBounds_.Add(quad);
        if (slot == 0) {
          w.core.Write(w.coreAt++, quad);
        } else {
          w.glow.Write(w.glowAt++, quad);
        }
      }
      u = next;
    }
    cap(node.points.back());
  };
  writeNode(writeNode, bolt_);
  Unlock(0);
  Unlock(1);
  Unlock(2);
}

void LightningRuntime::AdvanceTime(float t) {
  // Stored first, because AlphaAlong reads it while the geometry is written.
  lastTime_ = t;
  if (Phase() == kPhaseInvisible) {
    // Clearing the flag while invisible gives one rebuild per appearance, not one per frame.
    built_ = false;
  } else if (!built_) {
    bolt_ = GenerateBolt(settings(), random());
    built_ = true;
  }
  // Needed on every call even when the shape stays, since the vertex colours carry the fade and
  // flicker.
  WriteGeometry();
}

void LightningRuntime::Render(DS_2D_Light& layer) {
  const DS_LightningGN& s = settings();
  if (effect_) {
    // The sky around the bolt lights up with it, most at the brightest flickers.
    const float a = std::clamp(AlphaAlong(0.5f), 0.0f, 1.0f);
    const uint32_t c = s.secondaryColor.Get();
    const float k = 0.3f * a * ColorAlpha(s.secondaryColor);
    const float flash[4] = {k * static_cast<float>(c & 0xFF) / 255.0f, k * static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                            k * static_cast<float>((c >> 16) & 0xFF) / 255.0f, 0.0f};
    // Set before the composite, which draws with this effect.
    effect_->SetFloatArray("Flash", flash, 4);
  }
  // The reach is three glow widths but at least 24 pixels: a width of 20 gives 60, a width of 2
  // gives 24.
  DrawGlowComposite(layer, {{1, "BlendMask_Max"}}, 3.0f * static_cast<float>(std::max(s.glowWidth.Get(), 8u)));
}

// ---- reading ----

void DS_StringGenerator::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_LightningGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "segmentWidth", segmentWidth);
  // GenerateBolt applies the same limits again, so values set without loading are bounded too.
  // Each extra generation doubles the points of a stroke.
  Direct(archive, "generations", generations, FieldRange{0, kMaxGenerations});
  ReadSet(archive, "maximumOffset", maximumOffset);
  Direct(archive, "seed", seed);
  ReadSet(archive, "branchLength", branchLength);
  ReadSet(archive, "branchAngle", branchAngle);
  ReadSet(archive, "startWidth", startWidth);
  Direct(archive, "firstBranchCount", firstBranchCount, FieldRange{0, kMaxBranches});
  Direct(archive, "secondBranchCount", secondBranchCount, FieldRange{0, kMaxBranches});
  Direct(archive, "thirdBranchCount", thirdBranchCount, FieldRange{0, kMaxBranches});
  const bool legacy = version < 2 && archive.Loading();
  std::array<uint32_t, kLegacyTimeLineValues> legacyTimeLine{};
  if (legacy) {
    // These values sit between the branch counts and the flicker, so they are read here and held
    // until the base has been visited.
    for (uint32_t& value : legacyTimeLine) archive.Value("legacyTimeLine", value);
  }
  ReadSet(archive, "flicker", flicker);
  Direct(archive, "glowWidth", glowWidth);
  Direct(archive, "newShapeEachTime", newShapeEachTime);
  VisitBase<DS_StringGenerator>(archive, *this);
  if (legacy) {
    // Milliseconds to hundredths, in the time line's own order of durations, once
    // the time line itself has been read; the seventh value has no place left.
    timeLine.invisibleDuration.minimum.SetValue(legacyTimeLine[0] / 10);
    // The integer division drops the remainder: 1239 becomes 123.
    timeLine.invisibleDuration.maximum.SetValue(legacyTimeLine[1] / 10);
    timeLine.visibleDuration.minimum.SetValue(legacyTimeLine[2] / 10);
    timeLine.visibleDuration.maximum.SetValue(legacyTimeLine[3] / 10);
    timeLine.fadeInDuration.SetValue(legacyTimeLine[4] / 10);
    timeLine.fadeOutDuration.SetValue(legacyTimeLine[5] / 10);
  }
}


SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightningGN)

}  // namespace saverloom
