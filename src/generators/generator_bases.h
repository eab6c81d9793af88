// The particle generator bases: the stored points and the settings shared by every generator
// (particle images, effect, two colours, blend mode, mirrors, origin, emission), and the
// particles, processes and behaviours their runtimes advance.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "media/file_link.h"
#include "params/media_param.h"
#include "effect/effect_bases.h"

namespace saverloom {

class Random;
struct GeneratorParticle;

// A per-particle process. Copying a particle clones each of its processes.
class PProcess {
 public:
  virtual ~PProcess() = default;
  // Steps the particle by dt, drawing from `random`; false when the particle is dead.
  virtual bool Apply(float dt, GeneratorParticle& particle, Random& random) = 0;
  virtual std::unique_ptr<PProcess> Clone() const = 0;
};

// Ages the particle: life += rate * dt; dead at life 1.
class PLifeConst final : public PProcess {
 public:
  explicit PLifeConst(float rate = 0.0f) : rate(rate) {}
  bool Apply(float dt, GeneratorParticle& particle, Random& random) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PLifeConst>(*this); }
  float rate;
};

// Moves field `index` at `rate` while life is strictly between low and high.
class PSteady final : public PProcess {
 public:
  PSteady(int index = 0, float low = 0.0f, float high = 0.0f, float rate = 0.0f)
      : index(index), low(low), high(high), rate(rate) {}
  bool Apply(float dt, GeneratorParticle& particle, Random& random) override;
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PSteady>(*this); }
  int index;
  float low, high, rate;
};

// Flashes field `index` above its base value at random moments.
class PTwinkle final : public PProcess {
 public:
  PTwinkle(int index = 1, float base = 1.0f) : index(index), base(base) {}
  bool Apply(float dt, GeneratorParticle& particle, Random& random) override;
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
  bool Apply(float dt, GeneratorParticle& particle, Random& random) override;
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
  bool ApplyProcesses(float dt, Random& random);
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

// The stored points of a generator. A generator's description holds its settings only; its
// runtime (generator_runtime.h) copies what it changes and owns every particle of the run.
class DS_ParticleGenerator : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_ParticleGenerator", 2);

  DS_ParticleGenerator() = default;
  DS_ParticleGenerator(const DS_ParticleGenerator&) = default;

  std::vector<GeneratorParticle> particles;
};

class DS_TexParticleGenerator : public DS_ParticleGenerator {
  SL_DOCUMENT_CLASS("DS_TexParticleGenerator", 2);

  DS_TexParticleGenerator() = default;
  DS_TexParticleGenerator(const DS_TexParticleGenerator&) = default;

  enum BlendMode { kBlendCommon = 0, kBlendScreen = 1, kBlendColorDodge = 2, kBlendSum = 3 };

  std::vector<DS_ImageFileLink> images;
  DS_HLSLEffectFile effect;
  MediaColor primaryColor;
  MediaColor secondaryColor;
  MediaParamT<int> blendMode;
  MediaParamT<int> verticalMirror;
  MediaParamT<int> horizontalMirror;
};

class DS_StaticGenerator : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS("DS_StaticGenerator", 1);

  DS_StaticGenerator() = default;
  DS_StaticGenerator(const DS_StaticGenerator&) = default;

  MediaParamT<Vector3> origin;  // pixels
};

// Emission settings. Their body is stored by the derived generators without a frame of its
// own, and without the static generator's frame.
class DS_ParticleOriginGenerator : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS("DS_ParticleOriginGenerator", 1);

  DS_ParticleOriginGenerator() = default;
  DS_ParticleOriginGenerator(const DS_ParticleOriginGenerator&) = default;
  // What stays alive at once, the rate times the lifetime, against the most emitted.
  double Work() const override;

  UINTSclaleTo<float> lifetime{0, 0.04f, 0.0f};  // 25 = 1 unit of speed-clock time
  MediaParamT<unsigned int> emissionRate;         // particles per unit of speed-clock time
  MediaParamT<unsigned int> thirdSetting;
  MediaSector sector;
  MediaSpeedParam speed{0, 0.02f, 0.0f};  // 50 = 1x
};

// A colour channel (0..1) as a byte: clamped and rounded.
uint8_t ChannelByte(float value);
// The device colour 0xAARRGGBB of a Windows colour 0x00BBGGRR with an alpha of 0..1.
uint32_t VertexColor(uint32_t colorref, float alpha);
// The transparency byte of a colour as an alpha of 0..1.
inline float ColorAlpha(const MediaColor& color) { return static_cast<float>(color.Alpha()) / 255.0f; }

}  // namespace saverloom
