// The runtime objects of the sprite particle systems. SpriteSystemRuntime holds what every one
// of them shares: the description clone, its particles (allocated once, respawned rather than
// freed), the quads written from them each update (4 vertices a particle, kept on the CPU side
// and copied into the growing QuadBuffers when drawn), the count controller that grows the
// list when the count rises, the run's clocks, and render targets dropped before a device
// reset. It reads the clone read-only; the particle operations get the run's clock and the
// unit's generator. A system with state of its own between frames (a bolt, a text target,
// noise shifts) keeps it in a runtime class of its own.
//
// DS_SpriteArrayObj draws plain systems through the layer's sprite-array drawing (image frames,
// strip animation, an optional overlay image); DS_GlowingObj draws sprites with a glow pass
// into its 512 x 512 targets and blends it over the scene inside the sprites' bounds; DS_FXObj draws one effect-driven
// sprite (text, explosion).
#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "drawing/image_layer.h"
#include "drawing/quad_buffers.h"
#include "drawing/render_targets.h"
#include "params/controllers.h"
#include "particles/particle_bases.h"
#include "effect/effect_bases.h"
#include "effect/work_limits.h"
#include "platform/gfx/device_types.h"

namespace saverloom {

namespace gfx {
class Effect;
class Texture;
}  // namespace gfx
class DS_BaseFXCtrl;
class DS_DocResManager;

// What every sprite runtime shows of itself, whatever its description's class.
class SpriteParticleArray {
 public:
  virtual ~SpriteParticleArray() = default;
  virtual const DS_BaseSpriteProp& sprites() const = 0;
  // The run's clock.
  virtual const SpriteRun& run() const = 0;
  const std::vector<SpriteParticle>& particles() const { return particles_; }
  std::vector<SpriteParticle>& particles() { return particles_; }
  // The quads of the last refill: 4 vertices for each of the first `capacity` particles.
  const std::vector<SpriteVertex>& vertices() const { return vertices_; }
  // The particles the quads are sized for (the count of the last resize).
  uint32_t capacity() const { return capacity_; }
  // The sprites drawn: the description's current count, at most the quads written.
  uint32_t DrawCount() const {
    return std::min<uint32_t>(sprites().GetParticleCount(run().Visibility()), static_cast<uint32_t>(vertices_.size() / 4));
  }
  // The current strip frame (animated strips).
  uint32_t stripFrame() const { return stripFrame_; }

 protected:
  std::vector<SpriteParticle> particles_;
  std::vector<SpriteVertex> vertices_;
  uint32_t capacity_ = 0;
  float stripTime_ = 0.0f;
  uint32_t stripFrame_ = 0;
  bool filled_ = false;  // the quads were written since the last resize
  bool dirty_ = true;    // the quads changed since they were copied into the buffers
  // Where the image shows (u0, u1, v0, v1 in texture units); quads are cut down to it.
  std::array<float, 4> shown_{0.0f, 1.0f, 0.0f, 1.0f};
};

template <class Description>
class SpriteSystemRuntime : public EffectRuntime<Description>, public SpriteParticleArray {
 public:
  SpriteSystemRuntime(std::unique_ptr<Description> description, UnitContext& unit)
      : EffectRuntime<Description>(std::move(description), unit) {}
  // Once the runtime is whole (StartSpriteRuntime): the frame aspect, the particles of the
  // current count (the count controller attached), then the effect and textures.
  void Start() {
    if (DS_DocResManager* table = this->unit().resources) imageAspect_ = desc().FrameAspect(*table);
    AttachValueCallback(controls_, this, &SpriteSystemRuntime::Resize, writableDesc().particleCount);
    if (DS_DocResManager* table = this->unit().resources) Acquire(*table);
  }
  void ReleaseDeviceObjects() override { targets_.Release(); }
  const DS_BaseSpriteProp& sprites() const override { return desc(); }
  const SpriteRun& run() const override { return run_; }
  // The time line and the clocks back to their start.
  void Reset() override {
    DS_ABObj::Reset();
    run_.Reset();
  }
  // The description, read-only.
  const Description& desc() const { return EffectRuntime<Description>::desc(); }

 protected:
  // The two things the runtime changes in its clone, both kept by the layers below: the pixel
  // placement it recomputes for a new layout, and the count parameter's listeners.
  Description& writableDesc() const { return EffectRuntime<Description>::desc(); }
  Random& random() const { return this->unit().random; }
  // The effect and textures from the unit's table.
  virtual void Acquire(DS_DocResManager&) {}
  // The per-particle operations: the description's, with the unit's generator.
  virtual void InitParticle(SpriteParticle& p) { desc().InitParticle(p, run_); }
  virtual void UpdateParticle(SpriteParticle& p) { desc().UpdateParticle(p, run_); }

  // Grows the particle list to `count` (never shrinks it) and sizes the quads; 0 does nothing.
  void Resize(unsigned int count) {
    if (count == 0) return;
    count = LimitCount(desc().Tag(), "particle count", count, this->Thinned(desc().MostParticles()));
    capacity_ = count;
    particles_.reserve(count);
    while (particles_.size() < count) {
      particles_.emplace_back();
      desc().CreateParticle(particles_.back(), imageAspect_, random());
      InitParticle(particles_.back());
    }
    vertices_.resize(static_cast<size_t>(count) * 4);
    filled_ = false;
    dirty_ = true;
  }
  // The clocks (the motion clock with the local time t, then the animation speed's), then every
  // particle in list order.
  void Update(float t) {
    run_.Advance(t, desc().speed.Get());
    animation_.Advance(t, desc().animationSpeed.Mapped());
    for (SpriteParticle& p : particles_) UpdateParticle(p);
  }
  void ResetParticles() {
    for (SpriteParticle& p : particles_) {
      p.counters = {};
      p.timers = {};
    }
  }
  // Writes the quads of the first `capacity` particles; with `skipClear`, a sprite whose colour
  // is fully transparent gets an empty quad (its drawing would change no pixel).
  void Refill(bool skipClear = false);
  // Copies the quads into the device buffers when they changed; false when there is nothing to draw.
  bool Upload(DS_2D_Light& layer) {
    const uint32_t count = static_cast<uint32_t>(vertices_.size() / 4);
    if (count == 0) return false;
    if (dirty_ || quads_.capacity() < count || !quads_.geometry().vertices) {
      SpriteVertex* out = LockSprites(layer, count);
      if (!out) return false;
      std::copy(vertices_.begin(), vertices_.end(), out);
      UnlockSprites(count);
      dirty_ = false;
    }
    batch_.spriteCount = DrawCount();
    return batch_.spriteCount > 0;
  }
  // Locks room for `count` sprites on the layer's device; null when there is none.
  SpriteVertex* LockSprites(DS_2D_Light& layer, uint32_t count) {
    gfx::Device* device = layer.device();
    return device ? quads_.Lock(*device, count) : nullptr;
  }
  // Unlocks and points the batch at the buffers, with `count` sprites to draw.
  void UnlockSprites(uint32_t count) {
    quads_.Unlock();
    const gfx::Matrix world = batch_.geometry.world;
    batch_.geometry = quads_.geometry();
    batch_.geometry.world = world;
    batch_.spriteCount = count;
  }

  SpriteRun run_{*this};
  SpeedClock animation_;  // the animation speed's phase
  float imageAspect_ = 1.0f;  // height / width of one frame of the main image
  QuadBuffers quads_;
  SpriteBatch batch_;
  RenderTargetSet targets_;
  ControlSet controls_;
};

// Makes a sprite runtime around a clone of `description` bound to the unit's view, and starts it.
template <class Runtime, class Description>
std::unique_ptr<DS_ABObj> StartSpriteRuntime(const Description& description, UnitContext& unit) {
  auto clone = CloneAs<Description>(description);
  clone->BindView(unit.globals);
  auto runtime = std::make_unique<Runtime>(std::move(clone), unit);
  runtime->Start();
  return runtime;
}

// Draws into the first level of `target`, cleared to `clearColour`, and comes back to the
// previous target and viewport; false (nothing drawn) when the target cannot be set.
bool DrawIntoTarget(gfx::Device& device, gfx::Texture& target, uint32_t clearColour, const std::function<void()>& draw);

// Where `count` sprite vertices (whole quads) drawn with `world` land on the layer's current
// target, in pixels: `columns` side-by-side rectangles of their bounds, each only as tall as
// the quads reaching into it, every quad widened by the margins, cut to the viewport (empty
// ones left out); false when nothing of them is on it.
bool SpriteTargetRects(const DS_2D_Light& layer, const gfx::Matrix& world, const SpriteVertex* vertices, size_t count,
                       float marginX, float marginY, uint32_t columns, std::vector<gfx::IntRect>& rects);
// The bounds in target pixels of `count` sprite vertices drawn with `world` on the layer's
// current target, widened by the margins and cut to the viewport; false when nothing of them
// is on it.
bool SpriteTargetBounds(const DS_2D_Light& layer, const gfx::Matrix& world, const SpriteVertex* vertices, size_t count,
                        float marginX, float marginY, gfx::IntRect& bounds);

// The target pixels between the view's top and bottom edges of `sprites` drawn with `world`,
// across the whole viewport; false when that band is not on the target.
bool ViewScissor(const DS_2D_Light& layer, const DS_BaseSpriteProp& sprites, const gfx::Matrix& world,
                 gfx::IntRect& rect);

// A picture drawn at reduced resolution into a target and laid over the current one inside
// `bounds` (target pixels). `map` takes a target pixel to the reduced target's texture
// coordinates: uv = (pixel - (map[0], map[1])) * (map[2], map[3]).
struct ReducedDrawing {
  gfx::IntRect bounds;
  std::shared_ptr<gfx::Texture> texture;
  float map[4] = {0, 0, 0, 0};
};

// Draws what `draw` draws inside `bounds` into target `index` of `targets` (made once at the
// current viewport's size / `divisor`) at 1 / `divisor` of the resolution: the device's
// projection is narrowed to the bounds while `draw` runs. False when nothing was drawn.
bool DrawReduced(gfx::Device& device, RenderTargetSet& targets, uint32_t index, const gfx::IntRect& bounds,
                 uint32_t divisor, const std::function<void()>& draw, ReducedDrawing& out);

// Lays `reduced` over the current target inside each of `rects` (target pixels) through the
// built-in effect 144 ("Composite", or "CompositeAdd" when the picture adds light).
void CompositeReduced(DS_2D_Light& layer, gfx::Effect& composite, const ReducedDrawing& reduced,
                      const std::vector<gfx::IntRect>& rects, bool additive);

// The built-in effect that draws sprites at reduced resolution and lays them over (144).
inline FileLinkValue ReducedSpritesEffect() { return FileLinkValue{u"common_res.dll", 144}; }

// The quad of one particle: corner = position - right * hw - up * hh, vertices in the order
// (corner + H, corner, corner + W + H, corner + W) with texture coordinates (U0, V1), (U0, V0),
// (U1, V1), (U1, V0).
void WriteParticleQuad(const SpriteParticle& p, uint32_t colour, float u0, float u1, float v0, float v1,
                       SpriteVertex* out);
// The same quad cut down to where its texture coordinates fall within `shown`
// (u0, u1, v0, v1).
void WriteShownQuad(const SpriteParticle& p, uint32_t colour, float u0, float u1, float v0, float v1,
                    const std::array<float, 4>& shown, SpriteVertex* out);
// The texel box of a texture's level 0 (A8R8G8B8) whose alpha is above `least`, widened by a
// texel for filtering, in texture units; the whole texture when it cannot be read.
std::array<float, 4> ShownPart(gfx::Texture& texture, uint8_t least);

template <class Description>
void SpriteSystemRuntime<Description>::Refill(bool skipClear) {
  const Description& d = desc();
  const size_t count = std::min(particles_.size(), vertices_.size() / 4);
  const float frames = d.frameCount > 0 ? static_cast<float>(d.frameCount) : 1.0f;
  for (size_t i = 0; i < count; ++i) {
    const SpriteParticle& p = particles_[i];
    float u0 = p.uRange[0], u1 = p.uRange[1], v0 = p.vRange[0], v1 = p.vRange[1];
    if (d.horizontalMirror.Get() != 0) std::swap(u0, u1);
    if (d.verticalMirror.Get() != 0) std::swap(v0, v1);
    if (d.animated) {
      const float s = run_.ScaledTime();
      if (d.frameRate > 0.0f && s - stripTime_ > 1.0f / d.frameRate) {
        stripFrame_ = d.NextImageFrame(stripFrame_, random());
        stripTime_ = s;
      } else if (stripTime_ > s) {
        stripTime_ = 0.0f;
      }
      u0 = static_cast<float>(stripFrame_) / frames;
      u1 = static_cast<float>(stripFrame_ + 1) / frames;
      if (d.horizontalMirror.Get() != 0) std::swap(u0, u1);
    }
    const uint32_t colour = d.ApplyFade(p.colour, this->Visibility());
    if (skipClear && (colour >> 24) == 0) {
      const SpriteVertex none{p.position.x, p.position.y, p.position.z, colour, 0, 0};
      std::fill_n(&vertices_[4 * i], 4, none);
      continue;
    }
    WriteShownQuad(p, colour, u0, u1, v0, v1, shown_, &vertices_[4 * i]);
  }
  filled_ = true;
  dirty_ = true;
}

// Quads a runtime draws besides its particles' own (a bent body, splashes): written on the CPU
// side, copied into buffers of their own and drawn through the layer's sprite-array drawing.
class ExtraQuads {
 public:
  std::vector<SpriteVertex>& vertices() { return vertices_; }
  const std::vector<SpriteVertex>& vertices() const { return vertices_; }
  // Draws the quads written with `texture`; nothing when there are none.
  void Draw(DS_2D_Light& layer, const gfx::Matrix& world, std::shared_ptr<gfx::Texture> texture, bool additive);

 private:
  std::vector<SpriteVertex> vertices_;
  QuadBuffers quads_;
  SpriteBatch batch_;
};

// Plain sprite systems.
class DS_SpriteArrayObj : public SpriteSystemRuntime<DS_BaseSpriteProp> {
 public:
  using SpriteSystemRuntime::SpriteSystemRuntime;
  void Render(DS_2D_Light& layer) override;
  void AdvanceTime(float localTime) override;
  void Reset() override;
  void UpdateLayout() override { writableDesc().UpdatePixelPlacement(); }
  uint32_t imageFrame() const { return imageFrame_; }

 protected:
  // The image's frames and durations and the overlay (none without a table).
  void Acquire(DS_DocResManager& table) override;
  // Draws the sprites in a shape of the class's own instead of their quads (the batch set up
  // for this frame); false leaves them to the usual drawing.
  virtual bool DrawShaped(DS_2D_Light&) { return false; }
  // Drawn after the sprites.
  virtual void DrawAfter(DS_2D_Light&) {}

 private:
  // Steps the image frame by the animation speed's clock; true when it changed.
  bool StepImageFrame();
  // Soft sprites drawn at a fraction of the resolution and laid over the picture; false when
  // that cannot be done here (the caller draws them as usual).
  bool DrawReducedSprites(DS_2D_Light& layer, uint32_t divisor);
  std::vector<std::shared_ptr<gfx::Texture>> frames_;
  std::vector<float> durations_;
  uint32_t imageFrame_ = 0;
  float lastFrameChange_ = 0.0f;
  std::shared_ptr<gfx::Texture> overlay_;
  std::shared_ptr<gfx::Effect> reducedFx_;  // effect 144, for systems drawn at reduced resolution
};

// Sprites with a glow: the sprites drawn into a 512 x 512 target with the glow texture, that
// target blended over the sprites' bounds ("Blend_Screen" or "Blend_Normal"), then the sprites
// themselves.
class DS_GlowingObj : public SpriteSystemRuntime<DS_GlowEffectCtrl> {
 public:
  DS_GlowingObj(std::unique_ptr<DS_GlowEffectCtrl> description, UnitContext& unit);
  void Render(DS_2D_Light& layer) override;
  void AdvanceTime(float localTime) override;
  const Guid& glowKey() const { return glowKey_; }

 protected:
  // The effect, then the sprite texture and the glow texture (second image).
  void Acquire(DS_DocResManager& table) override;
  // At the start of every update, before the particles move.
  virtual void FrameHook() {}

 private:
  Guid glowKey_;
  std::shared_ptr<gfx::Effect> fx_;
  std::shared_ptr<gfx::Texture> spriteTexture_;
  std::shared_ptr<gfx::Texture> glowTexture_;
};

// One effect-driven sprite: PrepareDraw sets the effect up, then the quad is drawn through it.
class DS_FXObj : public SpriteSystemRuntime<DS_BaseFXCtrl> {
 public:
  using SpriteSystemRuntime::SpriteSystemRuntime;
  void Render(DS_2D_Light& layer) override;
  void AdvanceTime(float localTime) override;

 protected:
  void Acquire(DS_DocResManager& table) override;
  // Sets the effect's technique and parameters (and draws what the sprite shows).
  virtual void PrepareDraw(DS_2D_Light&) {}
  gfx::Effect* effect() const { return fx_.get(); }

 private:
  std::shared_ptr<gfx::Effect> fx_;
};

}  // namespace saverloom
