// The 3D objects drawn headless and measured from their pixels: the clock's hands point at the
// time, the same time gives the same picture, and faults of the description (no copies, a mesh
// that cannot be made, one without texture coordinates) give a defined picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "scene/document.h"
#include "objects3d/local_clock.h"
#include "objects3d/object3d_descriptions.h"
#include "objects3d/object3d_runtime.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/texture_codecs.h"
#include "params/random.h"
#include "scene/scene_player.h"

namespace saverloom {
namespace {

constexpr uint32_t kSize = 512;  // picture and back buffer: layer pixels are screen pixels
constexpr uint32_t kBackground = 0xFF3C7850;
constexpr float kPi = 3.14159265f;

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, false);
}

// A pixel of a picture whose colour is mostly one channel (16 red, 8 green, 0 blue), as the
// model light leaves it: brighter or darker, that channel still leads.
bool Leads(uint32_t p, int shift) {
  const int c = static_cast<int>((p >> shift) & 255);
  int others = 0;
  for (int s : {16, 8, 0}) others = s == shift ? others : std::max(others, static_cast<int>((p >> s) & 255));
  return c > 60 && c > others + 40;
}

ModuleFileData Carried(const char16_t* path, std::vector<uint8_t> bytes) {
  ModuleFileData record;
  record.path = path;
  record.data = std::move(bytes);
  return record;
}

// One slide over a solid picture with the given effects; pictures carried by the document.
class ObjectsRenderTest : public testing::Test {
 protected:
  void SetUp() override {
    SetClock({3, 0, 0});
  }
  void TearDown() override {
    player_.reset();
    SetLocalTimeSource(nullptr);
  }

  void SetClock(LocalTime time) {
    SetLocalTimeSource([time](LocalTime& out) {
      out = time;
      return true;
    });
  }

  // A picture the document carries, by link.
  FileLinkValue AddPicture(const char16_t* path, int64_t key, uint32_t argb, uint32_t w = 8, uint32_t h = 8) {
    const FileLinkValue link{path, key};
    document_.resources->imageFiles[link] = {Carried(path, SolidPng(w, h, argb))};
    return link;
  }

  void Open(std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->fadeInSeconds.Ref() = 0;
    slide->showSeconds.Ref() = 1000;
    slide->fadeOutSeconds.Ref() = 0;
    slide->layer->picture.value = AddPicture(u"picture.png", 1, kBackground, kSize, kSize);
    slide->effectDescriptions = std::move(effects);
    document_.show->slides.push_back(std::move(slide));
    const std::vector<uint8_t> bytes = SaveDocument(document_);
    gfx::PresentParams params;
    params.back_buffer_width = kSize;
    params.back_buffer_height = kSize;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    player_ = std::make_unique<ScenePlayer>(*device_, bytes, std::span<const uint8_t>{}, ScenePlayer::Options{kStretch});
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }

  // Plays on in frame steps up to t and returns that frame.
  std::vector<uint32_t> FrameAt(float t) {
    for (; shown_ + 0.03f < t; shown_ += 0.03f) player_->Advance(shown_ + 0.03f);
    shown_ = t;
    player_->DrawFrame(t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    for (uint32_t& p : pixels) p |= 0xFF000000;
    return pixels;
  }

  static int CountNot(const std::vector<uint32_t>& pixels, uint32_t colour) {
    int n = 0;
    for (uint32_t p : pixels) n += p != colour ? 1 : 0;
    return n;
  }

  Document document_;
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
  float shown_ = 0.0f;
};

// A white face with the shipped hands and plate, 400 pixels across, centred.
std::unique_ptr<DS_ABObj_Constructor> PlainClock(const FileLinkValue& face) {
  auto clock = std::make_unique<DS_ClockConstructor>();
  clock->image.value = face;
  clock->objectSize.SetValue(400);
  clock->clockRect.extra1.Ref() = kSize / 2;
  clock->clockRect.extra2.Ref() = kSize / 2;
  return clock;
}

// The angles (degrees clockwise from 12) of the dark runs on a circle about the centre.
std::vector<float> DarkRunsOnCircle(const std::vector<uint32_t>& pixels, float radius) {
  constexpr int kSteps = 1440;
  std::vector<bool> dark(kSteps);
  for (int i = 0; i < kSteps; ++i) {
    const float a = static_cast<float>(i) * 2.0f * kPi / kSteps;
    const int x = static_cast<int>(std::lround(kSize / 2.0f + radius * std::sin(a)));
    const int y = static_cast<int>(std::lround(kSize / 2.0f - radius * std::cos(a)));
    const uint32_t p = pixels[static_cast<size_t>(y) * kSize + x];
    const int luma = (((p >> 16) & 255) * 3 + ((p >> 8) & 255) * 6 + (p & 255)) / 10;
    dark[i] = luma < 110;
  }
  int start = 0;
  while (start < kSteps && dark[start]) ++start;  // begin outside a run
  std::vector<float> runs;
  for (int k = 0; k < kSteps;) {
    const int i = (start + k) % kSteps;
    if (!dark[i]) {
      ++k;
      continue;
    }
    int length = 0;
    while (k < kSteps && dark[(start + k) % kSteps]) ++k, ++length;
    const float middle = static_cast<float>(i) + (length - 1) * 0.5f;
    runs.push_back(std::fmod(middle * 360.0f / kSteps, 360.0f));
  }
  return runs;
}

float AngleGap(float a, float b) {
  const float d = std::fabs(std::fmod(a - b + 540.0f, 360.0f) - 180.0f);
  return d;
}

struct ClockCase {
  LocalTime time;
  float minute, hour;
};

class ClockPixels : public ObjectsRenderTest, public testing::WithParamInterface<ClockCase> {};

// The minute hand alone crosses a circle of 114 pixels (the hour hand ends at 100); both cross
// one of 70: the hour hand is the run that is not the minute hand.
TEST_P(ClockPixels, HandsPointAtTheTime) {
  const ClockCase& c = GetParam();
  SetClock(c.time);
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  effects.push_back(PlainClock(AddPicture(u"face.png", 2, 0xFFFFFFFF)));
  Open(std::move(effects));
  const auto pixels = FrameAt(1.0f);
  EXPECT_EQ(pixels[static_cast<size_t>(kSize / 2 + 100) * kSize + kSize / 2 - 100], 0xFFFFFFFF) << "the white face";

  const std::vector<float> outer = DarkRunsOnCircle(pixels, 114.0f);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_LT(AngleGap(outer[0], c.minute), 2.0f) << "minute hand at " << outer[0];
  const std::vector<float> inner = DarkRunsOnCircle(pixels, 70.0f);
  ASSERT_EQ(inner.size(), 2u);
  const float hour = AngleGap(inner[0], c.minute) > AngleGap(inner[1], c.minute) ? inner[0] : inner[1];
  EXPECT_LT(AngleGap(hour, c.hour), 2.0f) << "hour hand at " << hour;
}

INSTANTIATE_TEST_SUITE_P(Times, ClockPixels,
                         testing::Values(ClockCase{{3, 0, 0}, 0.0f, 90.0f}, ClockCase{{18, 30, 0}, 180.0f, 195.0f},
                                         ClockCase{{9, 45, 0}, 270.0f, 292.5f}),
                         [](const auto& info) { return "At" + std::to_string(info.param.time.hours) + "h" +
                                                       std::to_string(info.param.time.minutes); });

// Leaves drawn with the shipped plate mesh (a module record) and a carried picture.
std::unique_ptr<DS_3D_in_2D_array_Constructor> Leaves(unsigned int count, ModuleFileData mesh, uint32_t colour) {
  auto leaves = std::make_unique<DS_3D_in_2D_array_Constructor>();
  leaves->leafCount.SetValue(count);
  leaves->meshData = std::move(mesh);
  leaves->textureData = Carried(u"leaf.png", SolidPng(8, 8, colour));
  leaves->flow.leafSize.SetValue(40);
  leaves->flow.sway.SetValue(30);
  leaves->flow.gustRate.SetValue(20);
  return leaves;
}

ModuleFileData PlateRecord() {
  ModuleFileData record;
  record.module = u"common_res.dll";
  record.number = 70;
  return record;
}

std::vector<std::unique_ptr<DS_ABObj_Constructor>> EveryKind(const FileLinkValue& face) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  auto butterflies = std::make_unique<DS_ButterflyConstructor>();
  butterflies->objectCount.SetValue(6);
  effects.push_back(std::move(butterflies));
  effects.push_back(PlainClock(face));
  effects.push_back(Leaves(30, PlateRecord(), 0xFFD06020));
  return effects;
}

TEST_F(ObjectsRenderTest, TheSameTimeGivesTheSamePictureAndTimeMovesIt) {
  Open(EveryKind(AddPicture(u"face.png", 2, 0xFFFFFFFF)));
  const auto first = FrameAt(2.0f);
  const auto later = FrameAt(3.5f);
  EXPECT_GT(CountNot(first, kBackground), 1000);
  EXPECT_NE(first, later);

  // The same document again from the saver's start: the same frames.
  document_ = Document{};
  player_.reset();
  shown_ = 0.0f;
  Open(EveryKind(AddPicture(u"face.png", 2, 0xFFFFFFFF)));
  EXPECT_EQ(FrameAt(2.0f), first);
  EXPECT_EQ(FrameAt(3.5f), later);
}

TEST_F(ObjectsRenderTest, LeavesOfTheShippedPlateShowTheirPicture) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  effects.push_back(Leaves(40, PlateRecord(), 0xFFFF0000));
  Open(std::move(effects));
  const auto pixels = FrameAt(1.0f);
  int red = 0;
  for (uint32_t p : pixels) red += Leads(p, 16) ? 1 : 0;
  EXPECT_GT(red, 500);  // the picture's own colour, lit
}

// White flat leaves in the model light: shaded by how they turn, and whichever side the viewer
// sees is lit (no dark backs), however they spin.
TEST_F(ObjectsRenderTest, DriftingLeavesAreShadedOnBothSides) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  effects.push_back(Leaves(40, PlateRecord(), 0xFFFFFFFF));
  Open(std::move(effects));
  for (float t : {1.0f, 2.5f}) {
    std::set<uint32_t> greys;
    int leaf = 0, dark = 0;
    for (uint32_t p : FrameAt(t)) {
      if (p == kBackground) continue;
      ++leaf;
      const uint32_t r = (p >> 16) & 255;
      greys.insert(r);
      dark += r < 90 ? 1 : 0;
    }
    ASSERT_GT(leaf, 500) << t;
    EXPECT_GT(greys.size(), 6u) << "shaded as they turn, not flat, at " << t;
    EXPECT_LT(dark, leaf / 50) << "no unlit backs at " << t;
  }
}

// A million clocks or leaves asked for: at most their class's limit is made, here thinned
// further since three effects at their limits share a slide's budget of two, one frame draws,
// and the limit is said once; a count within it is made as it is.
TEST_F(ObjectsRenderTest, HostileCountsMakeABoundedNumberOfObjects) {
  const FileLinkValue face = AddPicture(u"face.png", 7, 0xFFFFFFFF);
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  for (unsigned int count : {1000000u, 4294967295u, 0u, 3u}) {
    auto clock = PlainClock(face);
    static_cast<DS_ClockConstructor&>(*clock).objectCount.SetValue(count);
    effects.push_back(std::move(clock));
  }
  effects.push_back(Leaves(1000000, PlateRecord(), 0xFFFF0000));
  testing::internal::CaptureStderr();
  Open(std::move(effects));
  FrameAt(0.5f);
  const std::string said = testing::internal::GetCapturedStderr();
  const auto& objects = player_->show()->slides()[0].effects;
  ASSERT_EQ(objects.size(), 5u);
  // What the three at their limits get: an equal share of the budget the small ones leave.
  const double part = (kSlideWork - 3.0 / kMaxClocks) / 3;
  const auto clocksMade = static_cast<size_t>(kMaxClocks * part), leavesMade = static_cast<size_t>(kMaxLeaves * part);
  ASSERT_LT(clocksMade, kMaxClocks);
  const std::vector<size_t> made = {clocksMade, clocksMade, 0, 3};
  for (size_t i = 0; i < made.size(); ++i) {
    EXPECT_EQ(dynamic_cast<const DS_3DObjArray&>(*objects[i]).nodes().size(), made[i]) << i;
  }
  EXPECT_EQ(dynamic_cast<const DS_3D_in_2D_array&>(*objects[4]).root().children.size(), leavesMade);
  const std::string clocks = "DS_ClockConstructor: object count 1000000 limited to " + std::to_string(clocksMade) + "\n";
  EXPECT_NE(said.find(clocks), std::string::npos) << said;
  EXPECT_EQ(said.find("object count 4294967295"), std::string::npos) << "said once per class and field: " << said;
  EXPECT_NE(said.find("DS_3D_in_2D_array_Constructor: leaf count 1000000 limited to " + std::to_string(leavesMade) + "\n"),
            std::string::npos)
      << said;
}

// No copies, a mesh that is no X file and butterflies without their meshes draw nothing.
TEST_F(ObjectsRenderTest, NothingToDrawLeavesThePicture) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  effects.push_back(Leaves(0, PlateRecord(), 0xFFFF0000));
  effects.push_back(Leaves(20, Carried(u"broken.x", {'x', 'o', 'f', ' ', '?'}), 0xFFFF0000));
  auto butterflies = std::make_unique<DS_ButterflyConstructor>();
  butterflies->bodyMesh.value = {u"common_res.dll", 9999};
  butterflies->mesh.value = {u"missing.x", 3};
  effects.push_back(std::move(butterflies));
  Open(std::move(effects));
  EXPECT_EQ(CountNot(FrameAt(1.0f), kBackground), 0);
  EXPECT_EQ(CountNot(FrameAt(2.0f), kBackground), 0);
}

// A white body alone: the side toward the light is brighter than the ambient light alone gives
// and the far side darker, so the faces drawn are the outside, lit smoothly.
TEST_F(ObjectsRenderTest, ModelsShowTheirLitOutside) {
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  auto butterfly = std::make_unique<DS_ButterflyConstructor>();
  butterfly->bodyImage.value = {u"none.png", 404};  // no picture: white
  butterfly->mesh.value = {u"missing.x", 3};         // no wings
  butterfly->objectSize.SetValue(900);
  butterfly->normLeft = butterfly->normRight = 0.5f;
  butterfly->normTop = butterfly->normBottom = 0.5f;
  effects.push_back(std::move(butterfly));
  Open(std::move(effects));
  const auto pixels = FrameAt(0.5f);
  std::set<uint32_t> greys;
  int bright = 0, body = 0;
  for (uint32_t p : pixels) {
    if (p == kBackground) continue;
    ++body;
    const uint32_t r = (p >> 16) & 255;
    greys.insert(r);
    bright += r > 200 ? 1 : 0;
  }
  ASSERT_GT(body, 2000);
  EXPECT_GT(bright, body / 10) << "lit from outside";
  EXPECT_GT(greys.size(), 40u) << "shaded smoothly, not flat";
}

// A mesh without texture coordinates samples the picture at (0, 0) everywhere.
TEST_F(ObjectsRenderTest, AMeshWithoutTextureCoordinatesIsDrawnInThePicturesCorner) {
  const std::string quad =
      "xof 0303txt 0032\n"
      "Mesh {\n 4;\n -10.0;-10.0;0.0;,\n -10.0;10.0;0.0;,\n 10.0;10.0;0.0;,\n 10.0;-10.0;0.0;;\n"
      " 2;\n 3;0,1,2;,\n 3;0,2,3;;\n}\n";
  std::vector<std::unique_ptr<DS_ABObj_Constructor>> effects;
  effects.push_back(Leaves(30, Carried(u"quad.x", std::vector<uint8_t>(quad.begin(), quad.end())), 0xFF2040FF));
  Open(std::move(effects));
  const auto pixels = FrameAt(1.0f);
  int blue = 0;
  for (uint32_t p : pixels) blue += Leads(p, 0) ? 1 : 0;
  EXPECT_GT(blue, 300);
}

}  // namespace
}  // namespace saverloom
