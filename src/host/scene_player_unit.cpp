// The real scene of a display unit: the ScenePlayer on the unit's drawing device, with the
// show's background music.
#include <memory>

#include "audio/background_music.h"
#include "host/graphics_system.h"
#include "host/unit_scene.h"
#include "playback/scene_player.h"

namespace saverloom::host {

namespace {

// Adapts a ScenePlayer to the UnitScene interface and keeps the background music beside it.
// Drawing, device-object calls and state queries pass straight to the player, while music begins
// only when StartMusic finds a document in the player. Media events go to the music object alone.
class ScenePlayerUnit final : public UnitScene {
 public:
  ScenePlayerUnit(gfx::Device& device, const SceneInputs& inputs)
      : player_(device, inputs.document, inputs.loadingPicture, ScenePlayer::Options{inputs.picturePosition}) {}
  void Select() override { player_.Select(); }
  void DrawFrame(float showTime) override { player_.DrawFrame(showTime); }
  bool DrawFrameIfChanged(float showTime, bool force) override { return player_.DrawFrameIfChanged(showTime, force); }
  void ReleaseDeviceObjects() override { player_.ReleaseDeviceObjects(); }
  void RestoreDeviceObjects() override { player_.RestoreDeviceObjects(); }
  Phase phase() const override { return player_.phase(); }
  uint32_t errorCode() const override { return player_.errorCode(); }
  const std::string& errorText() const override { return player_.errorText(); }
  void StartMusic(std::function<saverloom::SoundSettings()> settings) override {
    Document* document = player_.document();
    // The list of audio files comes from the document, so a call made before there is one leaves
    // music_ unchanged.
    if (!document) return;
    music_ = std::make_unique<BackgroundMusic>(std::move(settings));
    music_->Start(document->show->audioFiles);
  }
  void OnMediaEvent(int code) override {
    if (music_) music_->OnMediaEvent(code);
  }

 private:
  ScenePlayer player_;
  // Declared after player_, so it is destroyed first, while the player still exists.
  std::unique_ptr<BackgroundMusic> music_;
};

}  // namespace

std::unique_ptr<UnitScene> MakeScenePlayerUnit(UnitDevice& device, const SceneInputs& inputs) {
  gfx::Device* drawing = device.Drawing();
  // The constructor takes a reference, so a missing drawing device has to be caught here; the
  // caller then gets null.
  if (!drawing) return nullptr;
  return std::make_unique<ScenePlayerUnit>(*drawing, inputs);
}

}  // namespace saverloom::host
