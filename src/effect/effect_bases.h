// The common bases of every effect: the description the document stores
// (DS_ABObj_Constructor), descriptions placed in a rectangle of the picture
// (DS_ViewObjCtrl), and the runtime effect made from a description (DS_ABObj).
#pragma once

#include <memory>

#include "media/file_link.h"
#include "document/document_object.h"
#include "drawing/layer_globals.h"
#include "drawing/unit_context.h"
#include "effect/work_limits.h"
#include "params/controllers.h"
#include "params/media_param.h"
#include "effect/time_line.h"

namespace saverloom {

class DS_ABObj;
class DS_2D_Light;

// The authoring tool's thumbnail.
struct PreviewInfo {
  const DS_ImageFileLink* image = nullptr;
  int frame = 0;
  int zero = 0;
  float frameScale = 1.0f;
};

enum EffectKind { kKindSound = 1, kKindDescription = 3, kKindBrush = 4 };

class DS_ABObj_Constructor : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_ABObj_Constructor", 2);

  DS_ABObj_Constructor() = default;
  DS_ABObj_Constructor(const DS_ABObj_Constructor&) = default;
  DS_ABObj_Constructor& operator=(const DS_ABObj_Constructor&) = delete;

  virtual int GetKind() const { return kKindDescription; }
  virtual PreviewInfo& GetPreview(PreviewInfo& out) const {
    out = PreviewInfo{};
    return out;
  }
  virtual void ReservedHook(int) {}
  // The runtime effect around a clone of this description, for the display unit `unit`
  // (which outlives it). A family without runtime behaviour makes none; the slide then plays
  // without it.
  virtual std::unique_ptr<DS_ABObj> CreateInstance(UnitContext&) { return nullptr; }
  // The share of its class's work limits (effect/work_limits.h) the runtime's counts would
  // take, 0 to 1; the show player shares a slide's work budget out by it.
  virtual double Work() const { return 0.0; }
  virtual void RenewIdentity() {}
  virtual void ReservedHook2(int) {}
  virtual void ReservedHook3(int) {}
  virtual int ReservedQuery(int) { return 0; }
  virtual int ReservedQuery2(DS_ABObj*) { return 0; }
  // A new description of the same class with every parameter value copied.
  virtual std::unique_ptr<DS_ABObj_Constructor> Clone() const = 0;

  // The layer values of the unit a runtime's clone draws in; a description in the document is
  // bound to none (all zero).
  virtual void BindView(const LayerGlobals& view) { view_ = &view; }
  const LayerGlobals& View() const;
  bool Bound() const;

  bool flag = true;
  ds_string name;
  DS_TimeLineControl timeLine;

 private:
  const LayerGlobals* view_ = nullptr;
};

// Declares Clone() for a concrete description with a working copy constructor.
#define SL_CLONEABLE(Class)                                                        \
  std::unique_ptr<::saverloom::DS_ABObj_Constructor> Clone() const override {     \
    return std::make_unique<Class>(*this);                                         \
  }

class DS_ViewObjCtrl : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_ViewObjCtrl", 2);

  DS_ViewObjCtrl();
  DS_ViewObjCtrl(const DS_ViewObjCtrl& other);
  // Binds the view and places the rectangle in it from the stored fractions.
  void BindView(const LayerGlobals& view) override;

  virtual Quad4& GetScreenQuad(Quad4& out) const;
  virtual bool HitTest(float, float) const { return false; }

  float GetLeftPixels() const;
  float GetRightPixels() const;
  float GetTopPixels() const;
  float GetBottomPixels() const;
  // A random point of the placement, in pixels (x first, then y).
  Vector3 RandomPoint(Random& random) const;
  // Pixel placement from the fractions and the bound view's size.
  void UpdatePixelPlacement();

  MediaRectangle placement;
  MediaParamT<unsigned int> speed{50};
  bool viewFlag = false;
  float normLeft = 0.0f, normRight = 1.0f, normTop = 0.0f, normBottom = 1.0f;

 private:
  void AttachPlacementControls();
  void OnLeftChanged(int pixels);
  void OnRightChanged(int pixels);
  void OnTopChanged(int pixels);
  void OnBottomChanged(int pixels);
  ControlSet placementControls_;
};

// A placed effect's motion clock, kept by its runtime: steps of the local time clamped to
// 0.1 s (raw) and to 0.2 s scaled by the speed (50 = normal), and their sum.
struct MotionClock {
  void Advance(float t, unsigned int speed);
  void Reset() { lastTime = rawStep = scaledStep = accumulated = 0.0f; }

  float lastTime = 0.0f, rawStep = 0.0f, scaledStep = 0.0f, accumulated = 0.0f;
};

class DS_ABObj {
 public:
  DS_ABObj(std::unique_ptr<DS_ABObj_Constructor> description, UnitContext& unit)
      : description_(std::move(description)), unit_(unit), workPart_(unit.workPart) {}
  virtual ~DS_ABObj() = default;
  DS_ABObj(const DS_ABObj&) = delete;
  DS_ABObj& operator=(const DS_ABObj&) = delete;

  virtual void Render(DS_2D_Light& layer) = 0;
  virtual void ReservedHook(int) {}
  // Families that draw sprite arrays recompute their pixel placement here.
  virtual void UpdateLayout() {}
  virtual void SetActive(bool on) { active_ = on ? 1 : 0; }
  // Whether drawing the effect now may give other pixels than its last drawing did: the
  // slide show draws no frame while nothing on screen can change. Every active effect may.
  virtual bool MayChangeScreen() const { return active(); }
  virtual bool NeedsSceneCopy() const { return false; }
  virtual int GetKind() const { return description_->GetKind(); }
  virtual bool HitTest(const Point&) const { return false; }
  virtual int ReservedQuery2() { return description_->ReservedQuery2(this); }
  // Slide start: the time line from zero.
  virtual void Reset() { timeLine_.Reset(); }
  virtual void AdvanceTime(float localTime) = 0;
  // Around a device reset: drop every default-pool object (render targets) the effect holds,
  // and make them again afterwards. Managed buffers and textures survive a reset.
  virtual void ReleaseDeviceObjects() {}
  virtual void RestoreDeviceObjects(DS_2D_Light&) {}

  // Steps the time line to the slide time `t` and gives the effect's local time.
  float AdvanceTimeLine(float t) { return description_->timeLine.AdvanceLocalTime(timeLine_, t, unit_.random); }
  float Visibility() const { return description_->timeLine.GetVisibility(timeLine_); }
  int Phase() const { return description_->timeLine.GetPhase(timeLine_); }
  float CycleLength() const { return description_->timeLine.GetCycleLength(timeLine_); }
  TimeLineClock& timeLineClock() { return timeLine_; }

  bool active() const { return active_ != 0; }
  DS_ABObj_Constructor& description() const { return *description_; }
  // The display unit this effect was made for.
  UnitContext& unit() const { return unit_; }
  // A work limit as this effect's share of its slide's budget allows it.
  uint32_t Thinned(uint32_t most) const { return ThinCount(most, workPart_); }

 protected:
  int word_ = 0;
  std::unique_ptr<DS_ABObj_Constructor> description_;
  UnitContext& unit_;
  TimeLineClock timeLine_;
  int active_ = 1;
  double workPart_;  // the unit's workPart when the effect was made
};

// The runtime base every family derives from: it owns the clone of its description and
// hands it out with its own type.
template <class Description>
class EffectRuntime : public DS_ABObj {
 public:
  EffectRuntime(std::unique_ptr<Description> description, UnitContext& unit)
      : DS_ABObj(std::move(description), unit) {}
  Description& desc() const { return static_cast<Description&>(*description_); }
};

// Clones a description for its runtime object, keeping the clone's own type.
template <class Description>
std::unique_ptr<Description> CloneAs(const Description& description) {
  std::unique_ptr<DS_ABObj_Constructor> copy = description.Clone();
  return std::unique_ptr<Description>(static_cast<Description*>(copy.release()));
}

}  // namespace saverloom
