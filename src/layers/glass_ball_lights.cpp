/*
 * Describes to the archive what the glass ball and glyph column layers keep in a document, and
 * registers both as kinds of DS_2D_Light. Each VisitFields names the layer's own fields first and
 * then hands over to the base, which adds the picture and the camera. The run state in the header
 * is not visited, so it starts from its defaults in a new object.
 */
#include "layers/glass_ball_lights.h"

#include "document/class_registry.h"
#include "params/param_fields.h"

namespace saverloom {

// The version is ignored because the class is still at version 1, with a single field layout.
void DS_GlassBallLight::VisitFields(Archive& archive, uint32_t) {
  LinkField(archive, "overlayImage1", overlayImage1);
  LinkField(archive, "overlayImage2", overlayImage2);
  LinkField(archive, "highlightImage", highlightImage);
  LinkField(archive, "backgroundImage", backgroundImage);
  ReadSet(archive, "scrollSpeed", scrollSpeed);
  Direct(archive, "ballPosition", ballPosition);
  Direct(archive, "ballSize", ballSize);
  Direct(archive, "lensStrength", lensStrength);
  Direct(archive, "overlay1On", overlay1On);
  Direct(archive, "overlay2On", overlay2On);
  Direct(archive, "highlightOn", highlightOn);
  Direct(archive, "backgroundImageOn", backgroundImageOn);
  Direct(archive, "backgroundMode", backgroundMode);
  Direct(archive, "gradientTop", gradientTop);
  Direct(archive, "gradientBottom", gradientBottom);
  VisitBase<DS_2D_Light>(archive, *this);
}

void DS_MatrixCodeLight::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "cellSize", cellSize);
  Direct(archive, "density", density);
  Direct(archive, "spinnerCount", spinnerCount);
  Direct(archive, "glitchOn", glitchOn);
  Direct(archive, "pictureMode", pictureMode);
  Direct(archive, "dropMode", dropMode);
  Direct(archive, "trailColour", trailColour);
  Direct(archive, "headColour", headColour);
  ReadSet(archive, "transparency", transparency);
  // Version 1 documents have no such field; a new layer then keeps the header's default link,
  // image 40 of common_res.dll.
  if (version > 1) LinkField(archive, "glyphImage", glyphImage);
  VisitBase<DS_2D_Light>(archive, *this);
}

SL_REGISTER_CLASS(DS_2D_Light, DS_GlassBallLight)
SL_REGISTER_CLASS(DS_2D_Light, DS_MatrixCodeLight)

}  // namespace saverloom
