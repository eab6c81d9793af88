// The slide's image layer: its picture, its pan-and-zoom camera and its border
// image. The 2D lights derive from DS_2D_Light.
#pragma once

#include <memory>
#include <utility>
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

// One display unit's play of an image layer: the unit it draws for, the picture and border as
// that unit's resource table has them, the target sizes and placements, the scene copies and the
// camera's motion. The 2D lights extend it with their own run state.
struct LayerRuntime {
  explicit LayerRuntime(UnitContext& unit) : unit(unit) {}
  LayerRuntime(const LayerRuntime&) = delete;
  LayerRuntime& operator=(const LayerRuntime&) = delete;
  virtual ~LayerRuntime() = default;

  UnitContext& unit;
  CameraMotion camera;
  unsigned int width = 0;  // the picture's size in pixels
  unsigned int height = 0;
  int copyPlacement = 1;
  int pushPlacement = 1;
  int targetWidth = 0;
  int targetHeight = 0;
  bool redirected = false;
  std::vector<std::pair<int, int>> pushedSizes;  // the target sizes PushTarget saved
  std::shared_ptr<gfx::Texture> pictureTexture;
  std::shared_ptr<gfx::Texture> borderTexture;
  std::shared_ptr<gfx::Texture> sceneTexture;
  int sceneIndex = 0;  // which of the unit's two scene targets is drawn into
  // The scene targets' size: the back buffer's divided by this (a light that shows the scene
  // smaller than the screen asks for 2).
  uint32_t sceneDivisor = 1;
  // Whether the slide draws effects over the layer this frame (the show player says so before
  // drawing): a light that rewrites the whole slide may skip its scene copy without them.
  bool effectsFollow = true;
  std::shared_ptr<gfx::Surface> savedTarget;
  std::shared_ptr<gfx::Surface> savedDepth;
  Quad4 pictureQuad{};
  Geometry screenMesh;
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
  bool IsCameraRunning() const { return run_ && run_->camera.running; }
  // Whether the layer may draw other pixels than in its last frame: a panning camera; every
  // 2D light animates.
  virtual bool MayChangeScreen() const { return camera.panEnabled.Get() != 0 && IsCameraRunning(); }
  // Drawing into a target of its own size, and back.
  virtual void PushTarget(int width, int height);
  virtual void PopTarget();
  // The picture's size in pixels, as the resource table reports it.
  void SetPictureSize(unsigned int w, unsigned int h);

  // Starts the layer's play on `unit` (which outlives it) with a fresh runtime; the show player
  // does this before the layer acquires its resources. Effects reach the unit through the layer
  // they draw with.
  void BeginRun(UnitContext& unit) { run_ = CreateRuntime(unit); }
  bool HasRuntime() const { return run_ != nullptr; }
  LayerRuntime& run() const { return *run_; }
  UnitContext& unit() const { return run_->unit; }
  gfx::Device* device() const { return run_ ? run_->unit.device : nullptr; }
  DS_DocResManager* resources() const { return run_ ? run_->unit.resources : nullptr; }
  RenderContext& context() const { return run_->unit.render; }
  LayerGlobals& globals() const { return run_->unit.globals; }

  // Device side. All drawing goes to the layer's device.
  // Loads the picture and the border image from the bound unit's resource table.
  virtual void AcquireResources();
  // The layer's render states, the resource table's device objects, the scene targets.
  virtual void PrepareDevice();
  virtual void ReleaseTargets();
  virtual void DrawPicture(bool keepTarget);
  virtual void DrawBorders(bool keepTarget);
  virtual bool NeedsOwnSceneCopy() const { return false; }
  void SetEffectsFollow(bool any) { run_->effectsFollow = any; }
  bool EffectsFollow() const { return !run_ || run_->effectsFollow; }
  virtual void DrawFadeQuad(const FadeOverlay* overlay);
  virtual void BeginSceneCopy();
  std::shared_ptr<gfx::Texture> NextSceneTarget();
  virtual std::shared_ptr<gfx::Texture> EndSceneCopy(bool clear);
  virtual void OnPictureChanged();
  // Sets the device's world transform for a drawable with matrix `p`.
  void SetWorld(const gfx::Matrix& p);
  const std::shared_ptr<gfx::Texture>& GetSceneTexture() const { return run_->sceneTexture; }
  // What effects drawn next bind as their background: the picture, or a scene copy.
  void SetSceneTexture(std::shared_ptr<gfx::Texture> texture) { run_->sceneTexture = std::move(texture); }
  // The full-screen mesh: the picture's quad with texture coordinates 0-1 and an identity matrix.
  const Geometry& GetScreenMesh() const { return run_->screenMesh; }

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
  const std::shared_ptr<gfx::Texture>& pictureTexture() const { return run_->pictureTexture; }
  unsigned int GetWidth() const { return run_->width; }
  unsigned int GetHeight() const { return run_->height; }

  DS_ImageFileLink picture{u"common_res.dll", 5};
  DSM_Camera camera;

 protected:
  // The runtime BeginRun makes; a light makes one with its own run state.
  virtual std::unique_ptr<LayerRuntime> CreateRuntime(UnitContext& unit);
  void LoadPicture();
  void DrawThroughEffect(const Geometry& geometry, gfx::Effect& effect, uint32_t fvfCode, bool setWorld,
                         uint32_t primitives);
  // A quad in layer units drawn with the current world transform and texture.
  void DrawQuad(const Quad4& quad, const std::shared_ptr<gfx::Texture>& texture);

 private:
  void Publish();
  std::unique_ptr<LayerRuntime> run_;
};

}  // namespace saverloom
