// The particle generator bases: descriptions that own their particle state
// (stored points, emitted particles) and the settings shared by every generator
// (particle images, effect, two colours, blend mode, mirrors, origin, emission).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "media/file_link.h"
#include "drawing/drawables.h"
#include "params/media_param.h"
#include "effect/effect_bases.h"

namespace saverloom {

class DS_ParticlesObj;
class DS_2D_Light;
struct GeneratorParticle;

// A per-particle process. Copying a particle clones each of its processes.
class PProcess {
 public:
  virtual ~PProcess() = default;
  // Steps the particle by dt; false when the particle is dead.
  virtual bool Apply(float dt, GeneratorParticle& particle) = 0;
  virtual std::unique_ptr<PProcess> Clone() const = 0;
};

// Ages the particle: life += rate * dt; dead at life 1.
class PLifeConst final : public PProcess {
 public:
  explicit PLifeConst(float rate = 0.0f) : rate(rate) {}
  bool Apply(float dt, GeneratorParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PLifeConst>(*this); }
  float rate;
};

// Moves field `index` at `rate` while life is strictly between low and high.
class PSteady final : public PProcess {
 public:
  PSteady(int index = 0, float low = 0.0f, float high = 0.0f, float rate = 0.0f)
      : index(index), low(low), high(high), rate(rate) {}
  bool Apply(float dt, GeneratorParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PSteady>(*this); }
  int index;
  float low, high, rate;
};

// Flashes field `index` above its base value at random moments.
class PTwinkle final : public PProcess {
 public:
  PTwinkle(int index = 1, float base = 1.0f) : index(index), base(base) {}
  bool Apply(float dt, GeneratorParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PTwinkle>(*this); }
  int index;
  float timer = 0.0f;
  float base;
  float next = 0.0f;
};

// Constant acceleration.
class PKinetic final : public PProcess {
 public:
  PKinetic() = default;
  PKinetic(Vector3 velocity, Vector3 acceleration) : velocity(velocity), acceleration(acceleration) {}
  bool Apply(float dt, GeneratorParticle& particle) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PKinetic>(*this); }
  Vector3 velocity;
  Vector3 acceleration;
};

// A stored point of a generator: a dab, a star, a spark.
struct GeneratorParticle {
  GeneratorParticle() = default;
  GeneratorParticle(const GeneratorParticle& other);
  GeneratorParticle& operator=(const GeneratorParticle& other);
  GeneratorParticle(GeneratorParticle&&) noexcept = default;
  GeneratorParticle& operator=(GeneratorParticle&&) noexcept = default;

  Vector3 position;
  float life = 0.0f;    // process clock: 0 born, 1 dead under PLifeConst
  float value1 = 1.0f;  // size factor
  float value2 = 1.0f;  // brightness factor
  std::vector<std::unique_ptr<PProcess>> processes;

  // Field k of the processes: life (0), value1 (1), value2 (2); any other index none.
  float* Field(int k);
  // Applies every process (all of them, no short cut); alive when every one says so.
  bool ApplyProcesses(float dt);
};

// What an emitted particle does every step, with its data.
enum class ParticleBehaviourKind { Move, Grow, FadeIn, FadeOut, Spin };
struct ParticleBehaviour {
  ParticleBehaviourKind kind = ParticleBehaviourKind::Move;
  std::vector<float> data;
};

// A particle emitted at run time from an origin.
struct OriginParticle {
  float life = -1.0f;  // remaining lifetime
  Vector3 position;
  Vector3 velocity;
  Vector3 acceleration;
  Vector3 axisA;
  Vector3 axisB;
  float size = 100.0f;
  float alpha = 1.0f;
  std::vector<ParticleBehaviour> behaviours;

  // Runs every behaviour with dt, in order.
  void RunBehaviours(float dt);
};

// A non-owning link to the runtime object a description serves. A copy starts unbound.
template <class T>
class RuntimeBinding {
 public:
  RuntimeBinding() = default;
  RuntimeBinding(const RuntimeBinding&) {}
  RuntimeBinding& operator=(const RuntimeBinding&) { return *this; }
  T* get() const { return object_; }
  void bind(T* object) { object_ = object; }

 private:
  T* object_ = nullptr;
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

class DS_ParticleGenerator : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS(DS_ParticleGenerator, 2);

  DS_ParticleGenerator() = default;
  DS_ParticleGenerator(const DS_ParticleGenerator&) = default;

  // A DS_ParticlesObj around a clone, prepared once (with the unit's resource table current).
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;

  virtual void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) = 0;
  // t is the local time the runtime object's AdvanceTime receives.
  virtual void Update(float t, DS_ParticlesObj& object) = 0;
  virtual void Prepare(DS_ParticlesObj& object) = 0;
  virtual bool HitTest(const Point&) const { return false; }
  virtual bool NeedsSceneCopy() const { return false; }

  // The stored particles' processes with dt; the dead are removed.
  void ProcessStoredParticles(float dt);
  // The time line's visibility now.
  float Visibility() const { return timeLine.GetVisibility(); }

  std::vector<GeneratorParticle> particles;
};

class DS_TexParticleGenerator : public DS_ParticleGenerator {
  SL_DOCUMENT_CLASS(DS_TexParticleGenerator, 2);

  DS_TexParticleGenerator() = default;
  DS_TexParticleGenerator(const DS_TexParticleGenerator&) = default;

  // Screen and colour dodge blend with the picture drawn so far.
  bool NeedsSceneCopy() const override { return blendMode.Get() == 1 || blendMode.Get() == 2; }
  // Binds the runtime object, resolves the images and fetches the effect.
  void Prepare(DS_ParticlesObj& object) override;

  enum BlendMode { kBlendCommon = 0, kBlendScreen = 1, kBlendColorDodge = 2, kBlendSum = 3 };

  // ---- drawing paths ----
  // Slot 0 with the image blended over the slide (texture x diffuse), no effect.
  void DrawDirect(DS_2D_Light& layer, DS_ParticlesObj& object, const std::shared_ptr<gfx::Texture>& texture);
  // "BlendMask": slot 0 into render target 0 with the image as "Texture1", then Compose.
  void DrawMasked(DS_2D_Light& layer, DS_ParticlesObj& object, const std::shared_ptr<gfx::Texture>& texture);
  // The target over the slide by the blend mode, through the full-screen mesh.
  void Compose(DS_2D_Light& layer, const std::shared_ptr<gfx::Texture>& target);
  // "JoinMask": slots 0 and 1 with images 0 and 1 into render target 0, then Compose.
  void DrawJoinedMasks(DS_2D_Light& layer, DS_ParticlesObj& object);
  // "BlendMask_Max": slot 0 into target 0 and slot 1 into target 1 with image 0, then "Main"
  // over the slide with the scene as "Texture1", slot 1 as "Texture2" and slot 0 as "Texture3".
  // Nothing is drawn when drawBounds is empty; "Bounds" (target fractions, left, top, right,
  // bottom) tells our effects where the quads are, so they skip the rest of the screen.
  void DrawMaxComposite(DS_2D_Light& layer, DS_ParticlesObj& object);
  // Direct without an effect, else Masked: the airbrushes' and the rays' path.
  void DrawDirectOrMasked(DS_2D_Light& layer, DS_ParticlesObj& object, const std::shared_ptr<gfx::Texture>& texture);

  // The current texture of image `index` (null when there is none).
  std::shared_ptr<gfx::Texture> ImageTexture(size_t index) const;
  // The class's built-in effect in the shared module, used when the document names an effect
  // we cannot run (or names none and the class draws only through an effect); 0: none.
  virtual int64_t BuiltInEffect() const { return 0; }
  // Whether the class draws only through an effect (then an empty link takes the built-in one).
  virtual bool NeedsEffect() const { return false; }
  // Mirrors applied to a written quad.
  void ApplyMirrors(std::array<SpriteVertex, 4>& quad) const;

  std::vector<DS_ImageFileLink> images;
  DS_HLSLEffectFile effect;
  MediaColor primaryColor;
  MediaColor secondaryColor;
  MediaParamT<int> blendMode;
  MediaParamT<int> verticalMirror;
  MediaParamT<int> horizontalMirror;

  // Run state: the render target is keyed by the GUID, which clones share.
  Guid renderTargetId = NewRandomGuid();
  ds_string renderTargetName;
  uint8_t reservedByte = 1;
  RuntimeBinding<DS_ParticlesObj> runtime;
  std::vector<GeneratorImage> imageRecords;
  std::shared_ptr<gfx::Effect> effectObject;
  QuadBounds drawBounds;  // set by the generators that draw through DrawMaxComposite
};

class DS_StaticGenerator : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS(DS_StaticGenerator, 1);

  DS_StaticGenerator() = default;
  DS_StaticGenerator(const DS_StaticGenerator&) = default;

  MediaParamT<Vector3> origin;  // pixels
};

// Emits particles from the origin. Its body is stored by the derived generators
// without a frame of its own, and without the static generator's frame.
class DS_ParticleOriginGenerator : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS(DS_ParticleOriginGenerator, 1);

  DS_ParticleOriginGenerator() = default;
  DS_ParticleOriginGenerator(const DS_ParticleOriginGenerator&) = default;

  // A particle at the origin with the lifetime, moving at 100 in a direction of the sector.
  virtual OriginParticle CreateParticle();
  // One emission step of dt: ages the emitted particles (the dead go) and emits at the rate
  // times the visibility. Nothing is owed for time when the rate or the visibility is 0, and
  // no step emits more than one step's worth.
  void Emit(float dt);
  // Advances the speed clock with t and emits with its step.
  void UpdateEmission(float t);

  // More emitted particles than this are not made (a hostile rate cannot exhaust memory).
  static constexpr size_t kMaxEmitted = 20000;

  UINTSclaleTo<float> lifetime{0, 0.04f, 0.0f};  // 25 = 1 unit of speed-clock time
  MediaParamT<unsigned int> emissionRate;         // particles per unit of speed-clock time
  MediaParamT<unsigned int> thirdSetting;
  MediaSector sector;
  MediaSpeedParam speed{0, 0.02f, 0.0f};  // 50 = 1x

  // Run state.
  std::vector<OriginParticle> emitted;
  float emissionAccumulator = 0.0f;
};

// A colour channel (0..1) as a byte: clamped and rounded.
uint8_t ChannelByte(float value);
// The device colour 0xAARRGGBB of a Windows colour 0x00BBGGRR with an alpha of 0..1.
uint32_t VertexColor(uint32_t colorref, float alpha);

}  // namespace saverloom
