#include "particles/text_effects.h"

#include "document/class_registry.h"
#include "layers/layer_globals.h"
#include "params/param_fields.h"

namespace saverloom {

void DS_BaseFXCtrl::VisitFields(Archive& archive, uint32_t) {
  VisitBase<DS_FXParticleSystemCtrl>(archive, *this);
}

DS_StatBaseFXCtrl::DS_StatBaseFXCtrl() {
  const LayerGlobals& view = CurrentLayerGlobals();
  centre.Ref() = {view.width / 2.0f, view.height / 2.0f, 0.0f};
}

void DS_StatBaseFXCtrl::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "centre", centre);
  if (version > 1) {
    Direct(archive, "boxHeight", boxHeight);
    Direct(archive, "boxWidth", boxWidth);
  }
  VisitBase<DS_BaseFXCtrl>(archive, *this);
}

void VisitFont(Archive& archive, const char* name, FontMediaParam& font) {
  archive.BeginRecord(name);
  int32_t height = font.height;
  auto weight = static_cast<uint32_t>(font.weight);
  int32_t italic = font.italic;
  // Read into a fresh string: an empty stored face is an empty face.
  ds_string face = archive.Loading() ? ds_string() : font.faceName;
  archive.Value("height", height);
  archive.Value("weight", weight);
  archive.Value("italic", italic);
  archive.Value("faceName", face);
  if (archive.Loading()) {
    font.height = height;
    font.weight = static_cast<int>(weight);
    font.italic = italic;
    font.faceName = std::move(face);
  }
  archive.EndRecord();
}

void ApplyLegacyTiming(DS_TimeLineControl& timeLine, unsigned int pauseMs, unsigned int visibleMs,
                       unsigned int fadeInMs, unsigned int fadeOutMs) {
  timeLine.invisibleDuration.minimum.SetValue(pauseMs / 10);
  timeLine.invisibleDuration.maximum.SetValue(pauseMs / 10);
  timeLine.visibleDuration.minimum.SetValue(visibleMs / 10);
  timeLine.visibleDuration.maximum.SetValue(visibleMs / 10);
  timeLine.fadeInDuration.SetValue(fadeInMs / 10);
  timeLine.fadeOutDuration.SetValue(fadeOutMs / 10);
}

DS_StaticTextConstructor::DS_StaticTextConstructor() { tint.SetValue(0x0000FF); }

void DS_StaticTextConstructor::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "verticalAlignment", verticalAlignment);
  Direct(archive, "horizontalAlignment", horizontalAlignment);
  if (archive.Loading()) {
    ds_string read;  // a fresh destination, as for every stored string
    archive.Value("text", read);
    text.Ref() = std::move(read);
  } else {
    Direct(archive, "text", text);
  }
  VisitFont(archive, "font", font);
  std::array<uint32_t, 4> legacy{};  // milliseconds: fade-in, fade-out, visible, pause
  if (version < 2) {
    archive.Value("legacyFadeIn", legacy[0]);
    archive.Value("legacyFadeOut", legacy[1]);
    archive.Value("legacyVisible", legacy[2]);
    archive.Value("legacyPause", legacy[3]);
  }
  VisitBase<DS_StatBaseFXCtrl>(archive, *this);
  if (archive.Loading() && version < 2) {
    if (legacy[2] != 0) {
      ApplyLegacyTiming(timeLine, legacy[3], legacy[2], legacy[0], legacy[1]);
    } else {
      timeLine.mode.SetValue(0);
    }
  }
}

void DS_ScrollingTextConstructor::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "scrollPeriod", scrollPeriod);
  Direct(archive, "scrollDirection", scrollDirection);
  VisitBase<DS_StaticTextConstructor>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_StaticTextConstructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_ScrollingTextConstructor)

}  // namespace saverloom
