/*
 * Builds stored frames of the two sound effect classes by hand, reads them through the
 * DS_ABObj_Constructor reader and compares values, rewritten bytes, JSON and clones. The
 * parameterised tests run once per row of a case table, which pairs a frame builder with a
 * matching checker. Helpers supply the part both classes share, so builder and checker must change
 * together. Separate tests cover the older version 2 layout, constructor defaults and
 * registration.
 */
#include "audio/sound_descriptions.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using test::FrameBuilder;
using json = nlohmann::ordered_json;

// A time line with every stored value away from its default.
FrameBuilder& StoredTimeLine(FrameBuilder& b) {
  // Order after the tag: two mode integers, invisible range 300 to 500, visible range 700 to 900,
  // fade-in 25, fade-out 75. Durations are hundredths of a second, so 75 reads back as 0.75 s.
  b.Tag("DS_TimeLineControl", 1).Int(1).Int(1).UInt(300).UInt(500).UInt(700).UInt(900).UInt(25).UInt(75);
  // The leading 1 is the segment count. The floats are start, end, fadeInEnd and fadeOutStart, so
  // the end value 4 comes second, not last.
  b.UInt(1).Float(1.0f).Float(4.0f).Float(2.0f).Float(3.0f);  // one segment
  return b;
}

// Appends what follows the concrete class's own field: the sound part, then its base with the
// name, then the time line. The caller must already have written the derived tag and file.
FrameBuilder& SoundBase(FrameBuilder& b, const ds_string& name) {
  b.Tag("DS_Sound_Ctrl", 3).UInt(35).UInt(90);  // volume, pan
  b.Tag("DS_ABObj_Constructor", 2).String(name);
  return StoredTimeLine(b);
}

void CheckSoundBase(const DS_Sound_Ctrl& s, const ds_string& name) {
  EXPECT_EQ(s.volume.Get(), 35u);
  EXPECT_EQ(s.pan.Get(), 90u);
  EXPECT_EQ(s.name, name);
  EXPECT_EQ(s.timeLine.mode.Get(), 1);
  EXPECT_EQ(s.timeLine.invisibleDuration.minimum.Get(), 300u);
  EXPECT_EQ(s.timeLine.visibleDuration.maximum.Get(), 900u);
  EXPECT_FLOAT_EQ(s.timeLine.fadeOutDuration.Seconds(), 0.75f);
  // Guards the index below. In a helper a failed ASSERT leaves only the helper, and the calling
  // test goes on.
  ASSERT_EQ(s.timeLine.segments.size(), 1u);
  EXPECT_FLOAT_EQ(s.timeLine.segments[0].end, 4.0f);
}

const FileData kTrack{u"C:\\Music\\rain.mp3", {0x49, 0x44, 0x33, 0x04, 0x00, 0xFF}};

// One row per concrete class. The fields object lists only the JSON entries to compare, so others
// in the view go unchecked.
struct SoundCase {
  const char* tag;
  std::function<std::vector<uint8_t>()> frame;
  std::function<void(DS_Sound_Ctrl&)> check;
  json fields;
};

// GoogleTest finds this by argument-dependent lookup and prints the tag instead of the raw bytes
// of the struct.
void PrintTo(const SoundCase& c, std::ostream* os) { *os << c.tag; }

const SoundCase kSounds[] = {
    {"DS_MP3_Constructor",
     [] {
       FrameBuilder b("DS_MP3_Constructor", 1);
       b.File(kTrack);
       return SoundBase(b, u"Rain").bytes();
     },
     [](DS_Sound_Ctrl& s) {
       auto& mp3 = dynamic_cast<DS_MP3_Constructor&>(s);
       EXPECT_EQ(mp3.mp3File, kTrack);
       CheckSoundBase(s, u"Rain");
     },
     json{{"mp3File", {{"path", "C:\\Music\\rain.mp3"}, {"size", 6}}}, {"volume", 35}, {"pan", 90}}},
    {"DS_WAV_Constructor",
     [] {
       FrameBuilder b("DS_WAV_Constructor", 1);
       b.Link(u"bell.wav", -77);
       return SoundBase(b, u"Bell").bytes();
     },
     [](DS_Sound_Ctrl& s) {
       auto& wav = dynamic_cast<DS_WAV_Constructor&>(s);
       EXPECT_EQ(wav.wavFile.value, (FileLinkValue{u"bell.wav", -77}));
       // These integers are not in the frame. They come from the constructor and must survive
       // reading.
       EXPECT_EQ(wav.timeLine.further, (std::array<int, 3>{1, 1, 2}));
       CheckSoundBase(s, u"Bell");
     },
     json{{"wavFile", {{"path", "bell.wav"}, {"key", -77}}}, {"volume", 35}, {"pan", 90}}},
};

class SoundDescriptions : public testing::TestWithParam<SoundCase> {
 protected:
  // Ownership moves only when the cast succeeds; otherwise the object is freed here and the caller
  // gets null.
  std::unique_ptr<DS_Sound_Ctrl> Read() {
    auto object = test::ReadFramed<DS_ABObj_Constructor>(GetParam().frame());
    auto* sound = dynamic_cast<DS_Sound_Ctrl*>(object.get());
    if (sound) object.release();
    return std::unique_ptr<DS_Sound_Ctrl>(sound);
  }
};

TEST_P(SoundDescriptions, ReadsTheLayoutAndWritesItBack) {
  const SoundCase& c = GetParam();
  const std::vector<uint8_t> bytes = c.frame();
  auto sound = Read();
  ASSERT_TRUE(sound);
  EXPECT_STREQ(sound->Tag(), c.tag);
  c.check(*sound);
  // Byte equality holds only while the frames above use the newest version of each part.
  EXPECT_EQ(test::WriteFramed(*sound), bytes);
  test::ExpectRoundTrip<DS_ABObj_Constructor>(*sound);

  const json view = test::ObjectJson(*sound);
  EXPECT_EQ(view["tag"], c.tag);
  for (const auto& [key, value] : c.fields.items()) EXPECT_EQ(view["fields"][key], value) << key;
}

TEST_P(SoundDescriptions, CloneCopiesEveryValue) {
  auto sound = Read();
  ASSERT_TRUE(sound);
  auto clone = sound->Clone();
  ASSERT_TRUE(clone);
  EXPECT_STREQ(clone->Tag(), GetParam().tag);
  EXPECT_EQ(test::WriteFramed(*clone), test::WriteFramed(*sound));
  // Compared directly because the written bytes do not contain these integers, so the comparison
  // above cannot notice their loss.
  EXPECT_EQ(clone->timeLine.further, sound->timeLine.further);
  GetParam().check(dynamic_cast<DS_Sound_Ctrl&>(*clone));

  // The clone stands on its own.
  auto& copy = dynamic_cast<DS_Sound_Ctrl&>(*clone);
  copy.volume.SetValue(5);
  copy.timeLine.mode.SetValue(2);
  EXPECT_EQ(sound->volume.Get(), 35u);
  EXPECT_EQ(sound->timeLine.mode.Get(), 1);
}

TEST_P(SoundDescriptions, IsAnEffectOnly) {
  const ds_string tag = FromUtf8(GetParam().tag);
  ASSERT_NE(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(tag), nullptr);
  EXPECT_EQ(ClassRegistry<DS_2D_Light>::Instance().Find(tag), nullptr);
}

// Sounds of version 2 kept the repeat mode and the pause range (whole seconds)
// in their own part, before the time line was stored.
TEST_P(SoundDescriptions, Version2ReadsTheOldTimeLineFields) {
  // A std::string, so the comparison below tests the text and not the pointer.
  const std::string tag = GetParam().tag;
  FrameBuilder b(tag.c_str(), 1);
  if (tag == "DS_MP3_Constructor") {
    b.File(kTrack);
  } else {
    b.Link(u"bell.wav", -77);
  }
  // Volume 20, pan 0, repeat mode 1, then a pause of 3 to 5 seconds. Reading multiplies the pause
  // by 100, giving the 300 and 500 expected below.
  b.Tag("DS_Sound_Ctrl", 2).UInt(20).UInt(0).Int(1).UInt(3).UInt(5);
  b.Tag("DS_ABObj_Constructor", 1).String(u"Old");
  auto object = test::ReadFramed<DS_ABObj_Constructor>(b.bytes());
  ASSERT_TRUE(object);
  auto& sound = dynamic_cast<DS_Sound_Ctrl&>(*object);
  EXPECT_EQ(sound.volume.Get(), 20u);
  EXPECT_EQ(sound.pan.Get(), 0u);
  EXPECT_EQ(sound.name, u"Old");
  EXPECT_EQ(sound.timeLine.mode.Get(), 1);
  EXPECT_EQ(sound.timeLine.invisibleDuration.minimum.Get(), 300u);
  EXPECT_EQ(sound.timeLine.invisibleDuration.maximum.Get(), 500u);
  // The rest of the time line keeps its defaults.
  EXPECT_EQ(sound.timeLine.visibleDuration.minimum.Get(), 100u);
  EXPECT_EQ(sound.timeLine.fadeInDuration.Get(), 50u);

  // Written back in the newest layout, which no longer has the old fields.
  auto back = test::ExpectRoundTrip<DS_ABObj_Constructor>(sound);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->timeLine.invisibleDuration.maximum.Get(), 500u);
}

// The tag becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Sounds, SoundDescriptions, testing::ValuesIn(kSounds),
                         [](const auto& info) { return std::string(info.param.tag); });

TEST(SoundDescriptionDefaults, VolumePanAndTimeLine) {
  DS_MP3_Constructor mp3;
  DS_WAV_Constructor wav;
  // The casts give the braced list one element type, which deduction needs.
  for (DS_Sound_Ctrl* s : {static_cast<DS_Sound_Ctrl*>(&mp3), static_cast<DS_Sound_Ctrl*>(&wav)}) {
    EXPECT_EQ(s->volume.Get(), 100u) << s->Tag();
    EXPECT_EQ(s->pan.Get(), 50u) << s->Tag();
    PreviewInfo preview;
    ASSERT_NE(s->GetPreview(preview).image, nullptr);
    EXPECT_EQ(preview.image->value, (FileLinkValue{u"common_res.dll", 2016}));
  }
  EXPECT_EQ(wav.timeLine.further, (std::array<int, 3>{1, 1, 2}));
  EXPECT_EQ(mp3.timeLine.further, (std::array<int, 3>{0, 0, 0}));
  EXPECT_TRUE(wav.wavFile.empty());
  EXPECT_TRUE(mp3.mp3File.data.empty());
}

// The shared base has a tag inside frames, but looking it up must not yield a creatable effect.
TEST(SoundDescriptionDefaults, IntermediateBaseIsNotRegistered) {
  EXPECT_EQ(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_Sound_Ctrl"), nullptr);
}

}  // namespace
}  // namespace saverloom
