/*
 * Shows one picture on one rectangle, either swaying as a plant or stepping through its frames.
 * The shared Prepare writes the rectangle into slot 0 once, and rendering only hands parameters to
 * the effect and draws that slot, so movement comes from the clock and not from new vertices. Both
 * runtimes advance their speed clock in AdvanceTime; the plant passes the phase to its effect as
 * time, while the animation uses it to choose the current frame. Without an effect neither draws.
 */
#include "generators/rect_generators.h"

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

// The plant's effect of the shared module.
constexpr int64_t kPlantEffect = 1154;

}  // namespace

std::unique_ptr<DS_ABObj> DS_Plant::CreateInstance(UnitContext& unit) { return StartGenerator<PlantRuntime>(*this, unit); }

std::unique_ptr<DS_ABObj> DS_StaticAnimation::CreateInstance(UnitContext& unit) {
  return StartGenerator<StillAnimationRuntime>(*this, unit);
}

void SingleRectRuntime::Prepare() {
  TexGeneratorRuntime::Prepare();
  ResizeSlots(1);
  EnsureCapacity(0, 1);
  QuadWriter writer = Lock(0);
  if (!writer.ok()) return;
  // Corners left-top, left-bottom, right-top, right-bottom become the second, first, fourth
  // and third vertex.
  GeneratorQuad quad = AxisQuad({}, 0.0f, 0.0f);
  // Entry k names the corner that vertex k takes, so vertex 0 gets corner 1, left-bottom. Only the
  // positions are replaced below; the other vertex values stay as AxisQuad set them.
  const int order[4] = {1, 0, 3, 2};
  for (int k = 0; k < 4; ++k) {
    const Vector3 p = settings().rectangle.corners[order[k]].Get();
    quad[k].x = p.x;
    quad[k].y = p.y;
    quad[k].z = p.z;
  }
  ApplyMirrors(quad);
  writer.Write(0, quad);
  Unlock(0);
}

int64_t PlantRuntime::BuiltInEffect() const { return kPlantEffect; }

void PlantRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_Plant& s = settings();
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("Main");
  fx.SetTexture("Texture", ImageTexture(0));
  fx.SetFloat("Time", speed_.phase);
  fx.SetFloat("Frequency", s.frequency.Mapped());
  fx.SetFloat("WMagnitude", s.waveMagnitude.Mapped());
  fx.SetFloat("BMagnitude", s.bendMagnitude.Mapped());
  // Only fade style 1 makes the plant transparent as it fades; with other styles it is drawn at
  // full alpha.
  const float color[4] = {1.0f, 1.0f, 1.0f, s.timeLine.fadeStyle.Get() == 1 ? Visibility() : 1.0f};
  fx.SetFloatArray("color", color, 4);
  DrawSlot(layer, 0, &fx);
  LeavePlainStates(layer);
}

void StillAnimationRuntime::StepFrames(float c) {
  if (images_.empty()) return;
  GeneratorImage& image = images_.front();
  // When the clock has gone back, the wait starts again from c; otherwise the difference below
  // would stay negative and hold the frame until the clock caught up.
  if (c < lastFrameChange_) lastFrameChange_ = c;
  const size_t count = image.durations.size();
  if (count == 0) return;
  if (image.current >= count) image.current = 0;
  // Durations are measured in clock phase, so the speed setting scales them. A call moves on by
  // one frame at most, however much time has passed, and the next wait counts from c.
  if (c - lastFrameChange_ >= image.durations[image.current]) {
    const bool backwards = settings().playBackwards.Get() != 0;
    // Adding count before subtracting keeps the unsigned index from wrapping below zero: with 3
    // frames, 0 goes back to (0 + 3 - 1) % 3 = 2.
    image.current = backwards ? (image.current + count - 1) % count : (image.current + 1) % count;
    lastFrameChange_ = c;
  }
}

void StillAnimationRuntime::AdvanceTime(float t) {
  speed_.Advance(t, settings().speed.Mapped());
  StepFrames(speed_.phase);
}

void StillAnimationRuntime::Render(DS_2D_Light& layer) {
  if (!effect_) return;
  const DS_StaticAnimation& s = settings();
  gfx::Effect& fx = *effect_;
  fx.SetTechnique("Blend_Normal");
  fx.SetTexture("Texture", ImageTexture(0));
  const uint32_t c = s.primaryColor.Get();
  const float color[4] = {static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                          static_cast<float>((c >> 16) & 0xFF) / 255.0f, Visibility() * ColorAlpha(s.primaryColor)};
  fx.SetFloatArray("Color", color, 4);
  DrawSlot(layer, 0, &fx);
  LeavePlainStates(layer);
}

// ---- reading ----

void DS_SingleRectGN::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "rectangle", rectangle);
  // The old floats sit between the rectangle and the base class's fields, so they must be read
  // here to reach the latter. Saving leaves them out.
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

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_Plant)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StaticAnimation)

}  // namespace saverloom
