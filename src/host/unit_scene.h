// What a display unit plays: one copy of the scene on one device. The saver makes one per
// display unit through a SceneFactory; the real one is the ScenePlayer with the show's music
// (scene_player_unit.cpp), the host's tests make their own. It goes through the player's
// phases, not a copy of them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/sound_levels.h"
#include "playback/scene_player.h"

namespace saverloom::host {

class UnitDevice;

class UnitScene {
 public:
  using Phase = ScenePlayer::Phase;
  virtual ~UnitScene() = default;
  // Makes this unit's drawing state current; called whenever the unit is selected.
  virtual void Select() = 0;
  // One frame inside its own BeginScene / EndScene (the framework presents): the loading
  // picture, then the load, then the show at showTime (seconds since the loop started).
  virtual void DrawFrame(float showTime) = 0;
  // The same, but a playing scene may leave out a frame in which nothing on screen can change
  // (false: nothing drawn, nothing to present); `force` draws it anyway.
  virtual bool DrawFrameIfChanged(float showTime, bool /*force*/) {
    DrawFrame(showTime);
    return true;
  }
  virtual void ReleaseDeviceObjects() = 0;
  virtual void RestoreDeviceObjects() = 0;
  virtual Phase phase() const = 0;
  virtual uint32_t errorCode() const = 0;
  virtual const std::string& errorText() const = 0;
  // At the scene's start: the show's background tracks begin, with the music level from
  // settings (read again at every track).
  virtual void StartMusic(std::function<saverloom::SoundSettings()> settings) = 0;
  // A music-player event while this unit is the current one (1: a track ended).
  virtual void OnMediaEvent(int code) = 0;
};

struct SceneInputs {
  std::span<const uint8_t> document;
  std::span<const uint8_t> loadingPicture;
  int picturePosition = 2;  // 0 stretch, 1 fit, 2 fill
};

// Null when the unit's device cannot carry a scene.
using SceneFactory = std::function<std::unique_ptr<UnitScene>(UnitDevice& device, const SceneInputs& inputs)>;

// The ScenePlayer on the unit's drawing device.
std::unique_ptr<UnitScene> MakeScenePlayerUnit(UnitDevice& device, const SceneInputs& inputs);

}  // namespace saverloom::host
