// Two image layers that change how the slide reaches the screen: the slide seen
// through a glass ball in front of a moving background, and falling columns of
// glyphs over (or lit by) the picture.
#pragma once

#include "layers/image_layer.h"

namespace saverloom {

class DS_GlassBallLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_GlassBallLight, 1);

  DS_GlassBallLight() = default;

  enum BackgroundMode { kStill = 0, kScrollLeft = 1, kScrollRight = 2, kRoll = 3 };

  DS_ImageFileLink overlayImage1{u"common_res.dll", 58};
  DS_ImageFileLink overlayImage2{u"common_res.dll", 59};
  DS_ImageFileLink highlightImage{u"common_res.dll", 60};
  DS_ImageFileLink backgroundImage{u"common_res.dll", 5};
  UINTSclaleTo<float> scrollSpeed{0, 0.02f, 1.0f};
  MediaParamTB<Point> ballPosition;  // ±250 moves the ball by about half the screen height
  MediaParamT<unsigned int> ballSize{100};  // percent
  MediaParamT<unsigned int> lensStrength{0};
  MediaParamT<int> overlay1On{1};
  MediaParamT<int> overlay2On{1};
  MediaParamT<int> highlightOn{0};
  MediaParamT<int> backgroundImageOn{0};
  MediaParamT<int> backgroundMode{kRoll};
  MediaColor gradientTop{0};
  MediaColor gradientBottom{0};

  // Run state, not stored.
  int backgroundPlacement = 1;  // the saver's picture position until set
  int savedBackgroundPlacement = 1;
  bool pushActive = false;
  float rollOffset = 0.0f;  // -1..1
};

class DS_MatrixCodeLight final : public DS_2D_Light {
  SL_DOCUMENT_CLASS(DS_MatrixCodeLight, 2);

  DS_MatrixCodeLight() = default;

  MediaParamT<unsigned int> cellSize{16};      // picture pixels; 0 counts as 1
  MediaParamT<unsigned int> density{20};       // 1..100
  MediaParamT<unsigned int> spinnerCount{50};  // one more than the spinning cells
  MediaParamT<int> glitchOn{0};
  MediaParamT<int> pictureMode{0};  // 0 over the picture, 1 lit by the picture, else glyphs only
  MediaParamT<int> dropMode{2};     // 0 scroll, 1 drops, else both
  MediaColor trailColour{0};
  MediaColor headColour{0};
  UINTSclaleTo<float> transparency{0, -0.01f, 1.0f};  // mapped: glyph opacity
  DS_ImageFileLink glyphImage{u"common_res.dll", 40};

  // Run state, not stored.
  float targetScaleX = 1.0f;
  float targetScaleY = 1.0f;
  float storedTime = 0.0f;
};

}  // namespace saverloom
