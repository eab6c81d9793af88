/*
 * Simulates rippling water in fixed steps of show time and draws the picture through it in one
 * effect pass. RestartWater sizes the height field and its slope texture, Advance adds drops and
 * iterates the field, and DrawWater turns the field into texels that bend and light the picture. A
 * stale flag links the two halves, so the texture is rewritten only after the water or its
 * lighting has changed. The scene mode decides whether the water is drawn in place of the plain
 * picture or later, over a finished scene copy. Lighting stays on between draws, so the layer's
 * other drawing is wrapped to run unlit.
 */
#include "lights/water_ring_light.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "document/class_registry.h"
#include "lights/direct_picture.h"
#include "media/resource_table.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"
#include "params/param_fields.h"

namespace saverloom {

using gfx::Matrix;
using gfx::MatrixIdentity;

namespace {

using namespace gfx;
using namespace gfx::states;

const FileLinkValue kWaterEffect{u"common_res.dll", 1160};

// A stage of the water's own: both operations off, arguments texture and current, set 0.
constexpr StateBlock WaterStage(uint32_t s) {
  return {Stage(s, StageState::ColorOp, TextureOp::Disable), Stage(s, StageState::AlphaOp, TextureOp::Disable),
          Stage(s, StageState::ColorArg1, arg::kTexture),    Stage(s, StageState::ColorArg2, arg::kCurrent),
          Stage(s, StageState::AlphaArg1, arg::kTexture),    Stage(s, StageState::AlphaArg2, arg::kCurrent),
          Stage(s, StageState::TexCoordIndex, 0)};
}
constexpr StateBlock kLit{Render(RenderState::Lighting, 1), Render(RenderState::SpecularEnable, 1)};
// The water's states in place of the layer's: lit with specular, no depth test, the picture's
// sampler mirrored and filtered.
constexpr StateBlock kWaterStates =
    StateBlock{Render(RenderState::SrcBlend, Blend::SrcAlpha), Render(RenderState::DestBlend, Blend::InvSrcAlpha),
               Render(RenderState::ZFunc, Compare::LessEqual), Render(RenderState::CullMode, Cull::None),
               Render(RenderState::ShadeMode, Shade::Gouraud)} +
    WaterStage(0) + WaterStage(1) + kDepthOff + kLit + LinearFilter(0) + Addressing(0, Address::Mirror);
// Stage 0's colour the texture, as the plain layer draws.
constexpr StateBlock kTextureColour{Stage(0, StageState::ColorOp, TextureOp::SelectArg1),
                                    Stage(0, StageState::ColorArg1, arg::kTexture)};
// WaterStage has already made the texture argument 1, so switching the operation on is enough
// here.
constexpr StateBlock kSelectColour{Stage(0, StageState::ColorOp, TextureOp::SelectArg1)};
constexpr StateBlock kLightingOff{Render(RenderState::Lighting, 0)};
constexpr StateBlock kLightingOn{Render(RenderState::Lighting, 1)};

}  // namespace

// Two straight lines that meet at 50, where both give 0.99. The upper one is ten times flatter,
// which gives fine control near 1: 25 gives 0.945 and 75 gives 0.9945.
float DS_WaterRingLight::DampingFactor(unsigned int value) {
  const float v = static_cast<float>(value);
  if (value < 50) return 0.9f + v * 0.09f * 0.02f;
  return 0.99f + (v - 50.0f) * 0.009f * 0.02f;
}

void DS_WaterRingLight::VisitFields(Archive& archive, uint32_t version) {
  // Version 1 data carries only the scene mode and the base fields, so on loading it the water
  // settings keep their defaults.
  if (version > 1) {
    Direct(archive, "waveSpeed", waveSpeed);
    Direct(archive, "gridDepthScale", gridDepthScale);
    Direct(archive, "gridResolution", gridResolution);
    Direct(archive, "dropStrength", dropStrength);
    Direct(archive, "damping", damping);
    Direct(archive, "refraction", refraction);
    ReadSet(archive, "dropRate", dropRate);
    ReadSet(archive, "specularLevel", specularLevel);
    ReadSet(archive, "specularPower", specularPower);
  }
  Direct(archive, "sceneMode", sceneMode);
  VisitBase<DS_2D_Light>(archive, *this);
}


void DS_WaterRingLight::AcquireResources() {
  DS_2D_Light::AcquireResources();
  runtime().RestartWater();
}


// The base call must come first, or its states would overwrite the water's. This is also where the
// slope texture comes back after ReleaseTargets, through RestartWater.
void DS_WaterRingLight::PrepareDevice() {
  using namespace gfx;
  // The scene targets (and the resource table's device objects) as every layer has them; the
  // water's own states replace the layer's.
  DS_2D_Light::PrepareDevice();
  Device* dev = device();
  if (!dev) return;
  dev->SetStates(kWaterStates);
  runtime().SetWaterStates();
  dev->SetTransform(TransformSlot::World, MatrixIdentity());
  runtime().RestartWater();  // a reset restarts the water
  SetTargetSize(run().targetWidth, run().targetHeight);
}

void DS_WaterRingLight::ReleaseTargets() {
  DS_2D_Light::ReleaseTargets();
  runtime().ReleaseBuffers();
}

void DS_WaterRingLight::SetTargetSize(int w, int h) {
  // During redirection the size belongs to a temporary target, so it is not recorded. The recorded
  // size is what SetPlacement and the scene copy methods apply again afterwards.
  if (!run().redirected) {
    run().targetWidth = w;
    run().targetHeight = h;
  }
  // An empty size is recorded above but not passed on to the base layer.
  if (w == 0 || h == 0) return;
  DS_2D_Light::SetTargetSize(w, h);
}

void DS_WaterRingLight::SetPlacement(int mode) {
  DS_2D_Light::SetPlacement(mode);
  // The base layer gets the recorded size again so that it is applied under the new placement.
  SetTargetSize(run().targetWidth, run().targetHeight);
}

void DS_WaterRingLight::AdvanceCamera(float t) {
  DS_2D_Light::AdvanceCamera(t);
  runtime().Advance(t);
}



// In scene mode 1 this draws only the plain picture, and DrawBorders adds the water once the
// effects are in the scene copy. In the other modes the water itself is the picture.
void DS_WaterRingLight::DrawPicture(bool keepTarget) {
  if (sceneMode.Get() == 1) {
    // The picture as the plain layer draws it (the water's own states leave stage 0 off).
    if (gfx::Device* dev = device()) dev->SetStates(kTextureColour);
    Unlit([&] { DS_2D_Light::DrawPicture(false); });
    return;
  }
  // The water is opaque: only what it leaves uncovered is cleared.
  BeginDirectPicture(*this, keepTarget);
  runtime().DrawWater(pictureTexture());
}

void DS_WaterRingLight::DrawBorders(bool keepTarget) {
  if (sceneMode.Get() == 1) {
    // The placement saved for the copy is set up before the copy ends, so that the water is drawn
    // with it.
    context().SetupPlacement(static_cast<float>(run().targetWidth), static_cast<float>(run().targetHeight), run().copyPlacement, false);
    const std::shared_ptr<gfx::Texture> scene = DS_2D_Light::EndSceneCopy(true);
    runtime().DrawWater(scene);
  }
  // Borders come after the water, and are left out when the target's content is to be kept.
  if (!keepTarget) Unlit([&] { DS_2D_Light::DrawBorders(false); });
}

void DS_WaterRingLight::BeginSceneCopy() {
  DS_2D_Light::BeginSceneCopy();
  // Outside scene mode 1 the copy is made under placement 0, and EndSceneCopy returns to placement
  // 1. The two calls must therefore be paired.
  if (sceneMode.Get() != 1) {
    DS_2D_Light::SetPlacement(0);
    SetTargetSize(run().targetWidth, run().targetHeight);
  }
}

std::shared_ptr<gfx::Texture> DS_WaterRingLight::EndSceneCopy(bool clear) {
  if (sceneMode.Get() != 1) {
    DS_2D_Light::SetPlacement(1);
    SetTargetSize(run().targetWidth, run().targetHeight);
  }
  return DS_2D_Light::EndSceneCopy(clear);
}

// Lighting is switched on afterwards without looking at its earlier value, because on is the
// water's resting state. A nested call would therefore leave the rest of the outer draw lit.
// Without a device the draw still runs, just without the state changes.
template <class Draw>
void DS_WaterRingLight::Unlit(Draw&& draw) {
  gfx::Device* dev = device();
  if (dev) dev->SetStates(kLightingOff);
  draw();
  if (dev) dev->SetStates(kLightingOn);
}

void DS_WaterRingLight::DrawGeometry(const Geometry& geometry, gfx::Effect* effect, uint32_t primitives) {
  Unlit([&] { DS_2D_Light::DrawGeometry(geometry, effect, primitives); });
}
void DS_WaterRingLight::DrawModel(const ModelDrawList& model) {
  Unlit([&] { DS_2D_Light::DrawModel(model); });
}
void DS_WaterRingLight::DrawModelTwoSided(const ModelDrawList& model) {
  Unlit([&] { DS_2D_Light::DrawModelTwoSided(model); });
}
void DS_WaterRingLight::DrawSpriteArray(const SpriteBatch& sprites) {
  Unlit([&] { DS_2D_Light::DrawSpriteArray(sprites); });
}

void DS_WaterRingLight::DrawFadeQuad(const FadeOverlay* overlay) {
  DS_2D_Light::DrawFadeQuad(overlay);
  // Blending is off between the water's draws, so it is switched off again after the fade.
  if (gfx::Device* dev = device()) dev->SetStates(kBlendOff);
}

void DS_WaterRingLight::DrawUnitOverlay(const UnitOverlay& overlay) {
  gfx::Device* dev = device();
  // The water's states leave stage 0 disabled, so its colour operation is selected before the
  // overlay is drawn.
  if (dev) dev->SetStates(kSelectColour);
  DS_2D_Light::DrawUnitOverlay(overlay);
  if (dev) dev->SetStates(kDepthOff + kBlendOff);
}

// Reads the water sliders afresh, so a changed setting takes effect here and not while the water
// runs. For example, drop strength 50 gives 0.45 and wave speed 25 gives 1.5.
void WaterRingRuntime::RestartWater() {
  surface_.speed = 1.0f + 0.02f * static_cast<float>(light_.waveSpeed.Get());
  surface_.dropStrength = 0.01f * static_cast<float>(light_.dropStrength.Get()) * 0.7f + 0.1f;
  surface_.damping = DS_WaterRingLight::DampingFactor(light_.damping.Get());
  surface_.refraction = 0.01f * static_cast<float>(light_.refraction.Get());
  // A picture without width gives aspect 0, for which Configure makes no cells; the method then
  // ends without a slope texture and DrawWater draws no water.
  const float aspect = light_.GetWidth() > 0 ? static_cast<float>(light_.GetHeight()) / static_cast<float>(light_.GetWidth()) : 0.0f;
  surface_.Configure(aspect, light_.gridDepthScale.Get(), light_.gridResolution.Get());
  random_ = LocalRandom{};
  surface_.Drop(random_);
  stepsDone_ = 0;
  lastTime_ = 0.0f;
  lastDropTime_ = 0.0f;
  // Dropped before the early return below, so that no texture of an earlier grid size survives.
  slopes_.reset();
  slopesStale_ = true;
  gfx::Device* dev = light_.device();
  if (DS_DocResManager* table = light_.resources()) effect_ = table->GetEffect(kWaterEffect);
  if (!dev || surface_.cellCount() == 0) return;
  // Two texels a cell in each direction; UpdateSlopes loops over the same doubled size, so the two
  // must agree.
  slopes_ = dev->CreateTexture(2 * surface_.columns(), 2 * surface_.rows(), 1, 0, gfx::Format::A8R8G8B8, gfx::Pool::Managed);
}

void WaterRingRuntime::SetWaterStates() {
  using namespace gfx;
  Device* dev = light_.device();
  if (!dev) return;
  Light light;
  light.type = LightType::Directional;
  light.diffuse = {1, 1, 1, 1};
  light.specular = {1, 1, 1, 0};
  light.direction[0] = 0.5f;
  light.direction[1] = -1.0f;
  // Divided by its length of 1.5, this direction has the horizontal parts 1/3 and 2/3 that
  // BuildLightTable uses, negated, for its shading.
  light.direction[2] = 1.0f;
  dev->SetLight(0, light);
  dev->LightEnable(0, true);
  Material material;
  material.diffuse = {0, 0, 0, 1};
  const float s = light_.specularLevel.Mapped();
  material.specular = {s, s, s, 0};
  material.power = light_.specularPower.Mapped();
  dev->SetMaterial(material);
}

// DrawWater skips the water until RestartWater creates the texture again.
void WaterRingRuntime::ReleaseBuffers() { slopes_.reset(); }

// Brings the simulation up to show time t. The number of steps follows from t alone and not from
// the frame rate, so slow and fast frames reach the same step count.
void WaterRingRuntime::Advance(float t) {
  if (t < lastTime_) {  // the slide started again: still water, one drop
    const float aspect =
        surface_.columns() ? static_cast<float>(light_.GetHeight()) / static_cast<float>(std::max(1u, light_.GetWidth())) : 0.0f;
    surface_.Configure(aspect, light_.gridDepthScale.Get(), light_.gridResolution.Get());
    random_ = LocalRandom{};
    surface_.Drop(random_);
    stepsDone_ = 0;
    lastDropTime_ = 0.0f;
    slopesStale_ = true;
  }
  lastTime_ = t;
  // Fixed steps of show time: drops at the step's time, then four iterations.
  constexpr int64_t kMostStepsAFrame = 2000;  // a minute: older ripples have long died away
  // The small addition keeps a time that lies just under a step boundary through rounding from
  // losing that step. For example, t = 0.10 gives 3.33 and so 3 steps due.
  const auto due = static_cast<int64_t>(std::floor(std::max(0.0f, t) / DS_WaterRingLight::kStepSeconds + 1e-3f));
  // After a long jump the oldest steps are skipped, not simulated. At t = 100 from a fresh start
  // 3333 steps are due, so counting resumes at 1333 and 2000 are run.
  if (due - stepsDone_ > kMostStepsAFrame) stepsDone_ = due - kMostStepsAFrame;
  const float rate = light_.dropRate.Mapped();
  for (; stepsDone_ < due; ++stepsDone_) {
    const float stepTime = static_cast<float>(stepsDone_ + 1) * DS_WaterRingLight::kStepSeconds;
    // At most one drop falls in a step, whatever the rate. At the default of 0.5 a second the gap
    // must exceed 2 seconds, so the first timed drop falls at step 67, at 2.01 seconds.
    if (rate > 0.0f && stepTime - lastDropTime_ > 1.0f / rate) {
      surface_.Drop(random_);
      lastDropTime_ = stepTime;
    }
    for (int i = 0; i < 4; ++i) surface_.Iterate();
    slopesStale_ = true;
  }
}

namespace {
// The highlight's sharpness from the specular power (power 16: about rise^2.3, 40 and more:
// rise^4), spread over rise, rise^2 and rise^4, times the grey level.
std::array<float, 3> GlintWeights(float level, float power) {
  // k is the wanted exponent, blended linearly between the two nearest of 1, 2 and 4, so the
  // weights add up to the level. Power 16 gives k = 2.28, hence 0.86 of the level on rise^2 and
  // 0.14 on rise^4.
  const float k = std::clamp(1.0f + power * 0.08f, 1.0f, 4.0f);
  if (k <= 2.0f) return {level * (2.0f - k), level * (k - 1.0f), 0.0f};
  return {0.0f, level * (4.0f - k) * 0.5f, level * (k - 2.0f) * 0.5f};
}
}  // namespace

// Tabulates the lighting for all 65536 pairs of slope bytes, so that UpdateSlopes needs one lookup
// a texel. It is rebuilt only when the highlight weights change.
void WaterRingRuntime::BuildLightTable(const std::array<float, 3>& glint) {
  if (lightTable_.size() == 65536 && tableGlint_ == glint) return;
  lightTable_.resize(65536);
  tableGlint_ = glint;
  auto slope = [](int level) {
    const float e = static_cast<float>(level) / 255.0f * 2.0f - 1.0f;  // as the effect reads it
    // The signed square spends more of the byte levels on gentle slopes. Level 128 decodes to
    // about 0.000015 of the range, which rounds back to exactly 128 in the linear form below.
    return e * std::fabs(e) * WaterSurface::kSlopeRange;
  };
  for (int red = 0; red < 256; ++red) {
    for (int green = 0; green < 256; ++green) {
      const float sx = slope(red), sy = slope(green);
      // Light from the upper left, the eye straight above: the halfway vector (-0.18, 0.898, -0.359).
      const float shade = std::clamp(sx * -0.3333f + sy * -0.6667f, -0.3f, 0.3f);
      const float along = (sx * -0.1796f + sy * -0.3592f + 0.8980f) / std::sqrt(1.0f + sx * sx + sy * sy);
      // Only what exceeds the flat surface's 0.898 counts, so still water has no highlight. The
      // factor 9.8 is about 1 / (1 - 0.898), which would bring a value of 1 to a rise of 1.
      const float rise = std::max(along - 0.8980f, 0.0f) * 9.8f, r2 = rise * rise;
      const float g = glint[0] * rise + glint[1] * r2 + glint[2] * r2 * r2;
      // Level 128 + 127 x / scale, so that flat water keeps the picture exactly.
      auto linear = [](float x, float scale) { return static_cast<uint32_t>(std::lround(128.0f + x / scale * 127.0f)); };
      const uint32_t alpha = static_cast<uint32_t>(std::lround(std::clamp(g, 0.0f, 1.0f) * 255.0f));
      // The index is red in the high byte and green in the low one, as UpdateSlopes looks it up.
      // The slopes and the shade stay within their scales, so each level lies in 1 to 255 and
      // cannot spill into its neighbour.
      lightTable_[static_cast<size_t>(red) << 8 | static_cast<size_t>(green)] =
          alpha << 24 | linear(sx, WaterSurface::kSlopeRange) << 16 | linear(sy, WaterSurface::kSlopeRange) << 8 |
          linear(shade, 0.3f);
    }
  }
  // Texels already written hold the old lighting, so DrawWater must call this before UpdateSlopes.
  slopesStale_ = true;
}

void WaterRingRuntime::UpdateSlopes() {
  if (!slopesStale_ || !slopes_) return;
  gfx::LockedRect locked;
  // A failed lock leaves the stale flag set, so the next draw tries again.
  if (slopes_->LockRect(0, &locked) != gfx::Result::Ok || !locked.bits) return;
  auto* bits = static_cast<uint8_t*>(locked.bits);
  surface_.WriteSlopes(bits, locked.pitch);
  // The texels the effect reads, filtered between texels as the slopes are.
  for (uint32_t r = 0; r < 2 * surface_.rows(); ++r) {
    uint8_t* row = bits + static_cast<size_t>(r) * locked.pitch;
    for (uint32_t c = 0; c < 2 * surface_.columns(); ++c) {
      uint8_t* texel = row + 4 * static_cast<size_t>(c);  // bytes B, G, R, A
      // Each texel is replaced in place: its two slope bytes are read as the index before the
      // packed result overwrites them.
      const uint32_t value = lightTable_[static_cast<size_t>(texel[2]) << 8 | texel[1]];
      std::memcpy(texel, &value, 4);
    }
  }
  slopes_->UnlockRect(0);
  slopesStale_ = false;
}

void WaterRingRuntime::DrawWater(const std::shared_ptr<gfx::Texture>& texture) {
  using namespace gfx;
  Device* dev = light_.device();
  if (!dev) return;
  const RenderContext& c = light_.context();
  dev->SetTransform(TransformSlot::View, c.view);
  dev->SetTransform(TransformSlot::Projection, c.projection);
  if (!effect_ || !slopes_ || !texture) return;
  BuildLightTable(GlintWeights(light_.specularLevel.Mapped(), light_.specularPower.Mapped()));
  UpdateSlopes();
  // One pass over the picture's quad: the slopes bend the picture by up to a few hundredths
  // of it (the refraction's share) and light it.
  const float grid[2] = {static_cast<float>(surface_.columns()), static_cast<float>(surface_.rows())};
  const float aspect = surface_.width() > 0.0f ? surface_.depth() / surface_.width() : 1.0f;
  // The texels' slopes are 128 + 127 slope / range.
  const float shift = 0.02f * surface_.refraction * WaterSurface::kSlopeRange * 255.0f / 127.0f;
  // Texture coordinates span the width and the depth alike, so the sideways share is scaled by the
  // aspect to keep the bend equal in both directions.
  const float bend[2] = {shift * aspect, shift};
  effect_->SetTechnique("Water");
  effect_->SetTexture("Picture", texture);
  effect_->SetTexture("Slopes", slopes_);
  effect_->SetFloatArray("grid", grid, 2);
  effect_->SetFloatArray("bend", bend, 2);
  light_.DrawMeshWithEffect(light_.GetScreenMesh(), *effect_);
  // Puts back the identity world transform that PrepareDevice set.
  light_.SetWorld(MatrixIdentity());
}

SL_REGISTER_CLASS(DS_2D_Light, DS_WaterRingLight)

}  // namespace saverloom
