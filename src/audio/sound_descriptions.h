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

// Common base of the sound descriptions: volume and pan, and the operations DS_Sound drives.
class DS_Sound_Ctrl : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_Sound_Ctrl", 3);

  DS_Sound_Ctrl() = default;
  DS_Sound_Ctrl(const DS_Sound_Ctrl&) = default;

  // The built-in sound icon.
  PreviewInfo& GetPreview(PreviewInfo& out) const override;
  // A DS_Sound around a prepared clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  // Load time: makes the player or buffer; the time line's visible duration becomes the
  // sound's length, with no fades. Without a device the sound stays silent.
  // Makes the sound ready to play, its bytes from `table` (none: nothing to play).
  virtual void PrepareSound(DS_DocResManager* table) = 0;
  virtual void StopSound() = 0;
  // Every frame while the sound is switched on: starts and stops it from its time line.
  // Starts, rewinds or stops the sound for the time line's phase.
  virtual void UpdateSound(int phase) = 0;
  // A copy that shares the prepared player or buffer.
  virtual std::unique_ptr<DS_Sound_Ctrl> CloneSound() const = 0;

  MediaParamT<unsigned int> volume{100};  // 0..100
  MediaParamT<unsigned int> pan{50};      // 0 left, 50 centre, 100 right

 protected:
  void SetSoundLength(unsigned int hundredths);
};

class DS_MP3_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS("DS_MP3_Constructor", 1);
  SL_CLONEABLE(DS_MP3_Constructor)

  DS_MP3_Constructor() = default;
  DS_MP3_Constructor(const DS_MP3_Constructor&) = default;

  // Decodes the embedded track in memory (or, without bytes, the file at its stored path when
  // that is a regular file); its whole seconds become the visible duration.
  void PrepareSound(DS_DocResManager* table) override;
  void StopSound() override;
  // Plays from the start whenever it is stopped and visible, so a track that ended while still
  // visible starts again; stops at the end or when invisible.
  void UpdateSound(int phase) override;
  std::unique_ptr<DS_Sound_Ctrl> CloneSound() const override;

  FileData mp3File;
  std::shared_ptr<sound::SoundBuffer> player;  // empty until prepared
};

class DS_WAV_Constructor final : public DS_Sound_Ctrl {
  SL_DOCUMENT_CLASS("DS_WAV_Constructor", 1);
  SL_CLONEABLE(DS_WAV_Constructor)

  DS_WAV_Constructor();
  DS_WAV_Constructor(const DS_WAV_Constructor&) = default;

  // Makes the buffer from the current resource table's bytes for wavFile (once; clones share
  // it), then sets its volume and pan.
  void PrepareSound(DS_DocResManager* table) override;
  void StopSound() override;
  // Not playing and visible: plays from the start, looping in mode 0, once otherwise.
  // Playing, looping and invisible: stops. A one-shot sound always plays to its end.
  void UpdateSound(int phase) override;
  std::unique_ptr<DS_Sound_Ctrl> CloneSound() const override;

  DS_FileLink3 wavFile;
  std::shared_ptr<sound::SoundBuffer> buffer;  // empty until prepared
  int further = 0;

 private:
  void CreateBuffer(DS_DocResManager* table);
};

// The runtime sound: switched on at its slide's start and off at its end.
class DS_Sound final : public DS_ABObj {
 public:
  // Takes the clone and prepares it.
  DS_Sound(std::unique_ptr<DS_Sound_Ctrl> sound, UnitContext& unit);

  void Render(DS_2D_Light&) override {}
  // Switching off stops the sound.
  void SetActive(bool on) override;
  bool NeedsSceneCopy() const override { return false; }
  int GetKind() const override { return kKindSound; }
  void AdvanceTime(float localTime) override;

  DS_Sound_Ctrl& sound() const { return *sound_; }
  bool enabled() const { return enabled_; }

 private:
  DS_Sound_Ctrl* sound_;  // the description again, with its sound operations
  bool enabled_ = true;
};

}  // namespace saverloom
