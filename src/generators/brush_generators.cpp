#include "generators/brush_generators.h"
#include "drawing/current_unit.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "generators/generator_runtime.h"
#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

namespace {
// The built-in effects of the brush generators (masks and their blends).
constexpr int64_t kMaskEffect = 1150;
}  // namespace

// ---- DS_AirBrush ----

void DS_AirBrush::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(1);
}

int64_t DS_AirBrush::BuiltInEffect() const { return kMaskEffect; }

void DS_AirBrush::PlaceParticle(const Vector3& point) {
  GeneratorParticle dab;
  dab.position = point;
  dabs.push_back(std::move(dab));
  Rebuild();
}

void DS_AirBrush::Rebuild() {
  DS_ParticlesObj* object = runtime.get();
  if (!object) return;
  const auto n = static_cast<uint32_t>(std::min<size_t>(dabs.size(), UINT32_MAX));
  object->EnsureCapacity(0, n);
  QuadWriter writer = object->Lock(0);
  if (!writer.ok()) return;
  const float size = static_cast<float>(brushSize.Get());
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const GeneratorParticle& dab = dabs[q];
    const float w = size * dab.value1;
    writer.Write(q, AxisQuad(dab.position, w, w * dabAspect));
  }
  object->Unlock(0);
}

void DS_AirBrush::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  DrawDirectOrMasked(layer, object, ImageTexture(0));
}

// ---- DS_CustomAirBrush ----

void DS_CustomAirBrush::Prepare(DS_ParticlesObj& object) {
  DS_AirBrush::Prepare(object);
  dabRecord = GeneratorImage{};
  if (DS_DocResManager* table = CurrentResourceTable()) {
    const ImageEntry& entry = table->GetImage(dabImage.value);
    dabRecord.frames = entry.textures;
    dabRecord.durations = entry.durations;
    dabRecord.ratio = entry.ratio > 0.0f ? entry.ratio : 1.0f;
    dabAspect = dabRecord.ratio;
  }
  currentFrame = 0;
  lastFrameChange = 0.0f;
  Rebuild();
}

void DS_CustomAirBrush::StepImage(float c) {
  if (c < lastFrameChange) lastFrameChange = c;
  const std::vector<float>& durations = dabRecord.durations;
  if (durations.empty()) return;
  if (currentFrame >= durations.size()) currentFrame = 0;
  if (c - lastFrameChange >= durations[currentFrame]) {
    currentFrame = (currentFrame + 1) % durations.size();
    lastFrameChange = c;
  }
  dabRecord.current = currentFrame;
}

void DS_CustomAirBrush::Update(float t, DS_ParticlesObj&) {
  animationSpeed.Advance(t);
  StepImage(animationSpeed.phase);
}

void DS_CustomAirBrush::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) {
  DrawDirectOrMasked(layer, object, dabRecord.Current());
}

// ---- DS_TwinklingStars ----

void DS_TwinklingStars::Prepare(DS_ParticlesObj& object) {
  DS_AirBrush::Prepare(object);
  for (GeneratorParticle& dab : dabs) {
    if (dab.processes.empty()) dab.processes.push_back(std::make_unique<PTwinkle>(1, dab.value1));
  }
}

void DS_TwinklingStars::Update(float t, DS_ParticlesObj&) {
  twinkleSpeed.Advance(t);
  for (GeneratorParticle& dab : dabs) dab.ApplyProcesses(twinkleSpeed.lastStep);
  Rebuild();
}

void DS_TwinklingStars::PlaceParticle(const Vector3& point) {
  GeneratorParticle dab;
  dab.position = point;
  dab.value1 = RandomRange(0.5f, 1.0f);
  dab.value2 = RandomRange(0.5f, 1.0f);
  dab.processes.push_back(std::make_unique<PTwinkle>(1, dab.value1));
  dabs.push_back(std::move(dab));
  Rebuild();
}

// ---- DS_Bling ----

void DS_Bling::GiveCycle(GeneratorParticle& dab, bool preAge) const {
  dab.life = 0.0f;
  dab.value1 = 0.0f;
  dab.processes.clear();
  const float g = std::max(growTime.Seconds(), kMinimumPhase);
  const float h = std::max(shrinkTime.Seconds(), kMinimumPhase);
  const float t = g + h;
  dab.processes.push_back(std::make_unique<PLifeConst>(1.0f / t));
  dab.processes.push_back(std::make_unique<PSteady>(1, 0.0f, g / t, 1.0f / g));
  dab.processes.push_back(std::make_unique<PSteady>(1, g / t, 1.0f, -1.0f / h));
  if (preAge) {
    const float r = static_cast<float>(StdRandom()) / 32767.0f;
    for (int i = 0; i < 10; ++i) dab.ApplyProcesses(r * t * 0.1f);
  }
}

void DS_Bling::Prepare(DS_ParticlesObj& object) {
  DS_TexParticleGenerator::Prepare(object);
  object.ResizeSlots(2);
  object.Target(0);
  for (GeneratorParticle& dab : dabs) GiveCycle(dab, true);
}

void DS_Bling::PlaceParticle(const Vector3& point) {
  GeneratorParticle dab;
  dab.position = point;
  GiveCycle(dab, false);
  dabs.push_back(std::move(dab));
}

void DS_Bling::Update(float t, DS_ParticlesObj& object) {
  lifeSpeed.Advance(t);
  spinSpeed.Advance(t);
  for (GeneratorParticle& dab : dabs) {
    if (!dab.ApplyProcesses(lifeSpeed.lastStep)) GiveCycle(dab, false);
  }
  const auto n = static_cast<uint32_t>(std::min<size_t>(dabs.size(), UINT32_MAX));
  object.EnsureCapacity(0, n);
  object.EnsureCapacity(1, n);
  QuadWriter under = object.Lock(0);
  if (!under.ok()) return;
  QuadWriter over = object.Lock(1);
  if (!over.ok()) {
    object.Unlock(0);
    return;
  }
  const float angle = spinSpeed.phase;
  const Vector3 right{std::cos(angle), std::sin(angle), 0.0f};
  const Vector3 up{-std::sin(angle), std::cos(angle), 0.0f};
  const float f = minimumSize.Mapped();
  const float size = static_cast<float>(brushSize.Get());
  const float visibility = Visibility();
  for (uint32_t q = 0; q < under.count(); ++q) {
    const GeneratorParticle& dab = dabs[q];
    GeneratorQuad quad = OrientedSquare(dab.position, right, up, size * ((1.0f - f) * std::max(dab.value1, 0.0f) + f));
    const float k = visibility * dab.value2;
    SetQuadColor(quad, VertexColor(secondaryColor.Get(), k * secondaryColor.Alpha() / 255.0f));
    under.Write(q, quad);
    SetQuadColor(quad, VertexColor(primaryColor.Get(), k * primaryColor.Alpha() / 255.0f));
    over.Write(q, quad);
  }
  object.Unlock(0);
  object.Unlock(1);
}

void DS_Bling::Draw(DS_2D_Light& layer, DS_ParticlesObj& object) { DrawJoinedMasks(layer, object); }

// ---- reading ----

void DS_AirBrush::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "brushSize", brushSize);
  // Dabs read from a document are bare points: life 0, both factors 1, no processes.
  VisitRecords(archive, "dabs", dabs, [](Archive& a, GeneratorParticle& dab) {
    a.Value("x", dab.position.x);
    a.Value("y", dab.position.y);
    a.Value("z", dab.position.z);
  });
  VisitBase<DS_TexParticleGenerator>(archive, *this);
}

void DS_CustomAirBrush::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "dabImage", dabImage);
  ReadSet(archive, "animationSpeed", animationSpeed);
  VisitBase<DS_AirBrush>(archive, *this);
}

void DS_TwinklingStars::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "twinkleSpeed", twinkleSpeed);
  VisitBase<DS_AirBrush>(archive, *this);
}

void DS_Bling::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "lifeSpeed", lifeSpeed);
  ReadSet(archive, "shrinkTime", shrinkTime);
  ReadSet(archive, "growTime", growTime);
  if (version > 1) {
    ReadSet(archive, "spinSpeed", spinSpeed);
    ReadSet(archive, "minimumSize", minimumSize);
  }
  VisitBase<DS_AirBrush>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Bling)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_CustomAirBrush)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_TwinklingStars)

}  // namespace saverloom
