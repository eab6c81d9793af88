// An image layer that shows the slide through a glass ball in front of a moving background.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "lights/light_layer.h"

namespace saverloom {

class DS_GlassBallLight;

// The ball's run state: its pictures and textures, the layout of the background and the ball,
// the scroll and roll; it advances the background and draws the ball around the scene.
class GlassBallRuntime {
 public:
  explicit GlassBallRuntime(DS_GlassBallLight& light) : light_(light) {}
  void AcquireResources();
  void PrepareDevice();
  void SetPlacement(int mode);
  void PushTarget();
  void PopTarget();
  // The background's and the ball's layout for the layer's target size.
  void Layout();
  void Advance(float t);
  void DrawBorders();

  int backgroundPlacement = 1;  // the saver's picture position until set
  int savedBackgroundPlacement = 1;
  bool pushActive = false;
  float rollOffset = 0.0f;  // -1..1
  float scroll = 0.0f;      // the background's scroll position
  // Layout of the background (back-buffer pixels) and the ball.
  float backgroundZoomX = 1, backgroundZoomY = 1, backgroundOffsetX = 0, backgroundOffsetY = 0;
  float backgroundCoverX = 1, backgroundCoverY = 1;
  float eyeDistance = -600, sceneScale = 1, rollAmplitude = 0.125f;

 private:
  struct BallVertex {
    float x, y, z, u, v, u1, v1;
  };
  void BuildGradient();
  void BallGeometry();
  // World, view and projection of the ball and stage 1's texture transform, for the scene
  // seen through the lens or for the background repainted around it.
  void SetBallTransforms(bool forScene);
  void DrawBall(const std::shared_ptr<gfx::Texture>& texture);
  void DrawScreenQuad(const std::array<ScreenTexVertex, 4>& quad, const std::shared_ptr<gfx::Texture>& texture);

  DS_GlassBallLight& light_;
  std::shared_ptr<gfx::Texture> overlay1_, overlay2_, highlight_, bump_, gradient_;
  std::shared_ptr<gfx::Texture> backgroundPicture_, background_;
  uint32_t backgroundWidth_ = 0, backgroundHeight_ = 0;
  std::vector<BallVertex> ballDisc_;  // a triangle fan over the ball's circle
  std::array<BallVertex, 4> highlightQuad_{};
  std::array<ScreenTexVertex, 4> backgroundQuad_{}, scrollQuadA_{}, scrollQuadB_{};
  std::array<ScreenTexVertex, 4> gradientQuad_{};  // the background quad coloured top to bottom
  std::shared_ptr<gfx::Effect> ballEffect_;         // the lens and glass in one pass
  std::shared_ptr<gfx::Texture> glass_;             // overlay 2 over overlay 1, when they compose
  gfx::Matrix ballWorldView_ = gfx::MatrixIdentity(), stage1Matrix_ = gfx::MatrixIdentity();
  std::array<std::array<ScreenTexVertex, 4>, 4> bars_{};
  float backgroundRect_[4] = {0, 0, 1, 1};  // left, top, right, bottom
  float lastAdvance_ = -1.0f;
  int savedTargetWidth_ = 0, savedTargetHeight_ = 0;
};

class DS_GlassBallLight final : public LightLayer<DS_GlassBallLight, GlassBallRuntime> {
  SL_DOCUMENT_CLASS("DS_GlassBallLight", 1);

  bool MayChangeScreen() const override { return true; }

  DS_GlassBallLight() = default;

  enum BackgroundMode { kStill = 0, kScrollLeft = 1, kScrollRight = 2, kRoll = 3 };

  // The lens: a hemisphere of radius 128 as V16U16 slopes (U across, V down), 256 x 256.
  static std::vector<int16_t> BumpTexels();

  void AcquireResources() override;
  void PrepareDevice() override;
  void DrawPicture(bool keepTarget) override;
  void DrawBorders(bool keepTarget) override;
  void AdvanceCamera(float t) override;
  void SetTargetSize(int width, int height) override;
  void SetPlacement(int mode) override;
  void PushTarget(int width, int height) override;
  void PopTarget() override;
  bool NeedsOwnSceneCopy() const override { return true; }

  DS_ImageFileLink overlayImage1{u"common_res.dll", 58};
  DS_ImageFileLink overlayImage2{u"common_res.dll", 59};
  DS_ImageFileLink highlightImage{u"common_res.dll", 60};
  DS_ImageFileLink backgroundImage{u"common_res.dll", 5};
  UINTSclaleTo<float> scrollSpeed{0, 0.02f, 1.0f};
  MediaParamTB<Point> ballPosition;  // ±250 moves the ball by about half the screen height
  MediaParamT<unsigned int> ballSize{100};  // percent
  MediaParamT<unsigned int> lensStrength{0};
  MediaParamT<int> overlay1On{1};
  MediaParamT<int> overlay2On{1};
  MediaParamT<int> highlightOn{0};
  MediaParamT<int> backgroundImageOn{0};
  MediaParamT<int> backgroundMode{kRoll};
  MediaColor gradientTop{0};
  MediaColor gradientBottom{0};
};

}  // namespace saverloom
