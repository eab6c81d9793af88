/*
 * Exercises observable parameter values and the controls attached to them: a control is attached,
 * a value is set, and the notifications that follow are counted. Further cases map stored integers
 * to bytes, seconds, colours, axes and directions, and step a phase clock. The controller cases go
 * through a ControlSet, which keeps the controls made for an owner's callbacks, and destroy the
 * set and the parameters in either order, because both sides hold pointers to each other and have
 * to let go of them.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "params/controllers.h"
#include "params/param_fields.h"
#include "params/random.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

struct Counter : MediaControl {
  int calls = 0;
  void OnValueChanged(MediaControl*) override { ++calls; }
};

TEST(MediaParamTest, NotifyChangedSkipsTheSourceAndKeepsAttachmentOrder) {
  MediaParamT<int> p;
  Counter a, b;
  p.AttachControl(&a);
  p.AttachControl(&b);
  // The second argument names the control the change came from, which is left out of the round: a
  // stays at 0 while b goes to 1. The plain NotifyChanged below has no source, so it reaches both.
  p.SetValue(3, &a);
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(b.calls, 1);
  p.NotifyChanged();
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 2);
}

TEST(MediaParamTest, DestroyingEitherSideLeavesNoDanglingPointer) {
  Counter survivor;
  {
    MediaParamT<int> p;
    p.AttachControl(&survivor);
  }
  // The parameter went out of scope first, so its destructor has cleared the control's back
  // pointer; the second block reverses the order.
  EXPECT_EQ(survivor.param(), nullptr);
  MediaParamT<int> p;
  {
    Counter shortLived;
    p.AttachControl(&shortLived);
  }
  EXPECT_TRUE(p.controls().empty());
  p.SetValue(1);  // reaches nobody
}

TEST(MediaParamTest, CopiesCarryTheValueButNoAttachments) {
  TimeParam t(250);
  Counter c;
  t.AttachControl(&c);
  TimeParam copy(t);
  EXPECT_FLOAT_EQ(copy.Seconds(), 2.5f);
  copy.SetValue(100);
  EXPECT_EQ(c.calls, 0);
  EXPECT_FLOAT_EQ(copy.Seconds(), 1.0f);
  EXPECT_FLOAT_EQ(t.Seconds(), 2.5f);
}

struct MappedCase {
  unsigned int value;
  float scale;
  float offset;
  int expectedByte;
};

TEST(MediaParamTest, ByteMappingTruncatesAndKeepsTheLowByte) {
  const MappedCase cases[] = {
      {0, -2.55f, 255.0f, 255}, {50, -2.55f, 255.0f, 127}, {100, -2.55f, 255.0f, 0},
      {30, -2.55f, 255.0f, 178}, {101, -2.55f, 255.0f, (-2) & 0xFF},
  };
  // The mapped value is cut toward zero, then reduced to its low byte. 30 gives 255 - 76.5 =
  // 178.5, so 178; 101 gives -2.55, so -2, whose low byte is 254.
  for (const auto& c : cases) {
    UINTSclaleTo<unsigned char> p(c.value, c.scale, c.offset);
    EXPECT_EQ(p.Mapped(), c.expectedByte) << c.value;
  }
}

TEST(MediaParamTest, TimeParamMapsHundredthsToSeconds) {
  TimeParam t(50);
  EXPECT_FLOAT_EQ(t.Seconds(), 0.5f);
  t.SetValue(1000);
  EXPECT_FLOAT_EQ(t.Seconds(), 10.0f);
}

TEST(MediaParamTest, ReadAndSetNotifiesOnlyOnChange) {
  TimeParam t(0);
  Counter c;
  t.AttachControl(&c);
  DS_IOF_W out;
  // Two equal values in a row: the first read changes 0 to 1000 and notifies once, the second
  // finds 1000 already set and the count stays at 1.
  out.WriteUInt(1000).WriteUInt(1000);
  const auto bytes = out.Take();
  ResourceBuffer buffer(bytes);
  DS_IOF_R<ResourceBuffer> in(buffer);
  BinaryReadArchive archive(in);
  ReadSet(archive, "t", t);
  EXPECT_FLOAT_EQ(t.Seconds(), 10.0f);
  EXPECT_EQ(c.calls, 1);
  ReadSet(archive, "t", t);
  EXPECT_EQ(c.calls, 1);
}

TEST(MediaParamTest, ColorKeepsItsBytesAndSwapsOnlyForTheDevice) {
  MediaColor red(0x0000FF, 0);
  EXPECT_EQ(red.Get(), 0xFFu);
  EXPECT_EQ(red.DeviceColor(), 0xFFFF0000u);
  red.transparency.SetValue(50);
  // Transparency 50 leaves half of 255, cut to 127 = 0x7F, and red moves from the low byte to bits
  // 16 to 23.
  EXPECT_EQ(red.DeviceColor(), 0x7FFF0000u);
  MediaColor white;
  EXPECT_EQ(white.Get(), 0xFFFFFFu);
  EXPECT_EQ(white.Alpha(), 255);
}

TEST(MediaParamTest, DirectionRotatesTheAxes) {
  MediaDirection d(90);
  EXPECT_NEAR(d.xAxis[0], 0.0f, 1e-6);
  EXPECT_NEAR(d.xAxis[1], 1.0f, 1e-6);
  EXPECT_NEAR(d.yAxis[0], -1.0f, 1e-6);
  EXPECT_NEAR(d.yAxis[1], 0.0f, 1e-6);
}

TEST(MediaParamTest, SectorWithoutSpreadGivesTheCentreDirection) {
  Random random;
  MediaSector zero(0, 0);
  const Vector3 v = zero.RandomDirection(random);
  EXPECT_NEAR(v.x, 1.0f, 1e-6);
  EXPECT_NEAR(v.y, 0.0f, 1e-6);
  MediaSector down(90, 0);
  const Vector3 w = down.RandomDirection(random);  // θ = 270°
  EXPECT_NEAR(w.x, 0.0f, 1e-5);
  EXPECT_NEAR(w.y, -1.0f, 1e-5);
  MediaSector wide(90, 45);
  for (int i = 0; i < 50; ++i) {
    const Vector3 r = wide.RandomDirection(random);
    // The sector's angle runs opposite to atan2: at the centre of 90 degrees atan2 gives -90, 360
    // + 90 = 450, and fmod brings that to 90, the middle of the 45 to 135 checked.
    const float angle = 360.0f - std::atan2(r.y, r.x) * 180.0f / 3.1415927f;
    const float wrapped = std::fmod(angle, 360.0f);
    EXPECT_GE(wrapped, 45.0f - 1e-3f);
    EXPECT_LE(wrapped, 135.0f + 1e-3f);
  }
}

TEST(SpeedClockTest, StepsAtAMappedSpeedAreClampedAndTimeRunningBackwardsStepsNothing) {
  const MediaSpeedParam speed(50, 0.02f, 0.0f);  // 1.0 phase unit per second
  SpeedClock clock;
  clock.Advance(0.1f, speed.Mapped());
  EXPECT_NEAR(clock.phase, 0.1f, 1e-6);
  clock.Advance(5.0f, speed.Mapped());  // a pause: at most 0.2 s counts
  EXPECT_NEAR(clock.phase, 0.3f, 1e-6);
  clock.Advance(1.0f, speed.Mapped());  // backwards
  EXPECT_NEAR(clock.lastStep, 0.0f, 1e-6);
  EXPECT_NEAR(clock.phase, 0.3f, 1e-6);
}

// ---- controllers ----

struct Owner {
  std::vector<unsigned int> values;
  int plainCalls = 0;
  void OnValue(unsigned int v) { values.push_back(v); }
  void OnAny() { ++plainCalls; }
};

TEST(ControllerTest, ValueCallbackFiresAtAttachmentPlainCallbackDoesNot) {
  Owner owner;
  ControlSet set;
  MediaParamT<unsigned int> a(7), b(9);
  AttachValueCallback(set, &owner, &Owner::OnValue, a);
  AttachCallback(set, &owner, &Owner::OnAny, b);
  EXPECT_EQ(owner.values, std::vector<unsigned int>{7});
  EXPECT_EQ(owner.plainCalls, 0);
  a.SetValue(8);
  b.SetValue(1);
  EXPECT_EQ(owner.values, (std::vector<unsigned int>{7, 8}));
  EXPECT_EQ(owner.plainCalls, 1);
}

TEST(ControllerTest, DestroyingTheSetDetachesFromEveryParameter) {
  Owner owner;
  MediaParamT<unsigned int> a, b, c;
  {
    ControlSet set;
    AttachValueCallback(set, &owner, &Owner::OnValue, a);
    AttachCallback(set, &owner, &Owner::OnAny, b);
    AttachCallback(set, &owner, &Owner::OnAny, c);
  }
  EXPECT_TRUE(a.controls().empty());
  EXPECT_TRUE(b.controls().empty());
  EXPECT_TRUE(c.controls().empty());
}

TEST(ControllerTest, ParameterDyingFirstLeavesTheSetSafeToDestroy) {
  Owner owner;
  ControlSet set;
  {
    MediaParamT<unsigned int> shortLived(3);
    AttachValueCallback(set, &owner, &Owner::OnValue, shortLived);
  }
  EXPECT_EQ(set.size(), 1u);  // the set's destructor must not touch the dead parameter
}

}  // namespace
}  // namespace saverloom
