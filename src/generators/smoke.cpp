#include "generators/smoke.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "params/random.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;
// The smoke effect of the shared module.
constexpr int64_t kSmokeEffect = 1153;
// The side of the cells the smoke is laid over by, in layer pixels.
constexpr float kCell = 20.0f;
// Puffs fainter than this (of 255) are left out of the cover.
constexpr uint32_t kFaintest = 3;

}  // namespace

std::unique_ptr<DS_ABObj> DS_Smoke::CreateInstance(UnitContext& unit) { return StartGenerator<SmokeRuntime>(*this, unit); }

int64_t SmokeRuntime::BuiltInEffect() const { return kSmokeEffect; }

void SmokeRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(2);
  for (int i = 0; i < 100; ++i) Emit(0.05f);
}

OriginParticle SmokeRuntime::CreateParticle() {
  OriginParticle particle = OriginGeneratorRuntime::CreateParticle();
  const float life = particle.life;
  particle.acceleration = {settings().wind.Mapped(), 0.0f, 0.0f};
  particle.size = 0.5f;
  particle.alpha = 0.0f;
  using Kind = ParticleBehaviourKind;
  particle.behaviours.push_back({Kind::Move, {}});
  particle.behaviours.push_back({Kind::Grow, {life > 0.0f ? 1.0f / life : 0.0f}});
  particle.behaviours.push_back({Kind::FadeIn, {5.0f * Visibility(), 0.8f * life}});
  particle.behaviours.push_back({Kind::FadeOut, {1.0f, life}});
  particle.behaviours.push_back({Kind::Spin, {random().Range(-50.0f, 50.0f)}});
  const float turn = random().Range(0.0f, 360.0f) * kPi / 180.0f;
  const float c = std::cos(turn), s = std::sin(turn);
  particle.axisA = {c, s, 0.0f};
  particle.axisB = {-s, c, 0.0f};
  return particle;
}

void SmokeRuntime::WritePuffs() {
  const DS_Smoke& s = settings();
  EnsureCapacity(0, static_cast<uint32_t>(emitted_.size()));
  QuadWriter writer = Lock(0);
  if (!writer.ok()) return;
  const float side = static_cast<float>(s.thirdSetting.Get());
  drawBounds_ = QuadBounds{};
  std::vector<GeneratorQuad> drawn;
  drawn.reserve(writer.count());
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const OriginParticle& puff = emitted_[q];
    // A puff spreads a little faster than it grows, and the same smoke over a wider puff is
    // thinner.
    const float size = std::max(puff.size, 0.0f);
    const float spread = size * (0.75f + 0.25f * size);
    const float thin = std::pow(0.5f / std::max(size, 0.5f), 0.7f);
    GeneratorQuad quad = OrientedSquare(puff.position, puff.axisA, puff.axisB, side * spread);
    const float alpha = std::clamp(puff.alpha, 0.0f, 1.0f) * thin * ColorAlpha(s.primaryColor);
    SetQuadColor(quad, VertexColor(s.primaryColor.Get(), alpha));
    writer.Write(q, quad);
    drawBounds_.Add(quad);
    // The cover needs only the puff's round picture, not its turned square's corners, and not
    // the last wisps no eye sees.
    if ((quad[0].color >> 24) >= kFaintest) {
      GeneratorQuad disc = AxisQuad(puff.position, side * spread, side * spread);
      SetQuadColor(disc, quad[0].color);
      drawn.push_back(disc);
    }
  }
  Unlock(0);
  WriteCover(1, drawn, kCell, 0.0f, true);
}

void SmokeRuntime::AdvanceTime(float t) {
  UpdateEmission(t);
  WritePuffs();
}

void SmokeRuntime::Render(DS_2D_Light& layer) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, ImageTexture(0));
  if (!effect_) {
    DrawDirect(layer, ImageTexture(0));
    return;
  }
  gfx::Effect& fx = *effect_;
  fx.SetTexture("Texture", ImageTexture(0));
  SmallArea small;
  // Soft smoke drawn small and laid over the cells it covers; the whole puffs over the slide
  // when the effect cannot.
  if (SmallTargetArea(layer, kCell, small) && fx.SetTechnique("Puffs") && BeginTarget(layer, 0, 0, small.target)) {
    DrawSlot(layer, 0, &fx);
    EndTarget();
    const float screenSize[2] = {static_cast<float>(small.width), static_cast<float>(small.height)};
    fx.SetFloatArray("ScreenSize", screenSize, 2);
    fx.SetTexture("Texture2", Target(0, small.target.width, small.target.height));
    fx.SetTechnique("Cover");
    DrawSlot(layer, 1, &fx);
  } else {
    fx.SetTechnique("Main");
    DrawSlot(layer, 0, &fx);
  }
  LeavePlainStates(layer);
}

void DS_Smoke::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "wind", wind);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Smoke)

}  // namespace saverloom
