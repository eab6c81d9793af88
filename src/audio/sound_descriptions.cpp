#include "audio/sound_descriptions.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

PreviewInfo& DS_Sound_Ctrl::GetPreview(PreviewInfo& out) const {
  static const DS_ImageFileLink kSoundIcon{u"common_res.dll", 2016};
  out = PreviewInfo{};
  out.image = &kSoundIcon;
  return out;
}

void DS_Sound_Ctrl::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "volume", volume);
  Direct(archive, "pan", pan);
  if (version < 3) {
    // Older sounds kept their repeat settings here, the pause range in whole seconds.
    Direct(archive, "timeLineMode", timeLine.mode);
    uint32_t minimum = 0;
    uint32_t maximum = 0;
    archive.Value("pauseMin", minimum);
    archive.Value("pauseMax", maximum);
    if (archive.Loading()) {
      timeLine.invisibleDuration.minimum.SetValue(minimum * 100);
      timeLine.invisibleDuration.maximum.SetValue(maximum * 100);
    }
  }
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

void DS_MP3_Constructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("mp3File", mp3File);
  VisitBase<DS_Sound_Ctrl>(archive, *this);
}

DS_WAV_Constructor::DS_WAV_Constructor() { timeLine.further = {1, 1, 2}; }

void DS_WAV_Constructor::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "wavFile", wavFile);
  VisitBase<DS_Sound_Ctrl>(archive, *this);
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_MP3_Constructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WAV_Constructor)

}  // namespace saverloom
