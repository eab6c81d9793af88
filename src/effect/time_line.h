// The effect time line: how visible an effect is, which phase it is in, and its
// local time, from the show time. Mode 1 cycles a small state machine through
// fade-in, visible, fade-out and invisible with random durations.
#pragma once

#include <array>
#include <vector>

#include "document/document_object.h"
#include "params/media_param.h"
#include "params/random.h"

namespace saverloom {

class DS_TimeLineControl;

enum TimeLinePhase { kPhaseVisible = 0, kPhaseInvisible = 1, kPhaseFadeIn = 2, kPhaseFadeOut = 3 };

// Hundredths of a second between a minimum and a maximum.
struct DurationRange {
  DurationRange(unsigned int min, unsigned int max) : minimum(min), maximum(max) {}
  // Seconds: the minimum, or with `random` set a draw from the range from `generator`.
  float Duration(Random& generator) const;
  MediaParamT<unsigned int> minimum;
  MediaParamT<unsigned int> maximum;
  bool random = true;
};

struct VisibilitySegment {
  float start = 0, end = 0, fadeInEnd = 0, fadeOutStart = 0;
  float Factor(float x) const;
  int Phase(float x) const;
  bool operator==(const VisibilitySegment&) const = default;
};

class AnimationState {
 public:
  virtual ~AnimationState() = default;
  virtual float GetFactor(float) const { return 1.0f; }
  virtual void Enter(float t, const DS_TimeLineControl& tl, Random& random);
  virtual int GetStateId() const { return kPhaseVisible; }
  float end = 0.0f;
};

class AnimationState_Invisible final : public AnimationState {
 public:
  float GetFactor(float) const override { return 0.0f; }
  void Enter(float t, const DS_TimeLineControl& tl, Random& random) override;
  int GetStateId() const override { return kPhaseInvisible; }
};

class AnimationState_FadeIn final : public AnimationState {
 public:
  float GetFactor(float t) const override;
  void Enter(float t, const DS_TimeLineControl& tl, Random& random) override;
  int GetStateId() const override { return kPhaseFadeIn; }
  float start = 0.0f;
};

class AnimationState_FadeOut final : public AnimationState {
 public:
  float GetFactor(float t) const override;
  void Enter(float t, const DS_TimeLineControl& tl, Random& random) override;
  int GetStateId() const override { return kPhaseFadeOut; }
  float start = 0.0f;
};

// The run state of one time line, kept by the runtime that plays it.
struct TimeLineClock {
  AnimationState& State(int index);
  const AnimationState& Current() const;
  // Back to the start of the slide.
  void Reset();

  float lastTime = 0.0f;
  float localTime = 0.0f;
  bool running = true;
  AnimationState_Invisible invisible;
  AnimationState_FadeIn fadeIn;
  AnimationState visible;
  AnimationState_FadeOut fadeOut;
  int current = 0;  // 0 invisible, 1 fade-in, 2 visible, 3 fade-out
  float segmentTime = 0.0f;  // where mode 2 stands in its segments
};

class DS_TimeLineControl final : public DS_IOF_Item {
  SL_DOCUMENT_CLASS("DS_TimeLineControl", 1);

  DS_TimeLineControl() = default;
  DS_TimeLineControl(const DS_TimeLineControl& other) = default;
  DS_TimeLineControl& operator=(const DS_TimeLineControl&) = delete;

  // Steps `clock` to the slide time `t` and gives the effect's local time; random durations
  // draw from `random`.
  float AdvanceLocalTime(TimeLineClock& clock, float t, Random& random) const;
  float GetVisibility(const TimeLineClock& clock) const;
  int GetPhase(const TimeLineClock& clock) const;
  float GetCycleLength(const TimeLineClock& clock) const;
  // Keeps the segments ordered by end; refuses one that overlaps its neighbours or has a
  // NaN start or end.
  bool AddSegment(const VisibilitySegment& segment);
  const VisibilitySegment* CurrentSegment(float x) const;

  MediaParamT<int> mode;
  MediaParamT<int> fadeStyle;
  DurationRange invisibleDuration{100, 100};
  DurationRange visibleDuration{100, 100};
  TimeParam fadeInDuration{50};
  TimeParam fadeOutDuration{50};
  std::vector<VisibilitySegment> segments;
  std::array<int, 3> further{0, 0, 0};  // set by effect constructors; kept by clones only
};

}  // namespace saverloom
