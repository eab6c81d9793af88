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

  DS_ImageFileLink dabImage;
  MediaSpeedParam animationSpeed{0, 0.01f, 0.0f};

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

  MediaSpeedParam twinkleSpeed{0, 0.01f, 1.0f};  // 0 = 1x
};

// Glints that grow, shrink and spin, drawn in two colours through a mask.
class DS_Bling final : public DS_AirBrush {
  SL_DOCUMENT_CLASS(DS_Bling, 2);
  SL_CLONEABLE(DS_Bling)

  DS_Bling() = default;
  DS_Bling(const DS_Bling&) = default;

  MediaSpeedParam lifeSpeed{0, 0.02f, 0.0f};  // clock A
  TimeParam shrinkTime;                       // units of clock A
  TimeParam growTime;
  MediaSpeedParam spinSpeed{0, 0.02f, 0.0f};  // clock B: its phase is the spin angle in radians
  UINTSclaleTo<float> minimumSize{0, 0.01f, 0.0f};  // fraction of the brush size
};

}  // namespace saverloom
