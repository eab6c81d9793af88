// Parameters: typed values that tell their attached controllers when they change,
// and the derived parameters that keep a mapped value (seconds, alpha, directions).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "document/wide_string.h"

namespace saverloom {

class Random;

class MediaParam;

// A float truncated to a 32-bit int as the processor's conversion does it: toward zero,
// and the "integer indefinite" 0x80000000 for NaN and values outside the int range, where
// a plain static_cast is undefined (stored values reach these ranges).
inline int32_t TruncatingInt(float v) {
  if (!(v > -2147483904.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

class MediaControl {
 public:
  MediaControl() = default;
  MediaControl(const MediaControl&) = delete;
  MediaControl& operator=(const MediaControl&) = delete;
  // Removes itself from its parameter when still attached.
  virtual ~MediaControl();
  // The parameter is going away.
  virtual void Detach() { param_ = nullptr; }
  virtual bool ReservedFlag() const { return false; }
  // The parameter's value changed; `source` is the controller that changed it, or none.
  virtual void OnValueChanged(MediaControl* source) = 0;

  MediaParam* param() const { return param_; }

 private:
  friend class MediaParam;
  MediaParam* param_ = nullptr;
};

class MediaParam {
 public:
  MediaParam() = default;
  // Copies carry no attachments: the copy's owner attaches its own.
  MediaParam(const MediaParam&) {}
  MediaParam& operator=(const MediaParam&) { return *this; }
  virtual ~MediaParam();
  virtual void Edit() {}  // the authoring tool's edit action; nothing to do here

  void AttachControl(MediaControl* control);
  void DetachControl(MediaControl* control);
  // Calls OnValueChanged(source) on every attached controller except `source`, in attachment order.
  void NotifyChanged(MediaControl* source = nullptr);
  const std::vector<MediaControl*>& controls() const { return controls_; }

 private:
  std::vector<MediaControl*> controls_;
};

template <class T>
class MediaParamTB : public MediaParam {
 public:
  MediaParamTB() : value_{} {}
  explicit MediaParamTB(const T& value) : value_(value) {}
  MediaParamTB(const MediaParamTB& other) : MediaParam(other), value_(other.value_) {}
  MediaParamTB& operator=(const MediaParamTB& other) {
    value_ = other.value_;
    return *this;
  }

  const T& Get() const { return value_; }
  // Direct access for reading straight into the value (no notification).
  T& Ref() { return value_; }
  void SetValue(const T& value, MediaControl* source = nullptr) {
    value_ = value;
    NotifyChanged(source);
  }

 private:
  T value_;
};

// The editor's undo record is left out: playback never reads it.
template <class T>
class MediaParamT : public MediaParamTB<T> {
 public:
  using MediaParamTB<T>::MediaParamTB;
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  bool operator==(const Vector3&) const = default;
};

// An unsigned slider with a mapped value offset + scale * value, kept current by a
// controller the parameter attaches to itself.
template <class T>
class UINTSclaleTo : public MediaParamT<unsigned int> {
 public:
  explicit UINTSclaleTo(unsigned int value = 0, float scale = 1.0f, float offset = 0.0f)
      : MediaParamT<unsigned int>(value), scale_(scale), offset_(offset) {
    Attach();
  }
  UINTSclaleTo(const UINTSclaleTo& other)
      : MediaParamT<unsigned int>(other), scale_(other.scale_), offset_(other.offset_) {
    Attach();
  }
  UINTSclaleTo& operator=(const UINTSclaleTo& other) {
    MediaParamT<unsigned int>::operator=(other);
    scale_ = other.scale_;
    offset_ = other.offset_;
    Recompute();
    return *this;
  }

  T Mapped() const { return mapped_; }
  float scale() const { return scale_; }
  float offset() const { return offset_; }
  // Owners set their constants right after construction.
  void SetScaleOffset(float scale, float offset) {
    scale_ = scale;
    offset_ = offset;
    NotifyChanged();
  }

 private:
  struct SelfControl final : MediaControl {
    UINTSclaleTo* owner = nullptr;
    void OnValueChanged(MediaControl*) override { owner->Recompute(); }
  };
  void Attach() {
    self_.owner = this;
    AttachControl(&self_);
    Recompute();
  }
  void Recompute() {
    const float mapped = offset_ + scale_ * static_cast<float>(Get());
    if constexpr (std::is_same_v<T, unsigned char>) {
      mapped_ = static_cast<unsigned char>(TruncatingInt(mapped) & 0xFF);
    } else {
      mapped_ = static_cast<T>(mapped);
    }
  }

  float scale_;
  float offset_;
  T mapped_{};
  SelfControl self_;
};

// A duration in hundredths of a second, mapped to seconds.
class TimeParam : public UINTSclaleTo<float> {
 public:
  explicit TimeParam(unsigned int hundredths = 0) : UINTSclaleTo<float>(hundredths, 0.01f, 0.0f) {}
  float Seconds() const { return Mapped(); }
};

// An animation clock: the phase steps by min(t - last, 0.2) * speed; time running backwards
// steps nothing.
struct SpeedClock {
  void Advance(float t, float speed);
  void Reset() { lastTime = lastStep = phase = 0.0f; }

  float lastTime = 0.0f;
  float lastStep = 0.0f;
  float phase = 0.0f;
};

// A speed slider; the runtimes that animate with it run a SpeedClock at its mapped speed.
class MediaSpeedParam : public UINTSclaleTo<float> {
 public:
  explicit MediaSpeedParam(unsigned int value = 0, float scale = 1.0f, float offset = 0.0f)
      : UINTSclaleTo<float>(value, scale, offset) {}
};

// Any integer slider as the same number in float.
template <class T>
class MediaFloat : public UINTSclaleTo<float> {
 public:
  explicit MediaFloat(unsigned int value = 0) : UINTSclaleTo<float>(value, 1.0f, 0.0f) {}
};

// A Windows colour 0x00BBGGRR and a transparency percentage whose mapped byte is the alpha.
class MediaColor : public MediaParamT<uint32_t> {
 public:
  explicit MediaColor(uint32_t colorref = 0xFFFFFF, unsigned int transparency = 0)
      : MediaParamT<uint32_t>(colorref), transparency(transparency, -2.55f, 255.0f) {}
  unsigned char Alpha() const { return transparency.Mapped(); }
  // The device's 0xAARRGGBB: red and blue swapped, the alpha on top.
  uint32_t DeviceColor() const;

  UINTSclaleTo<unsigned char> transparency;
};

// An angle in degrees with the x and y axes rotated by it about z.
class MediaDirection : public MediaParamT<unsigned int> {
 public:
  explicit MediaDirection(unsigned int degrees = 0) : MediaParamT<unsigned int>(degrees) {
    UpdateDirection();
  }
  void UpdateDirection();
  std::array<float, 4> xAxis{1, 0, 0, 0};
  std::array<float, 4> yAxis{0, 1, 0, 0};
};

// A centre angle and a spread, both in degrees.
class MediaSector : public MediaParamT<unsigned int> {
 public:
  explicit MediaSector(unsigned int centre = 0, unsigned int spread = 0)
      : MediaParamT<unsigned int>(centre), spread(spread) {}
  // A unit vector at a uniformly random angle within centre ± spread, one draw of `random`.
  Vector3 RandomDirection(Random& random) const;
  MediaParamT<unsigned int> spread;
};

class MediaRectangle : public MediaParam {
 public:
  MediaParamT<int> left, right, top, bottom;
  MediaParamTB<int> extra1, extra2;  // the clock takes them as its centre; others ignore them
  bool HitTest(float x, float y) const {
    return left.Get() <= x && x <= right.Get() && top.Get() <= y && y <= bottom.Get();
  }
};

class MediaQuad : public MediaParam {
 public:
  std::array<MediaParamTB<Vector3>, 4> corners;
};

class FontMediaParam : public MediaParam {
 public:
  int height = 32;
  int weight = 700;
  int italic = 0;
  ds_string faceName = u"Arial";
};

}  // namespace saverloom
