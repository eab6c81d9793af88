// One display unit's scene, as the saver and the render tool both drive it: the
// loading picture on the unit's first frame, the document load on its second,
// then the slide show at the show time on every later frame.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "scene/document.h"
#include "drawing/render_context.h"
#include "drawing/unit_context.h"
#include "playback/show_player.h"

namespace saverloom {

namespace gfx {
class Device;
class Texture;
}  // namespace gfx

class ScenePlayer {
 public:
  enum class Phase { ShowLoadingPicture, Load, Playing, Failed };
  static constexpr float kFrameStep = 0.03f;  // the saver's frame loop sleeps 30 ms between frames

  struct Options {
    int picturePosition = kFill;  // the "PicPos" setting: 0 stretch, 1 fit, 2 fill
    // Instead of the document: this folder's pictures, each on a plain slide (outlives the player).
    const PictureFolder* folder = nullptr;
  };

  // `document` is shared, not copied: the loaded files' bytes stay where they are in it.
  // `loadingPicture` is copied; the device must outlive the player.
  ScenePlayer(gfx::Device& device, SharedBytes document, std::span<const uint8_t> loadingPicture, Options options);
  ~ScenePlayer();
  ScenePlayer(const ScenePlayer&) = delete;
  ScenePlayer& operator=(const ScenePlayer&) = delete;

  // Takes the back buffer's size (after the device was made, reset or resized); the host
  // calls it before any other call for this unit.
  void Select();
  // One frame, inside its own BeginScene / EndScene; the caller presents.
  // `showTime` is seconds since the frame loop started.
  void DrawFrame(float showTime);
  // The same, except that while the show plays a frame in which nothing on screen can change
  // from the last one drawn is not drawn (false: the unit need not present). `force` draws it
  // anyway (a window to repaint); so does the first frame after a device reset.
  bool DrawFrameIfChanged(float showTime, bool force);
  // Advances a playing scene without drawing (the render tool's frames between outputs).
  void Advance(float showTime);
  // The show held at `showTime` (--at): on the first playing frame the show is stepped there as
  // the frame loop would have stepped it from 0 and drawn; later frames draw it again only
  // when `force`d or after a device reset. False when nothing was drawn.
  bool DrawHeldFrame(float showTime, bool force);
  // Advances a playing scene through every frame-loop step that ends at or before `showTime`
  // (the steps 0, kFrameStep, 2 kFrameStep ... a frame at `showTime` follows).
  void AdvanceBefore(float showTime);
  // Around a device reset: default-pool objects are dropped and made again.
  void ReleaseDeviceObjects();
  void RestoreDeviceObjects();

  Phase phase() const { return phase_; }
  // After a failed load: the host error code (0x8200000B) and what was wrong.
  uint32_t errorCode() const { return errorCode_; }
  const std::string& errorText() const { return errorText_; }
  // After the load: a line for each slide left out because its picture cannot be read (kept
  // after a failure too).
  const std::vector<std::string>& skippedSlides() const { return skipped_; }
  // The playing document and the show as this unit plays it (null before the load and after
  // a failure).
  Document* document() { return document_.get(); }
  ShowPlayer* show() { return show_.get(); }
  // What this unit's effects draw with.
  UnitContext& unit() { return unit_; }

 private:
  void DrawLoadingPicture();
  void RenderShow();
  void Load();
  // The document of a folder's show: one plain slide, its picture given by the feed.
  static std::unique_ptr<Document> FolderDocument();
  // Ends the load: no document, the error kept for the host.
  void Fail(uint32_t code, const std::string& why);

  gfx::Device& device_;
  SharedBytes documentBytes_;
  std::vector<uint8_t> loadingBytes_;
  Options options_;
  Phase phase_ = Phase::ShowLoadingPicture;
  std::unique_ptr<Document> document_;
  std::unique_ptr<PictureFeed> feed_;  // the folder's pictures, for the show player
  std::unique_ptr<ShowPlayer> show_;  // destroyed before the document and feed it plays
  std::shared_ptr<gfx::Texture> loadingTexture_;
  UnitContext unit_;
  uint32_t errorCode_ = 0;
  std::string errorText_;
  std::vector<std::string> skipped_;
  bool heldDrawn_ = false;  // DrawHeldFrame has stepped the show to its time
  bool mustDraw_ = true;  // the back buffer holds nothing of the show's yet (or lost it in a reset)
};

}  // namespace saverloom
