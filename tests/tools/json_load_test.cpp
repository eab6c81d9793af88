/*
 * Checks the path from a JSON scene to a Document, and that it agrees with the JSON view and the
 * binary form. The round-trip tests start from a fixture document, turn it into JSON with its
 * embedded files collected in a MemoryAssets, load it again and compare. Mutate, DropMapped and
 * ExpectSameStored serve the stricter of them, in that order: change the stored values, remove the
 * shown values that no longer fit, then compare what came back. Further tests load handwritten
 * scenes for defaults, colours and resources, and a table of faulty scenes pins the start of each
 * error message.
 */
#include <gtest/gtest.h>

#include <limits>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "scene/json_read_archive.h"
#include "lights/matrix_code_light.h"
#include "support/document_fixtures.h"
#include "tools/tool_test_support.h"

namespace saverloom {
namespace {

using json = nlohmann::ordered_json;

// With the default, empty assets, a scene that names an asset file fails, since the reader throws
// for a name it does not hold. The reader points into assets, which therefore has to outlive the
// load; a temporary default lasts until the call is over.
Document FromJson(const json& scene, const test::MemoryAssets& assets = {}) {
  return DocumentFromJson(scene, assets.Reader());
}

// Mapped values (seconds beside hundredths, ...) sit beside the stored value they follow.
bool IsMappedKey(const json& object, const std::string& key) {
  // The shown key is the stored key plus one of these suffixes. "durationSeconds" counts as mapped
  // when "duration" is in the same object; without that neighbour it is treated as a stored value
  // of its own.
  for (const char* suffix : {"Seconds", "Byte", "Value"}) {
    const std::string s = suffix;
    // The key must be longer than the suffix, so a key that is just "Value" is not cut down to an
    // empty name.
    if (key.size() > s.size() && key.compare(key.size() - s.size(), s.size(), s) == 0 &&
        object.contains(key.substr(0, key.size() - s.size()))) {
      return true;
    }
  }
  return false;
}

// Gives every stored value of a JSON view a new value of the same kind, so that a load
// that skipped or misplaced a value shows up.
void Mutate(json& node, int& counter) {
  // Array elements are visited for the objects inside them. A plain number or string directly in
  // an array falls through to the return below and keeps its value.
  if (node.is_array()) {
    for (auto& element : node) Mutate(element, counter);
    return;
  }
  if (!node.is_object()) return;
  for (auto& [key, value] : node.items()) {
    // These keys have to stay as they are for the load to work: the tag picks the class, the file
    // names an asset, and the size is checked against that asset's bytes. Mapped values are left
    // alone because DropMapped removes them afterwards.
    if (key == "tag" || key == "version" || key == "size" || key == "file" || IsMappedKey(node, key)) continue;
    // Names the loader is not asked to keep apart: the 3D leaves store their name twice.
    if (key == "leadingName") continue;
    // Objects and arrays are counted as well as plain values, so the total is more than the number
    // of changed values. It also varies the changes, so that neighbouring fields tend to get
    // different steps.
    ++counter;
    if (value.is_object() || value.is_array()) {
      Mutate(value, counter);
    } else if (value.is_boolean()) {
      value = !value.get<bool>();
    } else if (value.is_number_unsigned()) {
      // The unsigned test has to come before the integer one, because the library reports unsigned
      // numbers as integers too. The step is 1 to 3: with counter at 7, 7 % 3 is 1 and the value
      // grows by 2. Small steps matter because fields can have narrow ranges, which the load
      // enforces.
      value = value.get<uint64_t>() + 1 + counter % 3;
    } else if (value.is_number_integer()) {
      value = value.get<int64_t>() + 1 + counter % 3;
    } else if (value.is_number_float()) {
      // Adds between 0.5 and 4.5; with counter at 8 it is 0.5 + 3 = 3.5. The sum is narrowed to
      // float first, since that is the precision the field stores, and a value with more digits
      // would not come back equal.
      value = FloatForJson(static_cast<float>(value.get<double>() + 0.5 + counter % 5));
    } else if (value.is_string()) {
      auto text = value.get<std::string>();
      // A GUID in text form has 38 characters: 32 hex digits, four hyphens and two braces.
      // Appending to it as to other strings would make it invalid, so one digit is exchanged
      // instead.
      if (text.size() == 38 && text.front() == '{') {
        text[1] = text[1] == 'A' ? 'B' : 'A';  // still a GUID, a different one
      } else {
        // The counter in the suffix makes strings that were equal before differ from each other,
        // so two fields swapped by the load are noticed.
        text += "~" + std::to_string(counter);
      }
      value = text;
    }
  }
}

// Mapped values follow the stored ones; after a stored value changes, its shown one is stale.
void DropMapped(json& node) {
  if (node.is_array()) {
    for (auto& element : node) DropMapped(element);
    return;
  }
  if (!node.is_object()) return;
  // The keys are collected first and erased after the loop, because erasing from the object while
  // iterating over it would invalidate the iteration.
  std::vector<std::string> mapped;
  for (auto& [key, value] : node.items()) {
    if (IsMappedKey(node, key)) mapped.push_back(key);
    // Goes into the mapped value as well, which does no harm: a plain number returns at once.
    DropMapped(value);
  }
  for (const auto& key : mapped) node.erase(key);
}

// `actual` must hold every stored value of `expected`; mapped values may differ (they follow
// the stored ones).
void ExpectSameStored(const json& expected, const json& actual, const std::string& path) {
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << path;
    for (const auto& [key, value] : expected.items()) {
      // Versions are shown as read; a written document always has the newest.
      if (IsMappedKey(expected, key) || key == "version") continue;
      // This must hold before the lookup below, since reading an absent key from a const JSON
      // object is undefined behaviour.
      ASSERT_TRUE(actual.contains(key)) << path << "." << key;
      ExpectSameStored(value, actual[key], path + "." + key);
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << path;
    // Equal lengths are required before indexing, and they also catch elements that were added,
    // which an object comparison here would let through.
    ASSERT_EQ(expected.size(), actual.size()) << path;
    for (size_t i = 0; i < expected.size(); ++i) {
      ExpectSameStored(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
    }
  } else {
    EXPECT_EQ(expected, actual) << path;
  }
}

// Goes from binary to a document, to JSON, back to a document and to binary again, with the first
// and last bytes required to be equal. A value lost on the way shows up even if no assertion names
// its field.
TEST(JsonLoadTest, EveryClassGoesBinaryToJsonToTheSameBinary) {
  Document original = test::EveryTagDocument();
  const auto bytes = SaveDocument(original);
  Document loaded = LoadDocument(bytes);
  test::MemoryAssets assets;
  // The view is taken from the loaded document, not from the fixture, so the binary reader is part
  // of the trip.
  const json view = DocumentToJson(loaded, assets.Namer());
  Document back = FromJson(view, assets);
  EXPECT_EQ(SaveDocument(back), bytes);
  // And the view of what came back is the view we started from.
  test::MemoryAssets again;
  // The namer numbers files by how many it already holds, starting at 0. A fresh MemoryAssets
  // therefore gives the same names as long as the files come in the same order, and the two views
  // can be compared whole, file names included.
  EXPECT_EQ(DocumentToJson(back, again.Namer()), view);
}

// A round trip of unchanged values cannot show a field that the load ignores if the fixture
// happens to hold its default. Here the stored values are changed in the JSON first, so an ignored
// field comes back with a value other than the one given.
TEST(JsonLoadTest, EveryStoredValueOfEveryClassIsRead) {
  Document original = test::EveryTagDocument();
  test::MemoryAssets assets;
  json view = DocumentToJson(original, assets.Namer());
  int counter = 0;
  Mutate(view["show"], counter);
  // A lower bound, not an exact count, so new fields do not break it. It fails if the walk stops
  // early and the comparison below would prove little.
  ASSERT_GT(counter, 500) << "the mutation must reach the fields of every class";
  DropMapped(view["show"]);
  // The 3D leaves store their name twice; the later one is the name.
  for (auto& effect : view["show"]["slides"][0]["effects"]) {
    if (effect["fields"].contains("leadingName")) effect["fields"]["leadingName"] = effect["name"];
  }
  // Just the show is loaded, under a short header; the view's resources, which were not mutated,
  // are left out.
  Document loaded = FromJson(json{{"header", "h"}, {"show", view["show"]}}, assets);
  test::MemoryAssets again;
  const json back = DocumentToJson(loaded, again.Namer())["show"];
  // Mapped values are gone from the expected side but present in back, which fits the one-way
  // comparison. Checking the other way round would fail on them.
  ExpectSameStored(view["show"], back, "show");
  // The names match those of the first view for the same reason as in the round trip above. A name
  // that was not there makes at() throw, which fails the test.
  for (const auto& [name, bytes] : again.files) EXPECT_EQ(bytes, assets.files.at(name)) << name;
  // The loop above passes when there are no files at all, so the number is checked too.
  EXPECT_EQ(again.files.size(), 4u);
  // The values survive the binary form too.
  Document reread = LoadDocument(SaveDocument(loaded));
  test::MemoryAssets third;
  // Here the whole view is compared, mapped values included, because both sides were produced from
  // stored values without editing.
  EXPECT_EQ(DocumentToJson(reread, third.Namer())["show"], back);
}

// The scene gives just a few values: a show time, a camera zoom and an effect with nothing but its
// tag. The rest must equal what the constructors set, which is checked by building the same slide
// by hand.
TEST(JsonLoadTest, MissingKeysKeepTheConstructorDefaults) {
  const json scene = json::parse(R"({
    "show": {"slides": [
      {"tag": "DS_SlideContainer", "fields": {"show": 15},
       "layer": {"tag": "DS_2D_Light", "fields": {"camera": {"zoom": 125}}},
       "effects": [{"tag": "DS_FishConstructor"}]}
    ]}
  })");
  Document loaded = FromJson(scene);
  ASSERT_EQ(loaded.show->slides.size(), 1u);
  auto& slide = *loaded.show->slides[0];
  EXPECT_EQ(slide.showSeconds.Get(), 15u);
  EXPECT_FLOAT_EQ(slide.layer->camera.zoom.Mapped(), 1.25f) << "read and set: the mapped value follows";
  // Everything left out is as a new object has it.
  DS_SlideContainer fresh;
  fresh.showSeconds.Ref() = 15;
  fresh.layer = std::make_unique<DS_2D_Light>();
  fresh.layer->camera.zoom.SetValue(125);
  // The registry returns a factory for the tag, and the trailing call makes the object. The effect
  // is left untouched, as the JSON gives it no fields.
  fresh.effectDescriptions.push_back(ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_FishConstructor")());
  // Comparing the written bytes covers all the stored fields at once, so a default that the load
  // changes is found without naming the field here.
  EXPECT_EQ(test::WriteFramed(slide), test::WriteFramed(fresh));
  // The scene has no "header" key, and the load fills in this text.
  EXPECT_EQ(loaded.header, u"KRL v 4.0.0");
  EXPECT_TRUE(loaded.resources->imageFiles.empty());
}

TEST(JsonLoadTest, ColoursAreNumbersOrRgbText) {
  struct Case {
    json given;
    uint32_t stored;  // 0x00BBGGRR
  };
  // In text the red digits come first, while in the stored number red is the lowest byte.
  // "#123456" has red 0x12, green 0x34 and blue 0x56, so it is stored as 0x563412. Digits may be
  // lower case, and a plain number is taken as it is, without swapping.
  for (const Case& c : {Case{"#FF0000", 0x0000FF}, Case{"#00ff80", 0x80FF00}, Case{"#123456", 0x563412},
                        Case{255, 255}, Case{16777215, 0xFFFFFF}}) {
    json scene = json::parse(R"({"show": {"slides": [{"tag": "DS_SlideContainer",
        "layer": {"tag": "DS_MatrixCodeLight"}}]}})");
    // The layer above has no "fields"; indexing a non-const JSON object creates it on the way to
    // the colour.
    scene["show"]["slides"][0]["layer"]["fields"]["headColour"] = c.given;
    Document loaded = FromJson(scene);
    // A cast to a reference throws if the layer is of another class, so a wrong tag lookup fails
    // the test instead of reading a wrong object.
    const auto& layer = dynamic_cast<const DS_MatrixCodeLight&>(*loaded.show->slides[0]->layer);
    EXPECT_EQ(layer.headColour.Get(), c.stored) << c.given;
    // Inspect shows the number, which packs to the same colour.
    EXPECT_EQ(DocumentToJson(loaded)["show"]["slides"][0]["layer"]["fields"]["headColour"], c.stored) << c.given;
  }
}

TEST(JsonLoadTest, ResourceEntriesTakeTheirBytesFromAssetFiles) {
  test::MemoryAssets assets;
  // The asset names differ from the paths stored in the scene, so a test that mixed up the two
  // would fail.
  assets.files = {{"pictures/dawn.jpg", test::Bytes({1, 2})},
                  {"pictures/dawn2.jpg", test::Bytes({3})},
                  {"fx/glow.fx", test::Bytes({4, 4, 4})},
                  {"masks/wave.png", test::Bytes({9})},
                  {"music/theme.ogg", test::Bytes({5, 6, 7})}};
  const json scene = json::parse(R"({
    "show": {"audioFiles": [{"name": "Theme", "path": "theme.ogg", "file": "music/theme.ogg"}]},
    "resources": {
      "images": [
        {"path": "dawn.jpg", "key": 1, "files": ["pictures/dawn.jpg", "pictures/dawn2.jpg"]},
        {"path": "common_res.dll", "key": 89,
         "files": [{"path": "", "number": 89, "module": "common_res.dll", "file": "pictures/dawn.jpg"}]},
        {"path": "empty.png", "key": 2, "frames": 1, "sizes": [0]}
      ],
      "frameDurations": [{"path": "dawn.jpg", "key": 1, "durations": [0.5, 1, 3.4028235e+38]}],
      "otherFiles": [{"path": "glow.fx", "key": -4, "files": ["fx/glow.fx"]}],
      "brushPictures": [
        {"guid": "{ed1266b8-dfa8-4a29-bd1a-5866f4c3d1a0}", "name": "wave", "file": "masks/wave.png"},
        {"guid": "{00000001-0002-0003-0405-060708090A0B}", "name": "kept", "flag": true,
         "path": "C:\\old.png", "size": 0}
      ]
    }
  })");
  Document loaded = FromJson(scene, assets);
  const auto& table = *loaded.resources;
  ASSERT_EQ(table.imageFiles.size(), 3u);
  // Files given as plain strings take the path of their entry: both records are called dawn.jpg,
  // though the second gets its bytes from dawn2.jpg. Their order is that of the list.
  EXPECT_EQ(table.imageFiles.at({u"dawn.jpg", 1}),
            (FileRecords{test::Record(u"dawn.jpg", test::Bytes({1, 2})), test::Record(u"dawn.jpg", test::Bytes({3}))}));
  // A file given as an object brings its own path, number and module. The path stays empty here
  // and is not replaced by the entry's. One asset may also serve several entries, as dawn.jpg
  // does.
  EXPECT_EQ(table.imageFiles.at({u"common_res.dll", 89}),
            (FileRecords{test::Record(u"", test::Bytes({1, 2}), 89, u"common_res.dll")}));
  // An entry with size 0 and no file still yields one record, with no bytes. A size above 0
  // without a file is refused, as the error table below shows.
  EXPECT_EQ(table.imageFiles.at({u"empty.png", 2}), (FileRecords{test::Record(u"empty.png", {})}));
  const auto& durations = table.frameDurations.at({u"dawn.jpg", 1});
  ASSERT_EQ(durations.size(), 3u);
  EXPECT_EQ(durations[0], 0.5f);
  EXPECT_EQ(durations[1], 1.0f);
  // The decimal text 3.4028235e+38 has to become exactly the largest float and must not be taken
  // for a value out of range.
  EXPECT_EQ(durations[2], std::numeric_limits<float>::max());
  EXPECT_EQ(table.otherFiles.at({u"glow.fx", -4}), (FileRecords{test::Record(u"glow.fx", test::Bytes({4, 4, 4}))}));
  ASSERT_EQ(table.brushPictures.size(), 2u);
  // The scene writes this GUID in lower case and it is looked up in upper case, so the letters'
  // case does not matter.
  const auto& wave = table.brushPictures.at(GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}"));
  // Without a "path" the picture is stored under the asset's name, and without a "flag" the flag
  // is false.
  EXPECT_EQ(wave, (BrushPicture{u"wave", false, FileData{u"masks/wave.png", test::Bytes({9})}}));
  const auto& kept = table.brushPictures.at(GuidFromString(u"{00000001-0002-0003-0405-060708090A0B}"));
  // With a path and size 0 the path is kept and the data stays empty. After JSON parsing the path
  // holds a single backslash, as the literal here does.
  EXPECT_EQ(kept, (BrushPicture{u"kept", true, FileData{u"C:\\old.png", {}}}));
  // The file store is filled as a binary load fills it.
  EXPECT_EQ(table.fileStore.size(), 4u);
  EXPECT_EQ(table.fileStore.at({u"glow.fx", -4}), table.otherFiles.at({u"glow.fx", -4}));
  ASSERT_EQ(loaded.show->audioFiles.size(), 1u);
  // The stored path comes from "path", while "file" just says where the bytes are read from.
  EXPECT_EQ(loaded.show->audioFiles[0]->file, (FileData{u"theme.ogg", test::Bytes({5, 6, 7})}));
}

// One faulty scene and the beginning of the error it has to cause. Since the message is compared
// as a prefix, a row may stop before the part that would be tedious to spell out, such as a long
// list of fields.
struct BadScene {
  const char* what;
  const char* scene;
  const char* message;  // the whole message starts with the JSON path
};

class JsonLoadErrorTest : public testing::TestWithParam<BadScene> {};

TEST_P(JsonLoadErrorTest, NamesThePathAndWhatIsWrong) {
  const auto& c = GetParam();
  test::MemoryAssets assets;
  // The single asset, one byte long. Rows that give a wrong size or a wrong number of files depend
  // on that length, so changing it changes the messages they expect.
  assets.files["a.png"] = test::Bytes({1});
  // The message is needed, so the exception is caught by hand rather than with EXPECT_THROW. An
  // exception of another type is not caught here and is reported by the test framework as a
  // failure.
  try {
    FromJson(json::parse(c.scene), assets);
    FAIL() << c.what << ": no error";
  } catch (const JsonLoadError& error) {
    // Searching backwards from position 0 can match at the start alone, so this asks whether the
    // message begins with the expected text, path first.
    EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << c.what << ": " << error.what();
  }
}

// No name generator is given, so cases are numbered by position and a new row in the middle
// renumbers those after it. The rows go from wrong kinds and ranges over unknown tags and keys to
// resources and files. In the mapped rows, a stored duration of 300 hundredths gives 3.0 seconds
// and contradicts the 5 beside it; with no stored duration the default of 10.0 is compared
// instead. The float row uses 1e40, beyond the limit of about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Scenes, JsonLoadErrorTest,
    testing::Values(
        BadScene{"text for a number",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": {"fadeIn": "two"}}]}})",
                 "show.slides[0].fields.fadeIn: expected a whole number from 0 to 4294967295, found string \"two\""},
        BadScene{"negative unsigned",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": {"show": -1}}]}})",
                 "show.slides[0].fields.show: expected a whole number from 0 to 4294967295"},
        BadScene{"fraction for a whole number",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": {"further": 2.5}}]}})",
                 "show.slides[0].fields.further: expected a whole number from -2147483648 to 2147483647"},
        BadScene{"int beyond 32 bits",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": {"further": 2147483648}}]}})",
                 "show.slides[0].fields.further: expected a whole number from -2147483648"},
        BadScene{"float beyond its range",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"normLeft": 1e40}}]}]}})",
                 "show.slides[0].effects[0].fields.normLeft: expected a number in the range of a 32-bit float"},
        BadScene{"NaN for a float",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"twinkleRate": "NaN"}}]}]}})",
                 "show.slides[0].effects[0].fields.twinkleRate: expected a finite number, found string \"NaN\""},
        BadScene{"infinity for a float",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"maxScale": "-Infinity"}}]}]}})",
                 "show.slides[0].effects[0].fields.maxScale: expected a finite number"},
        BadScene{"infinite frame duration",
                 R"({"resources": {"frameDurations": [{"path": "a", "key": 1, "durations": [1, "Infinity"]}]}})",
                 "resources.frameDurations[0].durations[1]: expected a finite number"},
        BadScene{"count beyond its range",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"particleCount": 1000000}}]}]}})",
                 "show.slides[0].effects[0].fields.particleCount: 1000000 is outside the field's range, 0 to 32768"},
        BadScene{"percentage beyond its range",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"transparency": 101}}]}]}})",
                 "show.slides[0].effects[0].fields.transparency: 101 is outside the field's range, 0 to 100"},
        BadScene{"object count beyond its range",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_ButterflyConstructor", "fields": {"objectCount": 2147483647}}]}]}})",
                 "show.slides[0].effects[0].fields.objectCount: 2147483647 is outside the field's range, 0 to 200"},
        BadScene{"font height in a record",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_ScrollingTextConstructor", "fields": {"font": {"height": -1000000000}}}]}]}})",
                 "show.slides[0].effects[0].fields.font.height: -1000000000 is outside the field's range, -4096 to 4096"},
        BadScene{"enumeration beyond its range",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer",
                     "layer": {"tag": "DS_MatrixCodeLight", "fields": {"pictureMode": -1}}}]}})",
                 "show.slides[0].layer.fields.pictureMode: -1 is outside the field's range, 0 to 2"},
        BadScene{"number for a string",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": {"name": 7}}]}})",
                 "show.slides[0].fields.name: expected a string, found number 7"},
        BadScene{"number for a flag",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_FishConstructor", "fields": {"viewFlag": 1}}]}]}})",
                 "show.slides[0].effects[0].fields.viewFlag: expected true or false"},
        BadScene{"unknown tag",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_Nothing"}]}]}})",
                 "show.slides[0].effects[0]: unknown class tag \"DS_Nothing\" where a DS_ABObj_Constructor was expected"},
        BadScene{"tag of another registry",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_WavesFX"}}]}})",
                 "show.slides[0].layer: unknown class tag \"DS_WavesFX\" where a DS_2D_Light was expected"},
        BadScene{"tags are exact",
                 R"({"show": {"slides": [{"tag": "ds_slidecontainer"}]}})",
                 "show.slides[0]: unknown class tag \"ds_slidecontainer\""},
        BadScene{"object without a tag", R"({"show": {"slides": [{"fields": {}}]}})",
                 "show.slides[0]: the object has no \"tag\""},
        BadScene{"misspelt field",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "fields": {"fadein": 2}}]}})",
                 "show.slides[0].fields.fadein: unknown field (no field of DS_SlideContainer has that name; "
                 "its fields: fadeIn, fadeOut, show, further, name, duration)"},
        BadScene{"misspelt field of a base part",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effects": [{"tag": "DS_BirdConstructor", "fields": {"particleCnt": 3}}]}]}})",
                 "show.slides[0].effects[0].fields.particleCnt: unknown field (no field of DS_BirdConstructor has "
                 "that name; its fields: maxSpeedX, maxSpeedY, left, right, top, bottom,"},
        BadScene{"a mapped value that its stored value does not give",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "fields": {"duration": 300, "durationSeconds": 5}}]}})",
                 "show.slides[0].fields.durationSeconds: is 5, but \"duration\" gives 3.0: it is shown from "
                 "\"duration\" and never read; change \"duration\" or leave this key out"},
        BadScene{"a mapped value alone",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light",
                     "fields": {"camera": {"zoomValue": 2}}}}]}})",
                 "show.slides[0].layer.fields.camera.zoomValue: is 2, but \"zoom\" gives 1.1999999"},
        BadScene{"a mapped value beyond any float",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "fields": {"durationSeconds": 1e300}}]}})",
                 "show.slides[0].fields.durationSeconds: is 1e+300, but \"duration\" gives 10.0"},
        BadScene{"a mapped value that is not a number",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "fields": {"durationSeconds": "10"}}]}})",
                 "show.slides[0].fields.durationSeconds: is \"10\", but \"duration\" gives 10.0"},
        BadScene{"colour text not of the form #RRGGBB",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_MatrixCodeLight",
                     "fields": {"headColour": "#12345G"}}}]}})",
                 "show.slides[0].layer.fields.headColour: expected a colour \"#RRGGBB\" (or its number 0x00BBGGRR)"},
        BadScene{"frames that are not the files'",
                 R"({"resources": {"images": [{"path": "a", "key": 1, "frames": 2, "files": ["a.png"]}]}})",
                 "resources.images[0].frames: says 2, but the entry has 1 files; the count is shown from them"},
        BadScene{"sizes that are not the files'",
                 R"({"resources": {"images": [{"path": "a", "key": 1, "sizes": [7], "files": ["a.png"]}]}})",
                 "resources.images[0].sizes[0]: says 7 bytes, but the file a.png has 1; the size is shown from the file"},
        BadScene{"more sizes than files",
                 R"({"resources": {"otherFiles": [{"path": "a", "key": 1, "sizes": [1, 1], "files": ["a.png"]}]}})",
                 "resources.otherFiles[0].sizes: lists 2 sizes for 1 files"},
        BadScene{"a file value's size that is not its file's",
                 R"({"show": {"audioFiles": [{"name": "x", "path": "m.mp3", "file": "a.png", "size": 4}]}})",
                 "show.audioFiles[0].size: says 4 bytes, but the file a.png has 1"},
        BadScene{"unknown key beside the tag",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light"},
                     "effect": []}]}})",
                 "show.slides[0].effect: unknown key (known here: tag, version, fields, effects, layer, sounds)"},
        BadScene{"slide without its layer", R"({"show": {"slides": [{"tag": "DS_SlideContainer"}]}})",
                 "show.slides[0].layer: missing object (it needs at least its \"tag\")"},
        BadScene{"unknown key in a member",
                 R"({"show": {"slides": [{"tag": "DS_SlideContainer", "layer": {"tag": "DS_2D_Light",
                     "fields": {"camera": {"zom": 1}}}}]}})",
                 "show.slides[0].layer.fields.camera.zom: unknown key (known here: borderImage, panEnabled, speed, "
                 "speedValue, zoom, zoomValue)"},
        BadScene{"list that is not a list", R"({"show": {"slides": {"tag": "DS_SlideContainer"}}})",
                 "show.slides: expected an array, found object"},
        BadScene{"fields that are not an object", R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": []}]}})",
                 "show.slides[0].fields: expected an object, found array"},
        BadScene{"bad GUID",
                 R"({"resources": {"brushPictures": [{"guid": "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A}"}]}})",
                 "resources.brushPictures[0].guid: expected a GUID"},
        BadScene{"brush picture without GUID", R"({"resources": {"brushPictures": [{"name": "x"}]}})",
                 "resources.brushPictures[0]: a brush picture needs its \"guid\""},
        BadScene{"bytes named only by size",
                 R"({"resources": {"images": [{"path": "a", "key": 1, "frames": 1, "sizes": [120]}]}})",
                 "resources.images[0].sizes[0]: a 120-byte file is named only by its size"},
        BadScene{"file value named only by size",
                 R"({"show": {"audioFiles": [{"name": "x", "path": "m.mp3", "size": 4}]}})",
                 "show.audioFiles[0].size: a 4-byte file is named only by its size"},
        BadScene{"asset the reader refuses",
                 R"({"resources": {"otherFiles": [{"path": "a", "key": 1, "files": ["missing.fx"]}]}})",
                 "resources.otherFiles[0].files[0]: no asset named missing.fx"},
        BadScene{"asset name that is not a string",
                 R"({"resources": {"images": [{"path": "a", "key": 1, "files": [3]}]}})",
                 "resources.images[0].files[0]: expected the name of an asset file"},
        BadScene{"the same link twice",
                 R"({"resources": {"images": [{"path": "a", "key": 1, "files": ["a.png"]},
                                               {"path": "a", "key": 1, "files": ["a.png"]}]}})",
                 "resources.images[1]: a second entry for the same link"},
        BadScene{"unknown resource list", R"({"resources": {"pictures": []}})",
                 "resources.pictures: unknown key (known here: version, images, frameDurations, otherFiles, "
                 "brushPictures)"},
        BadScene{"unknown top-level key", R"({"show": {}, "extra": 1})", "extra: unknown key"},
        BadScene{"key of 64 bits",
                 R"({"resources": {"images": [{"path": "a", "key": 18446744073709551615}]}})",
                 "resources.images[0].key: expected a 64-bit signed whole number"}));

// Two wrong shapes, an array as the whole scene and a number as the show, must end in
// JsonLoadError and not in an exception of the JSON library. The message is not checked here.
TEST(JsonLoadTest, TheWholeSceneMustBeAnObject) {
  EXPECT_THROW(FromJson(json::array()), JsonLoadError);
  EXPECT_THROW(FromJson(json{{"show", 3}}), JsonLoadError);
}

}  // namespace
}  // namespace saverloom
