// Image layers that put the picture under or beside water: a rippling water
// surface with falling drops, a mirrored lake below a horizon, and an underwater
// wobble over the whole slide.
#pragma once

#include <memory>

#include "layers/image_layer.h"

namespace saverloom {

class DS_UnderwaterFX;

class DS_WaterRingLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_WaterRingLight, 2);

  DS_WaterRingLight() = default;

  // The velocity damping factor of a damping slider value: 0 -> 0.9, 50 -> 0.99, 100 -> 0.999.
  static float DampingFactor(unsigned int value);

  MediaParamT<unsigned int> waveSpeed{0};       // speed factor 1 + 0.02 * value
  MediaParamT<unsigned int> gridDepthScale{0};  // row-count factor 1 + 0.01 * value
  MediaParamT<unsigned int> gridResolution{0};  // column-count factor 1 + 0.01 * value
  MediaParamT<unsigned int> dropStrength{50};   // drop depth 0.1 + 0.7 * 0.01 * value
  MediaParamT<unsigned int> damping{50};        // see DampingFactor
  MediaParamT<unsigned int> refraction{20};     // refraction depth 0.01 * value
  UINTSclaleTo<float> dropRate{30, 1.0f / 60.0f, 0.0f};    // drops per second
  UINTSclaleTo<float> specularLevel{90, 0.01f, 0.0f};      // grey level of the highlight
  UINTSclaleTo<float> specularPower{50, 0.8f, 0.0f};
  MediaParamT<int> sceneMode{0};  // 1: the water shows the picture with its effects

  // Run state, not stored.
  float lastDropTime = 0.0f;
};

class FakeLake2D final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(FakeLake2D, 2);

  FakeLake2D();

  UINTSclaleTo<float> waveScale{100, 0.01f, 0.0f};    // bump repeat across the lake
  MediaSpeedParam waveSpeed{50, 0.02f, 0.0f};         // the wave clock
  UINTSclaleTo<float> horizon{25, -0.005f, 0.5f};     // fraction of the height under water
  UINTSclaleTo<float> bumpMix{100, 0.01f, 0.0f};      // travels with the bump texture
  UINTSclaleTo<float> nearTint{31, 0.008f, 0.0f};     // tint opacity at the bottom
  UINTSclaleTo<float> tintFade{58, 0.01f, 0.0f};      // horizon tint = nearTint * (1 - tintFade)
  MediaParamT<unsigned int> normalAmplitude{25};      // travels with the bump texture
  MediaParamT<unsigned int> hazeHeight{7};            // picture pixels above the horizon
  MediaParamT<int> reflectionSizeShift{1};            // reflection texture is 128 << shift square
  MediaColor waterColour{0x408000};
  Guid maskId;  // key of the bump texture in the resource table
  ds_string identityText;
  bool identityFlag = true;

  // Run state, not stored.
  bool rebuild = true;
};

class FakeUndervater final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(FakeUndervater, 2);

  FakeUndervater();
  ~FakeUndervater() override;

  // Never empty.
  std::unique_ptr<DS_UnderwaterFX> brush;
};

}  // namespace saverloom
