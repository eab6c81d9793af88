/*
 * Plays small shows at chosen times and checks which slide is current, how dark the overlay is and
 * what the player does to effects and sounds. Show fills slides with Described entries whose
 * runtimes are Recorders, and these append their resets and switches to the Log the test passed
 * in. The tests advance the player frame by frame, then compare that list. A Log has to outlive
 * the shows built on it, because the recorders keep a reference to it.
 */
#include <gtest/gtest.h>

#include "playback/show_player.h"
#include "playback/slide_show.h"

namespace saverloom {
namespace {

struct Log {
  std::vector<std::string> events;
};

class Recorder final : public DS_ABObj {
 public:
  Recorder(std::unique_ptr<DS_ABObj_Constructor> description, UnitContext& unit, Log& log, std::string name)
      : DS_ABObj(std::move(description), unit), log_(log), name_(std::move(name)) {}
  void Render(DS_2D_Light&) override {}
  void AdvanceTime(float local) override { lastLocal = local; }
  void Reset() override {
    DS_ABObj::Reset();
    log_.events.push_back("reset " + name_);
  }
  void SetActive(bool on) override {
    DS_ABObj::SetActive(on);
    log_.events.push_back((on ? "on " : "off ") + name_);
  }
  float lastLocal = -1.0f;

 private:
  Log& log_;
  std::string name_;
};

// A description whose runtime records what the player does to it.
class Described final : public DS_ABObj_Constructor {
 public:
  SL_CLONEABLE(Described)
  Described(Log& log, std::string name) : log_(&log), name_(std::move(name)) {}
  // The runtime gets its own clone of the description, but the log goes along by reference, so the
  // events of all slides land in one list in the order they happened.
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override {
    return std::make_unique<Recorder>(Clone(), unit, *log_, name_);
  }

 private:
  Log* log_;
  std::string name_;
};

// The show and the player one unit plays it with.
struct Played {
  ShowPlayer* operator->() const { return player.get(); }
  // Members are destroyed last to first, so the player goes before the unit and the show it was
  // built on. Both live on the heap, so their addresses survive returning or moving a Played.
  std::unique_ptr<DS_SlideShow_Light> show;
  std::unique_ptr<UnitContext> unit = std::make_unique<UnitContext>();
  std::unique_ptr<ShowPlayer> player;
};

Played Show(Log& log, int slides, unsigned fadeIn = 1, unsigned show = 10, unsigned fadeOut = 1) {
  Played result;
  result.show = std::make_unique<DS_SlideShow_Light>();
  for (int i = 0; i < slides; ++i) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = fadeIn;
    slide->showSeconds.Ref() = show;
    slide->fadeOutSeconds.Ref() = fadeOut;
    slide->effectDescriptions.push_back(std::make_unique<Described>(log, "effect" + std::to_string(i)));
    slide->soundDescriptions.push_back(std::make_unique<Described>(log, "sound" + std::to_string(i)));
    result.show->slides.push_back(std::move(slide));
  }
  result.player = std::make_unique<ShowPlayer>(*result.show, *result.unit);
  return result;
}

// Compares addresses, so the player must hand out the show's own slide and not a copy; -1 means
// none of them is current.
int IndexOf(const Played& played) {
  for (size_t i = 0; i < played.show->slides.size(); ++i) {
    if (played.show->slides[i].get() == played->currentSlide()) return static_cast<int>(i);
  }
  return -1;
}

TEST(SlideShowTest, FirstSlideIsFullyVisibleOnTheFirstFrame) {
  Log log;
  auto show = Show(log, 2);
  show->AdvanceTime(5.0f);
  ASSERT_TRUE(show->overlay());
  EXPECT_FLOAT_EQ(show->overlay()->darkness, 0.0f);
  // The start is set back by the one-second fade-in, 5.0 - 1.0, so the first slide appears with
  // its fade already over.
  EXPECT_FLOAT_EQ(show->slideStartTime(), 4.0f);
  EXPECT_EQ(log.events, (std::vector<std::string>{"reset effect0", "on sound0"}));
}

TEST(SlideShowTest, FadesThroughBlackBetweenSlides) {
  Log log;
  auto show = Show(log, 2);
  show->AdvanceTime(0.0f);  // slide 0 timing began at -1
  struct Step {
    float t;
    int slide;
    float darkness;
  };
  // Slide 0 counts from -1: fade-in until 0, shown until 10, black at 11. At exactly 11.0 it is
  // still current. The next frame switches, and slide 1 counts from that frame's own time, 11.01,
  // so its fade is half done at 11.51.
  const Step steps[] = {{5.0f, 0, 0.0f}, {10.5f, 0, 0.5f}, {11.0f, 0, 1.0f},
                        {11.01f, 1, 1.0f}, {11.51f, 1, 0.5f}, {12.01f, 1, 0.0f}};
  for (const auto& s : steps) {
    show->AdvanceTime(s.t);
    EXPECT_EQ(IndexOf(show), s.slide) << "t = " << s.t;
    EXPECT_NEAR(show->overlay()->darkness, s.darkness, 1e-4) << "t = " << s.t;
  }
  EXPECT_EQ(show->overlay()->colors[0], 0x00000000u);
}

TEST(SlideShowTest, ThreeSlidesPlayInOrderAndSwitchTheirSounds) {
  Log log;
  auto show = Show(log, 3, 0, 1, 0);
  std::vector<int> order;
  // 80 steps of 0.1 s cover 8 s. Even if each one-second slide holds until the frame after its
  // end, about 1.1 s, the seventh entry comes near 6.6 s, so the seven entries read below exist.
  for (int frame = 0; frame <= 80; ++frame) {
    show->AdvanceTime(frame * 0.1f);
    if (order.empty() || order.back() != IndexOf(show)) order.push_back(IndexOf(show));
  }
  EXPECT_EQ((std::vector<int>(order.begin(), order.begin() + 7)), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
  const std::vector<std::string> start(log.events.begin(), log.events.begin() + 5);
  EXPECT_EQ(start, (std::vector<std::string>{"reset effect0", "on sound0", "off sound0", "reset effect1",
                                             "on sound1"}));
}

TEST(SlideShowTest, SingleSlideNeverRestartsOrSilencesItsSounds) {
  Log log;
  auto show = Show(log, 1);
  for (int frame = 0; frame < 100; ++frame) show->AdvanceTime(frame * 1.0f);
  EXPECT_EQ(log.events, (std::vector<std::string>{"reset effect0", "on sound0"}));
  EXPECT_FLOAT_EQ(show->overlay()->darkness, 0.0f);
}

TEST(SlideShowTest, EffectsGetTheirTimeLinesLocalTime) {
  Log log;
  auto show = Show(log, 1);
  show->AdvanceTime(3.0f);
  show->AdvanceTime(3.5f);
  // The cast holds because Show adds only Described entries, which create Recorders. Time counted
  // from the slide's start, 3.0 - 1.0 = 2.0, would give 1.5 here instead of 3.5.
  auto& effect = static_cast<Recorder&>(*show->slides()[0].effects[0]);
  EXPECT_FLOAT_EQ(effect.lastLocal, 3.5f);  // the first step after a reset is the whole show time
}

TEST(SlideShowTest, ZeroLengthSlidesAndEmptyShowsDoNotFail) {
  Log log;
  auto empty = Show(log, 0);
  empty->AdvanceTime(1.0f);
  EXPECT_EQ(empty->currentSlide(), nullptr);
  // With both fades and the show time at zero there is no span to divide elapsed time by, yet each
  // frame must come out fully visible.
  auto zero = Show(log, 2, 0, 0, 0);
  for (int frame = 0; frame < 10; ++frame) {
    zero->AdvanceTime(frame * 0.03f);
    EXPECT_FLOAT_EQ(zero->overlay()->darkness, 0.0f);
  }
}

}  // namespace
}  // namespace saverloom
