// The slide's image layer: its picture, its pan-and-zoom camera and its border
// image. The 2D lights derive from DS_2D_Light.
#pragma once

#include <memory>
#include <vector>

#include "document/document_object.h"
#include "drawing/drawables.h"
#include "media/file_link.h"
#include "params/media_param.h"
#include "drawing/render_context.h"
#include "drawing/unit_context.h"

namespace saverloom {

namespace gfx {
class Device;
class Surface;
class Texture;
class VertexBuffer;
}  // namespace gfx

class DS_ABObj;
class DS_DocResManager;

// The black quad the show fades through: four pre-transformed vertices whose
// colour stays black while the alpha follows the darkness.
struct FadeOverlay {
  void SetDarkness(float m);
  Quad4 geometry{};
  std::array<uint32_t, 4> colors{};  // 0xAARRGGBB
  float darkness = 0.0f;
};

class DSM_Camera final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DSM_Camera", 2);

  DSM_Camera() = default;
  DSM_Camera(const DSM_Camera&) = default;

  struct View {
    float zoom = 1.0f;
    float x = 0.0f;  // pan, -1..1
    float y = 0.0f;
  };

  MediaParamT<int> panEnabled;
  UINTSclaleTo<float> zoom{120, 0.01f, 0.0f};
  MediaSpeedParam speed{50, 0.02f, 0.0f};
  DS_ImageFileLink borderImage{u"common_res.dll", 6};
};

// A camera's pan as one display unit plays it: the clock at the camera's speed and the move
// under way, from one random view to the next with pauses between.
struct CameraMotion {
  // Slide start: running again, motion state zeroed.
  void Reset() { *this = CameraMotion{}; running = true; }
  // Advances the clock to `t` and returns the zoom and pan for this frame.
  DSM_Camera::View Advance(const DSM_Camera& camera, float t, Random& random);

  bool running = false;
  SpeedClock clock;
  float fromX = 0, toX = 0, fromY = 0, toY = 0;
  float moveStart = 0, moveEnd = 0;
};

class DS_2D_Light : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_2D_Light", 3);

  DS_2D_Light() = default;
  DS_2D_Light(const DS_2D_Light&) = delete;
  DS_2D_Light& operator=(const DS_2D_Light&) = delete;

  // Stores the target size (unless a push redirects drawing), recomputes the
  // placement and publishes the layer globals.
  virtual void SetTargetSize(int width, int height);
  virtual void SetPlacement(int mode);
  virtual void AdvanceCamera(float t);
  bool IsCameraRunning() const { return cameraMotion.running; }
  // Whether the layer may draw other pixels than in its last frame: a panning camera; every
  // 2D light animates.
  virtual bool MayChangeScreen() const { return camera.panEnabled.Get() != 0 && IsCameraRunning(); }
  // Drawing into a target of its own size, and back.
  virtual void PushTarget(int width, int height);
  virtual void PopTarget();
  // The picture's size in pixels, as the resource table reports it.
  void SetPictureSize(unsigned int w, unsigned int h);

  // The display unit this layer draws for (it outlives the layer's use); bound before the
  // layer acquires its resources. Effects reach the unit through the layer they draw with.
  void Bind(UnitContext& unit) { unit_ = &unit; }
  UnitContext& unit() const { return *unit_; }
  gfx::Device* device() const { return unit_ ? unit_->device : nullptr; }
  DS_DocResManager* resources() const { return unit_ ? unit_->resources : nullptr; }
  RenderContext& context() const { return unit_->render; }
  LayerGlobals& globals() const { return unit_->globals; }

  // Device side. All drawing goes to the layer's device.
  // Loads the picture and the border image from the bound unit's resource table.
  virtual void AcquireResources();
  // The layer's render states, the resource table's device objects, the scene targets.
  virtual void PrepareDevice();
  virtual void ReleaseTargets();
  virtual void DrawPicture(bool keepTarget);
  virtual void DrawBorders(bool keepTarget);
  virtual bool NeedsOwnSceneCopy() const { return false; }
  virtual void DrawFadeQuad(const FadeOverlay* overlay);
  virtual void BeginSceneCopy();
  std::shared_ptr<gfx::Texture> NextSceneTarget();
  virtual std::shared_ptr<gfx::Texture> EndSceneCopy(bool clear);
  virtual void OnPictureChanged();
  // Sets the device's world transform for a drawable with matrix `p`.
  void SetWorld(const gfx::Matrix& p);
  const std::shared_ptr<gfx::Texture>& GetSceneTexture() const { return sceneTexture_; }
  // What effects drawn next bind as their background: the picture, or a scene copy.
  void SetSceneTexture(std::shared_ptr<gfx::Texture> texture) { sceneTexture_ = std::move(texture); }
  // The full-screen mesh: the picture's quad with texture coordinates 0-1 and an identity matrix.
  const Geometry& GetScreenMesh() const { return screenMesh_; }

  // ---- the drawing operations effects use ----
  // Index and vertex buffers (position + 1 texture coordinate) through every pass; no world
  // transform is set.
  void DrawIndexedWithEffect(const Geometry& geometry, gfx::Effect& effect);
  // World transform, position + 3 texture coordinates, every pass.
  void DrawMesh3WithEffect(const Geometry& geometry, gfx::Effect& effect);
  // World transform, position + 1 texture coordinate, every pass (the full-screen mesh).
  void DrawMeshWithEffect(const Geometry& geometry, gfx::Effect& effect);
  // Sprite-vertex geometry (position + colour + texture), indexed, `primitives` triangles:
  // through every pass of the effect, or without one blended as texture × diffuse.
  virtual void DrawGeometry(const Geometry& geometry, gfx::Effect* effect, uint32_t primitives);
  void DrawGeometryWithEffect(const Geometry& geometry, gfx::Effect& effect);
  // 3D models lit by one directional light, once per node; translucent ones blended, drawn
  // twice (far side first).
  virtual void DrawModel(const ModelDrawList& model);
  // Every node drawn with both windings, blended, colour and alpha from the texture alone.
  virtual void DrawModelTwoSided(const ModelDrawList& model);
  virtual void DrawSpriteArray(const SpriteBatch& sprites);
  virtual void DrawGlowSprite(GlowSprite& sprite, int argument);
  virtual void DrawUnitOverlay(const UnitOverlay& overlay);
  const std::shared_ptr<gfx::Texture>& pictureTexture() const { return pictureTexture_; }
  unsigned int GetWidth() const { return width; }
  unsigned int GetHeight() const { return height; }

  DS_ImageFileLink picture{u"common_res.dll", 5};
  DSM_Camera camera;
  CameraMotion cameraMotion;
  unsigned int width = 0;
  unsigned int height = 0;
  int copyPlacement = 1;
  int pushPlacement = 1;
  int targetWidth = 0;
  int targetHeight = 0;
  bool redirected = false;

 protected:
  void LoadPicture();
  void DrawThroughEffect(const Geometry& geometry, gfx::Effect& effect, uint32_t fvfCode, bool setWorld,
                         uint32_t primitives);
  // A quad in layer units drawn with the current world transform and texture.
  void DrawQuad(const Quad4& quad, const std::shared_ptr<gfx::Texture>& texture);

 private:
  void Publish();
  std::shared_ptr<gfx::Texture> pictureTexture_;
  std::shared_ptr<gfx::Texture> borderTexture_;
  std::shared_ptr<gfx::Texture> sceneTexture_;
  int sceneIndex_ = 0;  // which of the unit's two scene targets is drawn into
  std::shared_ptr<gfx::Surface> savedTarget_;
  std::shared_ptr<gfx::Surface> savedDepth_;
  Quad4 pictureQuad_{};
  Geometry screenMesh_;
  UnitContext* unit_ = nullptr;
};

}  // namespace saverloom
