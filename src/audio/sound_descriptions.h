// The sound effects of a slide: an embedded MP3 played by its own player, or a WAV from the
// resource table played from a sound buffer, and the runtime sound (DS_Sound) that plays one
// while its slide is shown and its time line is visible.
#pragma once

#include <memory>

#include "media/file_link.h"
#include "platform/sound/sound.h"
#include "effect/effect_bases.h"

namespace saverloom {

class DS_DocResManager;

// Common base of the sound descriptions: volume and pan.
class DS_Sound_Ctrl : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_Sound_Ctrl", 3);

  DS_Sound_Ctrl() = default;
  DS_Sound_Ctrl(const DS_Sound_Ctrl&) = default;

  // The built-in sound icon.
  PreviewInfo& GetPreview(PreviewInfo& out) const override;

  MediaParamT<unsigned int> volume{100};  // 0..100
  MediaParamT<unsigned int> pan{50};      // 0 left, 50 centre, 100 right
};

class DS_MP3_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS("DS_MP3_Constructor", 1);
  SL_CLONEABLE(DS_MP3_Constructor)

  DS_MP3_Constructor() = default;
  DS_MP3_Constructor(const DS_MP3_Constructor&) = default;
  // A DS_Mp3Sound around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  FileData mp3File;
};

class DS_WAV_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS("DS_WAV_Constructor", 1);
  SL_CLONEABLE(DS_WAV_Constructor)

  DS_WAV_Constructor();
  DS_WAV_Constructor(const DS_WAV_Constructor&) = default;
  // A DS_WavSound around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  DS_FileLink3 wavFile;
  int further = 0;
};

// The runtime sound: switched on at its slide's start and off at its end. At load it makes
// the player or buffer; the time line's visible duration becomes the sound's length, with no
// fades. Without a device (or usable data) the sound stays silent.
class DS_Sound : public DS_ABObj {
 public:
  DS_Sound(std::unique_ptr<DS_Sound_Ctrl> sound, UnitContext& unit);

  void Render(DS_2D_Light&) override {}
  // Switching off stops the sound.
  void SetActive(bool on) override;
  bool NeedsSceneCopy() const override { return false; }
  int GetKind() const override { return kKindSound; }
  // Every frame while switched on: starts, rewinds or stops the sound for the time line's phase.
  void AdvanceTime(float localTime) override;

  // The clone; its time line holds the sound's length once prepared.
  DS_Sound_Ctrl& sound() const { return *sound_; }
  // The player or buffer; empty when there is nothing to play.
  const std::shared_ptr<sound::SoundBuffer>& buffer() const { return buffer_; }
  bool enabled() const { return enabled_; }

 protected:
  virtual void UpdateSound(int phase) = 0;
  void StopSound();
  // The clone's time line: visible for exactly `hundredths`, no fades.
  void SetSoundLength(unsigned int hundredths);

  std::shared_ptr<sound::SoundBuffer> buffer_;

 private:
  DS_Sound_Ctrl* sound_;  // the description again, as a sound
  bool enabled_ = true;
};

class DS_Mp3Sound final : public DS_Sound {
 public:
  // Decodes the embedded track in memory (or, without bytes, the file at its stored path when
  // that is a regular file); its whole seconds become the visible duration.
  DS_Mp3Sound(std::unique_ptr<DS_MP3_Constructor> description, UnitContext& unit);

 private:
  // Plays from the start whenever it is stopped and visible, so a track that ended while still
  // visible starts again; stops at the end or when invisible.
  void UpdateSound(int phase) override;
};

class DS_WavSound final : public DS_Sound {
 public:
  // Makes the buffer from the resource table's bytes for wavFile, then sets its volume and pan.
  DS_WavSound(std::unique_ptr<DS_WAV_Constructor> description, UnitContext& unit);

 private:
  // Not playing and visible: plays from the start, looping in mode 0, once otherwise.
  // Playing, looping and invisible: stops. A one-shot sound always plays to its end.
  void UpdateSound(int phase) override;
  void CreateBuffer(const DS_WAV_Constructor& wav, DS_DocResManager* table);
};

}  // namespace saverloom
