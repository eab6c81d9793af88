#include "brushes/light_brushes.h"

#include "document/class_registry.h"
#include "layers/image_layer.h"
#include "params/param_fields.h"
#include "platform/gfx/effect.h"

namespace saverloom {

// DS_FireFX

DS_FireFX::DS_FireFX() {
  effectFile.value = CommonResource(92);
  SetSlider(speed, 50, 0.02f, 0.0f);
}

void DS_FireFX::VisitFields(Archive& archive, uint32_t version) {
  // Version 1 stored none of the fire's own fields; version 2 stored the brush
  // quad and the reserved integer here rather than in the base level.
  if (version >= 2) {
    const bool second = version == 2;
    if (second) Direct(archive, "quad", quad);
    Direct(archive, "color1", color1);
    Direct(archive, "color2", color2);
    Direct(archive, "reserved3", reserved3);
    LinkField(archive, "patternImage", patternImage);
    LinkField(archive, "noiseImage", noiseImage);
    if (second) Direct(archive, "reserved", reserved);
    ReadSet(archive, "density", density);
    ReadSet(archive, "brightness", brightness);
    ReadSet(archive, "height", height);
  }
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_LightFX

DS_LightFX::DS_LightFX() {
  effectFile.value = CommonResource(76);
  speed.SetValue(40);
}

void DS_LightFX::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "intensity", intensity);
  Direct(archive, "pulseMode", pulseMode);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_LightFX_II

DS_LightFX_II::DS_LightFX_II() { effectFile.value = CommonResource(76); }

void DS_LightFX_II::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "intensity", intensity);
  Direct(archive, "pulseMode", pulseMode);
  Direct(archive, "blendMode", blendMode);
  Direct(archive, "color", color);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_PatternBrush

DS_PatternBrush::DS_PatternBrush() {
  effectFile.value = CommonResource(78);
  SetSlider(speed, 50, 0.02f, 0.0f);
  timeLine.fadeStyle.SetValue(1);  // the pattern's alpha follows the visibility
}

void DS_PatternBrush::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "patternImage", patternImage);
  Direct(archive, "flipVertical", flipVertical);
  Direct(archive, "flipHorizontal", flipHorizontal);
  Direct(archive, "rotation", rotation);
  ReadSet(archive, "zoom", zoom);
  ReadSet(archive, "offsetX", offsetX);
  ReadSet(archive, "offsetY", offsetY);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

void DS_PatternBrushC::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_PatternBrush>(archive, *this);
}

// DS_BackgroundCopy

DS_BackgroundCopy::DS_BackgroundCopy() { effectFile.value = CommonResource(75); }

void DS_BackgroundCopy::VisitFields(Archive& archive, uint32_t) {
  archive.BeginRecord("area");
  Direct(archive, "left", area.left);
  Direct(archive, "right", area.right);
  Direct(archive, "top", area.top);
  Direct(archive, "bottom", area.bottom);
  Direct(archive, "shiftX", area.extra1);
  Direct(archive, "shiftY", area.extra2);
  archive.EndRecord();
  Direct(archive, "wrapY", wrapY);
  Direct(archive, "wrapX", wrapX);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

void DS_BackgroundCopy::Draw(DS_2D_Light& layer) {
  if (!effect) return;
  const float w = layer.GetWidth() > 0 ? static_cast<float>(layer.GetWidth()) : 1.0f;
  const float h = layer.GetHeight() > 0 ? static_cast<float>(layer.GetHeight()) : 1.0f;
  float offset[2] = {static_cast<float>(ShiftX()) / w, static_cast<float>(ShiftY()) / h};
  if (wrapY.Get() != 0) offset[1] += 1.0f;
  if (wrapX.Get() != 0) offset[0] += 1.0f;
  effect->SetFloatArray("offset", offset, 2);
  DrawFullTarget(layer);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_BackgroundCopy)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrush)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_PatternBrushC)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_FireFX)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_LightFX_II)

}  // namespace saverloom
