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

// Where a layer point lands on the target being drawn, in target fractions (0, 0 top left).
std::array<float, 2> TargetFraction(DS_2D_Light& layer, Vector3 p) {
  const gfx::Vec4 clip = gfx::Vec3Transform({p.x, p.y, p.z}, layer.context().WorldViewProjection(gfx::MatrixIdentity()));
  if (!(std::fabs(clip.w) > 0.0f)) return {0.5f, 0.5f};
  return {clip.x / clip.w * 0.5f + 0.5f, 0.5f - clip.y / clip.w * 0.5f};
}

}  // namespace

std::unique_ptr<DS_ABObj> DS_Firework::CreateInstance(UnitContext& unit) {
  return StartGenerator<FireworkRuntime>(*this, unit);
}

int64_t FireworkRuntime::BuiltInEffect() const { return kSparkEffect; }

void FireworkRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(2);
  Target(0);
  Target(1);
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
  const auto n = static_cast<uint32_t>(sparks_.size());
  EnsureCapacity(0, n);
  EnsureCapacity(1, n);
  QuadWriter core = Lock(0);
  if (!core.ok()) return;
  QuadWriter glow = Lock(1);
  if (!glow.ok()) {
    Unlock(0);
    return;
  }
  const float visibility = Visibility();
  const float size = static_cast<float>(s.sparkSize.Get());
  drawBounds_ = QuadBounds{};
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
  }
  // The trails run back towards the origin.
  if (!drawBounds_.empty) drawBounds_.Add(s.origin.Get().x, s.origin.Get().y);
  Unlock(0);
  Unlock(1);
}

void FireworkRuntime::Render(DS_2D_Light& layer) {
  // Our built-in effect draws the trails towards the burst's origin.
  if (effect_) {
    const std::array<float, 2> at = TargetFraction(layer, settings().origin.Get());
    effect_->SetFloatArray("Origin", at.data(), 2);
  }
  DrawMaxComposite(layer);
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
