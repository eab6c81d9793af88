/*
 * Holds the shared behaviour of effect descriptions: their stored fields, their link to a unit's
 * layer values and their rectangle in the picture. The rectangle exists twice, as fractions of the
 * layer and as whole pixels. Binding a view or calling UpdatePixelPlacement derives the pixels
 * from the fractions, and the callbacks on the pixel parameters carry edits back into the
 * fractions. MotionClock separately turns slide time into limited, speed-scaled steps.
 */
#include "effect/effect_bases.h"

#include <cmath>

#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

void DS_ABObj_Constructor::VisitFields(Archive& archive, uint32_t version) {
  archive.Title("name", name);
  // Version 1 data has no time line, so the member keeps the value it had.
  if (version > 1) VisitMember(archive, "timeLine", timeLine, MemberPlace::Top);
}

DS_ViewObjCtrl::DS_ViewObjCtrl() {
  UpdatePixelPlacement();
  AttachPlacementControls();
}

// The base copy brings the view pointer along, so a copy of a bound description can place itself
// at once. The control set is not copied, since its callbacks belong to the object that attached
// them; the copy attaches its own.
DS_ViewObjCtrl::DS_ViewObjCtrl(const DS_ViewObjCtrl& other)
    : DS_ABObj_Constructor(other),
      placement(other.placement),
      speed(other.speed),
      viewFlag(other.viewFlag),
      normLeft(other.normLeft),
      normRight(other.normRight),
      normTop(other.normTop),
      normBottom(other.normBottom) {
  UpdatePixelPlacement();
  AttachPlacementControls();
}

bool DS_ABObj_Constructor::Bound() const { return view_ != nullptr; }

const LayerGlobals& DS_ABObj_Constructor::View() const {
  // Stands in for a missing view: its zero size makes the pixel getters return 0 and the change
  // callbacks do nothing.
  static const LayerGlobals kNoView{};
  return view_ ? *view_ : kNoView;
}

void DS_ViewObjCtrl::BindView(const LayerGlobals& view) {
  // The base has to store the view first, because UpdatePixelPlacement returns early while none is
  // bound.
  DS_ABObj_Constructor::BindView(view);
  UpdatePixelPlacement();
}

// A description in no unit's view keeps the pixels it holds.
void DS_ViewObjCtrl::UpdatePixelPlacement() {
  if (!Bound()) return;
  const LayerGlobals& view = View();
  placement.left.SetValue(TruncatingInt(normLeft * view.width));
  placement.right.SetValue(TruncatingInt(normRight * view.width));
  placement.top.SetValue(TruncatingInt(normTop * view.height));
  placement.bottom.SetValue(TruncatingInt(normBottom * view.height));
}

void DS_ViewObjCtrl::AttachPlacementControls() {
  AttachValueCallback(placementControls_, this, &DS_ViewObjCtrl::OnLeftChanged, placement.left);
  AttachValueCallback(placementControls_, this, &DS_ViewObjCtrl::OnRightChanged, placement.right);
  AttachValueCallback(placementControls_, this, &DS_ViewObjCtrl::OnTopChanged, placement.top);
  AttachValueCallback(placementControls_, this, &DS_ViewObjCtrl::OnBottomChanged, placement.bottom);
}

// With no view size yet (no layer has published one) the fractions stay as they
// are instead of becoming 0 / 0.
void DS_ViewObjCtrl::OnLeftChanged(int pixels) {
  // The inverse of UpdatePixelPlacement: 480 pixels on a layer 1920 wide become 0.25.
  if (const float w = View().width; w != 0.0f) normLeft = static_cast<float>(pixels) / w;
}
void DS_ViewObjCtrl::OnRightChanged(int pixels) {
  if (const float w = View().width; w != 0.0f) normRight = static_cast<float>(pixels) / w;
}
void DS_ViewObjCtrl::OnTopChanged(int pixels) {
  if (const float h = View().height; h != 0.0f) normTop = static_cast<float>(pixels) / h;
}
void DS_ViewObjCtrl::OnBottomChanged(int pixels) {
  if (const float h = View().height; h != 0.0f) normBottom = static_cast<float>(pixels) / h;
}

// Computed from the fraction at each call, so it follows a changed layer size at once and keeps
// part pixels (0.25 of 1366 is 341.5), unlike the integers in placement.
float DS_ViewObjCtrl::GetLeftPixels() const { return normLeft * View().width; }
float DS_ViewObjCtrl::GetRightPixels() const { return normRight * View().width; }
float DS_ViewObjCtrl::GetTopPixels() const { return normTop * View().height; }
float DS_ViewObjCtrl::GetBottomPixels() const { return normBottom * View().height; }

Quad4& DS_ViewObjCtrl::GetScreenQuad(Quad4& out) const {
  const float l = GetLeftPixels(), r = GetRightPixels(), t = GetTopPixels(), b = GetBottomPixels();
  out = {QuadVertex{l, b, 1, 0, 1}, QuadVertex{l, t, 1, 0, 0}, QuadVertex{r, b, 1, 1, 1},
         QuadVertex{r, t, 1, 1, 0}};
  return out;
}

Vector3 DS_ViewObjCtrl::RandomPoint(Random& random) const {
  const float l = GetLeftPixels(), r = GetRightPixels(), t = GetTopPixels(), b = GetBottomPixels();
  const float r1 = static_cast<float>(random.Next()) / 32767.0f;
  const float r2 = static_cast<float>(random.Next()) / 32767.0f;
  return {l + r1 * (r - l), t + r2 * (b - t), 0.0f};
}

void MotionClock::Advance(float t, unsigned int speed) {
  // The absolute value keeps the step positive when time jumps back, as on a restart.
  const float dt = std::fabs(t - lastTime);
  rawStep = std::min(dt, 0.1f);
  // A jump of 0.5 s at speed 100 counts as 0.2 * 100 * 0.02 = 0.4. The time cut off is lost, not
  // caught up later, because lastTime takes the full t.
  scaledStep = std::min(dt, 0.2f) * static_cast<float>(speed) * 0.02f;
  accumulated += scaledStep;
  lastTime = t;
}

void DS_ViewObjCtrl::VisitFields(Archive& archive, uint32_t version) {
  Direct(archive, "left", placement.left);
  Direct(archive, "right", placement.right);
  Direct(archive, "top", placement.top);
  Direct(archive, "bottom", placement.bottom);
  Direct(archive, "extra1", placement.extra1);
  Direct(archive, "extra2", placement.extra2);
  // Pixels and fractions are both stored, but the fractions decide once a view is bound.
  archive.Value("normLeft", normLeft);
  archive.Value("normRight", normRight);
  archive.Value("normTop", normTop);
  archive.Value("normBottom", normBottom);
  archive.Value("viewFlag", viewFlag);
  if (version > 1) Direct(archive, "speed", speed);
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

}  // namespace saverloom
