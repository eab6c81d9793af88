#include "particles/particle_bases.h"

#include "params/param_fields.h"

namespace saverloom {

PreviewInfo& DS_BaseSpriteProp::GetPreview(PreviewInfo& out) const {
  const uint32_t frames = frameCount ? frameCount : 1;
  out = PreviewInfo{&image, textureKind, 0, 1.0f / static_cast<float>(frames)};
  return out;
}

// A strip of no frames has only frame 0.
uint32_t DS_BaseSpriteProp::NextImageFrame(uint32_t frame) const {
  return frameCount ? (frame + 1) % frameCount : 0;
}

uint32_t DS_BaseSpriteProp::ApplyFade(uint32_t argb) const {
  const float factor = timeLine.GetVisibility();
  const uint32_t alpha = argb >> 24;
  const auto faded = static_cast<uint32_t>(static_cast<int>(factor * static_cast<float>(alpha)));
  return (argb & 0x00FFFFFFu) | ((faded & 0xFFu) << 24);
}

// The view controller's part comes first in this class's frame, its own fields after it.
void DS_BaseSpriteProp::VisitFields(Archive& archive, uint32_t version) {
  VisitBase<DS_ViewObjCtrl>(archive, *this);
  Direct(archive, "particleCount", particleCount);
  if (version < 3) Direct(archive, "speed", speed);  // its former place
  Direct(archive, "baseSize", baseSize);
  ReadSet(archive, "transparency", transparency);
  Direct(archive, "blendMode", blendMode);
  Direct(archive, "tint", tint);
  archive.Value("twinkleRate", twinkleRate);
  archive.Value("twinkleMin", twinkleMin);
  archive.Value("twinkleMax", twinkleMax);
  archive.Value("minScale", minScale);
  archive.Value("maxScale", maxScale);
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
    return;
  }
  if (version > 3) archive.Value("textureKind", textureKind);
  if (version > 4) {
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  }
  if (version > 5) Direct(archive, "staticGeometry", staticGeometry);
  if (version > 6) ReadSet(archive, "animationSpeed", animationSpeed);
}

void DS_FXParticleSystemCtrl::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "effect", effect);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_GlowEffectCtrl::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "glowColor", glowColor);
  ReadSet(archive, "glowStrength", glowStrength);
  VisitBase<DS_FXParticleSystemCtrl>(archive, *this);
}

}  // namespace saverloom
