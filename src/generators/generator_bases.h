// The particle generator bases: descriptions that own their particle state
// (stored points, emitted particles) and the settings shared by every generator
// (particle images, effect, two colours, blend mode, mirrors, origin, emission).
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "document/file_link.h"
#include "params/media_param.h"
#include "playback/effect_bases.h"

namespace saverloom {

class DS_ParticlesObj;
struct GeneratorParticle;

// A per-particle process. Copying a particle clones each of its processes.
class PProcess {
 public:
  virtual ~PProcess() = default;
  virtual std::unique_ptr<PProcess> Clone() const = 0;
};

// Ages the particle: life += rate * dt; dead at life 1.
class PLifeConst final : public PProcess {
 public:
  explicit PLifeConst(float rate = 0.0f) : rate(rate) {}
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PLifeConst>(*this); }
  float rate;
};

// Moves field `index` at `rate` while life is strictly between low and high.
class PSteady final : public PProcess {
 public:
  PSteady(int index = 0, float low = 0.0f, float high = 0.0f, float rate = 0.0f)
      : index(index), low(low), high(high), rate(rate) {}
  std::unique_ptr<PProcess> Clone() const override { return std::make_unique<PSteady>(*this); }
  int index;
  float low, high, rate;
};

// Flashes field `index` above its base value at random moments.
class PTwinkle final : public PProcess {
 public:
  PTwinkle(int index = 1, float base = 1.0f) : index(index), base(base) {}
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


class DS_ParticleGenerator : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS(DS_ParticleGenerator, 2);

  DS_ParticleGenerator() = default;
  DS_ParticleGenerator(const DS_ParticleGenerator&) = default;

  virtual bool HitTest(const Point&) const { return false; }
  virtual bool NeedsSceneCopy() const { return false; }

  std::vector<GeneratorParticle> particles;
};

class DS_TexParticleGenerator : public DS_ParticleGenerator {
  SL_DOCUMENT_CLASS(DS_TexParticleGenerator, 2);

  DS_TexParticleGenerator() = default;
  DS_TexParticleGenerator(const DS_TexParticleGenerator&) = default;

  // Screen and colour dodge blend with the picture drawn so far.
  bool NeedsSceneCopy() const override { return blendMode.Get() == 1 || blendMode.Get() == 2; }

  enum BlendMode { kBlendCommon = 0, kBlendScreen = 1, kBlendColorDodge = 2, kBlendSum = 3 };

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

  UINTSclaleTo<float> lifetime{0, 0.04f, 0.0f};  // 25 = 1 unit of speed-clock time
  MediaParamT<unsigned int> emissionRate;         // particles per unit of speed-clock time
  MediaParamT<unsigned int> thirdSetting;
  MediaSector sector;
  MediaSpeedParam speed{0, 0.02f, 0.0f};  // 50 = 1x

  // Run state.
  std::vector<OriginParticle> emitted;
  float emissionAccumulator = 0.0f;
};

}  // namespace saverloom
