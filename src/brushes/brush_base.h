// The shader brushes' common descriptions: DS_FX_Constructor (effect link, mask
// identity, speed, pattern scale, the brush's own quad) and the two abstract
// bases for brushes with a flow direction (DS_DirectionBased) or a centre point
// (DS_CentralBased). None of these three is registered: their tags only occur as
// base-class parts of the concrete brushes.
#pragma once

#include <array>
#include <cstdint>

#include "document/file_link.h"
#include "params/controllers.h"
#include "params/media_param.h"
#include "playback/effect_bases.h"

namespace saverloom {


// The default effect links all live in the shared resource module.
inline FileLinkValue CommonResource(int64_t number) { return FileLinkValue{u"common_res.dll", number}; }

// A float vector of four, the form the brushes' direction vectors take.
using Vector4 = std::array<float, 4>;

// (1, 0) rotated about z by `radians`, as a 2D vector transform with w = 1.
Vector4 RotatedUnitX(float radians);

// Sets a slider's constants and value and notifies, as owners do right after construction.
void SetSlider(UINTSclaleTo<float>& slider, unsigned int value, float scale, float offset);

// The brush's own grid geometry. The device buffers are made when the brush is
// attached for drawing; the description keeps only the grid's settings.
struct BrushGrid {
  unsigned int columns = 0;  // c: divides the quad from top to bottom
  unsigned int rows = 0;     // r: divides the quad from left to right
  bool triangleList = false;  // a strip until the grid is set up
  unsigned int TriangleCount() const { return 2 * columns * rows; }
};

class DS_FX_Constructor : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS(DS_FX_Constructor, 3);

  DS_FX_Constructor();
  DS_FX_Constructor(const DS_FX_Constructor&) = default;

  // A new mask identity: fresh GUID, empty identity text, identity flag set.
  void RenewIdentity() override;

  MediaSpeedParam speed{0, 1.0f, 0.0f};
  MediaParamT<int> sceneCopyFlag;  // non-zero: reads the picture so far and rewrites the whole target
  DS_HLSLEffectFile effectFile;
  UINTSclaleTo<float> scale{50, 0.02f, 0.0f};
  MediaQuad quad;  // corners (left, top), (left, bottom), (right, top), (right, bottom) in layer pixels
  MediaParamTB<int> reserved;
  Guid maskId;
  ds_string identityText;
  bool identityFlag = true;

  // Run state, not stored.
  BrushGrid grid;
};

class DS_DirectionBased : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS(DS_DirectionBased, 1);

  DS_DirectionBased();
  DS_DirectionBased(const DS_DirectionBased& other);

  // direction = (1, 0) rotated by (360 - angle) degrees.
  void UpdateDirection();

  UINTSclaleTo<float> amount;  // meaning, scale and offset belong to the subclass
  MediaParamT<unsigned int> angle;

  // Run state, not stored.
  Vector4 direction{1.0f, 0.0f, 0.0f, 1.0f};

 private:
  ControlSet directionControls_;
};

class DS_CentralBased : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS(DS_CentralBased, 1);

  // The centre starts in the middle of the current layer.
  DS_CentralBased();
  DS_CentralBased(const DS_CentralBased&) = default;

  MediaParamT<Vector3> centre;  // layer pixels; z is stored but not drawn with
};

}  // namespace saverloom
