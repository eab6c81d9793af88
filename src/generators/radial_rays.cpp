/*
 * Draws a fan of rays as textured quads in slot 0, turning or swinging about an origin.
 * AdvanceTime runs the rotation clock and turns its phase into a matrix, WriteRays lays the fan
 * out from that matrix, and Render rewrites the quads before drawing so that they follow the
 * current visibility. In random mode the lengths and gaps are drawn anew from the same seed on
 * each rewrite, so the fan keeps its shape while it turns.
 */
#include "generators/radial_rays.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;
// The mask effect of the shared module.
constexpr int64_t kMaskEffect = 1150;
// The share of a ray's width its picture lights.
constexpr float kLitWidth = 0.7f;

}  // namespace

std::unique_ptr<DS_ABObj> DS_RadialRays::CreateInstance(UnitContext& unit) {
  return StartGenerator<RadialRaysRuntime>(*this, unit);
}

int64_t RadialRaysRuntime::BuiltInEffect() const { return kMaskEffect; }

// The clock phase is the angle itself except when swinging, where its sine sweeps the fan between
// minus and plus the amplitude: with amplitude 0.5, a phase of pi/2 gives 0.5 radians. An unknown
// mode turns forwards.
float RadialRaysRuntime::Angle() const {
  const float a = rotationSpeed_.phase;
  switch (settings().rotationMode.Get()) {
    case DS_RadialRays::kTurnBackwards: return -a;
    case DS_RadialRays::kSwing: return std::sin(a) * settings().swingAmplitude.Mapped();
    default: return a;
  }
}

void RadialRaysRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(1);
  WriteRays();
}

void RadialRaysRuntime::AdvanceTime(float t) {
  rotationSpeed_.Advance(t, settings().rotationSpeed.Mapped());
  rotation_ = gfx::MatrixRotationZ(Angle());
}

void RadialRaysRuntime::WriteRays() {
  const DS_RadialRays& s = settings();
  Random& random = this->random();
  // Has to be drawn before the reseeding below, as the unit's sequence is restarted from this
  // number at the end. Without randomise the draw still moves that sequence on by one.
  const auto r0 = static_cast<uint32_t>(random.Next());
  const bool randomise = s.randomise.Get() != 0;
  if (randomise) random.Seed(s.seed.Get());
  const unsigned int n = std::min(s.rayCount.Get(), kMaxRays);
  EnsureCapacity(0, n);
  QuadWriter writer = Lock(0);
  if (writer.ok() && n > 0) {
    float length = static_cast<float>(s.rayLength.Get());
    float width = static_cast<float>(s.rayWidth.Get());
    // The fade works on a copy of the transparency byte: the setting itself never decays.
    float alphaByte = static_cast<float>(s.primaryColor.Alpha());
    const float m = s.minimumSize.Mapped();
    // Runs from m while invisible to 1 at full visibility: with m = 0.4 and visibility 0.5, k is
    // 0.6 * 0.5 + 0.4 = 0.7.
    const float k = (1.0f - m) * Visibility() + m;
    if (s.timeLine.fadeStyle.Get() == 0) {
      length *= k;
      width *= k;
    } else if (s.timeLine.fadeStyle.Get() == 1) {
      alphaByte = static_cast<float>(static_cast<uint8_t>(std::clamp(alphaByte * k, 0.0f, 255.0f)));
    }
    gfx::Vec3 direction = gfx::Vec3TransformNormal({length, 0.0f, 0.0f}, rotation_);
    const float m2 = s.minimumLength.Mapped();
    const float step = 2.0f * kPi / static_cast<float>(n);
    const uint32_t color = VertexColor(s.primaryColor.Get(), alphaByte / 255.0f);
    for (uint32_t q = 0; q < writer.count(); ++q) {
      const float factor = randomise ? random.Range(m2, 1.0f) : 1.0f;
      const Vector3 d{direction.x * factor, direction.y * factor, direction.z * factor};
      // Narrow where the rays start, full width at their ends; the picture's light fills the
      // middle of the width, so the quads keep to that.
      GeneratorQuad quad = SegmentQuad(s.origin.Get(), d, width * 0.15f * kLitWidth, width * kLitWidth);
      quad[0].u = quad[1].u = 0.01f;
      quad[2].u = quad[3].u = 0.99f;
      quad[0].v = quad[2].v = 0.99f;
      quad[1].v = quad[3].v = 0.01f;
      SetQuadColor(quad, color);
      writer.Write(q, quad);
      // The range is centred on the even step, so the gaps average out to it: with m2 = 0.5 they
      // lie between half and one and a half steps. The turns add up from ray to ray, so a random
      // fan need not close exactly.
      const float turnBy = randomise ? random.Range(m2 * step, (2.0f - m2) * step) : step;
      direction = gfx::Vec3TransformNormal(direction, gfx::MatrixRotationZ(turnBy));
    }
  }
  if (writer.ok()) Unlock(0);
  if (randomise) random.Seed(r0);
}

void RadialRaysRuntime::Render(DS_2D_Light& layer) {
  WriteRays();
  DrawDirectOrMasked(layer, ImageTexture(0));
}

void DS_RadialRays::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayLength", rayLength);
  Direct(archive, "rayWidth", rayWidth);
  Direct(archive, "rayCount", rayCount, FieldRange{0, RadialRaysRuntime::kMaxRays});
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

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RadialRays)

}  // namespace saverloom
