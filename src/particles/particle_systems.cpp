#include "particles/particle_systems.h"

#include <cmath>

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

namespace {

constexpr float kPi = 3.1415927f;

void VisitRectangle(Archive& archive, const char* name, MediaRectangle& rect) {
  archive.BeginRecord(name);
  Direct(archive, "left", rect.left);
  Direct(archive, "right", rect.right);
  Direct(archive, "top", rect.top);
  Direct(archive, "bottom", rect.bottom);
  Direct(archive, "extra1", rect.extra1);
  Direct(archive, "extra2", rect.extra2);
  archive.EndRecord();
}

}  // namespace

void DS_FishConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_BirdConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FishConstructor>(archive, *this);
}

void DS_GhostConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FishConstructor>(archive, *this);
}

void DS_GodRayConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "rayAngle", rayAngle);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_SparkleConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_BoundControl::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "mode", mode);
  Direct(archive, "fadeOutTime", fadeOutTime);
  Direct(archive, "fadeInTime", fadeInTime);
  Direct(archive, "minWait", minWait);
  Direct(archive, "maxWait", maxWait);
}

DS_FlowConstructor::DS_FlowConstructor() {
  spread.SetScaleOffset(3.0f, 0.0f);
  frequency.SetScaleOffset(0.25f, 0.0f);
  SetSides();
  AttachControls();
}

DS_FlowConstructor::DS_FlowConstructor(const DS_FlowConstructor& other)
    : DS_ParticleSystemCtrl(other),
      direction(other.direction),
      spread(other.spread),
      frequency(other.frequency),
      flowSpeed(other.flowSpeed),
      orientation(other.orientation),
      bounds(other.bounds) {
  SetSides();
  AttachControls();
}

void DS_FlowConstructor::SetSides() {
  for (int side = 0; side < 4; ++side) bounds[side].side = side;
}

void DS_FlowConstructor::AttachControls() {
  AttachValueCallback(controls_, this, &DS_FlowConstructor::OnDirectionChanged, direction);
}

void DS_FlowConstructor::OnDirectionChanged(unsigned int degrees) {
  const float angle = (360.0f - static_cast<float>(degrees)) * kPi / 180.0f;
  const float c = std::cos(angle), s = std::sin(angle);
  rotation = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  flowVector = {flowSpeed * c, flowSpeed * s, 0.0f};
  crossVector = {-s, c, 0.0f};
}

void DS_FlowConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "direction", direction);
  ReadSet(archive, "spread", spread);
  ReadSet(archive, "frequency", frequency);
  archive.Value("flowSpeed", flowSpeed);
  // The flow vector depends on the speed read after the direction.
  if (archive.Loading()) direction.NotifyChanged();
  if (version == 2) {
    int32_t turned = 0;
    archive.Value("orientation", turned);
    if (archive.Loading()) orientation.Ref() = turned != 0 ? kTurned : kUpright;
  } else if (version > 2) {
    Direct(archive, "orientation", orientation);
  }
  if (version > 3) {
    VisitMember(archive, "topBound", bounds[DS_BoundControl::kTop]);
    VisitMember(archive, "bottomBound", bounds[DS_BoundControl::kBottom]);
    VisitMember(archive, "leftBound", bounds[DS_BoundControl::kLeft]);
    VisitMember(archive, "rightBound", bounds[DS_BoundControl::kRight]);
  }
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_RainConstructor::DS_RainConstructor() {
  flowSpeed = 2000.0f;
  direction.SetValue(270);
  spread.SetValue(0);
  minScale = 0.5f;
  maxScale = 1.0f;
  orientation.SetValue(kTurned);
}

void DS_RainConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FlowConstructor>(archive, *this);
}

DS_FogConstructor::DS_FogConstructor() {
  twinkleMin = 0.2f;
  twinkleMax = 1.0f;
  transparency.SetValue(50);
}

void DS_FogConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("maxSpeedX", maxSpeedX);
  archive.Value("maxSpeedY", maxSpeedY);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

DS_LightingConstructor::DS_LightingConstructor() { blendMode.SetValue(1); }

void DS_LightingConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_GrassConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_StatObjConstructor::VisitFields(Archive& archive, uint32_t version) {
  VisitRectangle(archive, "objectRect", objectRect);
  Direct(archive, "rotation", rotation);
  if (version < 2) {  // the mirrors' former place
    Direct(archive, "verticalMirror", verticalMirror);
    Direct(archive, "horizontalMirror", horizontalMirror);
  }
  VisitBase<DS_BaseSpriteProp>(archive, *this);
}

void DS_FlowerConstructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("swayAmplitude", swayAmplitude);
  VisitBase<DS_StatObjConstructor>(archive, *this);
}

void DS_DischargeConstructor::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_StatObjConstructor>(archive, *this);
}

DS_DischargeFXConstructor::DS_DischargeFXConstructor() {
  effect.value = FileLinkValue{u"common_res.dll", 97};
  baseSize.SetValue(50);
  blendMode.SetValue(1);
  tint.SetValue(0xFFFFCC);
  glowColor.SetValue(0xFF9900);
}

void DS_DischargeFXConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "startPoint", startPoint);
  Direct(archive, "endPoint", endPoint);
  ReadSet(archive, "jitter", jitter);
  Direct(archive, "style", style);
  ReadSet(archive, "flickerInterval", flickerInterval);
  ReadSet(archive, "morphSpeed", morphSpeed);
  VisitBase<DS_GlowEffectCtrl>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GodRayConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_SparkleConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FishConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GhostConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FogConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightingConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_GrassConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_RainConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StatObjConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FlowerConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BirdConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_DischargeFXConstructor)

}  // namespace saverloom
