/*
 * Checks the time line that decides when an effect is visible and how fast its local time runs,
 * and the random generator behind its durations. The settings stay unchanged during play; all
 * progress lives in a separate clock, which AdvanceLocalTime moves on and the other calls only
 * read. AdvanceLocalTime takes the absolute show time, so a test must feed rising values to one
 * clock after a reset. Mode 0 is constantly visible, mode 1 cycles through fade-in, visible,
 * fade-out and invisible, and mode 2 follows a list of segments.
 */
#include <gtest/gtest.h>

#include "params/random.h"
#include "effect/time_line.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

// A time line as a runtime plays it: the stored settings, the clock and a generator.
struct TimedLine {
  void ResetStates() { clock.Reset(); }
  // Takes the show time, not a step. This is the one wrapper that uses the generator, so querying
  // visibility or phase in between does not alter a run.
  float AdvanceLocalTime(float t) { return line.AdvanceLocalTime(clock, t, random); }
  float GetVisibility() const { return line.GetVisibility(clock); }
  int GetPhase() const { return line.GetPhase(clock); }
  float GetCycleLength() const { return line.GetCycleLength(clock); }

  DS_TimeLineControl line;
  TimeLineClock clock;
  Random random;
};

TEST(TimeLineTest, ModeZeroIsAlwaysVisibleAndSumsEveryStep) {
  TimedLine tl;
  tl.ResetStates();
  EXPECT_FLOAT_EQ(tl.AdvanceLocalTime(12.0f), 12.0f);  // the first step is the whole show time
  EXPECT_FLOAT_EQ(tl.AdvanceLocalTime(12.5f), 12.5f);
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 1.0f);
  EXPECT_EQ(tl.GetPhase(), kPhaseVisible);
}

TEST(TimeLineTest, FirstAdvanceAfterResetEntersTheFadeIn) {
  TimedLine tl;
  tl.line.mode.Ref() = 1;
  tl.ResetStates();
  tl.AdvanceLocalTime(12.0f);
  EXPECT_EQ(tl.GetPhase(), kPhaseFadeIn);
  // The fade starts at the time of the first advance, not at 0, so an effect that joins late still
  // fades in fully: 12.0 + 0.5 = 12.5.
  EXPECT_FLOAT_EQ(tl.clock.fadeIn.start, 12.0f);
  EXPECT_FLOAT_EQ(tl.clock.fadeIn.end, 12.5f);
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 0.0f);
}

struct CycleStep {
  float t;
  int phase;
  float visibility;
};

TEST(TimeLineTest, DefaultCycleFadesInStaysFadesOutAndRests) {
  TimedLine tl;
  tl.line.mode.Ref() = 1;
  tl.ResetStates();
  // Each phase is timed from the frame that enters it, not from the exact end of the one before.
  // The first fade runs from 0.1 to 0.6, so 0.35 gives 0.25 / 0.5 = 0.5; the fade-out entered at
  // 1.62 is half done at 1.87.
  const CycleStep steps[] = {
      {0.1f, kPhaseFadeIn, 0.0f},     {0.35f, kPhaseFadeIn, 0.5f},    {0.61f, kPhaseVisible, 1.0f},
      {1.0f, kPhaseVisible, 1.0f},    {1.62f, kPhaseFadeOut, 1.0f},  {1.87f, kPhaseFadeOut, 0.5f},
      {2.13f, kPhaseInvisible, 0.0f}, {3.0f, kPhaseInvisible, 0.0f}, {3.14f, kPhaseFadeIn, 0.0f},
  };
  // All rows share one clock, so they must stay in rising order. Leaving one out would move the
  // start of the phases after it.
  for (const auto& s : steps) {
    tl.AdvanceLocalTime(s.t);
    EXPECT_EQ(tl.GetPhase(), s.phase) << "t = " << s.t;
    EXPECT_NEAR(tl.GetVisibility(), s.visibility, 1e-4) << "t = " << s.t;
  }
}

TEST(TimeLineTest, FadeStyleTwoFollowsTheVisibility) {
  TimedLine tl;
  tl.line.mode.Ref() = 1;
  // In this style each step is multiplied by the current visibility before it is added: 0.25 s at
  // visibility 0.5 adds 0.125.
  tl.line.fadeStyle.Ref() = 2;
  tl.ResetStates();
  tl.AdvanceLocalTime(1.0f);  // enters the fade-in at 1.0: factor 0, nothing added
  EXPECT_FLOAT_EQ(tl.clock.localTime, 0.0f);
  tl.AdvanceLocalTime(1.25f);  // halfway through the fade: half rate
  EXPECT_NEAR(tl.clock.localTime, 0.125f, 1e-6);
  // Run to the invisible state, then check that time stands still there.
  float t = 1.25f;
  while (tl.GetPhase() != kPhaseInvisible && t < 10.0f) tl.AdvanceLocalTime(t += 0.05f);
  // The loop also stops at 10 s, so the phase has to be confirmed before testing that a step at
  // visibility 0 adds nothing.
  ASSERT_EQ(tl.GetPhase(), kPhaseInvisible);
  const float before = tl.clock.localTime;
  tl.AdvanceLocalTime(t + 0.1f);
  EXPECT_FLOAT_EQ(tl.clock.localTime, before);
}

TEST(TimeLineTest, InvisiblePhaseLastsItsFixedDuration) {
  TimedLine tl;
  tl.line.mode.Ref() = 1;
  // Durations are in hundredths of a second, so 200 is 2 s. Equal bounds take the randomness out
  // of the result.
  tl.line.invisibleDuration.minimum.Ref() = 200;
  tl.line.invisibleDuration.maximum.Ref() = 200;
  tl.ResetStates();
  float enteredInvisible = -1.0f, leftInvisible = -1.0f;
  for (int frame = 1; frame < 1000; ++frame) {
    const float t = frame * 0.01f;
    // The phase is read before the advance so that a change within this frame can be recognised.
    const int before = tl.GetPhase();
    tl.AdvanceLocalTime(t);
    // The negative start value means not seen yet, which keeps the first entry when the cycle
    // comes round again.
    if (before != kPhaseInvisible && tl.GetPhase() == kPhaseInvisible && enteredInvisible < 0) enteredInvisible = t;
    if (enteredInvisible >= 0 && before == kPhaseInvisible && tl.GetPhase() == kPhaseFadeIn) {
      leftInvisible = t;
      break;
    }
  }
  ASSERT_GE(enteredInvisible, 0.0f);
  // A phase is left on the first frame past its end. With frames 0.01 s apart, the measured length
  // may therefore lie anywhere from about 2.00 to 2.02.
  EXPECT_NEAR(leftInvisible - enteredInvisible, 2.0f + 0.01f, 0.011f);  // left on the frame after its end
}

TEST(TimeLineTest, ZeroLengthFadeNeverGivesNaN) {
  TimedLine tl;
  tl.line.mode.Ref() = 1;
  // With no length the fade's fraction would be 0 / 0 at its first moment. It must count as
  // complete, 1, although the phase itself is left only on the next advance.
  tl.line.fadeInDuration.SetValue(0);
  tl.ResetStates();
  tl.AdvanceLocalTime(1.0f);
  EXPECT_EQ(tl.GetPhase(), kPhaseFadeIn);
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 1.0f);
  tl.AdvanceLocalTime(1.01f);
  EXPECT_EQ(tl.GetPhase(), kPhaseVisible);
}

TEST(TimeLineTest, DurationRangeStaysWithinItsBounds) {
  Random random;
  DurationRange fixed(150, 150);
  EXPECT_FLOAT_EQ(fixed.Duration(random), 1.5f);
  DurationRange inverted(300, 100);
  // When the maximum lies below the minimum, the minimum is used: 300 gives 3 s.
  EXPECT_FLOAT_EQ(inverted.Duration(random), 3.0f);
  DurationRange range(100, 200);
  for (int i = 0; i < 100; ++i) {
    const float d = range.Duration(random);
    EXPECT_GE(d, 1.0f);
    EXPECT_LE(d, 2.0f);
  }
}

// A segment lists its start, its end, and then the span of full visibility inside it. Neighbours
// that merely touch, such as 0 to 1 before 1 to 5, count as overlapping, and a refused segment
// leaves the list as it was.
TEST(TimeLineTest, OverlappingSegmentsAreRefused) {
  TimedLine tl;
  EXPECT_TRUE(tl.line.AddSegment({1, 5, 2, 4}));
  EXPECT_FALSE(tl.line.AddSegment({4, 8, 5, 7}));  // starts before the first ends
  EXPECT_TRUE(tl.line.AddSegment({6, 9, 7, 8}));
  EXPECT_FALSE(tl.line.AddSegment({0, 1, 0.5f, 0.5f}));  // ends where the next starts
  ASSERT_EQ(tl.line.segments.size(), 2u);
  EXPECT_FLOAT_EQ(tl.line.segments[1].start, 6.0f);
}

TEST(TimeLineTest, SegmentModeEvaluatesAtTheSegmentTime) {
  TimedLine tl;
  tl.line.mode.Ref() = 2;
  // Without segments this mode has nothing to show, so it is invisible.
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 0.0f);
  EXPECT_EQ(tl.GetPhase(), kPhaseInvisible);
  tl.line.AddSegment({-1, 4, 1, 3});  // at time 0: halfway through the fade-in
  // The fade-in runs from -1 to 1, so time 0 gives (0 + 1) / 2 = 0.5. The cycle is the segment's
  // whole length, 4 + 1 = 5.
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 0.5f);
  EXPECT_EQ(tl.GetPhase(), kPhaseFadeIn);
  EXPECT_FLOAT_EQ(tl.GetCycleLength(), 5.0f);
  tl.line.segments.clear();
  tl.line.AddSegment({2.5f, 4, 3, 3.5f});  // starts within 3 s of time 0: current but not yet visible
  EXPECT_FLOAT_EQ(tl.GetVisibility(), 0.0f);
  // The current segment sets the length even before it starts: 4 - 2.5 = 1.5.
  EXPECT_FLOAT_EQ(tl.GetCycleLength(), 1.5f);
}

TEST(TimeLineTest, CycleLengthWithoutSegments) {
  TimedLine tl;
  EXPECT_FLOAT_EQ(tl.GetCycleLength(), 0.5f + 0.5f + 1.0f);
}

TEST(TimeLineTest, StreamFormReadsEveryFieldAndDropsOverlaps) {
  test::FrameBuilder frame("DS_TimeLineControl", 1);
  // In order: mode, fade style, the bounds of the invisible and then the visible duration,
  // fade-in, fade-out, and the number of segments that follow with four floats each.
  frame.Int(1).Int(2).UInt(10).UInt(20).UInt(30).UInt(40).UInt(75).UInt(25).UInt(2);
  frame.Float(0).Float(5).Float(1).Float(4);
  frame.Float(3).Float(6).Float(4).Float(5);  // overlaps the first
  DS_TimeLineControl tl;
  test::ReadInto(tl, frame.bytes());
  EXPECT_EQ(tl.mode.Get(), 1);
  EXPECT_EQ(tl.fadeStyle.Get(), 2);
  EXPECT_EQ(tl.invisibleDuration.minimum.Get(), 10u);
  EXPECT_EQ(tl.visibleDuration.maximum.Get(), 40u);
  EXPECT_FLOAT_EQ(tl.fadeInDuration.Seconds(), 0.75f);
  EXPECT_FLOAT_EQ(tl.fadeOutDuration.Seconds(), 0.25f);
  // The second segment starts at 3, inside the first one's 0 to 5. It is read and then dropped, so
  // the list may be shorter than the stored count.
  ASSERT_EQ(tl.segments.size(), 1u);
  // The stream holds no value for this flag.
  EXPECT_TRUE(tl.visibleDuration.random);
}

TEST(TimeLineTest, ACopyKeepsEverySetting) {
  DS_TimeLineControl tl;
  tl.mode.Ref() = 1;
  tl.further = {1, 6, 0};
  tl.AddSegment({0, 1, 0.5f, 0.5f});
  DS_TimeLineControl copy(tl);
  EXPECT_EQ(copy.mode.Get(), 1);
  EXPECT_EQ(copy.further, (std::array<int, 3>{1, 6, 0}));
  EXPECT_EQ(copy.segments, tl.segments);
}

TEST(RandomTest, GeneratorFollowsItsConstantsFromStateOne) {
  Random random;
  random.Seed(1);
  // state = 1 * 214013 + 2531011 = 2745024 -> (2745024 >> 16) & 0x7FFF = 41
  EXPECT_EQ(random.Next(), 41);
  // The full 32-bit state carries over, not the 15-bit result: 2745024 * 214013 + 2531011 wraps to
  // 3357800067, whose upper half, 51235, masked with 0x7FFF is 18467.
  EXPECT_EQ(random.Next(), 18467);
  EXPECT_EQ(random.Next(), 6334);
  random.Seed(1);
  // Range divides a draw by 32767, so this span returns the draw itself, and the upper bound can
  // be reached.
  EXPECT_FLOAT_EQ(random.Range(0.0f, 32767.0f), 41.0f);
}

}  // namespace
}  // namespace saverloom
