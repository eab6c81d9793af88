/*
 * Keeps the two-way link between parameters and their controllers, and works out derived values
 * such as clock phase, device colour and directions. Attaching fills both the parameter's list and
 * the controller's back pointer; the destructor of either side undoes the link.
 */
#include "params/media_param.h"

#include <cmath>

#include "params/random.h"

namespace saverloom {

constexpr float kPi = 3.1415927f;

MediaControl::~MediaControl() {
  if (param_) param_->DetachControl(this);
}

MediaParam::~MediaParam() {
  // Loops over a copy, since an overridden Detach may call DetachControl, which erases from
  // controls_.
  const auto controls = controls_;
  for (MediaControl* control : controls) control->Detach();
}

void MediaParam::AttachControl(MediaControl* control) {
  controls_.push_back(control);
  control->param_ = this;
}

void MediaParam::DetachControl(MediaControl* control) {
  std::erase(controls_, control);
  if (control->param_ == this) control->param_ = nullptr;
}

void MediaParam::NotifyChanged(MediaControl* source) {
  // Index loop: a callback may attach further controllers to this parameter.
  for (size_t i = 0; i < controls_.size(); ++i) {
    if (controls_[i] != source) controls_[i]->OnValueChanged(source);
  }
}

void SpeedClock::Advance(float t, float speed) {
  if (lastTime > t) lastTime = t;
  float step = t - lastTime;
  // The cap comes before the speed: a 3-second stall at speed 2 moves the phase by 0.4.
  if (step > 0.2f) step = 0.2f;
  step *= speed;
  lastStep = step;
  phase += step;
  lastTime = t;
}

uint32_t MediaColor::DeviceColor() const {
  const uint32_t c = Get();
  return (static_cast<uint32_t>(Alpha()) << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

void MediaDirection::UpdateDirection() {
  const float a = static_cast<float>(Get()) * kPi / 180.0f;
  xAxis = {std::cos(a), std::sin(a), 0.0f, 0.0f};
  yAxis = {-std::sin(a), std::cos(a), 0.0f, 0.0f};
}

Vector3 MediaSector::RandomDirection(Random& random) const {
  const float r = random.Unit();
  const float centre = static_cast<float>(Get());
  const float s = static_cast<float>(spread.Get());
  const float d = centre + (r * 2.0f * s - s);
  // Subtracting from 360 mirrors the angle: 90 degrees gives (0, -1), whereas MediaDirection's
  // xAxis gives (0, 1).
  const float theta = (360.0f - d) * kPi / 180.0f;
  return {std::cos(theta), std::sin(theta), 0.0f};
}

}  // namespace saverloom
