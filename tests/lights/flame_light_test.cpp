/*
 * Checks the flame layer in two halves: its stored form and its picture. The first half builds
 * frames byte by byte with FlameFrame and FireFrame, reads them through the layer registry and
 * compares fields, JSON and rewritten bytes, including older layouts of both the layer and its
 * nested fire brush. The second half has FlameScene save a whole one-slide document, which the
 * FlameRender fixture plays on a headless device. Those tests then read back pixels, the flame
 * quad's vertices or the distortion effect's parameters from the layer that the player loaded.
 */
#include "lights/flame_light.h"

#include <gtest/gtest.h>

#include <functional>

#include "brushes/light_brushes.h"
#include "scene/document.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/texture_codecs.h"
#include "effect/effect_bases.h"
#include "scene/scene_player.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using json = nlohmann::ordered_json;



// A fire brush with stored values away from its defaults.
DS_FireFX StoredFire() {
  DS_FireFX fire;
  fire.name = u"Flames";
  fire.color1.SetValue(0x00A0FF);
  fire.patternImage.value = FileLinkValue{u"flames.png", 5};
  fire.density.SetValue(140);
  fire.brightness.SetValue(30);
  fire.speed.SetValue(80);
  return fire;
}

// The fire brush's frame at `version`: its own fields (none before version 2) and its base parts.
std::vector<uint8_t> FireFrame(DS_FireFX& fire, uint32_t version) {
  if (version == DS_FireFX::kVersion) return test::WriteFramed(fire);
  // Version 1 is the one older layout built here. Another version would be reported as a failure,
  // yet version 1 bytes would still be returned.
  EXPECT_EQ(version, 1u);
  DS_IOF_W out;
  // A frame opens with the tag and the version; after these, a version 1 brush holds just its base
  // parts, so the archive visits the base alone.
  out.WriteString(u"DS_FireFX");
  out.WriteULong(1);
  BinaryWriteArchive archive(out);
  VisitBase<DS_FX_Constructor>(archive, fire);
  return out.Take();
}

// The fireVersion argument changes the nested brush only. The layer around it stays at version 2,
// so an old brush inside a current layer can be tested.
std::vector<uint8_t> FlameFrame(DS_FireFX& fire, uint32_t fireVersion) {
  FrameBuilder b("DS_FlameLight", 2);
  b.Int(0).Int(0).UInt(100)  // flameOn, distortionOn, flameOffset
      .Link(u"bump.png", 1)
      .Link(u"distort.fx", 2)
      .UInt(200)  // distortionSpeed
      .UInt(50)   // distortionStrength
      .UInt(100)  // bumpScale
      .Bytes(FireFrame(fire, fireVersion));
  return test::LayerBase(b).bytes();
}

TEST(FlameLight, ReadsTheLayoutAndWritesItBack) {
  DS_FireFX stored = StoredFire();
  const std::vector<uint8_t> bytes = FlameFrame(stored, DS_FireFX::kVersion);
  auto layer = test::ReadFramed<DS_2D_Light>(bytes);
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.flameOn.Get(), 0);
  EXPECT_EQ(f.distortionOn.Get(), 0);
  EXPECT_EQ(f.flameOffset.Get(), 100u);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"bump.png", 1}));
  EXPECT_EQ(f.distortionEffect.value, (FileLinkValue{u"distort.fx", 2}));
  // Each setting has its own scale: speed 200 maps to 0.2 and strength 50 to 0.1. The bump scale
  // runs backwards, as 100 maps to 0.1 here while a stored 0 maps to 1.0 in the version 1 test.
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.2f);
  EXPECT_FLOAT_EQ(f.distortionStrength.Mapped(), 0.1f);
  EXPECT_FLOAT_EQ(f.bumpScale.Mapped(), 0.1f);
  ASSERT_TRUE(f.fire);
  EXPECT_EQ(f.fire->name, u"Flames");
  EXPECT_EQ(f.fire->color1.Get(), 0x00A0FFu);
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"flames.png", 5}));
  // The brush's density 140 maps to 0.4, brightness 30 to 0.6 and speed 80 to 1.6, which is the
  // stored speed divided by 50.
  EXPECT_FLOAT_EQ(f.fire->density.Mapped(), 0.4f);
  EXPECT_FLOAT_EQ(f.fire->brightness.Mapped(), 0.6f);
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.6f);
  EXPECT_EQ(f.fire->maskId, stored.maskId);
  test::ExpectLayerBase(f);

  // Byte equality also catches a field that is read and written in the same wrong order as another
  // of its type only together with the value checks above, so both are needed.
  EXPECT_EQ(test::WriteFramed(f), bytes);
  test::ExpectRoundTrip<DS_2D_Light>(f);

  const json view = test::ObjectJson(f);
  EXPECT_EQ(view["tag"], "DS_FlameLight");
  const json& fields = view["fields"];
  EXPECT_EQ(fields["flameOffset"], 100);
  EXPECT_EQ(fields["distortionSpeed"], 200);
  EXPECT_NEAR(fields["distortionSpeedValue"].get<double>(), 0.2, 1e-6);
  EXPECT_NEAR(fields["distortionStrengthValue"].get<double>(), 0.1, 1e-6);
  EXPECT_NEAR(fields["bumpScaleValue"].get<double>(), 0.1, 1e-6);
  EXPECT_EQ(fields["bumpImage"], (json{{"path", "bump.png"}, {"key", 1}}));
  EXPECT_EQ(fields["fire"]["name"], "Flames");
  EXPECT_EQ(fields["fire"]["density"], 140);
  EXPECT_EQ(fields["picture"], (json{{"path", "slide.jpg"}, {"key", 4242}}));
}

// Find returns a factory, and the object it makes must carry the same tag it was looked up by, or
// a saved layer could not be found again on loading. The tag must be absent from the other
// registry.
TEST(FlameLight, IsAnImageLayerOnly) {
  ASSERT_NE(ClassRegistry<DS_2D_Light>::Instance().Find(u"DS_FlameLight"), nullptr);
  EXPECT_STREQ(ClassRegistry<DS_2D_Light>::Instance().Find(u"DS_FlameLight")()->Tag(), "DS_FlameLight");
  EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_FlameLight"), nullptr);
}

TEST(FlameLight, Defaults) {
  DS_FlameLight f;
  EXPECT_EQ(f.flameOn.Get(), 1);
  EXPECT_EQ(f.distortionOn.Get(), 1);
  EXPECT_EQ(f.flameOffset.Get(), 0u);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"common_res.dll", 62}));
  EXPECT_EQ(f.distortionEffect.value, (FileLinkValue{u"common_res.dll", 63}));
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.05f);
  EXPECT_FLOAT_EQ(f.distortionStrength.Mapped(), 0.05f);
  EXPECT_NEAR(f.bumpScale.Mapped(), 0.208f, 1e-6);
  EXPECT_FALSE(f.HasRuntime()) << "run state comes with the play, not with the description";
  UnitContext unit;
  f.BeginRun(unit);
  // No picture has been given to this layer, and the aspect must still be a usable 1.
  EXPECT_FLOAT_EQ(f.runtime().aspect(), 1.0f);
  ASSERT_TRUE(f.fire);
  // The layer's flames use pattern 7 instead of the fire brush's own default.
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 7}));
  EXPECT_EQ(f.fire->noiseImage.value, (FileLinkValue{u"common_res.dll", 8}));
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.0f);
}

// Version 1 stored the fire's speed among the layer's fields and two images that
// are no longer used, and no fire brush.
TEST(FlameLight, Version1ReadsTheFireSpeedAndSkipsTheOldImages) {
  FrameBuilder b("DS_FlameLight", 1);
  b.Int(1).Int(1).UInt(10)
      .UInt(75)  // the fire's speed
      .Link(u"bump.png", 1)
      .Link(u"distort.fx", 2)
      .UInt(60).UInt(25).UInt(0)
      .Link(u"old1.png", 11)
      .Link(u"old2.png", 12);
  test::LayerBase(b);
  auto layer = test::ReadFramed<DS_2D_Light>(b.bytes());
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.flameOffset.Get(), 10u);
  EXPECT_EQ(f.fire->speed.Get(), 75u);
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.5f);
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 7}));
  EXPECT_EQ(f.fire->density.Get(), 100u);
  // The three numbers after the links are distortion speed, strength and bump scale, so 60 gives
  // 0.06 and a bump scale of 0 gives 1.0.
  EXPECT_FLOAT_EQ(f.distortionSpeed.Mapped(), 0.06f);
  EXPECT_FLOAT_EQ(f.bumpScale.Mapped(), 1.0f);
  EXPECT_EQ(f.bumpImage.value, (FileLinkValue{u"bump.png", 1}));
  // The base fields come after the two old links, so they are right only if both links were read
  // past in full.
  test::ExpectLayerBase(f);

  auto back = test::ExpectRoundTrip<DS_2D_Light>(f);
  ASSERT_TRUE(back);
  // The speed came in as a layer field but is held by the fire brush from then on, and it must
  // survive being saved from there.
  EXPECT_EQ(dynamic_cast<DS_FlameLight&>(*back).fire->speed.Get(), 75u);
}

// The stored brush replaces the layer's own: a brush level without fire fields
// leaves the fire brush's defaults, not the layer's pattern.
TEST(FlameLight, StoredFireOfVersion1KeepsTheBrushDefaults) {
  DS_FireFX stored = StoredFire();
  auto layer = test::ReadFramed<DS_2D_Light>(FlameFrame(stored, 1));
  ASSERT_TRUE(layer);
  auto& f = dynamic_cast<DS_FlameLight&>(*layer);
  EXPECT_EQ(f.fire->loadedVersion, 1u);
  EXPECT_EQ(f.fire->name, u"Flames");
  // Name and speed belong to the brush's base parts, so they keep the stored values. Colour,
  // density and pattern are fire fields that version 1 lacks: density is 100 rather than
  // StoredFire's 140, and the pattern is 93 rather than the layer's 7.
  EXPECT_FLOAT_EQ(f.fire->speed.Mapped(), 1.6f);
  EXPECT_EQ(f.fire->color1.Get(), 0x00FFFFu);
  EXPECT_EQ(f.fire->density.Get(), 100u);
  EXPECT_EQ(f.fire->patternImage.value, (FileLinkValue{u"common_res.dll", 93}));
}

// ---- drawn ----

std::vector<uint8_t> SolidPng(uint32_t w, uint32_t h, uint32_t argb) {
  return gfx::EncodePng(std::vector<uint32_t>(w * h, argb), w, h, false);
}

// One slide of a dark solid picture (or `png`) under a flame light set up by `setup`.
std::vector<uint8_t> FlameScene(uint32_t w, uint32_t h, const std::function<void(DS_FlameLight&)>& setup,
                                std::vector<uint8_t> png = {}) {
  Document document;
  auto slide = std::make_unique<DS_SlideContainer>();
  // Without fades and with 100 seconds on show, the times drawn by the tests all fall where the
  // slide is fully visible.
  slide->fadeInSeconds.Ref() = 0;
  slide->showSeconds.Ref() = 100;
  slide->fadeOutSeconds.Ref() = 0;
  auto light = std::make_unique<DS_FlameLight>();
  const FileLinkValue picture{u"picture.png", 1};
  light->picture.value = picture;
  // The callback runs after the picture is set and before the layer moves into the slide, so it
  // can change any default, the picture link included.
  setup(*light);
  slide->layer = std::move(light);
  ModuleFileData frame;
  frame.path = picture.path;
  frame.data = png.empty() ? SolidPng(w, h, 0xFF102040) : std::move(png);
  // The file is stored under the same link the layer holds; with a different path or key the
  // layer's picture would not match this entry.
  document.resources->imageFiles[picture] = {frame};
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

// Plays a saved document on a headless device and gives tests access to the running layer. Open
// must succeed before any other helper is used, and it may be called again to start another
// document.
class FlameRender : public testing::Test {
 protected:
  void Open(const std::vector<uint8_t>& document, uint32_t w = 160, uint32_t h = 96) {
    gfx::PresentParams params;
    params.back_buffer_width = w;
    params.back_buffer_height = h;
    std::string error;
    device_ = gfx::CreateHeadlessDevice(params, &error);
    ASSERT_TRUE(device_) << error;
    player_ = std::make_unique<ScenePlayer>(*device_, document, std::span<const uint8_t>{},
                                            ScenePlayer::Options{kStretch});
    // The player is selected before drawing, here and in Frame. After two draws at time 0 it must
    // have reached the Playing phase, otherwise the tests would measure something other than the
    // slide.
    player_->Select();
    player_->DrawFrame(0);
    player_->DrawFrame(0);
    ASSERT_EQ(player_->phase(), ScenePlayer::Phase::Playing) << player_->errorText();
  }
  std::vector<uint32_t> Frame(float t) {
    player_->Select();
    player_->DrawFrame(t);
    std::vector<uint32_t> pixels;
    device_->ReadSurface(*device_->GetBackBuffer(), &pixels);
    return pixels;
  }
  // This is the layer the player loaded from the saved bytes, not the one FlameScene set up. The
  // reference belongs to the current player, so it must not be kept across another Open.
  DS_FlameLight& Light() { return dynamic_cast<DS_FlameLight&>(*player_->document()->show->slides[0]->layer); }
  // The flame quad's top and bottom in layer pixels.
  std::pair<float, float> QuadRows() {
    // The rows are copied out while the buffer is locked, since the pointer is not to be used
    // after Unlock.
    auto* v = static_cast<TexVertex*>(Light().runtime().flameQuad().vertices->Lock());
    std::pair<float, float> rows{v[0].y, v[2].y};
    Light().runtime().flameQuad().vertices->Unlock();
    return rows;
  }
  // Returns an empty list when the layer has no distortion effect, so callers check the size
  // before indexing.
  std::vector<float> Distortion(const char* name) {
    std::vector<float> values;
    if (Light().runtime().distortion()) Light().runtime().distortion()->GetFloatArray(name, &values);
    return values;
  }
  // Declared before the player so that it is destroyed after it: the player is built on a
  // reference to this device.
  std::unique_ptr<gfx::Device> device_;
  std::unique_ptr<ScenePlayer> player_;
};

TEST_F(FlameRender, FlameQuadCoversTheLowerPartMovedDownByTheOffset) {
  Open(FlameScene(1000, 600, [](DS_FlameLight&) {}));
  // The quad starts 0.35 of the way down, at 0.35 * 600 = 210, and ends at the bottom edge. An
  // offset of 100 moves both edges down by half the height, 300 rows, to 510 and 900.
  EXPECT_EQ(QuadRows(), (std::pair<float, float>{210.0f, 600.0f}));
  Open(FlameScene(1000, 600, [](DS_FlameLight& l) { l.flameOffset.Ref() = 100; }));
  EXPECT_EQ(QuadRows(), (std::pair<float, float>{510.0f, 900.0f}));
}

TEST_F(FlameRender, DistortionParametersFollowStrengthScaleAndAspect) {
  Open(FlameScene(800, 600, [](DS_FlameLight&) {}));
  Frame(0.5f);
  ASSERT_FALSE(Distortion("stenght").empty());
  EXPECT_NEAR(Distortion("stenght")[0], 0.0025f, 1e-6f);
  const auto scale = Distortion("bump_scale");
  ASSERT_EQ(scale.size(), 2u);
  EXPECT_NEAR(scale[0], 0.208f, 1e-5f);
  // The vertical scale is corrected for the picture's shape: 0.208 * 600 / 800 = 0.156.
  EXPECT_NEAR(scale[1], 0.156f, 1e-5f);
  const auto offset = Distortion("Offset");
  ASSERT_EQ(offset.size(), 2u);
  // The bump offset grows with time and runs diagonally, with the second component the exact
  // negative of the first.
  EXPECT_GT(offset[0], 0.0f);
  EXPECT_FLOAT_EQ(offset[1], -offset[0]);
  // Under effects the shimmer reads a scene copy; alone on its slide it draws the picture itself.
  Light().SetEffectsFollow(true);
  EXPECT_TRUE(Light().NeedsOwnSceneCopy());
  Light().SetEffectsFollow(false);
  EXPECT_FALSE(Light().NeedsOwnSceneCopy());
}

int Red(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }

TEST_F(FlameRender, FlamesRiseOverTheLowerPartAndMove) {
  for (int distortion : {0, 1}) {
    Open(FlameScene(160, 96, [&](DS_FlameLight& l) { l.distortionOn.Ref() = distortion; }));
    EXPECT_EQ(Light().NeedsOwnSceneCopy(), distortion == 1);
    const auto a = Frame(1.0f);
    const auto b = Frame(1.5f);
    long top = 0, bottom = 0, moved = 0;
    for (uint32_t y = 0; y < 96; ++y)
      for (uint32_t x = 0; x < 160; ++x) {
        // The picture's red is 0x10 everywhere, so what remains after subtracting it is the light
        // added by the flames.
        const int red = Red(a[y * 160 + x]) - 0x10;
        // The flames begin at row 33.6, so the 25 rows 0 to 24 lie clear of them. Absolute values
        // keep darker and brighter pixels from cancelling out.
        if (y < 25) top += std::abs(red);
        if (y > 70) bottom += red;
        moved += std::abs(Red(a[y * 160 + x]) - Red(b[y * 160 + x]));
      }
    EXPECT_LT(top, 25 * 160 * 3) << "distortion " << distortion;  // above the flames: the picture
    // Rows 71 to 95 are 25 rows of 160 pixels, so the bound asks for an average gain above 40
    // levels of red. The top may stray by less than 3 on average.
    EXPECT_GT(bottom, 25 * 160 * 40) << "distortion " << distortion;
    EXPECT_GT(moved, 160 * 96) << "distortion " << distortion;
  }
}

// Where the still air above the flames meets the shimmer, the picture runs on unbroken: rows
// just below the flames' top are moved no more than a fraction of a pixel.
TEST_F(FlameRender, ShimmerFadesInBelowTheFlamesTopWithoutASeam) {
  std::vector<uint32_t> stripes(160 * 96);
  // Columns three pixels wide alternate between black and white and are the same in every row, so
  // two rows of a frame can differ only where the air has shifted them sideways.
  for (uint32_t i = 0; i < stripes.size(); ++i) stripes[i] = (i % 160) / 3 % 2 ? 0xFFFFFFFF : 0xFF000000;
  Open(FlameScene(160, 96, [](DS_FlameLight& l) {
    l.flameOn.Ref() = 0;
    l.distortionStrength.Ref() = 1000;
  }, gfx::EncodePng(stripes, 160, 96, false)));
  long seam = 0, deep = 0;
  for (float t : {1.0f, 1.7f, 2.3f}) {
    const auto frame = Frame(t);
    // The flames' top is 0.35 of the height down, row 33.6.
    for (uint32_t x = 0; x < 160; ++x) {
      // Row 32 lies just above the flames' top and serves as the unmoved reference; row 35 is just
      // below it and row 90 is near the bottom.
      seam += std::abs(Red(frame[32 * 160 + x]) - Red(frame[35 * 160 + x]));
      deep += std::abs(Red(frame[32 * 160 + x]) - Red(frame[90 * 160 + x]));
    }
  }
  EXPECT_GT(deep, 3 * 160 * 40);   // low down the air shimmers
  EXPECT_LT(seam, 3 * 160 * 12);   // at its top it has barely begun
}

TEST_F(FlameRender, MissingDistortionEffectSwitchesTheShimmerOffForGood) {
  Open(FlameScene(160, 96, [](DS_FlameLight& l) { l.distortionEffect.value = FileLinkValue{u"nowhere.fx", 3}; }));
  // The failed load clears the layer's own switch, which is why no scene copy is asked for
  // afterwards.
  EXPECT_EQ(Light().distortionOn.Get(), 0);
  EXPECT_FALSE(Light().NeedsOwnSceneCopy());
  const auto frame = Frame(1.0f);
  long bottom = 0;
  for (uint32_t y = 71; y < 96; ++y)
    for (uint32_t x = 0; x < 160; ++x) bottom += Red(frame[y * 160 + x]) - 0x10;
  EXPECT_GT(bottom, 25 * 160 * 40);  // the flames still burn
}

}  // namespace
}  // namespace saverloom
