#include "generators/smoke.h"

#include <cmath>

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

}  // namespace

std::unique_ptr<DS_ABObj> DS_Smoke::CreateInstance(UnitContext& unit) { return StartGenerator<SmokeRuntime>(*this, unit); }

int64_t SmokeRuntime::BuiltInEffect() const { return kSmokeEffect; }

void SmokeRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(1);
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
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const OriginParticle& puff = emitted_[q];
    GeneratorQuad quad = OrientedSquare(puff.position, puff.axisA, puff.axisB, side * puff.size);
    SetQuadColor(quad, VertexColor(s.primaryColor.Get(), puff.alpha * ColorAlpha(s.primaryColor)));
    writer.Write(q, quad);
  }
  Unlock(0);
}

void SmokeRuntime::AdvanceTime(float t) {
  UpdateEmission(t);
  WritePuffs();
}

void SmokeRuntime::Render(DS_2D_Light& layer) {
  gfx::Device* device = layer.device();
  if (!device) return;
  device->SetTexture(0, ImageTexture(0));
  if (effect_) {
    effect_->SetTexture("Texture", ImageTexture(0));
    DrawSlot(layer, 0, effect_.get());
    LeavePlainStates(layer);
  } else {
    DrawDirect(layer, ImageTexture(0));
  }
}

void DS_Smoke::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "wind", wind);
  DS_ParticleOriginGenerator::VisitFields(archive, DS_ParticleOriginGenerator::kVersion);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Smoke)

}  // namespace saverloom
