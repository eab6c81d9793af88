// The application over the framework (see the header).
#include "host/vivuz_screensaver.h"

#include <cstdio>
#include <exception>

#include "host/string_table.h"

namespace saverloom::host {

CVivuzScreensaver::CVivuzScreensaver(window::WindowSystem& windows, GraphicsFactory graphics, AppServices services)
    : CD3DScreensaver(windows, std::move(graphics)), services_(std::move(services)) {
  // The key and the window title are set in the body because they belong to the base, which is
  // already constructed here; the title is string 1000 of the string table.
  registryPath_ = std::string(kSettingsKey);
  windowTitle_ = std::string(strings::Load(1000));
  useDepthBuffer = true;
}

// Every ending releases the devices before the windows go; this covers an ending that did
// not (a scene's objects are released with its device current, then the device).
CVivuzScreensaver::~CVivuzScreensaver() {
  // This has to run in this destructor: once the base destructor starts, virtual calls no longer
  // reach the overrides below, which release the scenes.
  ReleaseDevices();
  for (AppUnit& u : appUnits_) u.scene.reset();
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

// The setting is read once and kept, so a change to it during the run has no effect on scenes made
// later. Without a reader or a stored value the position is 2, fill.
int CVivuzScreensaver::PicturePosition() {
  if (!picturePosition_) {
    uint32_t value = 2;
    if (services_.readSetting)
      if (auto v = services_.readSetting(kPicPosValue)) value = *v;
    picturePosition_ = static_cast<int>(value);
  }
  return *picturePosition_;
}

// Nothing is cached here, so each call sees the present settings. A value that is not stored
// leaves the default of SoundSettings in place.
saverloom::SoundSettings CVivuzScreensaver::ReadMusicSettings() {
  saverloom::SoundSettings s;
  if (services_.readSetting) {
    if (auto v = services_.readSetting(kSoundVolumeValue)) s.volume = *v;
    if (auto v = services_.readSetting(kMuteSoundValue)) s.muted = *v != 0;
  }
  return s;
}

// The other unit hooks work on currentUnit_, so this must run before them. A unit has no scene
// until its first DrawUnit, hence the test.
HResult CVivuzScreensaver::OnUnitSelected(uint32_t index) {
  currentUnit_ = &appUnits_[index];
  if (currentUnit_->scene) currentUnit_->scene->Select();
  return kOk;
}

// Both bump mapping and V8U8 textures, a signed two-channel format, are required; a device lacking
// either is turned down.
HResult CVivuzScreensaver::AcceptDevice(const DeviceCaps& caps, uint32_t, Format backBufferFormat) {
  if (!caps.bumpEnvMap) return kFail;
  if (!graphics_ || !graphics_->CheckTextureFormat(caps.adapterOrdinal, caps.deviceType, backBufferFormat, Format::V8U8))
    return kFail;
  return kOk;
}

HResult CVivuzScreensaver::RestoreUnitResources() {
  try {
    if (!audioOpened_ && services_.openAudio) {
      // Set before the call, so that an openAudio that throws is not tried again at the next
      // restore.
      audioOpened_ = true;
      services_.openAudio();
    }
    if (currentUnit_ && currentUnit_->scene) currentUnit_->scene->RestoreDeviceObjects();
  } catch (const std::exception&) {
    // A failure is reported through the error mode, and the framework still gets kOk.
    EnterErrorMode(kMediaNotLoaded);
  }
  return kOk;
}

HResult CVivuzScreensaver::DrawUnit() {
  if (!currentUnit_ || !currentDevice_) return kOk;
  AppUnit& u = *currentUnit_;
  if (!u.scene) {
    if (!services_.makeScene) return kOk;
    SceneInputs inputs{services_.document, services_.loadingPicture, PicturePosition()};
    u.scene = services_.makeScene(*currentDevice_, inputs);
    if (!u.scene) {
      EnterErrorMode(kMediaNotLoaded);
      return kOk;
    }
    // OnUnitSelected found no scene to select when this unit became current, so the new one is
    // selected here.
    u.scene->Select();
  }
  // DrawFrameIfChanged can move the scene to its next phase, so the phase from before the call
  // tells which step this frame carried out.
  UnitScene::Phase before = u.scene->phase();
  if (!u.scene->DrawFrameIfChanged(appTime_, repaint_)) return kNothingDrawn;
  UnitScene::Phase after = u.scene->phase();
  if (before == UnitScene::Phase::ShowLoadingPicture) u.loadingShown = true;
  if (before == UnitScene::Phase::Load) {
    // Set for a failed load too: it marks that the load was tried.
    u.sceneStarted = true;
    if (after == UnitScene::Phase::Failed) {
      EnterErrorMode(u.scene->errorCode() ? u.scene->errorCode() : kMediaNotLoaded);
      return kOk;
    }
    // The callback holds this, so the scene must not outlive the saver; the destructor resets all
    // scenes while the members still exist.
    u.scene->StartMusic([this] { return ReadMusicSettings(); });
  }
  return kOk;
}

HResult CVivuzScreensaver::ReleaseUnitResources() {
  if (services_.releaseMusicPlayer) services_.releaseMusicPlayer();
  if (currentUnit_ && currentUnit_->scene) currentUnit_->scene->ReleaseDeviceObjects();
  return kOk;
}

// With the scene gone, the next DrawUnit for this unit makes a new one.
HResult CVivuzScreensaver::DestroyUnitResources() {
  if (currentUnit_) currentUnit_->scene.reset();
  return kOk;
}

HResult CVivuzScreensaver::OnMediaEvent(int64_t code) {
  if (currentUnit_ && currentUnit_->scene) currentUnit_->scene->OnMediaEvent(static_cast<int>(code));
  return kOk;
}

bool CVivuzScreensaver::MediaEventWaiting() { return services_.musicEventWaiting && services_.musicEventWaiting(); }

int64_t CVivuzScreensaver::NextMediaEvent() { return services_.nextMusicEvent ? services_.nextMusicEvent() : -1; }

void CVivuzScreensaver::RememberWorkingMode(uint32_t monitorIndex, const AdapterRecord& adapter) {
  if (services_.rememberMode) services_.rememberMode(monitorIndex, adapter);
}

void CVivuzScreensaver::CreatePlaybackGraph() {
  if (services_.openMusicPlayer) services_.openMusicPlayer();
}

}  // namespace saverloom::host
