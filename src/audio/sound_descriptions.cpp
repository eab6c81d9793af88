#include "audio/sound_descriptions.h"

#include "audio/sound_levels.h"
#include "audio/wave_file.h"
#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"

namespace saverloom {

PreviewInfo& DS_Sound_Ctrl::GetPreview(PreviewInfo& out) const {
  static const DS_ImageFileLink kSoundIcon{u"common_res.dll", 2016};
  out = PreviewInfo{};
  out.image = &kSoundIcon;
  return out;
}

std::unique_ptr<DS_ABObj> DS_Sound_Ctrl::CreateInstance(UnitContext& unit) {
  return std::make_unique<DS_Sound>(CloneSound(), unit);
}

void DS_Sound_Ctrl::SetSoundLength(unsigned int hundredths) {
  timeLine.visibleDuration.minimum.SetValue(hundredths);
  timeLine.visibleDuration.maximum.SetValue(hundredths);
  timeLine.fadeOutDuration.SetValue(0);
  timeLine.fadeInDuration.SetValue(timeLine.fadeOutDuration.Get());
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

// --- MP3 effects ---------------------------------------------------------------------------

void DS_MP3_Constructor::VisitFields(Archive& archive, uint32_t) {
  archive.Value("mp3File", mp3File);
  VisitBase<DS_Sound_Ctrl>(archive, *this);
}

void DS_MP3_Constructor::PrepareSound(DS_DocResManager*) {
  player = mp3File.data.empty() ? sound::SoundBuffer::FromFile(ToUtf8(mp3File.path))
                                : sound::SoundBuffer::FromEncoded(mp3File.data);
  if (!player) return;
  constexpr int64_t kUnitsPerSecond = 10'000'000;  // the player's 100-ns units
  const int64_t seconds = player->Duration() / kUnitsPerSecond;
  SetSoundLength(static_cast<unsigned int>(seconds * 100));
  StopSound();
}

void DS_MP3_Constructor::StopSound() {
  if (player) player->Stop();
}

void DS_MP3_Constructor::UpdateSound(int phase) {
  if (!player) return;
  if (player->state() == sound::SoundBuffer::State::Stopped && phase == kPhaseVisible) {
    player->SetVolume(Mp3Volume(volume.Get()));
    player->SetPan(Mp3Balance(pan.Get()));
    player->Play(false);
  }
  if (player->state() == sound::SoundBuffer::State::Ended || phase == kPhaseInvisible) StopSound();
}

std::unique_ptr<DS_Sound_Ctrl> DS_MP3_Constructor::CloneSound() const {
  return std::make_unique<DS_MP3_Constructor>(*this);
}

// --- WAV effects ---------------------------------------------------------------------------

DS_WAV_Constructor::DS_WAV_Constructor() { timeLine.further = {1, 1, 2}; }

void DS_WAV_Constructor::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "wavFile", wavFile);
  VisitBase<DS_Sound_Ctrl>(archive, *this);
}

void DS_WAV_Constructor::CreateBuffer(DS_DocResManager* table) {
  if (!table) return;
  const ModuleFileData& file = table->GetFileData(wavFile.value);
  const std::optional<WaveData> wave = ParseWave(file.data);
  if (!wave) return;
  const std::optional<unsigned int> length = WaveHundredths(wave->samples.size(), wave->format.avgBytesPerSec);
  if (!length) return;  // no bytes per second: neither a length nor a playable format
  SetSoundLength(*length);
  buffer = sound::SoundBuffer::FromWave(wave->format, wave->samples);
}

void DS_WAV_Constructor::PrepareSound(DS_DocResManager* table) {
  if (!buffer) CreateBuffer(table);
  if (!buffer) return;
  buffer->SetVolume(WavVolume(volume.Get()));
  buffer->SetPan(WavPan(pan.Get()));
}

void DS_WAV_Constructor::StopSound() {
  if (buffer) buffer->Stop();
}

void DS_WAV_Constructor::UpdateSound(int phase) {
  if (!buffer) return;
  if (buffer->IsPlaying()) {
    if (phase == kPhaseInvisible && buffer->IsLooping()) buffer->Stop();
  } else if (phase == kPhaseVisible) {
    buffer->Rewind();
    buffer->Play(timeLine.mode.Get() == 0);
  }
}

std::unique_ptr<DS_Sound_Ctrl> DS_WAV_Constructor::CloneSound() const {
  return std::make_unique<DS_WAV_Constructor>(*this);
}

// --- the runtime sound ---------------------------------------------------------------------

DS_Sound::DS_Sound(std::unique_ptr<DS_Sound_Ctrl> sound, UnitContext& unit)
    : DS_ABObj(std::move(sound), unit), sound_(static_cast<DS_Sound_Ctrl*>(&description())) {
  sound_->PrepareSound(unit_.resources);
}

void DS_Sound::SetActive(bool on) {
  if (!on) sound_->StopSound();
  enabled_ = on;
}

void DS_Sound::AdvanceTime(float) {
  if (enabled_) sound_->UpdateSound(Phase());
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_MP3_Constructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WAV_Constructor)

}  // namespace saverloom
