/*
 * Shows an explosion as a fireball sprite made from a gradient and a noise texture. Acquire loads
 * these, UpdateParticle sizes the sprite by phase and advances the drift, and PrepareDraw hands
 * the shader two noise shifts with the fraction between them. Render burns the sprite at reduced
 * resolution and lays over only the disc the flames can reach, falling back to a full-resolution
 * draw when a step of that path fails. The burst state is reset while the sprite is invisible, so
 * a stored seed replays the same sequence of shifts.
 */
#include "particles/explosion.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {

// The first texture of the image, or of our built-in picture `number` when the image has none.
std::shared_ptr<gfx::Texture> ImageOrBuiltIn(DS_DocResManager& table, const ImageEntry& image, int64_t number) {
  // An entry may hold a null first texture, which counts as no image. The result is still null
  // when the built-in picture has no textures.
  if (!image.textures.empty() && image.textures.front()) return image.textures.front();
  const ImageEntry& builtIn = table.GetImage(FileLinkValue{u"common_res.dll", number});
  return builtIn.textures.empty() ? nullptr : builtIn.textures.front();
}

// Side-by-side columns of `box` covering the disc about its centre whose radius is `reach` times
// half the box's width, cut to the box.
std::vector<gfx::IntRect> DiscColumns(const gfx::IntRect& box, float reach, uint32_t columns) {
  std::vector<gfx::IntRect> rects;
  const float cx = 0.5f * static_cast<float>(box.left + box.right), cy = 0.5f * static_cast<float>(box.top + box.bottom);
  const float radius = reach * 0.5f * static_cast<float>(box.right - box.left);
  const float width = static_cast<float>(box.right - box.left) / static_cast<float>(columns);
  for (uint32_t k = 0; k < columns; ++k) {
    const int32_t left = box.left + static_cast<int32_t>(std::floor(width * static_cast<float>(k)));
    // Neighbours compute their shared edge with the same expression, so there are no gaps or
    // overlaps, and the last column ends exactly at the box's edge whatever the rounding.
    const int32_t right = k + 1 == columns ? box.right : box.left + static_cast<int32_t>(std::floor(width * static_cast<float>(k + 1)));
    // Distance from the centre to the column's nearest edge, 0 when it straddles the centre. The
    // chord is tallest there, so the rectangle covers its whole slice of the disc. For a 120 by
    // 120 box, reach 1 and 12 columns, the first column has dx 50 and h 33.2, giving rows 26 to
    // 94.
    const float dx = std::max({0.0f, static_cast<float>(left) - cx, cx - static_cast<float>(right)});
    if (right <= left || dx >= radius) continue;
    const float h = std::sqrt(radius * radius - dx * dx);
    rects.push_back({left, std::max(box.top, static_cast<int32_t>(std::floor(cy - h))), right,
                     std::min(box.bottom, static_cast<int32_t>(std::ceil(cy + h)))});
  }
  return rects;
}

// How far out, in half sprite widths, the fireball's heat can stay above nothing while it has
// cooled by `cool` (0 to 1), for the mapped noise parameters `eat` (1 - the first) and
// `turbulence` (the third): the shader's heat 1 - r (1.15 + 0.8 cool) + (n - 0.5) (0.6 + 2 eat
// + 1.2 cool) - 0.35 cool at the noise's highest.
float RimReach(float cool, float eat, float turbulence) {
  const float noise = 0.5f + 0.5f * turbulence;
  return (1.0f + noise * (0.6f + 2.0f * eat + 1.2f * cool) - 0.35f * cool) / (1.15f + 0.8f * cool);
}

}  // namespace

std::unique_ptr<DS_ABObj> DS_ExplosionConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_ExplosionObj>(*this, unit);
}

void DS_ExplosionObj::Acquire(DS_DocResManager& table) {
  DS_FXObj::Acquire(table);
  gradientTexture_ = ImageOrBuiltIn(table, desc().ImageRecord(table, false), 142);
  noiseTexture_ = ImageOrBuiltIn(table, desc().ImageRecord(table, true), 143);
  composite_ = table.GetEffect(FileLinkValue{}, ReducedSpritesEffect());
  NewNoiseShift();
}

void DS_ExplosionObj::NewNoiseShift() {
  Random& generator = random();
  std::array<float, 2> pair{};
  if (explosion().newPattern.Get() == 0) {
    // Reseeds and replays the sequence, keeping the last pair: counter 1 yields the seed's first
    // pair, counter 2 the second. Beyond the bound the pair stays the same. Reseeding also
    // restarts the sequence for whatever draws from this generator next.
    generator.Seed(explosion().seed.Get());
    // Bounded: a counter that ran for days replays at most this many draws.
    const uint32_t draws = std::min<uint32_t>(burstCounter_, 1u << 16);
    for (uint32_t i = 0; i < draws; ++i) pair = {generator.Range(0.0f, 1.0f), generator.Range(0.0f, 1.0f)};
    ++burstCounter_;
  } else {
    pair = {generator.Range(0.0f, 1.0f), generator.Range(0.0f, 1.0f)};
  }
  currentShift_ = pair;
}

// Counter 1 makes the next seeded shift the first pair again. The drift clock restarts at time 0,
// and its cap keeps the following step to at most 0.2 times the speed, however late the burst
// begins.
void DS_ExplosionObj::ResetBurst() {
  burstCounter_ = 1;
  previousShift_ = currentShift_ = {0.0f, 0.0f};
  lastWholeUnit_ = 0.0f;
  drift_.Reset();
}

void DS_ExplosionObj::Reset() {
  DS_FXObj::Reset();
  ResetBurst();
}

void DS_ExplosionObj::UpdateParticle(SpriteParticle& p) {
  const DS_ExplosionConstructor& d = explosion();
  drift_.Advance(run().ScaledTime(), d.driftSpeed.Mapped());
  const int phase = Phase();
  if (phase == kPhaseInvisible) ResetBurst();
  p.position = d.centre.Get();
  float k = 1.0f;
  if (phase == kPhaseFadeIn) {
    const float visibility = Visibility();
    // Full brightness is reached at visibility 0.2, while the size goes on growing from a quarter
    // to full. At base size 250 and visibility 0.5, k is 0.625 and the half size 78.125.
    p.brightness = std::min(1.0f, visibility * 5.0f);
    d.ColourParticle(p);
    k = 0.25f + 0.75f * visibility;
  }
  const float half = static_cast<float>(d.baseSize.Get() / 2) * k;
  p.halfWidth = p.halfHeight = phase == kPhaseInvisible ? 0.0f : half;
}

void DS_ExplosionObj::PrepareDraw(DS_2D_Light&) {
  gfx::Effect* fx = effect();
  if (!fx) return;
  const DS_ExplosionConstructor& d = explosion();
  const uint32_t a = d.tint.Get(), b = d.secondColor.Get();
  const float color1[3] = {static_cast<float>(a & 0xFF) / 255.0f, static_cast<float>((a >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((a >> 16) & 0xFF) / 255.0f};
  const float color2[3] = {static_cast<float>(b & 0xFF) / 255.0f, static_cast<float>((b >> 8) & 0xFF) / 255.0f,
                           static_cast<float>((b >> 16) & 0xFF) / 255.0f};
  const float params[3] = {d.noise1.Mapped(), d.noise2.Mapped(), d.noise3.Mapped()};
  const float s = run().ScaledTime();
  const float whole = std::floor(s);
  const float fraction = s - whole;
  // Once per whole unit of scaled time the current shift becomes the previous one and a new one is
  // drawn. A frame that skips several units still draws only one.
  if (whole > lastWholeUnit_) {
    previousShift_ = currentShift_;
    NewNoiseShift();
    lastWholeUnit_ = whole;
  }
  const float clock = drift_.phase;
  const float rx = -d.driftDirection.xAxis[0] * clock, ry = d.driftDirection.xAxis[1] * clock;
  // Both shifts carry the same drift, so a shift moving from the current to the previous slot
  // doesn't jump.
  const float shifts[4] = {previousShift_[0] + rx, previousShift_[1] + ry, currentShift_[0] + rx, currentShift_[1] + ry};
  const int phase = Phase();
  const float visibility = Visibility();
  // At visibility 0.75, phase3 is 0.25 in a fade-out and phase1 is 0.5 in a fade-in; outside their
  // own phase both are 0.
  const float phase3 = phase == kPhaseFadeOut ? 1.0f - visibility : 0.0f;
  const float phase1 = phase == kPhaseFadeIn ? 2.0f * (1.0f - visibility) : 0.0f;
  const float time[2] = {fraction, 1.0f - fraction};
  const float third[2] = {phase3, 1.0f - phase3};
  fx->SetTechnique("Main");
  fx->SetTexture("GradientTex", gradientTexture_);
  fx->SetTexture("NoiseTex", noiseTexture_);
  fx->SetFloatArray("color1", color1, 3);
  fx->SetFloatArray("color2", color2, 3);
  fx->SetFloatArray("noise_shift", shifts, 4);
  fx->SetFloatArray("noise_params", params, 3);
  fx->SetFloatArray("time", time, 2);
  fx->SetFloatArray("phase_3rd", third, 2);
  fx->SetFloat("phase_1st", phase1);
}

void DS_ExplosionObj::Render(DS_2D_Light& layer) {
  PrepareDraw(layer);
  if (!Upload(layer)) return;
  gfx::Effect* fx = effect();
  gfx::Device* device = layer.device();
  if (!fx || !device) {
    layer.DrawSpriteArray(batch_);
    return;
  }
  // The fireball is soft: burnt at a quarter of the resolution, it looks the same at a
  // sixteenth of the cost.
  constexpr uint32_t kDivisor = 4;
  // The flames reach a little beyond the inscribed circle, less as the fire cools and shrinks
  // while fading out; only that disc is burnt and laid over.
  const DS_ExplosionConstructor& d = explosion();
  const float cool = Phase() == kPhaseFadeOut ? 1.0f - Visibility() : 0.0f;
  const float eat = 1.0f - d.noise1.Mapped(), turbulence = d.noise3.Mapped();
  // Scaled against the uncooled reach. With eat and turbulence 0 it falls from 1.18 to about 0.83
  // at full cooling.
  const float reach = 1.18f * RimReach(cool, eat, turbulence) / RimReach(0.0f, eat, turbulence);
  SpriteVertex disc[4];
  std::copy(vertices_.begin(), vertices_.begin() + 4, disc);
  // Only this copy shrinks, to narrow the target bounds; the batch geometry keeps its full size.
  if (reach < 1.0f) {
    const float cx = 0.25f * (disc[0].x + disc[1].x + disc[2].x + disc[3].x);
    const float cy = 0.25f * (disc[0].y + disc[1].y + disc[2].y + disc[3].y);
    for (SpriteVertex& v : disc) v.x = cx + (v.x - cx) * reach, v.y = cy + (v.y - cy) * reach;
  }
  gfx::IntRect bounds;
  ReducedDrawing reduced;
  if (composite_ && SpriteTargetBounds(layer, batch_.geometry.world, disc, 4, 0.0f, 0.0f, bounds) &&
      fx->SetTechnique("Burn") &&
      DrawReduced(*device, targets_, 0, bounds, kDivisor, [&] { layer.DrawGeometry(batch_.geometry, fx, 2); }, reduced)) {
    // A reach below 1 is already in the bounds, so the disc is not shrunk a second time; above 1
    // it widens the columns to keep flames outside the inscribed circle.
    CompositeReduced(layer, *composite_, reduced, DiscColumns(reduced.bounds, std::max(1.0f, reach), 12), false);
    return;
  }
  // Selected again because the attempt above may have left "Burn" active.
  fx->SetTechnique("Main");
  layer.DrawGeometry(batch_.geometry, fx, 2);
}

DS_ExplosionConstructor::DS_ExplosionConstructor() {
  baseSize.SetValue(250);
  speed.SetValue(100);
}

void DS_ExplosionConstructor::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "noise1", noise1);
  ReadSet(archive, "noise2", noise2);
  ReadSet(archive, "noise3", noise3);
  Direct(archive, "driftDirection", driftDirection);
  // Direct stores the angle without notifying, so the axes must be recomputed here.
  if (archive.Loading()) driftDirection.UpdateDirection();
  ReadSet(archive, "driftSpeed", driftSpeed);
  std::array<uint32_t, 5> legacy{};  // milliseconds
  // Older documents hold five timing values at this point. They share one name, so their order
  // alone tells them apart.
  if (version < 2) {
    for (uint32_t& value : legacy) archive.Value("legacyTiming", value);
  }
  Direct(archive, "seed", seed);
  Direct(archive, "newPattern", newPattern);
  Direct(archive, "secondColor", secondColor);
  VisitBase<DS_StatBaseFXCtrl>(archive, *this);
  // Applied after the base visit, so that nothing loaded there can overwrite the converted timing.
  if (archive.Loading() && version < 2) {
    ApplyLegacyTiming(timeLine, legacy[3] + legacy[4], legacy[1], legacy[0], legacy[2]);
    timeLine.mode.SetValue(1);
  }
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ExplosionConstructor)

}  // namespace saverloom
