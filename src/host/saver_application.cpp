// The application over the framework (see the header).
#include "host/saver_application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "platform/gfx/texture_codecs.h"
#include "platform/resources/string_table.h"

namespace saverloom::host {

CVivuzScreensaver::CVivuzScreensaver(window::WindowSystem& windows, GraphicsFactory graphics, AppServices services)
    : CD3DScreensaver(windows, std::move(graphics)), services_(std::move(services)) {
  registryPath_ = std::string(kSettingsKey);
  windowTitle_ = std::string(strings::Load(1000));
  useDepthBuffer = true;
}

// Every ending releases the devices before the windows go; this covers an ending that did
// not (a scene's objects are released with its device current, then the device).
CVivuzScreensaver::~CVivuzScreensaver() {
  ReleaseDevices();
  for (AppUnit& u : appUnits_) u.DropScene();
}

void CVivuzScreensaver::ShowSettingsDialog() {
  if (services_.showSettingsDialog)
    services_.showSettingsDialog(*this);
  else
    std::fputs("saverloom: the settings dialog is not available in this build\n", stderr);
}

// No notice dialog ships with the program.
int CVivuzScreensaver::ShowNoticeDialog(WindowId) { return 0; }

void CVivuzScreensaver::LoadSettings() {
  if (services_.loadScreenSettings) services_.loadScreenSettings(*this);
}

int CVivuzScreensaver::PicturePosition() {
  if (!picturePosition_) {
    uint32_t value = 2;
    if (services_.readSetting)
      if (auto v = services_.readSetting(kPicPosValue)) value = *v;
    picturePosition_ = static_cast<int>(value);
  }
  return *picturePosition_;
}

saverloom::SoundSettings CVivuzScreensaver::ReadMusicSettings() {
  saverloom::SoundSettings s;
  if (services_.readSetting) {
    if (auto v = services_.readSetting(kSoundVolumeValue)) s.volume = *v;
    if (auto v = services_.readSetting(kMuteSoundValue)) s.muted = *v != 0;
  }
  return s;
}

HResult CVivuzScreensaver::OnUnitSelected(uint32_t index) {
  currentUnit_ = &appUnits_[index];
  if (currentUnit_->player) currentUnit_->player->Select();
  return kOk;
}

HResult CVivuzScreensaver::AcceptDevice(const DeviceCaps& caps, uint32_t, Format backBufferFormat) {
  if (!caps.bumpEnvMap) return kFail;
  if (!graphics_ || !graphics_->CheckTextureFormat(caps.adapterOrdinal, caps.deviceType, backBufferFormat, Format::V8U8))
    return kFail;
  return kOk;
}

HResult CVivuzScreensaver::RestoreUnitResources() {
  try {
    if (!audioOpened_ && services_.openAudio && TakeSound()) {
      audioOpened_ = true;
      services_.openAudio();
    }
    if (currentUnit_ && currentUnit_->player) currentUnit_->player->RestoreDeviceObjects();
  } catch (const std::exception&) {
    EnterErrorMode(kMediaNotLoaded);
  }
  return kOk;
}

// For tests that drive the saver: the file SAVERLOOM_READY_FILE names gets the line "scene"
// once every display unit has presented a frame of the playing scene, and then "sound" when
// (or once) this process holds its display's music lease.
void CVivuzScreensaver::ReportReady() {
  if (readyReported_ || unitCount() == 0) return;
  for (uint32_t i = 0; i < unitCount(); ++i)
    if (!appUnits_[i].sceneDrawn) return;
  readyReported_ = true;
  AppendReadyLine("scene");
  if (soundLeased_) AppendReadyLine("sound");  // this process plays the sound of its display
}

void CVivuzScreensaver::AppendReadyLine(const char* line) {
  const char* path = std::getenv("SAVERLOOM_READY_FILE");
  if (!path || !*path) return;
  if (std::FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line);
    std::fclose(file);
  }
}

// For tests that look at what the saver showed where they cannot read the window (a preview in
// another process's window under Wine): the PNG file SAVERLOOM_FRAME_FILE names gets the first
// frame of the playing scene the first unit drew, read back before it is presented.
void CVivuzScreensaver::WriteFrameFile(gfx::Device& device) {
  const char* path = std::getenv("SAVERLOOM_FRAME_FILE");
  if (frameWritten_ || !path || !*path) return;
  frameWritten_ = true;
  const std::shared_ptr<gfx::Surface> back = device.GetBackBuffer();
  std::vector<uint32_t> pixels;
  if (!back || device.ReadSurface(*back, &pixels) != gfx::Result::Ok) return;
  const std::vector<uint8_t> png = gfx::EncodePng(pixels, back->Desc().width, back->Desc().height, false);
  if (std::FILE* file = std::fopen(path, "wb")) {
    std::fwrite(png.data(), 1, png.size(), file);
    std::fclose(file);
  }
}

// A preview, which plays no music, needs no lease.
bool CVivuzScreensaver::TakeSound() {
  if (soundTaken_) return true;
  if (musicWanted_ && services_.takeMusic) {
    if (appTime_ < nextSoundTry_) return false;
    nextSoundTry_ = appTime_ + 1.0f;
    if (!services_.takeMusic()) return false;
    soundLeased_ = true;
    if (readyReported_) AppendReadyLine("sound");
  }
  soundTaken_ = true;
  return true;
}

void CVivuzScreensaver::OpenSound() {
  if (!audioOpened_ && services_.openAudio) {
    audioOpened_ = true;
    services_.openAudio();
  }
  if (!musicWanted_) return;
  if (services_.openMusicPlayer) services_.openMusicPlayer();
  for (uint32_t i = 0; i < unitCount(); ++i) {
    AppUnit& unit = appUnits_[i];
    if (unit.music && unit.player && unit.player->document()) {
      unit.music->Start(unit.player->document()->show->audioFiles);
      break;  // one player for the process
    }
  }
}

HResult CVivuzScreensaver::DrawUnit() {
  if (!currentUnit_ || !currentDevice_) return kOk;
  ReportReady();  // the frames drawn last time round have been presented
  // Another process of this display played the sound; it may have ended.
  if (!soundTaken_ && TakeSound()) OpenSound();
  AppUnit& u = *currentUnit_;
  if (!u.player) {
    gfx::Device* drawing = currentDevice_->Drawing();
    if (!drawing) {
      EnterErrorMode(kMediaNotLoaded);
      return kOk;
    }
    u.player = std::make_unique<ScenePlayer>(*drawing, services_.document, services_.loadingPicture,
                                             ScenePlayer::Options{PicturePosition(), services_.folder.get()});
    u.player->Select();
  }
  using Phase = ScenePlayer::Phase;
  const Phase before = u.player->phase();
  const bool drawn = heldShowTime_ ? u.player->DrawHeldFrame(*heldShowTime_, repaint_)
                                   : u.player->DrawFrameIfChanged(appTime_, repaint_);
  if (!drawn) return kNothingDrawn;
  if (before == Phase::ShowLoadingPicture) u.loadingShown = true;
  if (before == Phase::Playing) {
    u.sceneDrawn = true;
    if (&u == &appUnits_[0]) WriteFrameFile(*currentDevice_->Drawing());
  }
  if (before == Phase::Load) {
    u.sceneStarted = true;
    if (u.player->phase() == Phase::Failed) {
      if (!errorMode_) {
        // The box and standard error say which scene and why.
        errorText_ = std::string(strings::Load(2108)) + "\n" + services_.sceneName + ": " + u.player->errorText();
        std::fprintf(stderr, "saverloom: %s\n", errorText_.c_str());
      }
      EnterErrorMode(u.player->errorCode() ? u.player->errorCode() : kMediaNotLoaded);
      return kOk;
    }
    if (!skippedReported_) {
      for (const std::string& line : u.player->skippedSlides()) {
        std::fprintf(stderr, "saverloom: %s: %s\n", services_.sceneName.c_str(), line.c_str());
      }
      skippedReported_ = true;
    }
    // The music level is read again at every track.
    u.music = std::make_unique<BackgroundMusic>([this] { return ReadMusicSettings(); });
    if (soundTaken_) u.music->Start(u.player->document()->show->audioFiles);
  }
  return kOk;
}

HResult CVivuzScreensaver::ReleaseUnitResources() {
  if (services_.releaseMusicPlayer) services_.releaseMusicPlayer();
  if (currentUnit_ && currentUnit_->player) currentUnit_->player->ReleaseDeviceObjects();
  return kOk;
}

HResult CVivuzScreensaver::DestroyUnitResources() {
  if (currentUnit_) currentUnit_->DropScene();
  return kOk;
}

HResult CVivuzScreensaver::OnMediaEvent(int64_t code) {
  if (currentUnit_ && currentUnit_->music) currentUnit_->music->OnMediaEvent(static_cast<int>(code));
  return kOk;
}

bool CVivuzScreensaver::MediaEventWaiting() { return services_.musicEventWaiting && services_.musicEventWaiting(); }

int64_t CVivuzScreensaver::NextMediaEvent() { return services_.nextMusicEvent ? services_.nextMusicEvent() : -1; }

void CVivuzScreensaver::RememberWorkingMode(uint32_t monitorIndex, const AdapterRecord& adapter) {
  if (services_.rememberMode) services_.rememberMode(monitorIndex, adapter);
}

void CVivuzScreensaver::CreatePlaybackGraph() {
  musicWanted_ = true;
  if (TakeSound() && services_.openMusicPlayer) services_.openMusicPlayer();
}

}  // namespace saverloom::host
