// Each display unit draws from a random generator of its own: two monitors playing one scene
// side by side each show exactly what one monitor alone shows, whatever order their frames
// are made in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/resources/module_resources.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

constexpr float kStep = 0.03f;  // the frame loop's step

// One unit playing the built-in scene (its first slide's glints draw random numbers every frame).
class Unit {
 public:
  explicit Unit(const SharedBytes& document) {
    gfx::PresentParams params;
    params.back_buffer_width = 96;
    params.back_buffer_height = 64;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    EXPECT_TRUE(device_) << error;
    if (!device_) return;
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{},
                                            ScenePlayer::Options{kStretch});
    player_->Select();
    player_->DrawFrame(0);  // the loading picture
    player_->DrawFrame(0);  // the load
    EXPECT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }
  bool ok() const { return player_ && player_->phase() == ScenePlayer::Phase::Playing; }
  // One frame at show time `t`: selected, advanced and drawn, its pixels read back.
  std::vector<uint32_t> Frame(float t) {
    player_->Select();
    player_->DrawFrame(t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    return pixels;
  }
  uint32_t randomState() { return player_->unit().random.State(); }

 private:
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
};

SharedBytes BuiltInScene() {
  auto scene = resources::ProgramModule().Find(resources::kTypeDds, 107);
  EXPECT_TRUE(scene.has_value());
  return scene ? SharedBytes::Copy(*scene) : SharedBytes{};
}

TEST(UnitRandom, TwoMonitorsEachDrawWhatOneMonitorAloneDraws) {
  const SharedBytes document = BuiltInScene();
  Unit alone(document);
  ASSERT_TRUE(alone.ok());
  std::vector<std::vector<uint32_t>> expected;
  for (int i = 1; i <= 60; ++i) expected.push_back(alone.Frame(static_cast<float>(i) * kStep));

  // Two units played side by side, their frames interleaved as the frame loop makes them:
  // with one generator for both, each would take numbers meant for the other.
  Unit first(document);
  Unit second(document);
  ASSERT_TRUE(first.ok() && second.ok());
  for (int i = 1; i <= 60; ++i) {
    const float t = static_cast<float>(i) * kStep;
    ASSERT_EQ(first.Frame(t), expected[i - 1]) << "first monitor, frame " << i;
    ASSERT_EQ(second.Frame(t), expected[i - 1]) << "second monitor, frame " << i;
  }
  EXPECT_EQ(first.randomState(), second.randomState());
  EXPECT_NE(first.randomState(), 1u) << "the scene drew no random number";
}

}  // namespace
}  // namespace saverloom
