/*
 * Turns a slide's stored sound descriptions into sounds that follow their time line.
 * CreateInstance clones a description and hands the clone to a runtime sound, whose constructor
 * makes the buffer and writes the sound's length into the clone's time line. After that
 * AdvanceTime passes the current phase to UpdateSound, which compares it with the buffer's state
 * and starts or stops playback. A sound left without a buffer is passed over each frame.
 */
#include "audio/sound_descriptions.h"

#include "audio/sound_levels.h"
#include "audio/wave_file.h"
#include "document/class_registry.h"
#include "media/resource_table.h"
#include "params/param_fields.h"

namespace saverloom {

PreviewInfo& DS_Sound_Ctrl::GetPreview(PreviewInfo& out) const {
  // Static because the caller's PreviewInfo keeps a pointer to it after the return.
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
    // Seconds become hundredths, so a stored pause of 3 is set as 300. The locals hold stored
    // values only when loading; converting them on another pass would overwrite the pause with
    // their zeros.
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

// The clone matters because the runtime sound rewrites its time line, while the document's own
// description must keep its stored durations.
std::unique_ptr<DS_ABObj> DS_MP3_Constructor::CreateInstance(UnitContext& unit) {
  return std::make_unique<DS_Mp3Sound>(CloneAs(*this), unit);
}

// --- WAV effects ---------------------------------------------------------------------------

DS_WAV_Constructor::DS_WAV_Constructor() { timeLine.further = {1, 1, 2}; }

void DS_WAV_Constructor::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "wavFile", wavFile);
  VisitBase<DS_Sound_Ctrl>(archive, *this);
}

std::unique_ptr<DS_ABObj> DS_WAV_Constructor::CreateInstance(UnitContext& unit) {
  return std::make_unique<DS_WavSound>(CloneAs(*this), unit);
}

// --- the runtime sounds --------------------------------------------------------------------

DS_Sound::DS_Sound(std::unique_ptr<DS_Sound_Ctrl> sound, UnitContext& unit)
    : DS_ABObj(std::move(sound), unit), sound_(static_cast<DS_Sound_Ctrl*>(&description())) {}

// Switching on starts nothing by itself; the next AdvanceTime in a visible phase does.
void DS_Sound::SetActive(bool on) {
  if (!on) StopSound();
  enabled_ = on;
}

void DS_Sound::AdvanceTime(float) {
  if (enabled_ && buffer_) UpdateSound(Phase());
}

void DS_Sound::StopSound() {
  if (buffer_) buffer_->Stop();
}

void DS_Sound::SetSoundLength(unsigned int hundredths) {
  DS_TimeLineControl& timeLine = sound_->timeLine;
  timeLine.visibleDuration.minimum.SetValue(hundredths);
  timeLine.visibleDuration.maximum.SetValue(hundredths);
  timeLine.fadeOutDuration.SetValue(0);
  timeLine.fadeInDuration.SetValue(timeLine.fadeOutDuration.Get());
}

DS_Mp3Sound::DS_Mp3Sound(std::unique_ptr<DS_MP3_Constructor> description, UnitContext& unit)
    : DS_Sound(std::move(description), unit) {
  const FileData& file = static_cast<const DS_MP3_Constructor&>(sound()).mp3File;
  buffer_ = file.data.empty() ? sound::SoundBuffer::FromFile(ToUtf8(file.path))
                              : sound::SoundBuffer::FromEncoded(file.data);
  if (!buffer_) return;
  constexpr int64_t kUnitsPerSecond = 10'000'000;  // the player's 100-ns units
  // Integer division drops the fraction: 3.75 s is 37,500,000 units, which gives 3 and sets 300
  // hundredths. A track shorter than a second gets a visible duration of 0.
  const int64_t seconds = buffer_->Duration() / kUnitsPerSecond;
  SetSoundLength(static_cast<unsigned int>(seconds * 100));
  StopSound();
}

// An ended track is only stopped in this call. If the phase is still visible on the next frame, it
// is found Stopped and started with volume and pan set afresh.
void DS_Mp3Sound::UpdateSound(int phase) {
  if (buffer_->state() == sound::SoundBuffer::State::Stopped && phase == kPhaseVisible) {
    const DS_Sound_Ctrl& settings = sound();
    buffer_->SetVolume(Mp3Volume(settings.volume.Get()));
    buffer_->SetPan(Mp3Balance(settings.pan.Get()));
    buffer_->Play(false);
  }
  if (buffer_->state() == sound::SoundBuffer::State::Ended || phase == kPhaseInvisible) StopSound();
}

DS_WavSound::DS_WavSound(std::unique_ptr<DS_WAV_Constructor> description, UnitContext& unit)
    : DS_Sound(std::move(description), unit) {
  const auto& wav = static_cast<const DS_WAV_Constructor&>(sound());
  CreateBuffer(wav, unit_.resources);
  if (!buffer_) return;
  buffer_->SetVolume(WavVolume(wav.volume.Get()));
  buffer_->SetPan(WavPan(wav.pan.Get()));
}

// Each failed step returns with buffer_ empty, which AdvanceTime skips. The length is set before
// the buffer is made, so the time line follows the data even if no buffer results: 88,200 bytes at
// 176,400 a second give 50 hundredths.
void DS_WavSound::CreateBuffer(const DS_WAV_Constructor& wav, DS_DocResManager* table) {
  if (!table) return;
  const ModuleFileData& file = table->GetFileData(wav.wavFile.value);
  const std::optional<WaveData> wave = ParseWave(file.data);
  if (!wave) return;
  const std::optional<unsigned int> length = WaveHundredths(wave->samples.size(), wave->format.avgBytesPerSec);
  if (!length) return;  // no bytes per second: neither a length nor a playable format
  SetSoundLength(*length);
  buffer_ = sound::SoundBuffer::FromWave(wave->format, wave->samples);
}

// buffer_ needs no test here because AdvanceTime checks it before the call. A one-shot that
// finishes while the phase is still visible is played again on the next frame.
void DS_WavSound::UpdateSound(int phase) {
  if (buffer_->IsPlaying()) {
    if (phase == kPhaseInvisible && buffer_->IsLooping()) buffer_->Stop();
  } else if (phase == kPhaseVisible) {
    buffer_->Rewind();
    buffer_->Play(sound().timeLine.mode.Get() == 0);
  }
}

SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_MP3_Constructor)
SL_REGISTER_CLASS(DS_ABObj_Constructor, DS_WAV_Constructor)

}  // namespace saverloom
