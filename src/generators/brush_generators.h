// Brush generators: the dabs the author painted onto the slide, drawn as one
// quad each (air brushes, twinkling stars, bling).
#pragma once

#include <array>
#include <vector>

#include "generators/generator_bases.h"

namespace saverloom {

// The plain airbrush; only its derived brushes are stored in documents.
class DS_AirBrush : public DS_TexParticleGenerator {
  SL_DOCUMENT_CLASS(DS_AirBrush, 1);

  DS_AirBrush() = default;
  DS_AirBrush(const DS_AirBrush&) = default;

  // One geometry slot; the dabs are written by Rebuild.
  void Prepare(DS_ParticlesObj& object) override;
  void Update(float, DS_ParticlesObj&) override {}
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  // The class's default effect when the document names one we cannot run.
  int64_t BuiltInEffect() const override;
  // Adds a dab where the author paints (authoring only; playback never calls it).
  virtual void PlaceParticle(const Vector3& point);
  // Every dab as an axis-aligned quad of brush size x value1 wide, dab aspect high.
  void Rebuild();

  MediaParamT<unsigned int> brushSize;  // pixels
  std::vector<GeneratorParticle> dabs;

  // Run state: height / width of a dab.
  float dabAspect = 1.0f;
};

class DS_CustomAirBrush final : public DS_AirBrush {
  SL_DOCUMENT_CLASS(DS_CustomAirBrush, 1);
  SL_CLONEABLE(DS_CustomAirBrush)

  DS_CustomAirBrush() = default;
  DS_CustomAirBrush(const DS_CustomAirBrush&) = default;

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  // Steps the dab image's frame by the clock time c.
  void StepImage(float c);

  DS_ImageFileLink dabImage;
  MediaSpeedParam animationSpeed{0, 0.01f, 0.0f};
  GeneratorImage dabRecord;  // run state: the dab image's frames

  // Run state: the dab image's frame durations and image-info words, and its animation.
  std::vector<float> frameDurations;
  std::array<uint32_t, 6> imageInfo{};
  size_t currentFrame = 0;
  float lastFrameChange = 0.0f;
};

class DS_TwinklingStars final : public DS_AirBrush {
  SL_DOCUMENT_CLASS(DS_TwinklingStars, 1);
  SL_CLONEABLE(DS_TwinklingStars)

  DS_TwinklingStars() = default;
  DS_TwinklingStars(const DS_TwinklingStars&) = default;

  // Dabs read from the document are bare points: each gets a twinkle of its own size here,
  // so that painted stars twinkle during playback too.
  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void PlaceParticle(const Vector3& point) override;

  MediaSpeedParam twinkleSpeed{0, 0.01f, 1.0f};  // 0 = 1x
};

// Glints that grow, shrink and spin, drawn in two colours through a mask.
class DS_Bling final : public DS_AirBrush {
  SL_DOCUMENT_CLASS(DS_Bling, 2);
  SL_CLONEABLE(DS_Bling)

  DS_Bling() = default;
  DS_Bling(const DS_Bling&) = default;

  void Prepare(DS_ParticlesObj& object) override;
  void Update(float t, DS_ParticlesObj& object) override;
  void Draw(DS_2D_Light& layer, DS_ParticlesObj& object) override;
  void PlaceParticle(const Vector3& point) override;
  bool NeedsEffect() const override { return true; }
  // A fresh grow-and-shrink cycle; pre-aged to a random point of it when asked.
  void GiveCycle(GeneratorParticle& dab, bool preAge) const;
  // The shortest grow or shrink time: a time of 0 would make the size jump in one step.
  static constexpr float kMinimumPhase = 0.01f;

  MediaSpeedParam lifeSpeed{0, 0.02f, 0.0f};  // clock A
  TimeParam shrinkTime;                       // units of clock A
  TimeParam growTime;
  MediaSpeedParam spinSpeed{0, 0.02f, 0.0f};  // clock B: its phase is the spin angle in radians
  UINTSclaleTo<float> minimumSize{0, 0.01f, 0.0f};  // fraction of the brush size
};

}  // namespace saverloom
