// The runtimes of the particle generators. DS_ParticlesObj, the base of every one, owns the
// description clone (settings only) and the geometry slots the quads are written into; the
// runtime of each generator class derives from it through GeneratorRuntimeOf, owns the run's
// particles and clocks, and advances and draws them with its unit's generator and table. Slots
// only grow; a slot holds its quads in runs of at most kSpritesPerRun so that 16-bit indices
// never wrap, however many quads it holds. Render targets are made at the back buffer's size
// on first use and dropped before a device reset.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "generators/generator_bases.h"
#include "drawing/image_layer.h"
#include "drawing/quad_buffers.h"
#include "drawing/render_targets.h"
#include "effect/effect_bases.h"
#include "platform/gfx/device_types.h"

namespace saverloom {

// Four sprite vertices: bottom-left, top-left, bottom-right, top-right (in screen terms).
using GeneratorQuad = std::array<SpriteVertex, 4>;

// ---- quad writers (white, texture coordinates (0, 1), (0, 0), (1, 1), (1, 0)) ----
// Axis-aligned: centre and size.
GeneratorQuad AxisQuad(Vector3 centre, float width, float height);
// A square of side `size` at `centre` with unit axes `right` and `up`.
GeneratorQuad OrientedSquare(Vector3 centre, Vector3 right, Vector3 up, float size);
// From `a` along `d`, widths wa at a and wb at a + d; a zero-length segment is a point.
GeneratorQuad SegmentQuad(Vector3 a, Vector3 d, float wa, float wb);
// Mirrors: horizontal swaps u of the first and third and of the second and fourth vertex,
// vertical swaps v of the first and fourth and of the second and third.
void MirrorQuad(GeneratorQuad& quad, bool horizontal, bool vertical);
void SetQuadColor(GeneratorQuad& quad, uint32_t color);

// Writes into one locked slot; writes beyond its quad count are dropped.
class QuadWriter {
 public:
  QuadWriter() = default;
  bool ok() const { return ok_; }
  uint32_t count() const { return count_; }
  void Write(uint32_t q, const GeneratorQuad& quad);

 private:
  friend class DS_ParticlesObj;
  std::vector<SpriteVertex*> runs_;
  uint32_t count_ = 0;
  bool ok_ = false;
};

// The layer-pixel rectangle a generator's quads cover this frame (empty: nothing to draw).
struct QuadBounds {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;
  void Add(float x, float y);
  void Add(const std::array<SpriteVertex, 4>& quad);
};

// The particle images of a generator as resolved at Prepare: every frame's texture, the frame
// durations of an animated picture and the frame shown now.
struct GeneratorImage {
  std::vector<std::shared_ptr<gfx::Texture>> frames;
  std::vector<float> durations;
  float ratio = 1.0f;  // height / width
  size_t current = 0;
  std::shared_ptr<gfx::Texture> Current() const { return current < frames.size() ? frames[current] : nullptr; }
};

// An image record from the table (none when there is no table).
GeneratorImage ResolveImage(DS_DocResManager* table, const FileLinkValue& link);

// Where a render target is drawn: its size (0: the back buffer's) and, when `clip` is set,
// the only pixels cleared and drawn.
struct TargetArea {
  uint32_t width = 0, height = 0;
  bool clip = false;
  gfx::IntRect rect;
};

// The base of every generator runtime. The runtimes read their description as settings()
// (const); the particles, clocks and images of the run are their own.
class DS_ParticlesObj : public DS_ABObj {
 public:
  // The slots' buffers are made on the unit's device.
  DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> description, UnitContext& unit);

  // Once, right after the runtime is made.
  virtual void Prepare() {}
  void ReleaseDeviceObjects() override { targets_.Release(); }

  // The unit's generator: every random draw of the run.
  Random& random() const { return unit().random; }

  // ---- geometry slots ----
  void ResizeSlots(size_t count);
  size_t SlotCount() const { return slots_.size(); }
  // Room for n quads in slot i (its buffers never shrink); quad count i becomes n.
  void EnsureCapacity(size_t i, uint32_t quads);
  // The whole slot for writing; a writer that is not ok() when slot i does not exist or its
  // buffers cannot be made (the frame's writes are then skipped).
  QuadWriter Lock(size_t i);
  void Unlock(size_t i);
  uint32_t QuadCount(size_t i) const { return i < slots_.size() ? slots_[i].quads : 0; }
  // Quads the slot's buffers hold.
  uint32_t Capacity(size_t i) const;
  // Slot i's quads through every pass of the effect, or without one blended as texture x
  // diffuse with `texture` on stage 0; in runs of at most kSpritesPerRun quads.
  void DrawSlot(DS_2D_Light& layer, size_t i, gfx::Effect* effect);
  // The quads slot i holds now, read back from its buffers (tests and tools).
  std::vector<GeneratorQuad> ReadQuads(size_t i);

  // ---- render targets ----
  // Target `index` of width x height (0: the back buffer's), made on first use.
  std::shared_ptr<gfx::Texture> Target(uint32_t index, uint32_t width = 0, uint32_t height = 0);
  // Draws into target `index` (cleared to `clearColor` within the area) until EndTarget; false
  // when it cannot be made (nothing is redirected then).
  bool BeginTarget(DS_2D_Light& layer, uint32_t index, uint32_t clearColor, const TargetArea& area = {});
  // Switches the redirected drawing to another target, cleared within the area.
  bool SwitchTarget(uint32_t index, uint32_t clearColor, const TargetArea& area = {});
  void EndTarget();

  gfx::Device* device() const { return device_; }

 private:
  struct Slot {
    std::vector<QuadBuffers> runs;  // each holds at most kSpritesPerRun quads
    uint32_t quads = 0;
  };
  gfx::Device* device_ = nullptr;
  std::vector<Slot> slots_;
  RenderTargetSet targets_;
  std::shared_ptr<gfx::Surface> savedTarget_;
  std::shared_ptr<gfx::Surface> savedDepth_;
  bool redirected_ = false;
};

// A generator runtime reading the settings of its own description class.
template <class Description, class Base = DS_ParticlesObj>
class GeneratorRuntimeOf : public Base {
 public:
  using Base::Base;
  const Description& settings() const { return static_cast<const Description&>(this->description()); }
};

// CreateInstance of a generator: the runtime around a clone bound to the unit's view, prepared.
template <class Runtime, class Description>
std::unique_ptr<DS_ABObj> StartGenerator(const Description& description, UnitContext& unit) {
  std::unique_ptr<Description> clone = CloneAs(description);
  clone->BindView(unit.globals);
  auto runtime = std::make_unique<Runtime>(std::move(clone), unit);
  runtime->Prepare();
  return runtime;
}

// The images, the effect and the drawing paths every textured generator uses.
class TexGeneratorRuntime : public GeneratorRuntimeOf<DS_TexParticleGenerator> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  // Resolves the images and fetches the effect from the unit's table.
  void Prepare() override;
  // Colour dodge blends with the picture drawn so far, and so does screen through Compose.
  bool NeedsSceneCopy() const override;

  // The current texture of image `index` (null when there is none).
  std::shared_ptr<gfx::Texture> ImageTexture(size_t index) const;
  gfx::Effect* effect() const { return effect_.get(); }
  const std::vector<GeneratorImage>& images() const { return images_; }

 protected:
  // The class's built-in effect in the shared module, used when the document names an effect
  // we cannot run (or names none and the class draws only through an effect); 0: none.
  virtual int64_t BuiltInEffect() const { return 0; }
  // Whether the class draws only through an effect (then an empty link takes the built-in one).
  virtual bool NeedsEffect() const { return false; }
  // Whether the class screens straight over the slide (DrawStraight), needing no scene copy.
  virtual bool ScreensStraight() const { return false; }
  // Mirrors applied to a written quad.
  void ApplyMirrors(GeneratorQuad& quad) const;

  // Back to the states the slide's layer draws with (every path ends so).
  void LeavePlainStates(DS_2D_Light& layer);

  // ---- drawing paths ----
  // Slot 0 with the image blended over the slide (texture x diffuse), no effect.
  void DrawDirect(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture) { DrawSlotDirect(layer, 0, texture); }
  void DrawSlotDirect(DS_2D_Light& layer, size_t slot, const std::shared_ptr<gfx::Texture>& texture);
  // "BlendMask": slot 0 into render target 0 with the image as "Texture1", then Compose; or
  // straight over the slide where the blend mode allows.
  void DrawMasked(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture);
  // The slots, each with its texture as "Texture1", straight over the slide by the blend mode
  // ("Direct_Common" over, "Direct_Screen" screened, "Direct_Sum" added), which the masks and
  // Compose would otherwise do through a whole-screen target. False when the mode reads the
  // scene (colour dodge) or the effect has no such technique; nothing is drawn then.
  struct SlotImage {
    size_t slot;
    std::shared_ptr<gfx::Texture> texture;
  };
  bool DrawStraight(DS_2D_Light& layer, std::initializer_list<SlotImage> slots);
  // The target over the slide by the blend mode, through the full-screen mesh.
  void Compose(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& target);
  // "JoinMask": slots 0 and 1 with images 0 and 1 into render target 0, then Compose.
  void DrawJoinedMasks(DS_2D_Light& layer);
  // A slot drawn into the glow target through a technique of the effect.
  struct GlowPass {
    size_t slot;
    const char* technique;
  };
  // The glow composite of the firework and the lightning, all within drawBounds_ grown by
  // `reach` layer pixels: the glow passes into a quarter-size target 0 with image 0 as
  // "Texture1", blurred once into target 1 ("Blur", "Texel" = one texel in target fractions);
  // slot 0 ("Core", image 0) straight over the slide, then the blurred glow over the bounds
  // ("Main", "Texture2" = the glow, "ScreenSize" = the target's size in pixels), through the
  // cells of `coverSlot` when there is one. "Area" (left, top, right, bottom in target
  // fractions) tells the effect where it draws.
  void DrawGlowComposite(DS_2D_Light& layer, std::initializer_list<GlowPass> glow, float reach, int coverSlot = -1);
  // Slot `slot` becomes the cells (squares of side `cell`, layer pixels) of drawBounds_ that
  // the quads, grown by `reach`, touch: where a small target is laid over the slide.
  void WriteCover(size_t slot, const std::vector<GeneratorQuad>& quads, float cell, float reach, bool round = false);
  // Where a quarter-size target for drawBounds_ grown by `reach` layer pixels is drawn: the
  // bounds in the current target's pixels, that target's size, and the small target's area.
  struct SmallArea {
    gfx::IntRect rect;
    int32_t width = 0, height = 0;
    TargetArea target;
  };
  bool SmallTargetArea(DS_2D_Light& layer, float reach, SmallArea& out) const;
  // Direct without an effect, else Masked: the airbrushes' and the rays' path.
  void DrawDirectOrMasked(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& texture);

  std::vector<GeneratorImage> images_;
  std::shared_ptr<gfx::Effect> effect_;
  QuadBounds drawBounds_;  // set by the generators that draw through DrawMaxComposite
};

// Emission from the origin: the emitted particles age and new ones come at the rate.
class OriginGeneratorRuntime : public GeneratorRuntimeOf<DS_ParticleOriginGenerator, TexGeneratorRuntime> {
 public:
  using GeneratorRuntimeOf::GeneratorRuntimeOf;

  // A particle at the origin with the lifetime, moving at 100 in a direction of the sector.
  virtual OriginParticle CreateParticle();
  // One emission step of dt: ages the emitted particles (the dead go) and emits at the rate
  // times the visibility. Nothing is owed for time when the rate or the visibility is 0, and
  // no step emits more than one step's worth.
  void Emit(float dt);
  // Advances the speed clock with t and emits with its step.
  void UpdateEmission(float t);
  const std::vector<OriginParticle>& emitted() const { return emitted_; }

  // More emitted particles than this are not made (a hostile rate cannot exhaust memory).
  static constexpr uint32_t kMaxEmitted = 20000;

 protected:
  SpeedClock speed_;  // runs at settings().speed
  std::vector<OriginParticle> emitted_;
  float emissionAccumulator_ = 0.0f;
};

}  // namespace saverloom
