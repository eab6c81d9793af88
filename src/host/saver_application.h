// The application over the framework: every display unit plays its own copy of the scene on
// its own ScenePlayer (loading picture on its first frame, the load on its second, the show
// after), the device must offer what the drawing needs, the background music follows the
// current unit, and the settings come from the settings key.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/background_music.h"
#include "audio/sound_levels.h"
#include "document/stream.h"
#include "host/saver_framework.h"
#include "host/settings_values.h"
#include "scene/scene_player.h"

namespace saverloom::host {

// What the application needs from the rest of the program; every member may be left empty.
struct AppServices {
  SharedBytes document;                 // the scene: "DDS" 107 or the --scene file; every unit shares it
  std::string sceneName = "the built-in scene";  // the --scene file's name, for error messages
  std::vector<uint8_t> loadingPicture;  // "DDS" 5
  std::shared_ptr<const PictureFolder> folder;  // --folder: played instead of the document
  // One DWORD of the settings key ("\"PicPos\"", "\"SoundVolume\"", "\"MuteSound\"").
  std::function<std::optional<uint32_t>(std::string_view name)> readSetting;
  std::function<void(CD3DScreensaver& saver)> loadScreenSettings;
  std::function<void(CD3DScreensaver& saver)> showSettingsDialog;
  // Writes a full-screen mode that worked after a fall-back to the monitor's subkey.
  std::function<void(uint32_t monitorIndex, const AdapterRecord& adapter)> rememberMode;
  // The audio device (created once) and the background-music player.
  std::function<bool()> openAudio;
  std::function<bool()> openMusicPlayer;
  std::function<void()> releaseMusicPlayer;
  std::function<int()> nextMusicEvent;
  std::function<bool()> musicEventWaiting;
  // Whether this process may open the audio and play the music, asked until it says yes
  // (one saver process per monitor: only one of them plays). Empty: always.
  std::function<bool()> takeMusic;
};

// One display unit's scene: its player, made on the unit's first frame on the unit's drawing
// device, and from the scene's start the music of the player's document.
struct AppUnit {
  std::unique_ptr<ScenePlayer> player;
  std::unique_ptr<BackgroundMusic> music;
  bool loadingShown = false;
  bool sceneStarted = false;
  bool sceneDrawn = false;  // a frame of the playing scene, presented after it was drawn
  // The music goes before the document whose tracks it plays.
  void DropScene() {
    music.reset();
    player.reset();
  }
};

class CVivuzScreensaver : public CD3DScreensaver {
 public:
  CVivuzScreensaver(window::WindowSystem& windows, GraphicsFactory graphics, AppServices services);
  ~CVivuzScreensaver() override;

  void ShowSettingsDialog() override;
  int ShowNoticeDialog(WindowId parent) override;
  void LoadSettings() override;
  HResult OnUnitSelected(uint32_t index) override;
  HResult AcceptDevice(const DeviceCaps& caps, uint32_t behaviourFlags, Format backBufferFormat) override;
  HResult RestoreUnitResources() override;
  HResult DrawUnit() override;
  HResult ReleaseUnitResources() override;
  HResult DestroyUnitResources() override;
  HResult OnMediaEvent(int64_t code) override;
  int64_t NextMediaEvent() override;
  bool MediaEventWaiting() override;

  // The cached picture position, read once ("PicPos", preset 2).
  int PicturePosition();
  saverloom::SoundSettings ReadMusicSettings();
  const AppUnit& unit(uint32_t i) const { return appUnits_[i]; }
  AppUnit* currentUnit() const { return currentUnit_; }

 protected:
  void CreatePlaybackGraph() override;
  void RememberWorkingMode(uint32_t monitorIndex, const AdapterRecord& adapter) override;

 private:
  AppServices services_;
  std::array<AppUnit, kMaxUnits> appUnits_;  // beside the framework's display units, same index
  AppUnit* currentUnit_ = nullptr;
  std::optional<int> picturePosition_;
  bool audioOpened_ = false;
  bool readyReported_ = false;
  bool skippedReported_ = false;  // every unit skips the same slides; said once
  bool musicWanted_ = false;      // the mode plays music; CreatePlaybackGraph was called
  bool soundTaken_ = false;       // this process plays the sound
  bool soundLeased_ = false;      // ... by the display's music lease
  float nextSoundTry_ = 0;        // app time of the next takeMusic while another plays
  bool frameWritten_ = false;     // SAVERLOOM_FRAME_FILE

  void ReportReady();
  void AppendReadyLine(const char* line);
  void WriteFrameFile(gfx::Device& device);
  // True once this process plays the sound; asks takeMusic at most once a second.
  bool TakeSound();
  // Opens the audio and the music player for a process that has just taken the sound, and
  // starts the music of a scene already playing.
  void OpenSound();
};

}  // namespace saverloom::host
