/*
 * Runs lightning sprites that wait dark, flash up at a new place, fade and sometimes flash again,
 * and draws a wide glow behind them. The constructor class drives each particle's brightness; the
 * runtime class takes the brightest colour of the frame, draws one enlarged glow quad from it and
 * then lets the base class draw the bolts on top.
 */
#include "particles/lightning_flash.h"

#include <algorithm>
#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"
#include "particles/sprite_math.h"
#include "platform/gfx/device.h"

namespace saverloom {

using namespace sprite_math;

std::unique_ptr<DS_ABObj> DS_LightingConstructor::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_LightningObj>(*this, unit);
}

namespace {

// A soft round glow, white, its alpha falling smoothly from the centre to nothing at the rim.
std::shared_ptr<gfx::Texture> MakeGlowTexture(gfx::Device& device) {
  constexpr uint32_t kSize = 128;
  std::vector<gfx::PixelBytes> levels(1);
  levels[0].resize(kSize * kSize * 4);
  for (uint32_t y = 0; y < kSize; ++y) {
    for (uint32_t x = 0; x < kSize; ++x) {
      // Samples at pixel centres, from -0.992 to 0.992, so the glow is symmetric.
      const float dx = (static_cast<float>(x) + 0.5f) / kSize * 2.0f - 1.0f;
      const float dy = (static_cast<float>(y) + 0.5f) / kSize * 2.0f - 1.0f;
      // Clamped to 0 outside the circle, which leaves the texture's corners fully transparent.
      const float f = std::max(0.0f, 1.0f - (dx * dx + dy * dy));
      uint8_t* out = &levels[0][(y * kSize + x) * 4];
      out[0] = out[1] = out[2] = 255;
      // The cube softens the rim: halfway out f is 0.75 and the alpha 108.
      out[3] = static_cast<uint8_t>(std::lround(255.0f * f * f * f));
    }
  }
  return device.CreateTextureFromLevels(kSize, kSize, gfx::Format::A8R8G8B8, std::move(levels));
}

}  // namespace

void DS_LightningObj::ReleaseDeviceObjects() {
  DS_SpriteArrayObj::ReleaseDeviceObjects();
  // Render makes the texture again at the next flash that needs it.
  glow_.reset();
}

void DS_LightningObj::Render(DS_2D_Light& layer) {
  gfx::Device* device = layer.device();
  // The brightest flash lights the sky; the others add only themselves.
  const SpriteParticle* brightest = nullptr;
  uint32_t alpha = 0;
  // Bounded by the array size, since the draw count may be larger.
  const uint32_t count = std::min<uint32_t>(DrawCount(), static_cast<uint32_t>(particles_.size()));
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = particles_[i].colour >> 24;
    if (a > alpha) {
      alpha = a;
      brightest = &particles_[i];
    }
  }
  if (device && brightest && alpha > 4 && !glow_) glow_ = MakeGlowTexture(*device);
  if (device && brightest && alpha > 4 && glow_) {
    // A copy, so enlarging and straightening the glow leaves the bolt itself unchanged.
    SpriteParticle sky = *brightest;
    const float size = std::max(std::fabs(sky.halfWidth), std::fabs(sky.halfHeight));
    sky.halfWidth = size * 2.4f;
    sky.halfHeight = size * 1.7f;
    sky.right = {1.0f, 0.0f, 0.0f};
    sky.up = {0.0f, 1.0f, 0.0f};
    // Two fifths of the bolt's alpha, 255 giving 102; multiplied first so the integer division
    // loses little.
    const uint32_t skyAlpha = alpha * 2 / 5;
    if (SpriteVertex* out = skyQuad_.Lock(*device, 1)) {
      WriteParticleQuad(sky, (skyAlpha << 24) | 0xC8D2FFu, 0.0f, 1.0f, 0.0f, 1.0f, out);
      skyQuad_.Unlock();
      SpriteBatch flash;
      flash.geometry = skyQuad_.geometry();
      flash.geometry.world = batch_.geometry.world;
      flash.texture = glow_;
      flash.additive = true;
      flash.spriteCount = 1;
      gfx::IntRect view;
      if (ViewScissor(layer, desc(), flash.geometry.world, view)) {
        device->SetScissorRect(view);
        device->SetRenderState(gfx::RenderState::ScissorTestEnable, 1);
        layer.DrawSpriteArray(flash);
        // Switched off again so that the bolts drawn next are not cut by this rectangle.
        device->SetRenderState(gfx::RenderState::ScissorTestEnable, 0);
      }
    }
  }
  DS_SpriteArrayObj::Render(layer);
}

DS_LightingConstructor::DS_LightingConstructor() {
  blendMode.SetValue(1);
  // The pause between flashes: 1.5 to 4.5 seconds.
  timeLine.invisibleDuration.minimum.SetValue(150);
  timeLine.invisibleDuration.maximum.SetValue(450);
  timeLine.fadeStyle.SetValue(1);
}

void DS_LightingConstructor::InitParticle(SpriteParticle& p, const SpriteRun& run) const {
  // Sized first, because PointInsideView keeps the half extents within the view.
  SizeParticle(p);
  p.position = PointInsideView(p, run.random());
  const std::array<float, 16> turn = RotationZ(run.random().Range(-kPi / 8.0f, kPi / 8.0f));
  const float mirror = OddDraw(run.random()) ? -1.0f : 1.0f;
  p.right = Turn({mirror, 0.0f, 0.0f}, turn);
  p.up = Turn({0.0f, 1.0f, 0.0f}, turn);
  // Zero is the waiting state; a caller that wants a flash must set the brightness after this
  // call.
  p.brightness = 0.0f;
}

void DS_LightingConstructor::UpdateParticle(SpriteParticle& p, const SpriteRun& run) const {
  // Holds local time while waiting and scaled time while burning, so each change of state must
  // stamp it anew from the other clock. Both timers start at 0, so the first flash comes without a
  // pause.
  float& timer = p.timers[0];
  float& wait = p.timers[1];
  if (p.brightness == 0.0f) {
    if (run.LocalTime() - timer > wait) {
      timer = run.LocalTime();
      InitParticle(p, run);
      p.brightness = 1.0f;
      timer = run.ScaledTime();
    }
  } else {
    // A flash lasts about a sixth of a unit of scaled time. The check at 0.15 therefore comes with
    // about 0.1 of brightness left, and an odd draw relights it.
    p.brightness -= 6.0f * run.TimeStep();
    if (run.ScaledTime() - timer > 0.15f) {
      timer = run.ScaledTime();
      if (OddDraw(run.random())) p.brightness = 1.0f;  // a re-flash
    }
  }
  if (p.brightness < 0.0f) {
    p.brightness = 0.0f;
    timer = run.LocalTime();
    wait = timeLine.invisibleDuration.Duration(run.random());
  }
  ColourParticle(p);
}

void DS_LightingConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor)

}  // namespace saverloom
