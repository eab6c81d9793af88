// The text effects and the bases they share with the explosion: one sprite
// centred in a box, drawn through a compiled effect.
#pragma once

#include <array>
#include <cstdint>

#include "document/stream.h"
#include "particles/particle_bases.h"

namespace saverloom {

class DS_BaseFXCtrl : public DS_FXParticleSystemCtrl {
  SL_DOCUMENT_CLASS(DS_BaseFXCtrl, 1);

  DS_BaseFXCtrl() = default;
  DS_BaseFXCtrl(const DS_BaseFXCtrl&) = default;
};

class DS_StatBaseFXCtrl : public DS_BaseFXCtrl {
  SL_DOCUMENT_CLASS(DS_StatBaseFXCtrl, 2);

  // The centre starts at the middle of the current view.
  DS_StatBaseFXCtrl();
  DS_StatBaseFXCtrl(const DS_StatBaseFXCtrl&) = default;

  MediaParamT<Vector3> centre;  // pixels
  MediaParamT<unsigned int> boxHeight{0};
  MediaParamT<unsigned int> boxWidth{0};
};

// The font's stored form: height, weight, italic flag, face name.
void VisitFont(Archive& archive, const char* name, FontMediaParam& font);

// Older text and explosion streams kept their timing in milliseconds beside
// their own fields; these become the time line's ranges and fades (hundredths).
void ApplyLegacyTiming(DS_TimeLineControl& timeLine, unsigned int pauseMs, unsigned int visibleMs,
                       unsigned int fadeInMs, unsigned int fadeOutMs);

class DS_StaticTextConstructor : public DS_StatBaseFXCtrl {
  SL_DOCUMENT_CLASS(DS_StaticTextConstructor, 2);
  SL_CLONEABLE(DS_StaticTextConstructor)

  DS_StaticTextConstructor();
  DS_StaticTextConstructor(const DS_StaticTextConstructor&) = default;

  enum Alignment { kStart = 0, kCentre = 1, kEnd = 2 };

  MediaParamT<int> verticalAlignment{kStart};    // top, centre, bottom
  MediaParamT<int> horizontalAlignment{kStart};  // left, centre, right
  MediaParamT<ds_string> text;
  FontMediaParam font;

  // Run state.
  Guid renderTargetKey;
  uint32_t formatFlags = 0;
};

class DS_ScrollingTextConstructor : public DS_StaticTextConstructor {
  SL_DOCUMENT_CLASS(DS_ScrollingTextConstructor, 1);
  SL_CLONEABLE(DS_ScrollingTextConstructor)

  MediaParamT<unsigned int> scrollPeriod{0};  // units of scaled time per cycle
  MediaParamT<int> scrollDirection{0};        // 0-3

  // Run state.
  std::array<float, 2> shift{0.0f, 0.0f};
  float accumulatorA = 0.0f;
  float accumulatorB = 1.0f / 3.0f;
};

}  // namespace saverloom
