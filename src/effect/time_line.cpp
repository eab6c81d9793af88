/*
 * Works out how visible an effect is at a slide time and how far its local time has run. The
 * settings stay constant while playing; what changes is in the TimeLineClock passed in. Mode 1
 * cycles through invisible, fade in, visible and fade out, mode 2 looks up a list of segments, and
 * other modes are fully visible. AdvanceLocalTime comes first in a frame, since the mode 1 queries
 * read the state and time it leaves in the clock. Mode 2 reads segmentTime, which it does not set.
 */
#include "effect/time_line.h"

#include <cmath>
#include <iterator>

#include "params/param_fields.h"
#include "params/random.h"

namespace saverloom {

float DurationRange::Duration(Random& generator) const {
  const unsigned int min = minimum.Get();
  const unsigned int max = maximum.Get();
  // Values are hundredths of a second. A maximum below the minimum is ignored and the minimum
  // used.
  if (!random || max < min) return static_cast<float>(min) * 0.01f;
  // The + 1 lets the maximum itself come up: for 100 to 300 the span is 201, and a draw of 500
  // gives r = 98, so 1.98 s.
  const unsigned int span = max - min + 1;  // 0 only for the full unsigned range
  const unsigned int r = span == 0 ? static_cast<unsigned int>(generator.Next())
                                   : static_cast<unsigned int>(generator.Next()) % span;
  return static_cast<float>(min + r) * 0.01f;
}

float VisibilitySegment::Factor(float x) const {
  if (x < start || x > end) return 0.0f;
  if (x < fadeInEnd) return (x - start) / (fadeInEnd - start);
  if (x < fadeOutStart) return 1.0f;
  // Only reached with x, end and fadeOutStart all equal, where the division below would be 0 / 0.
  if (end <= fadeOutStart) return 0.0f;
  return 1.0f - (x - fadeOutStart) / (end - fadeOutStart);
}

// Makes the same tests in the same order as Factor; change both together or phase and visibility
// disagree.
int VisibilitySegment::Phase(float x) const {
  if (x < start || x > end) return kPhaseInvisible;
  if (x < fadeInEnd) return kPhaseFadeIn;
  if (x < fadeOutStart) return kPhaseVisible;
  return kPhaseFadeOut;
}

void AnimationState::Enter(float t, const DS_TimeLineControl& tl, Random& random) {
  end = t + tl.visibleDuration.Duration(random);
}

void AnimationState_Invisible::Enter(float t, const DS_TimeLineControl& tl, Random& random) {
  end = t + tl.invisibleDuration.Duration(random);
}

// A fade of zero length is over as soon as it starts.
float AnimationState_FadeIn::GetFactor(float t) const {
  return end > start ? (t - start) / (end - start) : 1.0f;
}
void AnimationState_FadeIn::Enter(float t, const DS_TimeLineControl& tl, Random&) {
  start = t;
  end = t + tl.fadeInDuration.Seconds();
}

float AnimationState_FadeOut::GetFactor(float t) const {
  return end > start ? 1.0f - (t - start) / (end - start) : 0.0f;
}
void AnimationState_FadeOut::Enter(float t, const DS_TimeLineControl& tl, Random&) {
  start = t;
  end = t + tl.fadeOutDuration.Seconds();
}

// The numbering is the order of the cycle, as AdvanceLocalTime moves on by adding 1 modulo 4.
AnimationState& TimeLineClock::State(int index) {
  switch (index) {
    case 0: return invisible;
    case 1: return fadeIn;
    case 2: return visible;
    default: return fadeOut;
  }
}

const AnimationState& TimeLineClock::Current() const {
  return const_cast<TimeLineClock*>(this)->State(current);
}

void TimeLineClock::Reset() {
  lastTime = 0.0f;
  localTime = 0.0f;
  // With each end at 0, the first advance past time 0 in mode 1 goes straight to the fade in,
  // without an invisible wait.
  for (int i = 0; i < 4; ++i) State(i).end = 0.0f;
  current = 0;
}

float DS_TimeLineControl::AdvanceLocalTime(TimeLineClock& clock, float t, Random& random) const {
  const float prev = clock.lastTime;
  clock.lastTime = t;
  const int m = mode.Get();
  // At most one state is passed per call, and the new one counts from t, not from the old end: a
  // state due to end at 2.00 but seen at 2.03 starts its successor at 2.03. A state of zero length
  // therefore still lasts until the next call.
  if (m == 1 && t > clock.Current().end) {
    clock.current = (clock.current + 1) % 4;
    clock.State(clock.current).Enter(t, *this, random);
  }
  // lastTime has already moved on, so time spent while not running is not added in one jump later.
  if (clock.running) {
    float dt = t - prev;
    if (fadeStyle.Get() == 2) {
      const bool alwaysVisible = m != 1 && m != 2;
      // In mode 1 local time slows with the fade: halfway through a fade in, a step of 0.04 s adds
      // 0.02 s.
      dt *= alwaysVisible ? 1.0f : clock.Current().GetFactor(t);
    }
    clock.localTime += dt;
  }
  return clock.localTime;
}

const VisibilitySegment* DS_TimeLineControl::CurrentSegment(float x) const {
  for (const auto& s : segments) {
    // Relies on the order by end: the first segment not yet over is the only candidate. It is
    // already returned up to 3 units before its start, so one from 10 to 14 is found at 7.5 but
    // not at 6. Factor still gives 0 there, while GetCycleLength can already use its length.
    if (s.end >= x) return s.start <= x + 3.0f ? &s : nullptr;
  }
  return nullptr;
}

float DS_TimeLineControl::GetVisibility(const TimeLineClock& clock) const {
  switch (mode.Get()) {
    case 1: return clock.Current().GetFactor(clock.lastTime);
    case 2: {
      const auto* s = CurrentSegment(clock.segmentTime);
      return s ? s->Factor(clock.segmentTime) : 0.0f;
    }
    default: return 1.0f;
  }
}

int DS_TimeLineControl::GetPhase(const TimeLineClock& clock) const {
  switch (mode.Get()) {
    case 1: return clock.Current().GetStateId();
    case 2: {
      const auto* s = CurrentSegment(clock.segmentTime);
      return s ? s->Phase(clock.segmentTime) : kPhaseInvisible;
    }
    default: return kPhaseVisible;
  }
}

float DS_TimeLineControl::GetCycleLength(const TimeLineClock& clock) const {
  if (mode.Get() == 2) {
    if (const auto* s = CurrentSegment(clock.segmentTime)) return s->end - s->start;
  }
  // Leaves out the invisible time and takes the shortest visible one: two fades of 0.5 s and a
  // minimum of 300 give 4 s.
  return fadeInDuration.Seconds() + fadeOutDuration.Seconds() +
         static_cast<float>(visibleDuration.minimum.Get()) * 0.01f;
}

bool DS_TimeLineControl::AddSegment(const VisibilitySegment& segment) {
  // A NaN bound compares false both ways and would break the order by end, so that the
  // same segments read back in their stored order keep different ones.
  if (std::isnan(segment.start) || std::isnan(segment.end)) return false;
  auto at = segments.begin();
  while (at != segments.end() && at->end <= segment.end) ++at;
  // Checking both neighbours is enough, as the list is sorted and free of overlaps. Touching ends
  // are refused too: after 0 to 2, a segment from 2 to 4 is rejected and one from 3 to 4 accepted.
  if (at != segments.begin() && !(segment.start > std::prev(at)->end)) return false;
  if (at != segments.end() && !(at->start > segment.end)) return false;
  segments.insert(at, segment);
  return true;
}

void DS_TimeLineControl::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "mode", mode);
  Direct(archive, "fadeStyle", fadeStyle);
  Direct(archive, "invisibleMin", invisibleDuration.minimum);
  Direct(archive, "invisibleMax", invisibleDuration.maximum);
  Direct(archive, "visibleMin", visibleDuration.minimum);
  Direct(archive, "visibleMax", visibleDuration.maximum);
  ReadSet(archive, "fadeIn", fadeInDuration);
  if (archive.Loading()) fadeInDuration.NotifyChanged();
  ReadSet(archive, "fadeOut", fadeOutDuration);
  if (archive.Loading()) fadeOutDuration.NotifyChanged();
  // Records go through a copy, so that loaded ones enter the list only by way of AddSegment, which
  // restores the order CurrentSegment needs.
  std::vector<VisibilitySegment> read = segments;
  VisitRecords(archive, "segments", read, [](Archive& a, VisibilitySegment& s) {
    a.Value("start", s.start);
    a.Value("end", s.end);
    a.Value("fadeInEnd", s.fadeInEnd);
    a.Value("fadeOutStart", s.fadeOutStart);
  });
  if (archive.Loading()) {
    segments.clear();
    for (const auto& s : read) AddSegment(s);  // overlapping segments are dropped
  }
}

}  // namespace saverloom
