// The procedural animations that move the nodes of the 3D objects: butterfly
// flight and wing beat, the clock face and its hands, and the drifting mesh
// copies. Animations are made with their nodes at run time; the document does
// not store them. This file holds their state, its initial values and the
// controllers that keep it in step with the descriptions.
#pragma once

#include <array>
#include <memory>

#include "drawing/unit_context.h"
#include "objects3d/local_clock.h"
#include "objects3d/object3d_descriptions.h"
#include "params/controllers.h"
#include "platform/gfx/d3dx_math.h"

namespace saverloom {

class DS_AnimationBase {
 public:
  DS_AnimationBase() = default;
  // An animation that draws random numbers or reads the view: the unit's.
  explicit DS_AnimationBase(UnitContext& unit) : unit_(&unit) {}
  DS_AnimationBase(const DS_AnimationBase&) = delete;
  DS_AnimationBase& operator=(const DS_AnimationBase&) = delete;
  virtual ~DS_AnimationBase() = default;

  // Writes node.world (the wings also node.winding) from node.local and the animation's state.
  virtual void Apply(TransformNode& node) = 0;
  // Stored only; no animation reads it.
  virtual void SetParameter(float value) { parameter = value; }

  float parameter = 0.0f;

 protected:
  Random& random() const { return unit_->random; }
  const LayerGlobals& view() const { return unit_->globals; }
  UnitContext* unit_ = nullptr;
};

// A value moving toward a target at a constant rate.
struct Ramp {
  // Moves toward the target by dt * rate without passing it.
  void Step(float dt);
  // A rate of 0 keeps the present magnitude; the sign always points at the target.
  void Retarget(float newTarget, float newRate);

  float current = 0.0f;
  float target = 0.0f;
  float rate = 0.0f;
};

// One wing; its pose and winding are written by the body each frame.
class AC_ButterflyWing final : public DS_AnimationBase {
 public:
  void Apply(TransformNode& node) override;
  gfx::Matrix pose;
  bool winding = true;
};

// A butterfly's body; it drives its two wings.
class AC_Butterfly final : public DS_AnimationBase {
 public:
  AC_Butterfly(DS_ButterflyConstructor& description, UnitContext& unit, const MotionClock& motion);
  // Flight, wing beat and random decisions for one step of the description's motion clock.
  void Apply(TransformNode& node) override;

  // The wings are made here and handed to the wing nodes, which own them from then on.
  std::unique_ptr<AC_ButterflyWing> HandOverWing(int index) { return std::move(unclaimed_[index]); }

  const DS_ButterflyConstructor* description;  // read only; the size is followed by a controller
  const MotionClock* motion;  // the runtime's
  AC_ButterflyWing* wingL;
  AC_ButterflyWing* wingR;
  float wingAngle = 0.0f;
  float wingSpeed = 100.0f;
  float wingMax = 55.0f;
  float wingMin = -55.0f;
  Vector3 position;
  Ramp climb{50.0f, 50.0f, 250.0f};  // positive = downward
  Ramp heading;
  Ramp bank{0.0f, 0.0f, 50.0f};
  Ramp speed{50.0f, 50.0f, 350.0f};
  gfx::Matrix tilt;
  gfx::Matrix mirror;
  gfx::Matrix sizeMatrix;
  int wingMode = 0;    // 0 flapping, 1 gliding
  int wantedMode = 0;
  float lastDecision = 0.0f;

 private:
  void OnSizeChanged(unsigned int size);
  std::array<std::unique_ptr<AC_ButterflyWing>, 2> unclaimed_;
  ControlSet controls_;
};

// The clock face: keeps the clock's square around its centre and sized by objectSize.
class AC_Static final : public DS_AnimationBase {
 public:
  explicit AC_Static(DS_ClockConstructor& description);
  void Apply(TransformNode& node) override;

  DS_ClockConstructor* description;
  gfx::Matrix scale;
  gfx::Matrix place;

 private:
  void OnSizeChanged(unsigned int size);
  void OnRectangleChanged();
  void SetSides(int half);
  ControlSet controls_;
};

// A clock hand turned to the local time; when the time cannot be read it keeps the last angle.
class AC_ClockArrow final : public DS_AnimationBase {
 public:
  explicit AC_ClockArrow(bool hourHand) : kind(hourHand) {}
  void Apply(TransformNode& node) override;
  // The hand's angle in degrees, clockwise from 12, for a local time.
  static float AngleFor(bool hourHand, const LocalTime& time);

  bool kind;  // false: minute hand, true: hour hand
  float angle = 0.0f;  // the angle last shown
};

// A drift across the picture that wraps at the edges.
class DS_SreamAnim : public DS_AnimationBase {
 public:
  // `clock` is the local time of the array the copy drifts in.
  DS_SreamAnim(const FlowGroup& flow, UnitContext& unit, const float& clock);
  // The drift step: moves place along the flow (or wraps it at an edge); leaves node.world alone.
  void Apply(TransformNode& node) override;

  gfx::Matrix place;  // only its x and y translation change
  float wander;       // -1 ... 1
  float lastTurn = 0.0f;
  float speedFactor;
  float lastTime = 0.0f;
  float step = 0.0f;
  const FlowGroup* flow;

 private:
  const float* clock_;
};

// A drifting copy that spins about its centre and swings like a pendulum.
class DS_LeafFallAnim final : public DS_SreamAnim {
 public:
  struct Turn {
    float rate = 0.0f;
    float angle = 0.0f;
  };
  DS_LeafFallAnim(const FlowGroup& flow, UnitContext& unit, const float& clock);
  // The drift step, then the spin about the copy's centre and the pendulum swing.
  void Apply(TransformNode& node) override;

  Turn spinX, spinY, spinZ;
  Turn swingY, swingX;
};


}  // namespace saverloom
