#include "generators/fireworks.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "params/random.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;
// The spark effect of the shared module.
constexpr int64_t kSparkEffect = 1151;

// How far back towards the origin a spark's streak reaches, as a part of the way it came.
constexpr float kTrail = 0.4f;
// The side of the cells the glow is laid over by, in layer pixels.
constexpr float kCell = 16.0f;

}  // namespace

std::unique_ptr<DS_ABObj> DS_Firework::CreateInstance(UnitContext& unit) {
  return StartGenerator<FireworkRuntime>(*this, unit);
}

int64_t FireworkRuntime::BuiltInEffect() const { return kSparkEffect; }

void FireworkRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  // Cores, their glow, the streaks behind them, and the cells their glow covers.
  ResizeSlots(4);
}

double DS_Firework::Work() const { return WorkOf(launchRate.Get(), FireworkRuntime::kMaxSparks); }

void FireworkRuntime::AddSpark(float lifetime) {
  if (sparks_.size() >= Thinned(kMaxSparks)) return;
  GeneratorParticle spark;
  spark.position = settings().origin.Get();
  spark.life = 0.0f;
  spark.value1 = 1.0f;
  spark.value2 = 1.0f;
  const float a = random().Range(0.0f, 360.0f) * kPi / 180.0f;
  const float b = random().Range(0.0f, 360.0f) * kPi / 180.0f;
  const float v = settings().sparkSpeed.Mapped();
  const Vector3 velocity{v * std::cos(a) * std::cos(b), v * std::sin(a), -v * std::cos(a) * std::sin(b)};
  spark.processes.push_back(std::make_unique<PLifeConst>(lifetime > 0.0f ? 1.0f / lifetime : 1e30f));
  spark.processes.push_back(std::make_unique<PKinetic>(velocity, Vector3{}));
  sparks_.push_back(std::move(spark));
}

void FireworkRuntime::AdvanceTime(float t) {
  const DS_Firework& s = settings();
  speed_.Advance(t, settings().speed.Mapped());
  const float dt = speed_.lastStep, c = speed_.phase;
  std::erase_if(sparks_, [&](GeneratorParticle& spark) { return !spark.ApplyProcesses(dt, random()); });
  const unsigned int rate = s.launchRate.Get();
  if (s.timeLine.mode.Get() == 0) {
    if (nextLaunchTime_ < c) {
      AddSpark(0.5f);
      nextLaunchTime_ = rate > 0 ? c + 0.5f / static_cast<float>(rate) : INFINITY;
    }
  } else {
    const bool invisible = Phase() == kPhaseInvisible;
    if (burstArmed_ && !invisible) {
      const float life = CycleLength();
      for (unsigned int i = 0; i < rate && sparks_.size() < Thinned(kMaxSparks); ++i) AddSpark(life);
      burstArmed_ = false;
    }
    if (invisible) burstArmed_ = true;
  }
  WriteSparks();
}

void FireworkRuntime::WriteSparks() {
  const DS_Firework& s = settings();
  const auto n = static_cast<uint32_t>(sparks_.size());
  for (size_t slot = 0; slot < 3; ++slot) EnsureCapacity(slot, n);
  QuadWriter core = Lock(0), glow = Lock(1), trail = Lock(2);
  if (!core.ok() || !glow.ok() || !trail.ok()) {
    for (size_t slot = 0; slot < 3; ++slot) {
      if ((slot == 0 ? core : slot == 1 ? glow : trail).ok()) Unlock(slot);
    }
    return;
  }
  const float visibility = Visibility();
  const float size = static_cast<float>(s.sparkSize.Get());
  const Vector3 origin = s.origin.Get();
  drawBounds_ = QuadBounds{};
  std::vector<GeneratorQuad> drawn;
  drawn.reserve(2 * core.count());
  for (uint32_t q = 0; q < core.count(); ++q) {
    const GeneratorParticle& spark = sparks_[q];
    const float k = visibility * spark.value2, side = size * spark.value1;
    GeneratorQuad quad = AxisQuad(spark.position, side, side);
    SetQuadColor(quad, VertexColor(s.primaryColor.Get(), k * ColorAlpha(s.primaryColor)));
    core.Write(q, quad);
    drawBounds_.Add(quad);
    SetQuadColor(quad, VertexColor(s.secondaryColor.Get(), k * ColorAlpha(s.secondaryColor)));
    drawBounds_.Add(quad);
    glow.Write(q, quad);
    // The streak a burning spark leaves: back a part of the way it came, dimming as it burns out.
    const Vector3 back{(origin.x - spark.position.x) * kTrail, (origin.y - spark.position.y) * kTrail, 0.0f};
    const Vector3 tail{spark.position.x + back.x, spark.position.y + back.y, spark.position.z};
    GeneratorQuad streak = SegmentQuad(tail, {-back.x, -back.y, 0.0f}, side * 0.3f, side);
    streak[0].u = streak[1].u = 0.0f;
    streak[2].u = streak[3].u = 1.0f;
    const float burning = std::sqrt(std::clamp(1.0f - spark.life, 0.0f, 1.0f));
    SetQuadColor(streak, VertexColor(s.secondaryColor.Get(), k * burning * ColorAlpha(s.secondaryColor)));
    drawBounds_.Add(streak);
    trail.Write(q, streak);
    if ((quad[0].color >> 24) != 0) {  // a spark burnt out to nothing adds no glow
      drawn.push_back(quad);
      drawn.push_back(streak);
    }
  }
  for (size_t slot = 0; slot < 3; ++slot) Unlock(slot);
  WriteCover(3, drawn, kCell, BlurReach());
}

float FireworkRuntime::GlowReach() const { return static_cast<float>(settings().sparkSize.Get()); }

float FireworkRuntime::BlurReach() const {
  // The glow target's texels are 4 screen pixels; its quads' edges, the blur (2.25 texels) and
  // the lookup over the slide spread the glow up to 3.5 of them past a quad.
  const LayerGlobals& view = unit().globals;
  const float screenWidth = std::fabs(view.fittedQuad[2].x - view.fittedQuad[0].x);
  const float layerPerPixel = screenWidth > 0.0f && view.width > 0.0f ? view.width / screenWidth : 1.0f;
  return 3.5f * 4.0f * layerPerPixel + 1.0f;
}

void FireworkRuntime::Render(DS_2D_Light& layer) {
  DrawGlowComposite(layer, {{1, "BlendMask_Max"}, {2, "Trail"}}, GlowReach(), 3);
}

// ---- reading ----

void DS_Firework::VisitFireworkFields(Archive& archive) {
  Direct(archive, "launchRate", launchRate);
  Direct(archive, "sparkSize", sparkSize);
  ReadSet(archive, "sparkSpeed", sparkSpeed);
  ReadSet(archive, "furtherSetting", furtherSetting);
}

void DS_FireworkSimple::VisitFields(Archive& archive, uint32_t) {
  VisitFireworkFields(archive);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireworkSimple)

}  // namespace saverloom
