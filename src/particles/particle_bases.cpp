/*
 * Implements what the sprite systems share: limits on their number, size, colour, placement,
 * twinkling and the stored field layout. CreateParticle prepares a record with its size and
 * colour, after which a system's InitParticle places it and UpdateParticle moves it, both building
 * on the helpers here. The runtime objects are made by the CreateInstance methods, and the
 * VisitFields methods handle the fields of the different layout versions.
 */
#include "particles/particle_bases.h"

#include <algorithm>
#include <cmath>

#include "media/resource_table.h"
#include "params/param_fields.h"
#include "particles/sprite_runtime.h"

namespace saverloom {

// ---- playback ----

uint32_t DS_BaseSpriteProp::MostParticles() const {
  // The pixels all particles may cover together at their largest, about twenty screens.
  constexpr double kPixelBudget = 2e7;
  // Huge sprites still get this many: a side of 1000 pixels would fit only 20 into the budget.
  constexpr uint32_t kLeast = 64;
  const double scale = std::isfinite(maxScale) ? std::max(1.0f, maxScale) : 1.0f;
  // At least 1 pixel, so a base size of 0 does not divide by zero and ends at the kMaxSprites cap.
  const double side = std::max(1.0, baseSize.Get() * scale);
  const double fits = kPixelBudget / (side * side);
  // A side of 200 pixels allows 500 sprites. The cap is compared as a double, before the
  // conversion to an integer.
  return fits >= kMaxSprites ? kMaxSprites : std::max(kLeast, static_cast<uint32_t>(fits));
}

std::unique_ptr<DS_ABObj> DS_BaseSpriteProp::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_SpriteArrayObj>(*this, unit);
}

const ImageEntry& DS_BaseSpriteProp::ImageRecord(DS_DocResManager& table, const FileLinkValue& link) const {
  return textureKind == 1 ? table.GetModuleImage(link) : table.GetImage(link);
}

const ImageEntry& DS_BaseSpriteProp::ImageRecord(DS_DocResManager& table, bool second) const {
  return ImageRecord(table, second ? secondImage.value : image.value);
}

float DS_BaseSpriteProp::FrameAspect(DS_DocResManager& table) const {
  const ImageEntry& main = ImageRecord(table, false);
  // The second image too: the table makes its records in the order they are first asked for.
  if (!secondImage.value.path.empty()) ImageRecord(table, true);
  // A missing image has no size: its sprites are square rather than 0 / 0.
  if (main.width == 0 || main.height == 0) return 1.0f;
  float aspect = static_cast<float>(main.height) / static_cast<float>(main.width);
  // The frames lie side by side, so one frame is narrower than the image: a 400 x 100 strip of 4
  // frames has 0.25 * 4 = 1, a square frame.
  if (animated && frameCount > 1) aspect *= static_cast<float>(frameCount);
  return aspect;
}

void DS_BaseSpriteProp::CreateParticle(SpriteParticle& p, float aspect, Random& random) const {
  p = SpriteParticle{};
  // SizeParticle divides by the aspect, so zero, negative and non-finite values become 1 here.
  p.aspect = std::isfinite(aspect) && aspect > 0.0f ? aspect : 1.0f;
  // Holds until InitParticle places the sprite; the base version of that method does nothing.
  p.position = {100.0f, 100.0f, 0.0f};
  p.scale = random.Range(minScale, maxScale);
  // Needs the aspect and the scale set above.
  SizeParticle(p);
  p.twinkleRate = twinkleRate * ((random.Next() & 1) ? -1.0f : 1.0f);
  ColourParticle(p);
}

void DS_BaseSpriteProp::SizeParticle(SpriteParticle& p) const {
  // Half the longer side. With a base size of 100 at scale 1, an aspect of 0.5 gives halves of 50
  // x 25 and an aspect of 2 gives 25 x 50.
  const float c = p.scale * static_cast<float>(baseSize.Get()) * 0.5f;
  if (p.aspect < 1.0f) {
    p.halfWidth = c;
    p.halfHeight = p.aspect * c;
  } else {
    p.halfHeight = c;
    p.halfWidth = c / p.aspect;
  }
}

void DS_BaseSpriteProp::ColourParticle(SpriteParticle& p) const {
  // A mapped transparency of 200 at brightness 0.5 gives an alpha of 100.
  const float level = static_cast<float>(transparency.Mapped()) * p.brightness;
  // Brightness is kept within its bounds by the systems; the byte is clamped all the same.
  // Clamped as a float: a brightness far out of bounds (a document's twinkle rate) would leave
  // the int range, where the conversion is undefined.
  const int alpha = std::isfinite(level) ? static_cast<int>(std::clamp(level, 0.0f, 255.0f)) : 0;
  p.colour = (static_cast<uint32_t>(alpha) << 24) | (tint.DeviceColor() & 0x00FFFFFFu);
}

void DS_BaseSpriteProp::TwinkleStep(SpriteParticle& p, bool respawn, const SpriteRun& run) const {
  p.brightness += run.TimeStep() * p.twinkleRate;
  if (p.brightness < twinkleMin) {
    // The respawn comes before the clamp because InitParticle may draw a brightness of its own;
    // the sprite then starts its new life at the minimum, with the rate turned to rising.
    if (respawn) InitParticle(p, run);
    p.brightness = twinkleMin;
    p.twinkleRate = -p.twinkleRate;
  } else if (p.brightness > twinkleMax) {
    p.brightness = twinkleMax;
    p.twinkleRate = -p.twinkleRate;
  }
}

Vector3 DS_BaseSpriteProp::PointInView(Random& random) const {
  const float x = random.Range(ViewLeft(), ViewRight());
  const float y = random.Range(ViewTop(), ViewBottom());
  return {x, y, 0.0f};
}

Vector3 DS_BaseSpriteProp::PointInsideView(const SpriteParticle& p, Random& random) const {
  // For a view from 0 to 800 and a half width of 50, x falls between 50 and 750. Rotation is not
  // taken into account.
  const float hw = std::fabs(p.halfWidth), hh = std::fabs(p.halfHeight);
  const float x = random.Range(ViewLeft() + hw, ViewRight() - hw);
  const float y = random.Range(ViewTop() + hh, ViewBottom() - hh);
  return {x, y, 0.0f};
}

// True only once the whole sprite has passed the edge. The absolute value is needed because a
// system may mirror a sprite by making its half width negative.
bool DS_BaseSpriteProp::LeftOfView(const SpriteParticle& p) const {
  return ViewLeft() > p.position.x + std::fabs(p.halfWidth);
}
bool DS_BaseSpriteProp::RightOfView(const SpriteParticle& p) const {
  return ViewRight() < p.position.x - std::fabs(p.halfWidth);
}
bool DS_BaseSpriteProp::BelowView(const SpriteParticle& p) const {
  return ViewBottom() < p.position.y - std::fabs(p.halfHeight);
}
bool DS_BaseSpriteProp::AboveView(const SpriteParticle& p) const {
  return ViewTop() > p.position.y + std::fabs(p.halfHeight);
}

std::shared_ptr<gfx::Effect> DS_FXParticleSystemCtrl::LoadEffect(DS_DocResManager& table) const {
  return table.GetEffect(effect.value, BuiltInEffect());
}

std::unique_ptr<DS_ABObj> DS_GlowEffectCtrl::CreateInstance(UnitContext& unit) {
  return StartSpriteRuntime<DS_GlowingObj>(*this, unit);
}

PreviewInfo& DS_BaseSpriteProp::GetPreview(PreviewInfo& out) const {
  // A frame count of 0 is treated as 1 to keep the division defined; 4 frames give a frame width
  // of 0.25.
  const uint32_t frames = frameCount ? frameCount : 1;
  out = PreviewInfo{&image, textureKind, 0, 1.0f / static_cast<float>(frames)};
  return out;
}

// A strip of no frames has only frame 0.
uint32_t DS_BaseSpriteProp::NextImageFrame(uint32_t frame, Random&) const {
  return frameCount ? (frame + 1) % frameCount : 0;
}

uint32_t DS_BaseSpriteProp::ApplyFade(uint32_t argb, float visibility) const {
  const float factor = visibility;
  const uint32_t alpha = argb >> 24;
  // The fraction is dropped: alpha 201 at visibility 0.5 becomes 100. The colour bytes are not
  // touched.
  const auto faded = static_cast<uint32_t>(static_cast<int>(factor * static_cast<float>(alpha)));
  return (argb & 0x00FFFFFFu) | ((faded & 0xFFu) << 24);
}

// The view controller's part comes first in this class's frame, its own fields after it.
void DS_BaseSpriteProp::VisitFields(Archive& archive, uint32_t version) {
  // The order of the calls below is the stored order, and the version checks keep older layouts
  // readable, so a new field belongs behind a new version check.
  VisitBase<DS_ViewObjCtrl>(archive, *this);
  Direct(archive, "particleCount", particleCount, kParticleCountRange);
  if (version < 3) Direct(archive, "speed", speed);  // its former place
  Direct(archive, "baseSize", baseSize);
  ReadSet(archive, "transparency", transparency, kPercentRange);
  Direct(archive, "blendMode", blendMode);
  Direct(archive, "tint", tint);
  archive.Value("twinkleRate", twinkleRate);
  archive.Value("twinkleMin", twinkleMin);
  archive.Value("twinkleMax", twinkleMax);
  archive.Value("minScale", minScale);
  archive.Value("maxScale", maxScale);
  // The first layout holds plain names where the later ones hold the two image links.
  if (version == 1) {
    VisitRecords(archive, "legacyImageNames", legacyImageNames,
                 [](Archive& a, ds_string& s) { a.Value("name", s); });
    archive.Value("legacyImageName", legacyImageName);
  } else {
    LinkField(archive, "image", image);
    LinkField(archive, "secondImage", secondImage);
  }
  archive.Value("secondFrameCount", secondFrameCount);
  archive.Value("secondFrameRate", secondFrameRate);
  archive.Value("frameCount", frameCount);
  archive.Value("frameRate", frameRate);
  archive.Value("animated", animated);
  if (version == 1) {
    VisitRecords(archive, "legacyFrameDurations", legacyFrameDurations,
                 [](Archive& a, float& d) { a.Value("duration", d); });
    // The first layout ends here; the members below keep their defaults.
    return;
  }
  // Each later layout appends its fields, so an older document leaves the missing ones at their
  // defaults.
  if (version > 3) archive.Value("textureKind", textureKind);
  if (version > 4) {
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  }
  if (version > 5) Direct(archive, "staticGeometry", staticGeometry);
  if (version > 6) ReadSet(archive, "animationSpeed", animationSpeed);
}

void DS_FXParticleSystemCtrl::VisitFields(Archive& archive, uint32_t) {
  // The derived levels put their own fields before the base part, unlike the sprite base above.
  LinkField(archive, "effect", effect);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_GlowEffectCtrl::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "glowColor", glowColor);
  ReadSet(archive, "glowStrength", glowStrength);
  // The full order is glow colour, glow strength, effect link, then the sprite base.
  VisitBase<DS_FXParticleSystemCtrl>(archive, *this);
}

}  // namespace saverloom
