// The generators that are not painted dabs: fireworks and smoke emitted from an
// origin, radial rays, a swaying plant and a still animation on one rectangle,
// and a lightning bolt between two points.
#pragma once

#include <array>
#include <vector>

#include "generators/generator_bases.h"

namespace saverloom {

// Firework settings. The derived firework's frame carries them, followed by the
// origin generator's body; there is no frame of this class in a document.
class DS_Firework : public DS_ParticleOriginGenerator {
 public:
  DS_Firework() = default;
  DS_Firework(const DS_Firework&) = default;

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }
  // A spark at the origin living `lifetime` units, flying at the spark speed in a random
  // direction of the sphere (seen from the front).
  virtual void AddSpark(float lifetime);
  // Most sparks alive at once.
  static constexpr size_t kMaxSparks = 20000;

  // Continuous mode: sparks per 0.5 unit of clock time; time-line mode: sparks per burst.
  MediaParamT<unsigned int> launchRate;
  MediaParamT<unsigned int> sparkSize;  // pixels
  UINTSclaleTo<float> sparkSpeed{0, 4.0f, 0.0f};
  UINTSclaleTo<float> furtherSetting{0, 0.04f, 1.0f};

  // Run state.
  float nextLaunchTime = 0.0f;
  bool burstArmed = true;

 protected:
  void VisitFireworkFields(Archive& archive);
};

class DS_FireworkSimple final : public DS_Firework {
  SL_DOCUMENT_CLASS(DS_FireworkSimple, 1);
  SL_CLONEABLE(DS_FireworkSimple)

  DS_FireworkSimple() = default;
  DS_FireworkSimple(const DS_FireworkSimple&) = default;
};

class DS_Smoke final : public DS_ParticleOriginGenerator {
  SL_DOCUMENT_CLASS(DS_Smoke, 1);
  SL_CLONEABLE(DS_Smoke)

  DS_Smoke() = default;
  DS_Smoke(const DS_Smoke&) = default;

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  int64_t BuiltInEffect() const override;
  // The origin generator's particle with the wind, growing, fading in and out and spinning.
  OriginParticle CreateParticle() override;
  // The puffs as oriented quads into slot 0: side = third setting x size.
  void WritePuffs(DS_ParticlesObj& object);

  // Horizontal acceleration: 0..100 maps to -100..+100 pixels per unit².
  UINTSclaleTo<float> wind{0, 2.0f, -100.0f};
};

class DS_RadialRays final : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS(DS_RadialRays, 1);
  SL_CLONEABLE(DS_RadialRays)

  DS_RadialRays() = default;
  DS_RadialRays(const DS_RadialRays&) = default;

  enum RotationMode { kTurnForwards = 0, kTurnBackwards = 1, kSwing = 2 };

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  int64_t BuiltInEffect() const override;
  // The rays into slot 0 (the random lengths and spacing replay from the seed; the program's
  // random sequence is put back afterwards).
  void WriteRays(DS_ParticlesObj& object);
  // The current rotation angle in radians.
  float Angle() const;
  // More rays than this are not drawn.
  static constexpr unsigned int kMaxRays = 4096;

  MediaParamT<unsigned int> rayLength;  // pixels
  MediaParamT<unsigned int> rayWidth;   // pixels
  MediaParamT<unsigned int> rayCount;
  MediaParamT<int> furtherInteger;  // stored and copied, not used by the rays
  MediaParamT<int> randomise;       // non-zero: random lengths and spacing from the seed
  MediaParamT<unsigned int> seed;
  UINTSclaleTo<float> minimumLength{0, -0.01f, 1.0f};
  MediaSpeedParam rotationSpeed{0, 1.0f, 0.0f};  // its phase is the angle in radians
  MediaParamT<int> rotationMode;
  UINTSclaleTo<float> minimumSize{0, -0.01f, 1.0f};  // the size reached while invisible
  UINTSclaleTo<float> swingAmplitude{0, 1.0f, 0.0f};  // radians

  // Run state: rotation about z, row-major 4 x 4.
  std::array<float, 16> rotation{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// One rectangle in pixels; base of the plant and the still animation.
class DS_SingleRectGN : public DS_StaticGenerator {
  SL_DOCUMENT_CLASS(DS_SingleRectGN, 2);

  DS_SingleRectGN() = default;
  DS_SingleRectGN(const DS_SingleRectGN&) = default;

  // One quad from the rectangle, mirrored as set.
  void Prepare(DS_ParticlesObj& object) override;

  MediaQuad rectangle;
};

class DS_Plant final : public DS_SingleRectGN {
  SL_DOCUMENT_CLASS(DS_Plant, 1);
  SL_CLONEABLE(DS_Plant)

  DS_Plant() = default;
  DS_Plant(const DS_Plant&) = default;

  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }

  MediaSpeedParam speed{0, 0.02f, 0.0f};
  UINTSclaleTo<float> frequency{0, 0.1f, 0.0f};
  UINTSclaleTo<float> waveMagnitude{0, 0.002f, 0.0f};
  UINTSclaleTo<float> bendMagnitude{0, 0.002f, 0.0f};
};

class DS_StaticAnimation final : public DS_SingleRectGN {
  SL_DOCUMENT_CLASS(DS_StaticAnimation, 1);
  SL_CLONEABLE(DS_StaticAnimation)

  // Draws through the built-in effect of the shared resource module.
  DS_StaticAnimation() { effect.value = FileLinkValue{u"common_res.dll", 116}; }
  DS_StaticAnimation(const DS_StaticAnimation&) = default;

  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  int64_t BuiltInEffect() const override { return 116; }
  bool NeedsEffect() const override { return true; }
  // Steps image 0's frames by the clock time c, backwards when asked.
  void StepFrames(float c);

  MediaSpeedParam speed{0, 0.01f, 0.0f};
  MediaParamT<int> playBackwards;
  float lastFrameChange = 0.0f;  // run state
};

// A generator between a start point and an end point, in pixels.
class DS_StringGenerator : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS(DS_StringGenerator, 1);

  DS_StringGenerator() = default;
  DS_StringGenerator(const DS_StringGenerator&) = default;

  MediaParamT<Vector3> startPoint;
  MediaParamT<Vector3> endPoint;
};

// One point of a bolt: position, width and texture parameter along the bolt.
struct BoltPoint {
  Vector3 position;
  float width = 1.0f;
  float texture = 0.0f;
};

// A bolt or one of its branches, with the branches that start from its points.
struct BoltNode {
  std::vector<BoltPoint> points;
  std::vector<BoltNode> children;
  std::vector<size_t> childStarts;  // the point each child starts from
  size_t NodeCount() const;
  size_t SegmentCount() const;
};

class DS_LightningGN final : public DS_StringGenerator {
  SL_DOCUMENT_CLASS(DS_LightningGN, 2);
  SL_CLONEABLE(DS_LightningGN)

  DS_LightningGN() = default;
  DS_LightningGN(const DS_LightningGN&) = default;

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  void ResetTimeLine() override;
  int64_t BuiltInEffect() const override;
  bool NeedsEffect() const override { return true; }
  // A new bolt from the start to the end point (the same bolt every time unless a new shape
  // is asked for each time).
  void Generate();
  // The alpha factor of a point with texture parameter x, from the time line.
  float AlphaAlong(float x) const;
  void WriteGeometry(DS_ParticlesObj& object);

  // Bounds that keep a bolt finite whatever the settings say.
  static constexpr unsigned int kMaxGenerations = 9;
  static constexpr unsigned int kMaxBranches = 32;

  MediaParamT<unsigned int> segmentWidth;  // slot-0 quads, pixels per unit of point width
  MediaParamT<unsigned int> generations;   // subdivisions of the main bolt
  UINTSclaleTo<float> maximumOffset{0, 0.004f, 0.0f};
  MediaParamT<unsigned int> seed;
  UINTSclaleTo<float> branchLength{0, 0.01f, 0.0f};
  UINTSclaleTo<float> branchAngle{0, 3.1415927f / 200.0f, 0.0f};  // radians
  UINTSclaleTo<float> startWidth{0, -0.01f, 1.0f};
  MediaParamT<unsigned int> firstBranchCount;
  MediaParamT<unsigned int> secondBranchCount;
  MediaParamT<unsigned int> thirdBranchCount;
  UINTSclaleTo<float> flicker{0, 0.01f, 0.0f};
  MediaParamT<unsigned int> glowWidth;  // slot-1 quads and end caps, pixels per unit of point width
  MediaParamT<int> newShapeEachTime;    // non-zero: the generator is not reseeded

  // Run state.
  BoltNode bolt;
  float millisecondClock = 0.0f;
  float lastTime = 0.0f;
  bool built = false;

  // The seven time-line values of a version 1 stream, in tenths of hundredths (milliseconds).
  static constexpr size_t kLegacyTimeLineValues = 7;
};

}  // namespace saverloom
