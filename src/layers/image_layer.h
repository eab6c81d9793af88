// The slide's image layer: its picture, its pan-and-zoom camera and its border
// image. The 2D lights derive from DS_2D_Light.
#pragma once

#include <memory>
#include <vector>

#include "document/document_object.h"
#include "document/file_link.h"
#include "params/media_param.h"
#include "layers/render_context.h"

namespace saverloom {

namespace gfx {
class Device;
class Surface;
class Texture;
class VertexBuffer;
}  // namespace gfx

class DS_ABObj;
struct FadeOverlay;

class DSM_Camera final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DSM_Camera, 2);

  DSM_Camera() = default;
  DSM_Camera(const DSM_Camera&) = default;

  struct View {
    float zoom = 1.0f;
    float x = 0.0f;  // pan, -1..1
    float y = 0.0f;
  };
  // Slide start: running again, motion state zeroed.
  void Reset();
  // Advances the speed clock to `t` and returns the zoom and pan for this frame.
  View Advance(float t);

  MediaParamT<int> panEnabled;
  UINTSclaleTo<float> zoom{120, 0.01f, 0.0f};
  MediaSpeedParam speed{50, 0.02f, 0.0f};
  DS_ImageFileLink borderImage{u"common_res.dll", 6};
  // Run state, not stored.
  MediaParamTB<int> running;
  float fromX = 0, toX = 0, fromY = 0, toY = 0;
  float moveStart = 0, moveEnd = 0;
};

class DS_2D_Light : public DS_IOF_Item {
  SL_DOCUMENT_CLASS(DS_2D_Light, 3);

  DS_2D_Light() = default;
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;

  // Stores the target size (unless a push redirects drawing), recomputes the
  // placement and publishes the layer globals.
  void SetTargetSize(int width, int height);
  void SetPlacement(int mode);
  void AdvanceCamera(float t);
  bool IsCameraRunning() const { return camera.running.Get() == 1; }
  // Drawing into a target of its own size, and back.
  void PushTarget(int width, int height);
  void PopTarget();
  // The picture's size in pixels, as the resource table reports it.
  void SetPictureSize(unsigned int w, unsigned int h);

  // Device side. All drawing goes to the current device.
  // Loads the picture and the border image from the current resource table.
  virtual void AcquireResources();
  // The layer's render states, the resource table's device objects, the scene targets.
  virtual void PrepareDevice();
  virtual void ReleaseTargets();
  virtual void DrawPicture(bool keepTarget);
  virtual void DrawBorders(bool keepTarget);
  // Draws the effects from the last to the first, giving each that asks a copy of
  // everything drawn so far as its scene texture.
  virtual void DrawEffects(std::vector<std::unique_ptr<DS_ABObj>>& effects, int copies);
  virtual bool NeedsOwnSceneCopy() const { return false; }
  void DrawFadeQuad(const FadeOverlay* overlay);
  void BeginSceneCopy();
  std::shared_ptr<gfx::Texture> NextSceneTarget();
  std::shared_ptr<gfx::Texture> EndSceneCopy(bool clear);
  void OnPictureChanged();
  // Sets the device's world transform for a drawable with matrix `p`.
  void SetWorld(const gfx::Matrix& p);
  const std::shared_ptr<gfx::Texture>& GetSceneTexture() const { return sceneTexture_; }
  const std::shared_ptr<gfx::Texture>& pictureTexture() const { return pictureTexture_; }
  unsigned int GetWidth() const { return width; }
  unsigned int GetHeight() const { return height; }

  DS_ImageFileLink picture{u"common_res.dll", 5};
  DSM_Camera camera;
  unsigned int width = 0;
  unsigned int height = 0;
  int copyPlacement = 1;
  int pushPlacement = 1;
  int targetWidth = 0;
  int targetHeight = 0;
  bool redirected = false;

 protected:
  void LoadPicture();
  // A quad in layer units drawn with the current world transform and texture.
  void DrawQuad(const Quad4& quad, const std::shared_ptr<gfx::Texture>& texture);

 private:
  void Publish();
  std::shared_ptr<gfx::Texture> pictureTexture_;
  std::shared_ptr<gfx::Texture> borderTexture_;
  std::shared_ptr<gfx::Texture> sceneTexture_;
  std::shared_ptr<gfx::Texture> sceneTargets_[2];
  int sceneIndex_ = 0;
  std::shared_ptr<gfx::Surface> savedTarget_;
  std::shared_ptr<gfx::Surface> savedDepth_;
  Quad4 pictureQuad_{};
};

}  // namespace saverloom
