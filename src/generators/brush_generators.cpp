/*
 * Plays painted dabs by turning each into one quad per geometry slot. Settings objects create
 * their runtimes, Prepare sizes the slots and readies the dabs, AdvanceTime moves the clocks and
 * rewrites whatever geometry changes, and Render draws the slots. The picture brush writes its
 * quads once and then only switches frames, while the stars and the bling rewrite theirs at each
 * step because processes keep changing the dabs' sizes. The index of a dab is also the index of
 * its quad in each slot, and of its flare.
 */
#include "generators/brush_generators.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

namespace {
// The built-in effects of the brush generators (masks and their blends).
constexpr int64_t kMaskEffect = 1150;
// How fast a star's flare fades after its flash, per unit of twinkle time.
constexpr float kFlareFade = 3.0f;
}  // namespace

std::unique_ptr<DS_ABObj> DS_CustomAirBrush::CreateInstance(UnitContext& unit) {
  return StartGenerator<CustomAirBrushRuntime>(*this, unit);
}

std::unique_ptr<DS_ABObj> DS_TwinklingStars::CreateInstance(UnitContext& unit) {
  return StartGenerator<TwinklingStarsRuntime>(*this, unit);
}

std::unique_ptr<DS_ABObj> DS_Bling::CreateInstance(UnitContext& unit) {
  return StartGenerator<BlingRuntime>(*this, unit);
}

// ---- AirBrushRuntime ----

void AirBrushRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(1);
}

int64_t AirBrushRuntime::BuiltInEffect() const { return kMaskEffect; }

void AirBrushRuntime::Rebuild() {
  // Clamped before narrowing, since a plain cast of a larger size would wrap to a small count.
  const auto n = static_cast<uint32_t>(std::min<size_t>(dabs_.size(), UINT32_MAX));
  EnsureCapacity(0, n);
  QuadWriter writer = Lock(0);
  if (!writer.ok()) return;
  const float size = static_cast<float>(settings().brushSize.Get());
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const GeneratorParticle& dab = dabs_[q];
    const float w = size * dab.value1;
    writer.Write(q, AxisQuad(dab.position, w, w * dabAspect_));
  }
  Unlock(0);
}

void AirBrushRuntime::Render(DS_2D_Light& layer) { DrawDirectOrMasked(layer, ImageTexture(0)); }

// ---- CustomAirBrushRuntime ----

void CustomAirBrushRuntime::Prepare() {
  AirBrushRuntime::Prepare();
  if (DS_DocResManager* table = unit().resources) {
    // Without a resource table the image stays empty and the aspect stays 1, so the dabs are
    // square.
    dabImage_ = ResolveImage(table, settings().dabImage.value);
    dabAspect_ = dabImage_.ratio;
  }
  // Has to follow the aspect, which is baked into the quads; AdvanceTime here never writes them
  // again.
  Rebuild();
}

void CustomAirBrushRuntime::StepImage(float c) {
  // When the clock has gone back, the frame's time is counted from the new position; otherwise the
  // picture would stand still until the clock passed the old mark.
  if (c < lastFrameChange_) lastFrameChange_ = c;
  const std::vector<float>& durations = dabImage_.durations;
  if (durations.empty()) return;
  // Keeps the index below inside the durations.
  if (dabImage_.current >= durations.size()) dabImage_.current = 0;
  // At most one frame is stepped per call, and the next one is timed from c, so a long step
  // doesn't skip frames to catch up. With durations of 0.1 and a step of 0.35, the picture moves
  // on by one frame.
  if (c - lastFrameChange_ >= durations[dabImage_.current]) {
    dabImage_.current = (dabImage_.current + 1) % durations.size();
    lastFrameChange_ = c;
  }
}

void CustomAirBrushRuntime::AdvanceTime(float t) {
  animationSpeed_.Advance(t, settings().animationSpeed.Mapped());
  StepImage(animationSpeed_.phase);
}

void CustomAirBrushRuntime::Render(DS_2D_Light& layer) { DrawDirectOrMasked(layer, dabImage_.Current()); }

// ---- TwinklingStarsRuntime ----

void TwinklingStarsRuntime::Prepare() {
  AirBrushRuntime::Prepare();
  // Slot 0 keeps the stars and slot 1 takes their flares; the base call had set up only one slot.
  ResizeSlots(2);
  for (GeneratorParticle& dab : dabs_) {
    if (dab.processes.empty()) dab.processes.push_back(std::make_unique<PTwinkle>(1, dab.value1));
  }
}

void TwinklingStarsRuntime::AdvanceTime(float t) {
  twinkleSpeed_.Advance(t, settings().twinkleSpeed.Mapped());
  const float dt = twinkleSpeed_.lastStep;
  flares_.resize(dabs_.size(), 0.0f);
  // An exponential fade depends on the time passed and not on the number of steps: two steps of
  // 0.1 dim a flare as much as one of 0.2, to about 0.55.
  const float fade = std::exp(-dt * kFlareFade);
  for (size_t i = 0; i < dabs_.size(); ++i) {
    GeneratorParticle& dab = dabs_[i];
    dab.ApplyProcesses(dt, random());
    // A flash (the size above its twinkle's base) lights the flare at once; it fades after.
    float base = 1.0f;
    for (const auto& process : dab.processes) {
      if (const auto* twinkle = dynamic_cast<const PTwinkle*>(process.get())) base = twinkle->base;
    }
    // A star at 1.25 times its base gives a flash of 0.5, and from 1.5 times on it gives the full
    // 1. At or below the base it gives 0, and a base of 0 or less skips the division.
    const float flash = base > 0.0f ? std::clamp((dab.value1 / base - 1.0f) * 2.0f, 0.0f, 1.0f) : 0.0f;
    // The brighter of the two wins, so a weak new flash can't cut short a strong flare that is
    // still fading.
    flares_[i] = std::max(flares_[i] * fade, flash);
  }
  Rebuild();
  // Needs the sizes and flares updated above: it indexes flares_ by dab and relies on the resize
  // at the start of this step.
  WriteFlares();
}

void TwinklingStarsRuntime::WriteFlares() {
  const auto n = static_cast<uint32_t>(std::min<size_t>(dabs_.size(), UINT32_MAX));
  EnsureCapacity(1, n);
  QuadWriter writer = Lock(1);
  if (!writer.ok()) return;
  const DS_TwinklingStars& s = settings();
  const float size = static_cast<float>(s.brushSize.Get());
  for (uint32_t q = 0; q < writer.count(); ++q) {
    const GeneratorParticle& dab = dabs_[q];
    const float flare = flares_[q];
    // Each star's flare at its own slant, turning slowly while it burns.
    const float angle = 0.35f * static_cast<float>(q % 7) + twinkleSpeed_.phase * 0.4f;
    // Two perpendicular unit vectors, so the quad turns without changing shape. Neighbouring dabs
    // differ by 0.35 radians in slant, and the pattern repeats after seven.
    const Vector3 right{std::cos(angle), std::sin(angle), 0.0f}, up{-std::sin(angle), std::cos(angle), 0.0f};
    // The size passed runs from 1.2 times the star's own at flare 0 to 3.5 times at flare 1.
    GeneratorQuad quad = OrientedSquare(dab.position, right, up, size * dab.value1 * (1.2f + 2.3f * flare));
    SetQuadColor(quad, VertexColor(s.primaryColor.Get(), flare * Visibility()));
    writer.Write(q, quad);
  }
  Unlock(1);
}

void TwinklingStarsRuntime::Render(DS_2D_Light& layer) {
  // Stars first, so that the flares land on top of them.
  AirBrushRuntime::Render(layer);
  if (!effect_) {
    DrawSlotDirect(layer, 1, ImageTexture(0));
  } else {
    DrawStraight(layer, {{1, ImageTexture(0)}});
  }
}

// ---- BlingRuntime ----

float BlingRuntime::GrowTime() const { return std::max(settings().growTime.Seconds(), kMinimumPhase); }

float BlingRuntime::ShrinkTime() const { return std::max(settings().shrinkTime.Seconds(), kMinimumPhase); }

// Restarts a dab from size 0 with life running from 0 to 1 over both times. With grow 1 and shrink
// 3, life gains 0.25 per unit; the size climbs at 1 per unit until life 0.25, then falls at 1/3
// per unit until life 1. Clearing the old processes matters, as the finished cycle's would
// otherwise act together with the new ones.
void BlingRuntime::GiveCycle(GeneratorParticle& dab) const {
  dab.life = 0.0f;
  dab.value1 = 0.0f;
  dab.processes.clear();
  const float g = GrowTime(), h = ShrinkTime();
  const float t = g + h;
  dab.processes.push_back(std::make_unique<PLifeConst>(1.0f / t));
  dab.processes.push_back(std::make_unique<PSteady>(1, 0.0f, g / t, 1.0f / g));
  dab.processes.push_back(std::make_unique<PSteady>(1, g / t, 1.0f, -1.0f / h));
}

void BlingRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  // Two slots hold the same quads in different colours: 0 the secondary colour, 1 the primary.
  ResizeSlots(2);
  for (GeneratorParticle& dab : dabs_) {
    GiveCycle(dab);
    const float cycle = GrowTime() + ShrinkTime();
    const float r = random().Unit();
    // Ten small steps add up to r of a cycle, so the dabs don't pulse in unison. Stepping finely
    // lets a dab pass from growing to shrinking on the way: with r 0.5 and a cycle of 4, each step
    // is 0.2 and the dab ends at age 2.
    for (int i = 0; i < 10; ++i) dab.ApplyProcesses(r * cycle * 0.1f, random());
  }
}

void BlingRuntime::AdvanceTime(float t) {
  lifeSpeed_.Advance(t, settings().lifeSpeed.Mapped());
  spinSpeed_.Advance(t, settings().spinSpeed.Mapped());
  for (GeneratorParticle& dab : dabs_) {
    // A false result means the dab's life has run out; it starts over at once, so the number of
    // dabs stays constant.
    if (!dab.ApplyProcesses(lifeSpeed_.lastStep, random())) GiveCycle(dab);
  }
  const auto n = static_cast<uint32_t>(std::min<size_t>(dabs_.size(), UINT32_MAX));
  EnsureCapacity(0, n);
  EnsureCapacity(1, n);
  QuadWriter under = Lock(0);
  if (!under.ok()) return;
  QuadWriter over = Lock(1);
  if (!over.ok()) {
    // Slot 0 is already locked at this point and must be released before leaving.
    Unlock(0);
    return;
  }
  const DS_Bling& s = settings();
  // One angle serves all dabs, so they spin together.
  const float angle = spinSpeed_.phase;
  const Vector3 right{std::cos(angle), std::sin(angle), 0.0f};
  const Vector3 up{-std::sin(angle), std::cos(angle), 0.0f};
  const float f = s.minimumSize.Mapped();
  const float size = static_cast<float>(s.brushSize.Get());
  const float visibility = Visibility();
  for (uint32_t q = 0; q < under.count(); ++q) {
    const GeneratorParticle& dab = dabs_[q];
    // Maps value1 from 0..1 to f..1 of the brush size: with f 0.2 and value1 0.5 the factor is
    // 0.6. The clamp keeps a shrink step that overshoots below 0 from taking the quad under the
    // minimum.
    GeneratorQuad quad = OrientedSquare(dab.position, right, up, size * ((1.0f - f) * std::max(dab.value1, 0.0f) + f));
    const float k = visibility * dab.value2;
    SetQuadColor(quad, VertexColor(s.secondaryColor.Get(), k * s.secondaryColor.Alpha() / 255.0f));
    under.Write(q, quad);
    // Only the colour is replaced, so both layers share exactly the same corners.
    SetQuadColor(quad, VertexColor(s.primaryColor.Get(), k * s.primaryColor.Alpha() / 255.0f));
    over.Write(q, quad);
  }
  Unlock(0);
  Unlock(1);
}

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
  // Own fields are visited before those of the base, the order the other brushes keep too.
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
  // Version 1 frames lack these two fields, so reading one leaves their defaults in place.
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
