/*
 * Turns document settings into textured, coloured quads for sparks, smoke puffs, rays, a single
 * rectangle and a branching lightning bolt. Prepare sets up the object's quad slots, so it has to
 * run before Update and Draw use them. Sparks, puffs and bolts are rewritten in Update; rays are
 * rewritten in Draw from the rotation Update stored; the plant and the still animation keep the
 * quad from Prepare. The inherited time line drives the fading, and the shared random generator
 * shapes the result, so the order of random draws matters wherever a seed has to repeat a picture.
 * The VisitFields methods carry the settings through the archive and still accept older layouts.
 */
#include "generators/fireworks_and_smoke.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "brushes/brush_base.h"
#include "document/class_registry.h"
#include "media/resource_table.h"
#include "generators/generator_runtime.h"
#include "params/param_fields.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "params/random.h"
#include "effect/time_line.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;
// The built-in effects of these generators in the shared module.
constexpr int64_t kMaskEffect = 1150;
constexpr int64_t kSparkEffect = 1151;
constexpr int64_t kBoltEffect = 1152;
constexpr int64_t kSmokeEffect = 1153;
constexpr int64_t kPlantEffect = 1154;

Vector3 Sub(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vector3 Plus(Vector3 a, Vector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vector3 Scaled(Vector3 a, float f) { return {a.x * f, a.y * f, a.z * f}; }
float Length(Vector3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }

float Alpha(const MediaColor& color) { return static_cast<float>(color.Alpha()) / 255.0f; }

// Where a layer point lands on the target being drawn, in target fractions (0, 0 top left).
std::array<float, 2> TargetFraction(DS_2D_Light& layer, Vector3 p) {
  // Layer points are transformed with an identity world matrix, then divided by w. Clip y points
  // up while target fractions run down, hence the subtraction: clip (w, w) becomes (1, 0), the top
  // right corner.
  const gfx::Vec4 clip = gfx::Vec3Transform({p.x, p.y, p.z}, layer.context().WorldViewProjection(gfx::MatrixIdentity()));
  // The negated test catches NaN as well as zero, so the division below never sees either; the
  // centre is returned instead.
  if (!(std::fabs(clip.w) > 0.0f)) return {0.5f, 0.5f};
  return {clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f};
}

}  // namespace

// ---- DS_Firework ----

int64_t DS_Firework::BuiltInEffect() const { return kSparkEffect; }

// Slot 0 takes the sparks in the primary colour and slot 1 the same sparks in the secondary
// colour; Update fills both.
void DS_Firework::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(2);
  object.Target(0);
  object.Target(1);
}

// At the cap the call returns without adding anything, so callers need not check first.
void DS_Firework::AddSpark(float lifetime) {
  if (particles.size() >= kMaxSparks) return;
  GeneratorParticle spark;
  spark.position = origin.Get();
  spark.life = 0.0f;
  spark.value1 = 1.0f;
  spark.value2 = 1.0f;
  const float a = RandomRange(0.0f, 360.0f) * kPi / 180.0f;
  const float b = RandomRange(0.0f, 360.0f) * kPi / 180.0f;
  const float v = sparkSpeed.Mapped();
  // The squares of the three direction factors add up to 1, so the velocity has length v whichever
  // angles were drawn.
  const Vector3 velocity{v * std::cos(a) * std::cos(b), v * std::sin(a), -v * std::cos(a) * std::sin(b)};
  // The process takes the reciprocal of the lifetime: 0.5 gives 2. A zero or negative lifetime
  // gets a huge rate instead of a division by zero.
  spark.processes.push_back(std::make_unique<PLifeConst>(lifetime > 0.0f ? 1.0f / lifetime : 1e30f));
  spark.processes.push_back(std::make_unique<PKinetic>(velocity, Vector3{}));
  particles.push_back(std::move(spark));
}

void DS_Firework::Update(float t, DS_ParticlesObj& object) {
  speed.Advance(t);
  const float dt = speed.lastStep, c = speed.phase;
  // Existing sparks are processed before new ones are launched, so a new spark is drawn once at
  // the origin before it moves.
  ProcessStoredParticles(dt);
  const unsigned int rate = launchRate.Get();
  if (timeLine.mode.Get() == 0) {
    // Continuous mode launches at most one spark per update and does not catch up on missed ones.
    // A rate of 10 sets the next launch 0.5 / 10 = 0.05 clock units later; a rate of zero sets it
    // to infinity rather than dividing by zero.
    if (nextLaunchTime < c) {
      AddSpark(0.5f);
      nextLaunchTime = rate > 0 ? c + 0.5f / static_cast<float>(rate) : INFINITY;
    }
  } else {
    // The burst fires once, on the first update outside the invisible phase, and is armed again
    // only when that phase is next seen. The flag starts out true, so the first visible phase gets
    // its burst too.
    const bool invisible = timeLine.GetPhase() == kPhaseInvisible;
    if (burstArmed && !invisible) {
      const float life = timeLine.GetCycleLength();
      for (unsigned int i = 0; i < rate && particles.size() < kMaxSparks; ++i) AddSpark(life);
      burstArmed = false;
    }
    if (invisible) burstArmed = true;
  }
  const auto n = static_cast<uint32_t>(particles.size());
  object.EnsureCapacity(0, n);
  object.EnsureCapacity(1, n);
  QuadWriter core = object.Lock(0);
  if (!core.ok()) return;
  QuadWriter glow = object.Lock(1);
  if (!glow.ok()) {
    // Slot 0 is already locked here and has to be released before leaving.
    object.Unlock(0);
    return;
  }
  const float visibility = Visibility();
  const float size = static_cast<float>(sparkSize.Get());
  drawBounds = QuadBounds{};
  // The writer's count indexes the particles directly, so it must not exceed the n passed to
  // EnsureCapacity above.
  for (uint32_t q = 0; q < core.count(); ++q) {
    const GeneratorParticle& spark = particles[q];
    // The two values scale size and opacity. AddSpark starts both at 1, so a spark has the full
    // set size and the time line's visibility until a process changes them.
    const float k = visibility * spark.value2, s = size * spark.value1;
    GeneratorQuad quad = AxisQuad(spark.position, s, s);
    SetQuadColor(quad, VertexColor(primaryColor.Get(), k * Alpha(primaryColor)));
    core.Write(q, quad);
    drawBounds.Add(quad);
    // The same quad is recoloured for the glow, so both layers share their corners exactly.
    SetQuadColor(quad, VertexColor(secondaryColor.Get(), k * Alpha(secondaryColor)));
    drawBounds.Add(quad);
    glow.Write(q, quad);
  }
  // The trails run back towards the origin.
  if (!drawBounds.empty) drawBounds.Add(origin.Get().x, origin.Get().y);
  object.Unlock(0);
  object.Unlock(1);
}

void DS_Firework::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  // Our built-in effect draws the trails towards the burst's origin.
  if (effectObject) {
    // The origin is projected anew at each draw, because the layer's matrices decide where it
    // lands on the target.
    const std::array<float, 2> at = TargetFraction(layer, origin.Get());
    effectObject->SetFloatArray("Origin", at.data(), 2);
  }
  DrawMaxComposite(layer, object);
}

// ---- DS_Smoke ----

int64_t DS_Smoke::BuiltInEffect() const { return kSmokeEffect; }

void DS_Smoke::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(1);
  for (int i = 0; i < 100; ++i) Emit(0.05f);  // already under way when it first shows
}

OriginParticle DS_Smoke::CreateParticle() {
  OriginParticle particle = DS_ParticleOriginGenerator::CreateParticle();
  const float life = particle.life;
  // The wind replaces the whole acceleration that the base class set, including its vertical part.
  particle.acceleration = {wind.Mapped(), 0.0f, 0.0f};
  particle.size = 0.5f;
  particle.alpha = 0.0f;
  using Kind = ParticleBehaviourKind;
  particle.behaviours.push_back({Kind::Move, {}});
  // A particle without a positive life gets a growth rate of 0 instead of a division by zero.
  particle.behaviours.push_back({Kind::Grow, {life > 0.0f ? 1.0f / life : 0.0f}});
  // Visibility is read once, when the puff is made. WritePuffs does not apply it again, so a later
  // change of the time line affects new puffs and not those already in the air.
  particle.behaviours.push_back({Kind::FadeIn, {5.0f * Visibility(), 0.8f * life}});
  particle.behaviours.push_back({Kind::FadeOut, {1.0f, life}});
  particle.behaviours.push_back({Kind::Spin, {RandomRange(-50.0f, 50.0f)}});
  // One random turn gives two perpendicular unit axes in the picture plane, so the puff starts
  // rotated but stays square. A turn of 90 degrees gives (0, 1) and (-1, 0).
  const float turn = RandomRange(0.0f, 360.0f) * kPi / 180.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  particle.axisA = {c, s, 0.0f};
  particle.axisB = {-s, c, 0.0f};
  return particle;
}

void DS_Smoke::WritePuffs(DS_ParticlesObj& object) {
  object.EnsureCapacity(0, static_cast<uint32_t>(emitted.size()));
  QuadWriter writer = object.Lock(0);
  if (!writer.ok()) return;
  const float side = static_cast<float>(thirdSetting.Get());
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const OriginParticle& puff = emitted[q];
    // The puff's size multiplies the setting: a setting of 40 with the starting size of 0.5 passes
    // a side of 20.
    GeneratorQuad quad = OrientedSquare(puff.position, puff.axisA, puff.axisB, side * puff.size);
    SetQuadColor(quad, VertexColor(primaryColor.Get(), puff.alpha * Alpha(primaryColor)));
    writer.Write(q, quad);
  }
  object.Unlock(0);
}

void DS_Smoke::Update(float t, DS_ParticlesObj& object) {
  UpdateEmission(t);
  WritePuffs(object);
}

void DS_Smoke::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, ImageTexture(0));
  // With an effect the texture is handed over by parameter name and slot 0 is drawn through it;
  // without one the quads are drawn directly.
  if (effectObject) {
    effectObject->SetTexture("Texture", ImageTexture(0));
    object.DrawSlot(layer, 0, effectObject.get());
  } else {
    DrawDirect(layer, object, ImageTexture(0));
  }
}

// ---- DS_RadialRays ----

int64_t DS_RadialRays::BuiltInEffect() const { return kMaskEffect; }

float DS_RadialRays::Angle() const {
  const float a = rotationSpeed.phase;
  switch (rotationMode.Get()) {
    case kTurnBackwards: return -a;
    // The phase keeps growing, but its sine stays within -1 and 1, so an amplitude of 0.5 swings
    // between -0.5 and 0.5 radians.
    case kSwing: return std::sin(a) * swingAmplitude.Mapped();
    default: return a;
  }
}

void DS_RadialRays::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(1);
  object.Target(0);
  // This first write happens before Update has run, so it uses the rotation the object holds at
  // that time, the identity matrix in a new one.
  WriteRays(object);
}

// Only the matrix is stored here; Draw writes the rays from it, so Update has to run first for a
// draw to show the new angle.
void DS_RadialRays::Update(float t, DS_ParticlesObj&) {
  rotationSpeed.Advance(t);
  const gfx::Matrix turn = gfx::MatrixRotationZ(Angle());
  std::memcpy(rotation.data(), &turn.m[0][0], sizeof(float) * 16);
}

void DS_RadialRays::WriteRays(DS_ParticlesObj& object) {
  // A value is drawn before reseeding and becomes the new seed at the end. Without this, the fixed
  // seed would make other users of the shared generator see the same numbers after each draw.
  const auto r0 = static_cast<uint32_t>(StdRandom());
  const bool random = randomise.Get() != 0;
  if (random) SeedStdRandom(seed.Get());
  const unsigned int n = std::min(rayCount.Get(), kMaxRays);
  object.EnsureCapacity(0, n);
  QuadWriter writer = object.Lock(0);
  // There is no early return on a failed lock, because the reseeding at the end must still happen.
  // Zero rays are skipped here too, which keeps the step below from dividing by zero.
  if (writer.ok() && n > 0) {
    float length = static_cast<float>(rayLength.Get());
    float width = static_cast<float>(rayWidth.Get());
    // The fade works on a copy of the transparency byte: the setting itself never decays.
    float alphaByte = static_cast<float>(primaryColor.Alpha());
    const float m = minimumSize.Mapped();
    // Maps visibility 0..1 to m..1, so the rays never fade below the minimum. With m = 0.2 and
    // visibility 0.5, k = 0.8 * 0.5 + 0.2 = 0.6.
    const float k = (1.0f - m) * Visibility() + m;
    // Style 0 shrinks the rays, style 1 makes them more transparent, and other styles leave them
    // unchanged.
    if (timeLine.fadeStyle.Get() == 0) {
      length *= k;
      width *= k;
    } else if (timeLine.fadeStyle.Get() == 1) {
      alphaByte = static_cast<float>(static_cast<uint8_t>(std::clamp(alphaByte * k, 0.0f, 255.0f)));
    }
    gfx::Matrix turn;
    std::memcpy(&turn.m[0][0], rotation.data(), sizeof(float) * 16);
    gfx::Vec3 direction = gfx::Vec3TransformNormal({length, 0.0f, 0.0f}, turn);
    const float m2 = minimumLength.Mapped();
    // Even spacing over the full circle: 8 rays stand 45 degrees apart.
    const float step = 2.0f * kPi / static_cast<float>(n);
    const uint32_t color = VertexColor(primaryColor.Get(), alphaByte / 255.0f);
    for (uint32_t q = 0; q < writer.count(); ++q) {
      // The factor is applied to a copy, so the direction keeps its full length and one short ray
      // does not shorten those after it. Each random ray takes two draws, this one and the turn
      // below; changing their order or number changes the picture a seed gives.
      const float factor = random ? RandomRange(m2, 1.0f) : 1.0f;
      const Vector3 d{direction.x * factor, direction.y * factor, direction.z * factor};
      // Narrow where the rays start, full width at their ends.
      GeneratorQuad quad = SegmentQuad(origin.Get(), d, width * 0.15f, width);
      // u runs from the start of the ray to its end and v across it, both stopping 0.01 short of
      // the picture's edges.
      quad[0].u = quad[1].u = 0.01f;
      quad[2].u = quad[3].u = 0.99f;
      quad[0].v = quad[2].v = 0.99f;
      quad[1].v = quad[3].v = 0.01f;
      SetQuadColor(quad, color);
      writer.Write(q, quad);
      // The random gap averages one step: with 8 rays and a minimum of 0.5 it lies between 22.5
      // and 67.5 degrees. A minimum of 1 gives even spacing again.
      const float turnBy = random ? RandomRange(m2 * step, (2.0f - m2) * step) : step;
      direction = gfx::Vec3TransformNormal(direction, gfx::MatrixRotationZ(turnBy));
    }
  }
  // The unlock depends on the lock alone, since with zero rays the slot was locked although
  // nothing was written.
  if (writer.ok()) object.Unlock(0);
  if (random) SeedStdRandom(r0);
}

void DS_RadialRays::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  // The rays are rewritten at each draw so that the latest rotation and fade show.
  WriteRays(object);
  DrawDirectOrMasked(layer, object, ImageTexture(0));
}

// ---- DS_SingleRectGN, DS_Plant, DS_StaticAnimation ----

void DS_SingleRectGN::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(1);
  object.EnsureCapacity(0, 1);
  QuadWriter writer = object.Lock(0);
  if (!writer.ok()) return;
  // Corners left-top, left-bottom, right-top, right-bottom become the second, first, fourth
  // and third vertex.
  GeneratorQuad quad = AxisQuad({}, 0.0f, 0.0f);
  // Only the positions are replaced in the loop; the other vertex values stay as AxisQuad set
  // them. The first vertex takes corner 1, the left bottom one.
  const int order[4] = {1, 0, 3, 2};
  for (int k = 0; k < 4; ++k) {
    const Vector3 p = rectangle.corners[order[k]].Get();
    quad[k].x = p.x;
    quad[k].y = p.y;
    quad[k].z = p.z;
  }
  ApplyMirrors(quad);
  writer.Write(0, quad);
  object.Unlock(0);
}

int64_t DS_Plant::BuiltInEffect() const { return kPlantEffect; }

void DS_Plant::Update(float t, DS_ParticlesObj&) { speed.Advance(t); }

void DS_Plant::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  // There is no fallback without an effect: nothing is drawn.
  if (!effectObject) return;
  gfx::Effect& fx = *effectObject;
  fx.SetTechnique("Main");
  fx.SetTexture("Texture", ImageTexture(0));
  // The effect's time is the phase of the speed parameter, not the t given to Update.
  fx.SetFloat("Time", speed.phase);
  fx.SetFloat("Frequency", frequency.Mapped());
  fx.SetFloat("WMagnitude", waveMagnitude.Mapped());
  fx.SetFloat("BMagnitude", bendMagnitude.Mapped());
  // Visibility goes into the alpha only for fade style 1; with other styles the plant is drawn at
  // full opacity.
  const float color[4] = {1.0f, 1.0f, 1.0f, timeLine.fadeStyle.Get() == 1 ? Visibility() : 1.0f};
  fx.SetFloatArray("color", color, 4);
  object.DrawSlot(layer, 0, &fx);
}

void DS_StaticAnimation::StepFrames(float c) {
  if (imageRecords.empty()) return;
  GeneratorImage& image = imageRecords.front();
  // If the clock has gone back, the mark moves back with it; otherwise the animation would stand
  // still until the clock passed the old mark.
  if (c < lastFrameChange) lastFrameChange = c;
  const size_t count = image.durations.size();
  if (count == 0) return;
  if (image.current >= count) image.current = 0;
  if (c - lastFrameChange >= image.durations[image.current]) {
    // Adding count before subtracting 1 keeps the unsigned index from wrapping below zero: with 4
    // frames, frame 0 steps back to 3, and forwards frame 3 goes to 0.
    image.current = playBackwards.Get() != 0 ? (image.current + count - 1) % count : (image.current + 1) % count;
    // The mark is set to c itself, so at most one frame passes per call and any overshoot is
    // dropped: a 0.1 frame noticed at 0.13 puts the next change at 0.23 or later.
    lastFrameChange = c;
  }
}

void DS_StaticAnimation::Update(float t, DS_ParticlesObj&) {
  speed.Advance(t);
  StepFrames(speed.phase);
}

void DS_StaticAnimation::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  if (!effectObject) return;
  gfx::Effect& fx = *effectObject;
  fx.SetTechnique("Blend_Normal");
  fx.SetTexture("Texture", ImageTexture(0));
  const uint32_t c = primaryColor.Get();
  // The colour is unpacked from the lowest byte up, so 0x0000FF gives 1, 0, 0. The top byte is not
  // taken from here; the alpha comes from Alpha() and is multiplied by the visibility.
  const float color[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((c >> 16) & 0xFF) / 255.0f, Visibility() * Alpha(primaryColor)};
  fx.SetFloatArray("Color", color, 4);
  object.DrawSlot(layer, 0, &fx);
}

// ---- DS_LightningGN ----

size_t BoltNode::NodeCount() const {
  // The node counts itself even when it has no points, so the smallest result is 1.
  size_t count = 1;
  for (const BoltNode& child : children) count += child.NodeCount();
  return count;
}

size_t BoltNode::SegmentCount() const {
  // n points make n - 1 segments; the test for empty keeps the unsigned subtraction from wrapping.
  size_t count = points.empty() ? 0 : points.size() - 1;
  for (const BoltNode& child : children) count += child.SegmentCount();
  return count;
}

namespace {

// A placeholder for a branch: the point it starts from and the branches it carries.
struct BranchItem {
  // Items nest one level per generation of branches. The point index has no meaning until
  // BuildBolt sets it for the parent's finished points.
  std::vector<BranchItem> attached;
  size_t point = 0;
};

struct BoltSettings {
  // The offset is a fraction of the segment being split and the branch length a fraction of the
  // distance left to the end, so a bolt keeps its look at different sizes. The angle is in
  // radians.
  float maximumOffset;
  float startWidth;  // t
  float branchLength;
  float branchAngle;
};

// Builds one bolt from s to e by repeatedly displacing midpoints, then cuts the corners, sets
// width and texture parameter along the result, and calls itself for the branches. h scales the
// widths and l is the texture parameter reached at the end. The steps must stay in this order,
// because branches are attached by index to the finished points.
void BuildBolt(BoltNode& node, Vector3 s, Vector3 e, unsigned int generations, float h,
               std::vector<BranchItem>& items, float l, const BoltSettings& settings) {
  std::vector<BoltPoint>& points = node.points;
  points = {BoltPoint{s, h, 0.0f}, BoltPoint{e, h, 0.0f}};
  // Each pass doubles the segments, so the limit of 9 generations gives 512 segments and 513
  // points before the corners are cut.
  for (unsigned int g = 0; g < generations; ++g) {
    std::vector<BoltPoint> finer;
    finer.reserve(points.size() * 2);
    for (size_t i = 0; i + 1 < points.size(); ++i) {
      const Vector3 p = points[i].position, q = points[i + 1].position;
      const Vector3 d = Sub(q, p);
      // n is the segment turned by 90 degrees in the picture plane, with its length kept. The
      // random factor is therefore relative: a flat segment of 100 pixels with a maximum offset of
      // 0.4 moves its midpoint by up to 40 pixels to either side.
      const Vector3 n{d.y, -d.x, 0.0f};
      float m = RandomRange(0.0f, settings.maximumOffset);
      if (StdRandom() % 2 != 0) m = -m;
      finer.push_back(points[i]);
      finer.push_back(BoltPoint{Plus(Scaled(Plus(p, q), 0.5f), Scaled(n, m)), h, 0.0f});
    }
    finer.push_back(points.back());
    points = std::move(finer);
  }
  // Corner cutting: every inner corner becomes two points 0.67 of the way from its
  // neighbours towards it; the ends stay.
  if (points.size() > 2) {
    // The result goes into a second list so that each corner is computed from its uncut
    // neighbours. P points become 2P - 2, so 513 become 1024. The widths entered here are
    // provisional and are replaced below.
    std::vector<BoltPoint> cut;
    cut.reserve(points.size() * 2);
    cut.push_back(points.front());
    for (size_t i = 1; i + 1 < points.size(); ++i) {
      const Vector3 o = points[i].position;
      const Vector3 before = points[i - 1].position, after = points[i + 1].position;
      cut.push_back(BoltPoint{Plus(before, Scaled(Sub(o, before), 0.67f)), points[i].width, 0.0f});
      cut.push_back(BoltPoint{Plus(after, Scaled(Sub(o, after), 0.67f)), 1.0f, 0.0f});
    }
    cut.push_back(points.back());
    points = std::move(cut);
  }
  const size_t n = points.size();
  // Drawn only now, when n is final. There are always at least two points, so the modulo is valid,
  // and both ends can be chosen.
  for (BranchItem& item : items) item.point = static_cast<size_t>(StdRandom()) % n;
  const float t = settings.startWidth;
  for (size_t k = 0; k < n; ++k) {
    points[k].texture = n > 1 ? l * static_cast<float>(k) / static_cast<float>(n - 1) : l;
    // The first point keeps width h; the second starts at h * t and the rest grow towards h. With
    // h = 1, t = 0.5 and n = 10, the second point has 0.5 and the last 0.5 + 8 * 0.05 = 0.9.
    if (k > 0) points[k].width = h * t + static_cast<float>(k - 1) * h * (1.0f - t) / static_cast<float>(n);
  }
  const float sToE = Length(Sub(s, e));
  // Coinciding ends give a zero vector instead of a division by zero, and branches then get no
  // sideways part.
  const Vector3 u = sToE > 0.0f ? Scaled(Sub(s, e), 1.0f / sToE) : Vector3{};
  const Vector3 perpendicular{u.y, -u.x, 0.0f};
  for (size_t k = 0; k < n; ++k) {
    // One branch at most grows from a point. When several items drew the same point the first is
    // used and the others are dropped with all they carry, so a bolt may show fewer branches than
    // were set.
    auto first = std::find_if(items.begin(), items.end(), [k](const BranchItem& item) { return item.point == k; });
    if (first == items.end()) continue;
    const BoltPoint& p = points[k];
    const Vector3 d = Sub(e, p.position);
    const float m = Length(d);
    const float sign = StdRandom() % 2 != 0 ? -1.0f : 1.0f;
    const float phi = settings.branchAngle;
    // Turns the remaining way to the end by the branch angle, to a random side. With angle 0,
    // branch length 0.5 and 200 pixels left, the branch heads for the end and is 50 to 100 pixels
    // long. From the last point nothing is left, so the branch has no length.
    const Vector3 direction = Plus(Scaled(d, std::cos(phi)), Scaled(perpendicular, sign * m * std::sin(phi)));
    const float r = RandomRange(0.5f, 1.0f);
    const Vector3 end = Plus(p.position, Scaled(direction, settings.branchLength * r));
    node.children.emplace_back();
    // Must be pushed together with the child. As k rises, the starts are in ascending order, and
    // WriteGeometry relies on that.
    node.childStarts.push_back(k);
    const BoltPoint start = p;  // points may not move while the child is built, but keep a copy
    // The branch gets one generation fewer, stopping at zero, and takes its width and final
    // texture parameter from the point it leaves. The recursion adds only to the child's own
    // lists, so the reference to it stays valid.
    BuildBolt(node.children.back(), start.position, end, generations > 0 ? generations - 1 : 0, start.width,
              first->attached, start.texture, settings);
  }
}

}  // namespace

int64_t DS_LightningGN::BuiltInEffect() const { return kBoltEffect; }

// Slot 0 holds the core segments and core caps, slot 1 the glow segments and slot 2 the glow caps.
void DS_LightningGN::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  Generate();
  object.Target(0);
  object.Target(1);
  object.ResizeSlots(3);
}

void DS_LightningGN::ResetTimeLine() {
  DS_StringGenerator::ResetTimeLine();
  // Both go back to zero together, since Update adds the difference between t and the last time to
  // the clock.
  lastTime = 0.0f;
  millisecondClock = 0.0f;
}

void DS_LightningGN::Generate() {
  if (newShapeEachTime.Get() == 0) SeedStdRandom(seed.Get());
  bolt = BoltNode{};
  const unsigned int first = std::min(firstBranchCount.Get(), kMaxBranches);
  const unsigned int second = std::min(secondBranchCount.Get(), kMaxBranches);
  const unsigned int third = std::min(thirdBranchCount.Get(), kMaxBranches);
  std::vector<BranchItem> firstItems;
  if (first != 0) {
    std::vector<BranchItem> secondItems;
    // The counts are totals for the whole bolt, not per parent: 6 second branches are spread at
    // random over the first ones. Third branches are put into second ones before those are moved
    // into the first, so that the move takes them along. A level set to zero also removes the
    // levels below it.
    if (second != 0) {
      secondItems.resize(second);
      for (unsigned int i = 0; i < third; ++i) secondItems[static_cast<unsigned int>(StdRandom()) % second].attached.emplace_back();
    }
    firstItems.resize(first);
    for (BranchItem& item : secondItems) firstItems[static_cast<unsigned int>(StdRandom()) % first].attached.push_back(std::move(item));
  }
  const BoltSettings settings{maximumOffset.Mapped(), startWidth.Mapped(), branchLength.Mapped(), branchAngle.Mapped()};
  BuildBolt(bolt, startPoint.Get(), endPoint.Get(), std::min(generations.Get(), kMaxGenerations), 1.0f, firstItems,
            1.0f, settings);
}

// Squaring makes the fade-out drop faster: visibility 0.5 gives 0.25. The fade-in starts at the
// far end of the bolt, where x is largest; the factor rises from 0 at v + x = 0.666 to about 1 at
// v + x = 1. While visible, x plays no part and the whole bolt flickers together: noise 0 with
// flicker 0.4 gives 0.8.
float DS_LightningGN::AlphaAlong(float x) const {
  const float v = Visibility();
  switch (timeLine.GetPhase()) {
    case kPhaseFadeOut: return v * v;
    case kPhaseFadeIn: return v > 1.0f - x ? 1.0f : (v + x - 0.666f) * 3.0f;
    case kPhaseInvisible: return v;
    default: return 1.0f - (FractalNoise(lastTime * 1000.0f, 75.0f, 0.5f, 4) + 1.0f) * flicker.Mapped() * 0.5f;
  }
}

namespace {

struct BoltWriters {
  QuadWriter core, glow, caps;
  // Next free quad in each slot. Caps and segments share the core slot, so they share one counter.
  uint32_t coreAt = 0, glowAt = 0, capsAt = 0;
};

}  // namespace

void DS_LightningGN::WriteGeometry(DS_ParticlesObj& object) {
  const auto nodes = static_cast<uint32_t>(bolt.NodeCount());
  const auto segments = static_cast<uint32_t>(bolt.SegmentCount());
  // These sizes must match what is written below: two caps per node in slots 0 and 2, one quad per
  // segment in slots 0 and 1. A bolt of 9 segments with a branch of 5 needs 18, 14 and 4 quads.
  object.EnsureCapacity(0, 2 * nodes + segments);
  object.EnsureCapacity(1, segments);
  object.EnsureCapacity(2, 2 * nodes);
  BoltWriters w{object.Lock(0), object.Lock(1), object.Lock(2)};
  if (!w.core.ok() || !w.glow.ok() || !w.caps.ok()) {
    // All three locks were tried before the test, so the ones that succeeded are released here.
    for (size_t i = 0; i < 3; ++i) {
      if ((i == 0 && w.core.ok()) || (i == 1 && w.glow.ok()) || (i == 2 && w.caps.ok())) object.Unlock(i);
    }
    return;
  }
  drawBounds = QuadBounds{};
  const float coreWidth = static_cast<float>(segmentWidth.Get());
  const float glowWidth = static_cast<float>(this->glowWidth.Get());
  const uint32_t coreColor = primaryColor.Get(), glowColor = secondaryColor.Get();
  const float coreAlpha = Alpha(primaryColor), glowAlpha = Alpha(secondaryColor);
  auto cap = [&](const BoltPoint& p) {
    // The core cap uses the glow width too, so both caps are the same square and differ only in
    // colour.
    const float side = glowWidth * p.width;
    GeneratorQuad quad = AxisQuad(p.position, side, side);
    // Caps read the faint outer edge of the stroke picture, so they round the ends off
    // instead of showing as squares.
    for (SpriteVertex& v : quad) v.v = 0.08f;
    const float a = AlphaAlong(p.texture);
    SetQuadColor(quad, VertexColor(glowColor, glowAlpha * a));
    w.caps.Write(w.capsAt++, quad);
    SetQuadColor(quad, VertexColor(coreColor, coreAlpha * a));
    drawBounds.Add(quad);
    w.core.Write(w.coreAt++, quad);
  };
  // A lambda cannot call itself by name, so it receives itself as a parameter to walk down the
  // branches.
  auto writeNode = [&](auto& self, const BoltNode& node) -> void {
    if (node.points.empty()) return;
    cap(node.points.front());
    float u = 0.0f;
    // One cursor is enough because the child starts are in ascending order; the children of a
    // point are written before the segment that leaves it.
    size_t child = 0;
    for (size_t i = 0; i < node.points.size(); ++i) {
      while (child < node.children.size() && node.childStarts[child] == i) self(self, node.children[child++]);
      // The last point has no segment after it, but the children starting there have been written
      // by now.
      if (i + 1 == node.points.size()) break;
      const BoltPoint& p = node.points[i];
      const BoltPoint& q = node.points[i + 1];
      const Vector3 d = Sub(q.position, p.position);
      const float length = Length(d);
      // Advances u by the segment's length in core widths, so the picture keeps its proportions:
      // 60 pixels at core width 20 and point width 1 add 3. A zero width or an endless length
      // leaves u where it is. The glow uses the same u.
      const float next = coreWidth > 0.0f && std::isfinite(length) ? u + q.width * length / coreWidth : u;
      const float ap = AlphaAlong(p.texture), aq = AlphaAlong(q.texture);
      for (int slot = 0; slot < 2; ++slot) {
        const float scale = slot == 0 ? coreWidth : glowWidth;
        GeneratorQuad quad = SegmentQuad(p.position, d, p.width * scale, q.width * scale);
        quad[0].u = quad[1].u = u;
        quad[2].u = quad[3].u = next;
        const uint32_t color = slot == 0 ? coreColor : glowColor;
        const float alpha = slot == 0 ? coreAlpha : glowAlpha;
        // Each end gets its own alpha, and the colour blends between them along the segment.
        quad[0].color = quad[1].color = VertexColor(color, alpha * ap);
        quad[2].color = quad[3].color = VertexColor(color, alpha * aq);
        drawBounds.Add(quad);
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
  writeNode(writeNode, bolt);
  object.Unlock(0);
  object.Unlock(1);
  object.Unlock(2);
}

void DS_LightningGN::Update(float t, DS_ParticlesObj& object) {
  // Needs the previous time, so it has to come before lastTime is overwritten.
  millisecondClock += (t - lastTime) * 1000.0f;
  lastTime = t;
  // Clearing the flag while invisible makes the first update after that build the bolt, once per
  // appearance; the shape does not change while it can be seen.
  if (timeLine.GetPhase() == kPhaseInvisible) {
    built = false;
  } else if (!built) {
    Generate();
    millisecondClock = 0.0f;
    built = true;
  }
  // Written on each update even when the shape is unchanged, because the fade and flicker are
  // stored in the vertex colours.
  WriteGeometry(object);
}

void DS_LightningGN::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) { DrawMaxComposite(layer, object); }

// ---- reading ----

void DS_Firework::VisitFireworkFields(Archive& archive) {
  Direct(archive, "launchRate", launchRate);
  Direct(archive, "sparkSize", sparkSize);
  ReadSet(archive, "sparkSpeed", sparkSpeed);
  ReadSet(archive, "furtherSetting", furtherSetting);
}

void DS_FireworkSimple::VisitFields(Archive& archive, uint32_t) {
  VisitFireworkFields(archive);
  // The origin generator's body is visited directly and needs its own version number; the one
  // passed in belongs to this class.
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

void DS_Smoke::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "wind", wind);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

void DS_RadialRays::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayLength", rayLength);
  Direct(archive, "rayWidth", rayWidth);
  Direct(archive, "rayCount", rayCount);
  Direct(archive, "furtherInteger", furtherInteger);
  Direct(archive, "randomise", randomise);
  Direct(archive, "seed", seed);
  ReadSet(archive, "minimumLength", minimumLength);
  ReadSet(archive, "rotationSpeed", rotationSpeed);
  Direct(archive, "rotationMode", rotationMode);
  ReadSet(archive, "minimumSize", minimumSize);
  ReadSet(archive, "swingAmplitude", swingAmplitude);
  VisitBase<DS_StaticGenerator>(archive, *this);
}

void DS_SingleRectGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "rectangle", rectangle);
  // The old values must still be taken from the archive, or the fields of the base class would be
  // read from the wrong place. Saving skips them.
  if (version < 2 && archive.Loading()) {
    float discarded = 0.0f;  // two floats of the old layout, no longer used
    archive.Value("discarded1", discarded);
    archive.Value("discarded2", discarded);
  }
  VisitBase<DS_StaticGenerator>(archive, *this);
}

void DS_Plant::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "speed", speed);
  ReadSet(archive, "frequency", frequency);
  ReadSet(archive, "waveMagnitude", waveMagnitude);
  ReadSet(archive, "bendMagnitude", bendMagnitude);
  VisitBase<DS_SingleRectGN>(archive, *this);
}

void DS_StaticAnimation::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "speed", speed);
  Direct(archive, "playBackwards", playBackwards);
  VisitBase<DS_SingleRectGN>(archive, *this);
}

void DS_StringGenerator::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_LightningGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "segmentWidth", segmentWidth);
  Direct(archive, "generations", generations);
  ReadSet(archive, "maximumOffset", maximumOffset);
  Direct(archive, "seed", seed);
  ReadSet(archive, "branchLength", branchLength);
  ReadSet(archive, "branchAngle", branchAngle);
  ReadSet(archive, "startWidth", startWidth);
  Direct(archive, "firstBranchCount", firstBranchCount);
  Direct(archive, "secondBranchCount", secondBranchCount);
  Direct(archive, "thirdBranchCount", thirdBranchCount);
  const bool legacy = version < 2 && archive.Loading();
  std::array<uint32_t, kLegacyTimeLineValues> legacyTimeLine{};
  if (legacy) {
    // All seven are read at their old position, including the unused one, so that the flicker
    // value after them is found where it belongs.
    for (uint32_t& value : legacyTimeLine) archive.Value("legacyTimeLine", value);
  }
  ReadSet(archive, "flicker", flicker);
  Direct(archive, "glowWidth", glowWidth);
  Direct(archive, "newShapeEachTime", newShapeEachTime);
  VisitBase<DS_StringGenerator>(archive, *this);
  // The division is by whole numbers: 1509 milliseconds become 150 hundredths.
  if (legacy) {
    // Milliseconds to hundredths, in the time line's own order of durations, once
    // the time line itself has been read; the seventh value has no place left.
    timeLine.invisibleDuration.minimum.SetValue(legacyTimeLine[0] / 10);
    timeLine.invisibleDuration.maximum.SetValue(legacyTimeLine[1] / 10);
    timeLine.visibleDuration.minimum.SetValue(legacyTimeLine[2] / 10);
    timeLine.visibleDuration.maximum.SetValue(legacyTimeLine[3] / 10);
    timeLine.fadeInDuration.SetValue(legacyTimeLine[4] / 10);
    timeLine.fadeOutDuration.SetValue(legacyTimeLine[5] / 10);
  }
}

// The intermediate classes DS_Firework, DS_SingleRectGN and DS_StringGenerator get no entry here;
// only the classes derived from them do.
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireworkSimple)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightningGN)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Plant)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RadialRays)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Smoke)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StaticAnimation)

}  // namespace saverloom
