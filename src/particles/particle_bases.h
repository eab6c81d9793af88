// The sprite particle bases: the description every sprite system shares
// (DS_BaseSpriteProp), the abstract per-particle interface (DS_ParticleSystemCtrl)
// and the effect-driven variants (DS_FXParticleSystemCtrl, DS_GlowEffectCtrl),
// with the particle record the systems move. Descriptions hold what the document stores;
// the runtime objects (sprite_runtime.h) hold what a run makes of it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/file_link.h"
#include "params/media_param.h"
#include "params/random.h"
#include "effect/effect_bases.h"

namespace saverloom {

namespace gfx {
class Effect;
}  // namespace gfx
class DS_DocResManager;
struct ImageEntry;

// One sprite. The head area (a0..a5), the matrix area and the counters, timers
// and flags are per-system state; everything starts zeroed.
struct SpriteParticle {
  std::array<float, 6> head{};
  Vector3 position{};
  std::array<float, 16> matrix{};
  float scale = 0.0f;
  std::array<float, 2> vRange{0.0f, 1.0f};  // v at the top edge, v at the bottom edge
  std::array<float, 2> uRange{0.0f, 1.0f};  // u at the left edge, u at the right edge
  float halfWidth = 0.0f;
  float halfHeight = 0.0f;
  float aspect = 0.0f;  // height / width of one image frame
  Vector3 right{1.0f, 0.0f, 0.0f};
  Vector3 up{0.0f, 1.0f, 0.0f};
  float brightness = 1.0f;
  std::array<int32_t, 2> counters{};
  int32_t target = -1;
  uint8_t flag = 0;
  std::array<float, 2> timers{};
  uint8_t flag2 = 0;
  uint32_t colour = 0;  // device ARGB
  float twinkleRate = 0.0f;
};

// One run of a sprite system as its particle operations see it: the motion clock (clamped
// steps scaled by the speed, 50 = normal) and the unit's generator.
class SpriteRun {
 public:
  explicit SpriteRun(const DS_ABObj& effect) : effect_(&effect) {}
  // Steps the clock to the local time t.
  void Advance(float t, unsigned int speed) { clock_.Advance(t, speed); }
  void Reset() { clock_.Reset(); }
  float TimeStep() const { return clock_.scaledStep; }   // dt
  float ScaledTime() const { return clock_.accumulated; }  // S
  float LocalTime() const { return clock_.lastTime; }    // t
  Random& random() const { return effect_->unit().random; }
  // The effect's time line as it stands.
  float Visibility() const { return effect_->Visibility(); }
  int Phase() const { return effect_->Phase(); }

 private:
  const DS_ABObj* effect_;
  MotionClock clock_;
};

// The most sprites one system keeps, and so the counts a document may give.
inline constexpr uint32_t kMaxSprites = 1u << 15;
inline constexpr FieldRange kParticleCountRange{0, kMaxSprites};

class DS_BaseSpriteProp : public DS_ViewObjCtrl {
  SL_DOCUMENT_CLASS("DS_BaseSpriteProp", 7);

  DS_BaseSpriteProp() = default;
  DS_BaseSpriteProp(const DS_BaseSpriteProp&) = default;

  PreviewInfo& GetPreview(PreviewInfo& out) const override;

  // Places a particle for the first time or respawns it.
  virtual void InitParticle(SpriteParticle&, const SpriteRun&) const {}
  // Advances one particle by the run's time step.
  virtual void UpdateParticle(SpriteParticle&, const SpriteRun&) const {}
  // The next frame of the image strip.
  virtual uint32_t NextImageFrame(uint32_t frame, Random&) const;
  virtual uint32_t GetParticleCount(float /*visibility*/) const { return particleCount.Get(); }
  // The most particles the class keeps; a larger count is drawn as this many.
  virtual uint32_t MostParticles() const;
  double Work() const override { return WorkOf(particleCount.Get(), MostParticles()); }
  // The colour with its alpha multiplied by the time line's visibility factor.
  // The colour with its alpha scaled by the time line's visibility.
  virtual uint32_t ApplyFade(uint32_t argb, float visibility) const;
  // Whether the sprites are drawn only between the view's top and bottom edges.
  virtual bool ClipsToView() const { return false; }
  // The fraction of the resolution soft sprites are drawn at (1: the full resolution).
  virtual uint32_t DrawDivisor() const { return 1; }
  // When above 0, the quads are cut down to where the image's alpha is at least this
  // (out of 255): for sprites mostly empty around what they show.
  virtual uint32_t ShownAlpha() const { return 0; }

  // ---- playback (shared by every system) ----
  // A DS_SpriteArrayObj around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // Height / width of one frame of the main image in the table (a missing image is square).
  float FrameAspect(DS_DocResManager& table) const;
  // The record of an image link: through the module lookup for texture kind 1.
  const ImageEntry& ImageRecord(DS_DocResManager& table, const FileLinkValue& link) const;
  // The main (or second) image's record.
  const ImageEntry& ImageRecord(DS_DocResManager& table, bool second) const;
  // A fresh record before InitParticle: zeroed, the frame aspect, a size scale, Sizing, a
  // signed twinkle rate and Colouring.
  void CreateParticle(SpriteParticle& p, float aspect, Random& random) const;
  // Half extents from the base size, the particle's scale and the aspect (longer side first).
  void SizeParticle(SpriteParticle& p) const;
  // Alpha from the transparency and the brightness; the tint in device order.
  void ColourParticle(SpriteParticle& p) const;
  // Brightness by the twinkle rate, turning at the bounds; below the minimum a respawn first.
  void TwinkleStep(SpriteParticle& p, bool respawn, const SpriteRun& run) const;
  // The view rectangle in pixels and the placement rules.
  float ViewLeft() const { return GetLeftPixels(); }
  float ViewRight() const { return GetRightPixels(); }
  float ViewTop() const { return GetTopPixels(); }
  float ViewBottom() const { return GetBottomPixels(); }
  Vector3 PointInView(Random& random) const;
  Vector3 PointInsideView(const SpriteParticle& p, Random& random) const;
  bool LeftOfView(const SpriteParticle& p) const;
  bool RightOfView(const SpriteParticle& p) const;
  bool AboveView(const SpriteParticle& p) const;
  bool BelowView(const SpriteParticle& p) const;

  MediaParamT<unsigned int> particleCount{1};
  MediaParamT<unsigned int> baseSize{0};  // pixels, the longer side at scale 1
  UINTSclaleTo<unsigned char> transparency{0, -2.55f, 255.0f};
  MediaParamT<int> blendMode{0};  // 0 alpha blending, 1 additive
  MediaColor tint{0xFFFFFF};
  float twinkleRate = 0.0f;
  float twinkleMin = 0.0f;
  float twinkleMax = 1.0f;
  float minScale = 1.0f;
  float maxScale = 1.0f;
  DS_ImageFileLink image;
  DS_ImageFileLink secondImage;
  uint32_t secondFrameCount = 1;  // kept for the authoring tool
  float secondFrameRate = 0.0f;
  uint32_t frameCount = 1;  // frames side by side in the main image
  float frameRate = 0.0f;   // strip frames per unit of scaled time
  bool animated = false;
  int32_t textureKind = 0;  // 1: an image collection of the module lookup
  MediaParamT<int> verticalMirror{0};
  MediaParamT<int> horizontalMirror{0};
  MediaParamT<int> staticGeometry{0};
  MediaSpeedParam animationSpeed{100, 0.01f, 0.0f};

  // The first layout's image names and frame durations, kept as they were read.
  std::vector<ds_string> legacyImageNames;
  ds_string legacyImageName;
  std::vector<float> legacyFrameDurations;
};

// The per-particle interface of the plain sprite systems; no fields, no stream level.
class DS_ParticleSystemCtrl : public DS_BaseSpriteProp {
 public:
  DS_ParticleSystemCtrl() = default;
  DS_ParticleSystemCtrl(const DS_ParticleSystemCtrl&) = default;
};

class DS_FXParticleSystemCtrl : public DS_ParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_FXParticleSystemCtrl", 1);

  DS_FXParticleSystemCtrl() = default;
  DS_FXParticleSystemCtrl(const DS_FXParticleSystemCtrl&) = default;

  // The effect of the link; our built-in one of the class when the document's is missing or
  // is not an effect of ours.
  std::shared_ptr<gfx::Effect> LoadEffect(DS_DocResManager& table) const;
  // The class's built-in effect (none: an empty link).
  virtual FileLinkValue BuiltInEffect() const { return {}; }

  DS_HLSLEffectFile effect;
};

class DS_GlowEffectCtrl : public DS_FXParticleSystemCtrl {
  SL_DOCUMENT_CLASS("DS_GlowEffectCtrl", 1);

  DS_GlowEffectCtrl() = default;
  DS_GlowEffectCtrl(const DS_GlowEffectCtrl&) = default;

  // A DS_GlowingObj around a clone.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // The image the sprites show (the main image unless the class draws one of its own).
  virtual FileLinkValue SpriteImage() const { return image.value; }

  MediaColor glowColor{0x000000};
  UINTSclaleTo<float> glowStrength{100, 0.01f, 0.0f};  // percent
};

}  // namespace saverloom
