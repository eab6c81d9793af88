/*
 * Drives the scene tool through its command line and judges it by exit status, error text and the
 * files it leaves. Most tests go round a loop: a document built in memory or a JSON scene is
 * packed to .sld bytes, then read back with inspect or LoadDocument and compared with the start.
 * The others feed it bad scenes, assets, arguments or targets, where status 1 means the input was
 * refused and 2 a usage error. Tests work in temporary folders of their own and share no state,
 * but the round trips and the last test need files the build has made.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "tools/tool_test_support.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using test::RunTool;
using test::TempDir;

// Every key of `expected` is in `actual` with the same value (arrays element by element).
void ExpectSubset(const json& expected, const json& actual, const std::string& path) {
  // Extra keys in an actual object are accepted, since inspect adds derived values, but the check
  // descends into each expected key. The path grows on the way, so a failure in the first slide's
  // tag is reported as ".show.slides[0].tag".
  if (expected.is_object()) {
    ASSERT_TRUE(actual.is_object()) << path;
    for (const auto& [key, value] : expected.items()) {
      // A failed ASSERT returns from this call only; the caller's loop goes on, so one run reports
      // several mismatches. It also keeps the lookup below from reaching for an absent key, which
      // a const json does not allow.
      ASSERT_TRUE(actual.contains(key)) << path << "." << key;
      ExpectSubset(value, actual[key], path + "." + key);
    }
  } else if (expected.is_array()) {
    ASSERT_TRUE(actual.is_array()) << path;
    // Arrays are stricter than objects: an extra element fails too. Checking the size first also
    // keeps the index below within the actual array.
    ASSERT_EQ(expected.size(), actual.size()) << path;
    for (size_t i = 0; i < expected.size(); ++i) ExpectSubset(expected[i], actual[i], path + "[" + std::to_string(i) + "]");
  } else {
    EXPECT_EQ(expected, actual) << path;
  }
}

// The saved bytes are the reference for the whole test: extracting and packing must reproduce them
// exactly, not merely give an equivalent document.
TEST(PackToolTest, InspectExtractThenPackGivesBackTheSameBytes) {
  TempDir dir;
  Document document = test::EveryTagDocument();
  const auto bytes = SaveDocument(document);
  test::WriteFile(dir / "scene.sld", bytes);

  const auto extracted = RunTool({"inspect", dir / "scene.sld", "--extract", dir / "assets"}, dir);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // Every named file lies inside the folder and holds the embedded bytes.
  const json view = json::parse(extracted.out);
  const auto& images = view["resources"]["images"];
  ASSERT_EQ(images.size(), 4u);
  size_t named = 0;
  for (const auto& image : images) {
    // An image entry is found by path and key together, the same pair that the JSON entry shows.
    const auto& records = document.resources->imageFiles.at({FromUtf8(image["path"].get<std::string>()), image["key"]});
    for (size_t i = 0; i < records.size(); ++i) {
      const json& file = image["files"][i];
      // An empty record has no bytes to compare, so it is passed over and does not count towards
      // the total below.
      if (records[i].data.empty()) continue;
      // An entry of "files" is either the bare file name or an object that holds the name under
      // "file", so both forms have to be read.
      const std::string name = (file.is_string() ? file : file["file"]).get<std::string>();
      EXPECT_EQ(name.find(".."), std::string::npos) << name;
      EXPECT_EQ(test::ReadFile(dir / ("assets/" + name)), records[i].data) << name;
      ++named;
    }
  }
  // The count keeps the loop honest: if the records were skipped by mistake, the checks inside it
  // would pass without having compared anything.
  EXPECT_EQ(named, 6u);
  // Nothing was written outside the folder.
  for (const auto& entry : fs::recursive_directory_iterator(dir.path())) {
    // rfind with position 0 tests for a prefix. Entries at the top whose names begin with a dot
    // are let through as well as the scene and the assets folder.
    const std::string relative = fs::relative(entry.path(), dir.path()).string();
    EXPECT_TRUE(relative == "scene.sld" || relative.rfind("assets", 0) == 0 || relative[0] == '.') << relative;
  }

  // The JSON inside the assets folder, and the JSON elsewhere with --assets.
  test::WriteText(dir / "assets/scene.json", extracted.out);
  // The same JSON text goes to two places because the file names in it are relative: the first
  // pack finds them beside the scene, the second only through --assets.
  test::WriteText(dir / "elsewhere.json", extracted.out);
  // The output path has to stay the last argument in both lists, because the loop reads it back
  // with args.back().
  const struct {
    std::vector<std::string> args;
  } packs[] = {{{"pack", dir / "assets/scene.json", "-o", dir / "a.sld"}},
               {{"pack", dir / "elsewhere.json", "--assets", dir / "assets", "-o", dir / "b.sld"}}};
  for (const auto& pack : packs) {
    const auto run = RunTool(pack.args, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadFile(pack.args.back()), bytes) << pack.args[1];
  }
  // The plain inspect output is the same for both documents.
  EXPECT_EQ(RunTool({"inspect", dir / "a.sld"}, dir).out, RunTool({"inspect", dir / "scene.sld"}, dir).out);
}

// Two readings of one stored string are at work here: the text up to its first U+0000, which the
// view shows, and the whole text, which must survive packing.
TEST(PackToolTest, NamesWithANulInsideRoundTripWhileOtherTextStopsThere) {
  using namespace std::string_literals;
  TempDir dir;
  Document document = test::EveryTagDocument();
  // The s suffix matters: it builds the string from the literal's full length of 12 characters. A
  // plain literal converted through a pointer would end after "before", and the test would check
  // nothing.
  const ds_string named = u"before\0after"s;
  document.header = u"KRL v 4.0.0\0tail"s;
  // The same text goes into a slide, an effect, an audio file and a brush picture, so that the
  // byte comparison below covers each of these places.
  document.show->slides[0]->name.Ref() = named;
  document.show->slides[0]->effectDescriptions[0]->name = named;
  document.show->audioFiles[0]->name = named;
  document.resources->brushPictures.begin()->second.name = named;
  const auto bytes = SaveDocument(document);
  test::WriteFile(dir / "scene.sld", bytes);
  const auto extracted = RunTool({"inspect", dir / "scene.sld", "--extract", dir / "assets"}, dir);
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  // The view shows each name as the program reads it, and the whole stored text beside it.
  const json view = json::parse(extracted.out);
  EXPECT_EQ(view["header"], "KRL v 4.0.0");
  EXPECT_EQ(view["headerStored"], "KRL v 4.0.0\u0000tail"s);
  EXPECT_EQ(view["show"]["slides"][0]["fields"]["name"], "before");
  EXPECT_EQ(view["show"]["slides"][0]["fields"]["nameStored"], "before\u0000after"s);
  test::WriteText(dir / "assets/scene.json", extracted.out);
  const auto packed = RunTool({"pack", dir / "assets/scene.json", "-o", dir / "packed.sld"}, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  // Equal bytes show that pack took the "Stored" text where there is one; from the short "before"
  // alone the tail would be lost.
  EXPECT_EQ(test::ReadFile(dir / "packed.sld"), bytes);

  // A path is used as the program reads it: up to its first U+0000.
  Document linked = test::EveryTagDocument();
  // Link and records are copied before clear(), which destroys the entry they come from;
  // references would dangle.
  const FileLinkValue link = linked.resources->imageFiles.begin()->first;
  auto records = linked.resources->imageFiles.begin()->second;
  linked.resources->imageFiles.clear();
  // Only the path gets a tail behind U+0000. After saving and loading, the entry must be found
  // under the path without it, unlike the names above, which keep theirs.
  linked.resources->imageFiles[FileLinkValue{link.path + u"\0ignored"s, link.key}] = records;
  Document back = LoadDocument(SaveDocument(linked));
  ASSERT_EQ(back.resources->imageFiles.size(), 1u);
  EXPECT_EQ(back.resources->imageFiles.begin()->first.path, link.path);
}

TEST(PackToolTest, PackThenInspectGivesBackTheScene) {
  TempDir dir;
  const auto lake = test::TinyJpeg(40), frame2 = test::TinyJpeg(200);
  test::WriteFile(dir / "pictures/lake.jpg", lake);
  test::WriteFile(dir / "pictures/frame2.jpg", frame2);
  // Five bytes that begin like an Ogg file are enough, as pack does not decode sounds; their
  // length is the size 5 expected further down.
  test::WriteFile(dir / "music/theme.ogg", test::Bytes({'O', 'g', 'g', 'S', 0}));
  // A sound's "path" is the name stored in the document and "file" is where the bytes come from,
  // so rain.mp3 may be filled from theme.ogg. The fractions 0.25, 0.5 and 0.75 are exact in
  // binary, so they can be compared without a tolerance. The duration 1900 is 19 seconds at 100
  // units a second, which equals 3 + 2 + 14. The border picture has no entry under "images", and
  // the scene still packs.
  const json scene = json::parse(R"({
    "header": "hand made",
    "show": {
      "slides": [{
        "tag": "DS_SlideContainer",
        "fields": {"fadeIn": 3, "fadeOut": 2, "show": 14, "name": "Lake", "duration": 1900},
        "layer": {"tag": "DS_2D_Light",
                  "fields": {"picture": {"path": "lake.jpg", "key": 1},
                             "camera": {"panEnabled": 1, "zoom": 125, "speed": 40,
                                        "borderImage": {"path": "border.jpg", "key": 2}}}},
        "effects": [{"tag": "DS_FishConstructor", "name": "Fish",
                     "timeLine": {"mode": 1, "visibleMin": 300}, "fields": {"normLeft": 0.25}}],
        "sounds": [{"tag": "DS_MP3_Constructor", "name": "Rain",
                    "fields": {"mp3File": {"path": "rain.mp3", "file": "music/theme.ogg"}}}]
      }],
      "audioFiles": [{"name": "Theme", "path": "theme.ogg", "file": "music/theme.ogg"}]
    },
    "resources": {
      "images": [{"path": "lake.jpg", "key": 1, "files": ["pictures/lake.jpg", "pictures/frame2.jpg"]}],
      "frameDurations": [{"path": "lake.jpg", "key": 1, "durations": [0.5, 0.75]}]
    }
  })");
  test::WriteText(dir / "scene.json", scene.dump());
  const auto packed = RunTool({"pack", dir / "scene.json", "-o", dir / "scene.sld"}, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  const auto inspected = RunTool({"inspect", dir / "scene.sld"}, dir);
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  const json back = json::parse(inspected.out);
  // Every value the scene gives comes back; file values come back as their sizes.
  json expected = scene;
  // Without --extract, inspect has no files to name, so the places that gave a "file" are
  // rewritten to the size it prints instead. The image entry likewise turns from two file names
  // into a frame count of 2 and two sizes.
  expected["show"]["slides"][0]["sounds"][0]["fields"]["mp3File"] = {{"path", "rain.mp3"}, {"size", 5}};
  expected["show"]["audioFiles"][0] = {{"name", "Theme"}, {"path", "theme.ogg"}, {"size", 5}};
  expected["resources"]["images"][0] = {{"path", "lake.jpg"}, {"key", 1}, {"frames", 2}, {"sizes", {lake.size(), frame2.size()}}};
  ExpectSubset(expected, back, "");
  // zoomValue is a key that inspect adds and the scene does not give: the stored zoom of 125 is a
  // percentage, shown as 1.25.
  EXPECT_FLOAT_EQ(back["show"]["slides"][0]["layer"]["fields"]["camera"]["zoomValue"].get<float>(), 1.25f);
}

// What inspect prints packs back to a document that inspect prints the same, for the
// built-in scene and every gallery scene.
class InspectPackRoundTrip : public testing::TestWithParam<std::string> {};

// Goes from a document to JSON, back to a document and to JSON again. Comparing the two JSON texts
// rather than the .sld bytes allows the source to be something other than an .sld file, such as
// the saver program.
TEST_P(InspectPackRoundTrip, InspectOutputPacksBackUnchanged) {
  TempDir dir;
  const std::string document = GetParam();
  const auto first = RunTool({"inspect", document, "--extract", dir / "assets"}, dir);
  ASSERT_EQ(first.status, 0) << first.err;
  test::WriteText(dir / "scene.json", first.out);
  // The JSON lies next to the assets folder and not in it, so the names in it resolve only with
  // --assets.
  const auto packed = RunTool({"pack", dir / "scene.json", "--assets", dir / "assets", "-o", dir / "back.sld"}, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  // The second extraction goes to a fresh folder because inspect --extract refuses to write over
  // files that are there. The folder's name does not enter the JSON, so both outputs can still be
  // equal.
  const auto second = RunTool({"inspect", dir / "back.sld", "--extract", dir / "again"}, dir);
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(json::parse(second.out), json::parse(first.out));
  // Without --extract too, the output inspect shows by default.
  const auto plain = RunTool({"inspect", document}, dir);
  // The plain output is compared as text, which also holds the layout and the order of keys in
  // place.
  const auto plainBack = RunTool({"inspect", dir / "back.sld"}, dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plainBack.out, plain.out);
}

// The first parameter is the saver program itself, which inspect accepts as a document; the others
// are gallery scenes that the build must have made beforehand.
INSTANTIATE_TEST_SUITE_P(
    Scenes, InspectPackRoundTrip,
    testing::Values(SAVERLOOM_SAVER, std::string(SAVERLOOM_BUILD_DIR) + "/gallery/brushes.sld",
                    std::string(SAVERLOOM_BUILD_DIR) + "/gallery/generators.sld",
                    std::string(SAVERLOOM_BUILD_DIR) + "/gallery/lights.sld",
                    std::string(SAVERLOOM_BUILD_DIR) + "/gallery/objects3d.sld",
                    std::string(SAVERLOOM_BUILD_DIR) + "/gallery/particles.sld"),
    [](const testing::TestParamInfo<std::string>& info) {
      // GoogleTest accepts only letters, digits and underscores in these names, so a full path
      // will not do: ".../gallery/brushes.sld" becomes "brushes", and the program gets a fixed
      // name.
      return info.index == 0 ? std::string("builtIn") : fs::path(info.param).stem().string();
    });

TEST(PackToolTest, RefusesAFieldItWouldIgnore) {
  TempDir dir;
  struct Case {
    const char* fields;
    const char* message;
  };
  // The first case misspells a field, and the message lists the fields the class has, so a new
  // field of DS_SlideContainer changes the expected text. In the second, a derived value
  // contradicts its source: a duration of 300 at 100 units a second is 3.0 seconds, not 12.
  for (const Case& c : {Case{R"({"fadeIn": 2, "fadeInn": 3})",
                             "show.slides[0].fields.fadeInn: unknown field (no field of DS_SlideContainer has that "
                             "name; its fields: fadeIn, fadeOut, show, further, name, duration)"},
                        Case{R"({"duration": 300, "durationSeconds": 12})",
                             "show.slides[0].fields.durationSeconds: is 12, but \"duration\" gives 3.0"}}) {
    // The fields are pasted in as raw JSON text, so each case must be a complete object of its
    // own. The rest of the scene is valid, which leaves the fields as the only reason to refuse
    // it.
    const std::string scene = std::string(R"({"show": {"slides": [{"tag": "DS_SlideContainer", "fields": )") +
                              c.fields + R"(, "layer": {"tag": "DS_2D_Light"}}]}})";
    test::WriteText(dir / "scene.json", scene);
    const auto packed = RunTool({"pack", dir / "scene.json", "-o", dir / "out.sld"}, dir);
    EXPECT_EQ(packed.status, 1) << c.fields;
    EXPECT_NE(packed.err.find(c.message), std::string::npos) << packed.err;
    EXPECT_FALSE(fs::exists(dir / "out.sld"));
  }
}

// One asset name that pack must refuse, with the reason it has to give.
struct BadAsset {
  const char* what;
  std::string name;     // as the scene names it
  const char* message;  // part of the message after the JSON path
};

TEST(PackToolTest, RefusesAssetsOutsideTheFolderOrNotRegularFiles) {
  // The second temporary folder stands for files a scene has no business with. The assets folder
  // here is dir/scene, where the JSON lies, so even dir itself is outside.
  TempDir dir, outside;
  test::WriteFile(outside / "secret.jpg", test::Bytes({1, 2, 3}));
  test::WriteFile(dir / "scene/pictures/ok.jpg", test::TinyJpeg(4));
  // Both links have harmless names, so the name alone does not give them away; pack has to follow
  // them to see that they end outside. One link is the file itself, the other a folder on the way
  // to it.
  fs::create_symlink(outside / "secret.jpg", dir / "scene/leak.jpg");
  fs::create_symlink(outside.path(), dir / "scene/out");
  fs::create_directories(dir / "scene/folder");
  // The pipe has no writer, so an ordinary blocking open for reading would hang the test instead
  // of failing it. Its type has to be known before it is read.
  ASSERT_EQ(::mkfifo((dir / "scene/pipe").c_str(), 0600), 0);
  const BadAsset cases[] = {
      {"absolute path", outside / "secret.jpg", "is an absolute path"},
      {"going up", "../outside.jpg", "goes up with \"..\""},
      {"going up inside", "pictures/../../x.jpg", "goes up with \"..\""},
      {"link leading out", "leak.jpg", "leads outside the folder"},
      {"folder link leading out", "out/secret.jpg", "leads outside the folder"},
      {"folder", "folder", "is not a regular file"},
      {"pipe", "pipe", "is not a regular file"},
      {"missing", "pictures/none.jpg", "cannot be found"},
      {"empty name", "", "an empty asset file name"},
  };
  for (const auto& c : cases) {
    // The bad name comes second, after a file that is fine, so the message must point to files[1]
    // and not just to the entry.
    const json scene = {{"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", {"pictures/ok.jpg", c.name}}}}}}}};
    test::WriteText(dir / "scene/scene.json", scene.dump());
    const auto run = RunTool({"pack", dir / "scene/scene.json", "-o", dir / "out.sld"}, dir);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("resources.images[0].files[1]: "), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.sld")) << c.what << ": nothing is written";
  }
  // The same scene with only the good file packs.
  const json good = {{"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", {"pictures/ok.jpg"}}}}}}}};
  test::WriteText(dir / "scene/scene.json", good.dump());
  EXPECT_EQ(RunTool({"pack", dir / "scene/scene.json", "-o", dir / "out.sld"}, dir).status, 0);
}

// One command line that must fail, with the status and message it has to give. Status 1 stands for
// a scene that cannot be read or is refused, 2 for arguments that do not fit the command.
struct BadRun {
  const char* what;
  std::vector<std::string> args;  // "@" stands for the scene file
  const char* scene;              // written to the scene file when not null
  int status;
  const char* message;
};

TEST(PackToolTest, BadScenesAndArgumentsFailWithAClearMessage) {
  TempDir dir;
  // The messages for values inside a scene begin with the JSON path, counted from 0, so that the
  // author of a scene can find the spot. The number 1e999 is well-formed JSON but exceeds the
  // largest double, about 1.8e308, and is reported as invalid JSON too.
  const BadRun cases[] = {
      {"not JSON", {"pack", "@", "-o", "out.sld"}, "{\"show\": {", 1, "not valid JSON"},
      {"number beyond a double", {"pack", "@", "-o", "out.sld"}, "{\"header\": 1e999}", 1, "not valid JSON"},
      {"wrong type", {"pack", "@", "-o", "out.sld"}, R"({"show": {"slides": [{"tag": "DS_SlideContainer",
         "fields": {"show": "long"}}]}})", 1, "show.slides[0].fields.show: expected a whole number"},
      {"unknown tag", {"pack", "@", "-o", "out.sld"}, R"({"show": {"slides": [{"tag": "DS_Slide"}]}})", 1,
       "show.slides[0]: unknown class tag \"DS_Slide\""},
      {"beyond a field's range", {"pack", "@", "-o", "out.sld"}, R"({"show": {"slides": [{"tag": "DS_SlideContainer",
         "layer": {"tag": "DS_2D_Light"}, "effects": [{"tag": "DS_ClockConstructor", "fields": {"objectCount": 1000000}}]}]}})",
       1, "show.slides[0].effects[0].fields.objectCount: 1000000 is outside the field's range, 0 to 50"},
      {"missing scene", {"pack", "none.json", "-o", "out.sld"}, nullptr, 1, "cannot read"},
      {"no output", {"pack", "@"}, "{}", 2, "usage: saverloom-tool pack"},
      {"two scenes", {"pack", "@", "@", "-o", "out.sld"}, "{}", 2, "usage: saverloom-tool pack"},
      {"inspect usage", {"inspect", "--extract"}, nullptr, 2, "usage: saverloom-tool inspect"},
  };
  for (const auto& c : cases) {
    // Where the scene is null, nothing is written and the scene.json of an earlier case stays;
    // those cases do not refer to it.
    if (c.scene) test::WriteText(dir / "scene.json", c.scene);
    std::vector<std::string> args;
    // Only an argument that is exactly "@" or "out.sld" is turned into a path in the temporary
    // folder; options and names such as "none.json" go through as they are.
    for (const auto& a : c.args) args.push_back(a == "@" ? dir / "scene.json" : a == "out.sld" ? dir / a : a);
    const auto run = RunTool(args, dir);
    EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    // The folder is shared by the cases, so an output left by one would make the later ones fail
    // here as well.
    EXPECT_FALSE(fs::exists(dir / "out.sld")) << c.what;
  }
}

// Kept, a value outside its field's range is written as given.
TEST(PackToolTest, KeepsValuesOutsideTheirRangeWhenAsked) {
  TempDir dir;
  test::WriteText(dir / "scene.json", R"({"show": {"slides": [{"tag": "DS_SlideContainer",
      "layer": {"tag": "DS_2D_Light"}, "effects": [{"tag": "DS_ClockConstructor", "fields": {"objectCount": 1000000}}]}]}})");
  // This is the scene refused in the table above, where 1000000 lies outside 0 to 50; the option
  // is the only difference.
  const auto packed = RunTool({"pack", dir / "scene.json", "-o", dir / "out.sld", "--keep-out-of-range"}, dir);
  ASSERT_EQ(packed.status, 0) << packed.err;
  const auto inspected = RunTool({"inspect", dir / "out.sld"}, dir);
  ASSERT_EQ(inspected.status, 0) << inspected.err;
  // Reading the value back also shows that inspect does not clamp it.
  EXPECT_EQ(json::parse(inspected.out)["show"]["slides"][0]["effects"][0]["fields"]["objectCount"], 1000000);
}

// What would play as a blank slide is refused, saying which file, why and what to use.
TEST(PackToolTest, RefusesPicturesItCannotDecode) {
  TempDir dir;
  const auto good = test::TinyJpeg(90);
  auto truncated = good;
  // The first half keeps the JPEG signature, so the kind is recognised and only decoding can tell
  // that the picture is incomplete.
  truncated.resize(truncated.size() / 2);
  // The length 16 has to be given because the literal holds NUL bytes; without it the string would
  // end after "RIFF" and one more byte. The header announces 16 bytes after its first 8, but only
  // 8 follow, so it is recognisable as WebP and cannot be decoded.
  const std::string riff = std::string("RIFF\x10\0\0\0WEBPVP8 ", 16);
  // The kind is told from the bytes and not from the name, as each case is saved as holiday.jpg.
  // GIF and TIFF are recognised only to name them in the refusal.
  const struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* kind;
  } cases[] = {
      {"random bytes", test::Bytes({0x13, 0x37, 0xC0, 0xDE, 0x55, 0xAA, 0x01, 0x02}), "(bytes of no known kind)"},
      {"WebP", std::vector<uint8_t>(riff.begin(), riff.end()), "(a WebP picture: WebP: "},
      {"HEIC", test::Bytes({0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0}), "HEIC"},
      {"TIFF", test::Bytes({'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0}), "(a TIFF picture)"},
      {"GIF", test::Bytes({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'}), "(a GIF picture)"},
      {"cut-short JPEG", truncated, "(a JPEG picture: JPEG"},
  };
  test::WriteFile(dir / "good.jpg", good);
  for (const auto& c : cases) {
    test::WriteFile(dir / "holiday.jpg", c.bytes);
    // The entry's first file decodes and the second does not, so checking the first frame alone
    // would let the scene through.
    const json scene = {
        {"show", {{"slides", {{{"tag", "DS_SlideContainer"},
                               {"layer", {{"tag", "DS_2D_Light"}, {"fields", {{"picture", {{"path", "holiday.jpg"}, {"key", 1}}}}}}}}}}}},
        {"resources", {{"images", {{{"path", "holiday.jpg"}, {"key", 1}, {"files", {"good.jpg", "holiday.jpg"}}}}}}}};
    test::WriteText(dir / "scene.json", scene.dump());
    const auto run = RunTool({"pack", dir / "scene.json", "-o", dir / "out.sld"}, dir);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find("resources.images[0]: holiday.jpg: not a picture Saverloom can read "), std::string::npos)
        << c.what << ": " << run.err;
    EXPECT_NE(run.err.find(c.kind), std::string::npos) << c.what << ": " << run.err;
    EXPECT_NE(run.err.find("use JPEG, PNG, WebP or HEIC"), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.sld")) << c.what;
  }

  // Entries that hold no picture, a slide naming one the scene lacks, a brush picture that
  // does not decode; and the same scenes made whole pack.
  test::WriteFile(dir / "noise.png", cases[0].bytes);
  // Builds a "show" with a single slide that refers to a picture by path and key. The scenes below
  // differ in what their resources hold for that pair.
  const auto slide = [](const char* path, int key) {
    return json{{"slides", {{{"tag", "DS_SlideContainer"},
                             {"layer", {{"tag", "DS_2D_Light"}, {"fields", {{"picture", {{"path", path}, {"key", key}}}}}}}}}}};
  };
  // An entry may give "sizes" in place of "files", and a size of 0 then counts as an empty file.
  // In the third scene the path matches but the key does not: the slide asks for key 2 and the
  // entry has key 1. Its message counts slides from 1, while the JSON paths count from 0.
  const struct Scene {
    const char* what;
    json scene;
    const char* message;
  } scenes[] = {
      {"an entry without files",
       {{"show", slide("a.jpg", 1)}, {"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", json::array()}}}}}}},
       "resources.images[0]: the picture \"a.jpg\" has no files"},
      {"an entry of empty files",
       {{"show", slide("a.jpg", 1)}, {"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"sizes", {0}}}}}}}},
       "resources.images[0]: the picture \"a.jpg\" has only empty files"},
      {"a key with no entry",
       {{"show", slide("a.jpg", 2)}, {"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", {"good.jpg"}}}}}}}},
       "slide 1: its picture \"a.jpg\" (key 2) has no entry in resources.images"},
      {"a brush picture",
       {{"show", slide("a.jpg", 1)},
        {"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", {"good.jpg"}}}}},
                       {"brushPictures", {{{"guid", "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}"}, {"name", "mask"},
                                           {"path", "mask.png"}, {"file", "noise.png"}}}}}}},
       "resources.brushPictures: mask.png: not a picture Saverloom can read"},
  };
  for (const auto& c : scenes) {
    test::WriteText(dir / "scene.json", c.scene.dump());
    const auto run = RunTool({"pack", dir / "scene.json", "-o", dir / "out.sld"}, dir);
    EXPECT_EQ(run.status, 1) << c.what;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
    EXPECT_FALSE(fs::exists(dir / "out.sld")) << c.what;
  }
  // The slide's path and key now match an entry whose file decodes, so the same shape of scene
  // must pack.
  const json whole = {{"show", slide("a.jpg", 1)},
                      {"resources", {{"images", {{{"path", "a.jpg"}, {"key", 1}, {"files", {"good.jpg"}}}}}}}};
  test::WriteText(dir / "scene.json", whole.dump());
  const auto run = RunTool({"pack", dir / "scene.json", "-o", dir / "out.sld"}, dir);
  EXPECT_EQ(run.status, 0) << run.err;
}

// A document written elsewhere may still carry a picture that does not decode: playing it
// leaves the slide out and says so on standard error.
TEST(PackToolTest, RenderSaysWhichSlideItSkips) {
  TempDir dir;
  Document document;
  // Both slides use the same path and differ only in the key: key 1 holds just the start of a GIF,
  // key 2 a real JPEG. Mixing up the two would skip the wrong slide.
  for (int key : {1, 2}) {
    auto slide = std::make_unique<DS_SlideContainer>();
    slide->layer->picture.value = FileLinkValue{u"holiday.jpg", key};
    document.resources->imageFiles[slide->layer->picture.value] = {
        test::Record(u"holiday.jpg", key == 1 ? test::Bytes({'G', 'I', 'F', '8', '9', 'a', 0}) : test::TinyJpeg(9))};
    // The slide is moved into the list last, because the lines above still reach the picture link
    // through its pointer, which is null after the move.
    document.show->slides.push_back(std::move(slide));
  }
  // The document is saved directly, since pack would refuse the GIF and the renderer would never
  // get to see it.
  test::WriteFile(dir / "scene.sld", SaveDocument(document));
  const auto run = RunTool({"render", "--scene", dir / "scene.sld", "--size", "32x32", "-o", dir / "out.png"}, dir);
  // Skipping a slide is no failure: the status stays 0, and the message is the only sign of it.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("slide 1: picture \"holiday.jpg\" cannot be read (a GIF picture); the slide is skipped"),
            std::string::npos)
      << run.err;
  // The readable slide must not be mentioned, so the warning is tied to the one picture that
  // fails.
  EXPECT_EQ(run.err.find("slide 2"), std::string::npos) << run.err;
}

TEST(PackToolTest, InspectExtractNeverWritesThroughWhatIsAlreadyThere) {
  // A folder link, a file link and a plain file where inspect --extract would write.
  TempDir dir;
  // The traps below rely on the names that extracting this sample gives, images/0001-dawn.bmp to
  // images/0003-night.bmp. If the sample or the naming changes, they have to follow, or nothing
  // will be in the way.
  test::WriteFile(dir / "scene.sld", test::ReadFile(SAVERLOOM_SAMPLE));
  fs::create_directory(dir / "elsewhere");
  // Has the name of the first picture to be extracted, so writing through the folder link or the
  // file link would overwrite this text.
  test::WriteText(dir / "elsewhere/0001-dawn.bmp", "keep me");
  // prepare sets the trap in a new output folder, and inTheWay is the path inside it that the
  // message has to name.
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> prepare;
    std::string inTheWay;
  } cases[] = {
      {"a link to a folder", [&](const fs::path& out) { fs::create_directory_symlink(dir.path() / "elsewhere", out / "images"); },
       "images"},
      {"a link to a file",
       [&](const fs::path& out) {
         fs::create_directory(out / "images");
         fs::create_symlink(dir.path() / "elsewhere/0001-dawn.bmp", out / "images/0001-dawn.bmp");
       },
       "images/0001-dawn.bmp"},
      {"a dangling link",
       [&](const fs::path& out) {
         fs::create_directory(out / "images");
         // The target does not exist, so a plain existence check, which follows links, would
         // report the way as free, and opening the link for writing would create new.bmp in the
         // other folder.
         fs::create_symlink(dir.path() / "elsewhere/new.bmp", out / "images/0002-forest.bmp");
       },
       "images/0002-forest.bmp"},
      {"a file", [&](const fs::path& out) { test::WriteText((out / "images/0003-night.bmp").string(), "mine"); },
       "images/0003-night.bmp"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own output folder, out0, out1 and so on, so files written before one
    // refusal cannot be in the way of the next case.
    const fs::path out = dir.path() / ("out" + std::to_string(n++));
    fs::create_directory(out);
    c.prepare(out);
    const auto run = RunTool({"inspect", dir / "scene.sld", "--extract", out.string()}, dir);
    EXPECT_EQ(run.status, 1) << c.what;
    // The closing quote belongs to the text searched for, so the message must end the path exactly
    // there and not name something deeper inside it.
    EXPECT_NE(run.err.find((out / c.inTheWay).string() + "\" is in the way"), std::string::npos) << c.what << ": " << run.err;
    // The folder the links lead to is looked at after each case: the old file keeps its text and
    // no new one has appeared.
    EXPECT_EQ(test::ReadText(dir / "elsewhere/0001-dawn.bmp"), "keep me") << c.what;
    EXPECT_FALSE(fs::exists(dir / "elsewhere/new.bmp")) << c.what;
    EXPECT_EQ(fs::directory_iterator(dir / "elsewhere")->path().filename(), "0001-dawn.bmp");
  }
}

TEST(PackToolTest, OnlyRegularFilesAreReadAsScenes) {
  // Each program that reads a scene file, on things that are not one: a folder, a FIFO that
  // would block a reader, a device without end and a 2 GiB file without data.
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  test::WriteText(dir / "sparse.sld", "KRL");
  // truncate lengthens the three-byte file to 2 GiB, twice the limit, without writing data. The
  // shift is done in off_t because 2 << 30 does not fit a 32-bit int.
  ASSERT_EQ(::truncate((dir / "sparse.sld").c_str(), off_t{2} << 30), 0);
  struct Case {
    std::string file;
    const char* why;
  } files[] = {{dir.path().string(), "is a folder"},
               {dir / "fifo", "is not a regular file"},
               {"/dev/zero", "is not a regular file"},
               {dir / "sparse.sld", "is larger than 1 GiB"}};
  // Each file goes through all four ways of reading a scene, so the same reason must come from
  // inspect, render, pack and the saver. /dev/zero would never reach an end, so reading until the
  // end is no way to find its size.
  for (const Case& c : files) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {SAVERLOOM_TOOL, {"inspect", c.file}},
        {SAVERLOOM_TOOL, {"render", "--scene", c.file, "--time", "0", "-o", dir / "out.png"}},
        {SAVERLOOM_TOOL, {"pack", c.file, "-o", dir / "out.sld"}},
        {SAVERLOOM_SAVER, {"--scene", c.file, "/s"}},
    };
    for (const auto& [program, args] : runs) {
      const auto run = test::RunProgram(program, args, dir);
      EXPECT_EQ(run.status, 1) << args[0] << " " << c.file << ": " << run.err;
      EXPECT_NE(run.err.find(c.why), std::string::npos) << args[0] << " " << c.file << ": " << run.err;
      // The message has to name the file as well as the reason.
      EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    EXPECT_FALSE(fs::exists(dir / "out.sld"));
  }
}

// The built-in scene, from the source tree.
fs::path MistvaleScene() {
  return fs::path(SAVERLOOM_TESTS_DIR).parent_path() / "resources/mistvale/scene.json";
}

// These are the 21 files the scene must use, and the counts at the end of the next test compare
// against this list. An asset added to the scene has to be added here, and to the constants below
// if it is a sound or a brush picture.
const char* const kMistvaleAssets[] = {"dawn_lake.jpg",  "misty_forest.jpg",   "night_peaks.jpg", "waterfall_glen.jpg",
                                       "border.jpg",     "mistvale_theme.ogg", "chime.wav",
                                       // generated sprites the slides' effects use
                                       "gen_bolt.png",   "gen_halo.png",       "gen_star.png",
                                       "butterfly_body.png", "wing_brimstone.png", "wing_morpho.png", "bird_strip.png",
                                       // the night lake's ripples
                                       "lake_ripples.dds",
                                       // the stars' and the fog's sprites
                                       "sprite_fog.png", "sprite_star.png",
                                       // the brushes' masks
                                       "mask_dawn_lake.png", "mask_forest_light.png", "mask_waterfall.png",
                                       "pool_mask.png"};
// The two sounds are the .ogg theme and the .wav chime.
constexpr size_t kMistvaleSounds = 2;
constexpr size_t kMistvaleBrushPictures = 5;  // the ripples and the masks
// Files the effects carry in their own records (the drifting leaves' mesh and pictures).
const char* const kMistvaleRecords[] = {"leaf.x", "leaf_autumn.png", "leaf_gold.png"};

TEST(MistvaleSceneTest, PacksIntoFourSlidesWithTheirPictures) {
  TempDir dir;
  std::map<std::string, std::vector<uint8_t>> assets;
  // The counter goes into the content of each file, so no two assets have the same bytes and a
  // mix-up shows when contents are compared.
  uint8_t n = 0;
  for (const char* name : kMistvaleAssets) {
    // Pictures (whatever their name says) are small real ones; pack refuses what it cannot decode.
    const std::string file = name;
    const bool sound = file.ends_with(".ogg") || file.ends_with(".wav") || file.ends_with(".mp3");
    ++n;
    // The content follows the kind and not always the extension: lake_ripples.dds gets PNG bytes
    // here, and pack accepts them.
    assets[name] = sound ? test::Bytes({'m', 'v', n}) : file.ends_with(".jpg") ? test::TinyJpeg(n) : test::TinyPng(n);
    test::WriteFile(dir / (std::string("assets/") + name), assets[name]);
  }
  // Two bytes cannot be a picture, so these files also show that pack takes what the effects carry
  // in their records without decoding it. The counter runs on, which keeps them distinct from the
  // assets.
  for (const char* name : kMistvaleRecords) test::WriteFile(dir / (std::string("assets/") + name), test::Bytes({'r', ++n}));
  const auto run = RunTool({"pack", MistvaleScene().string(), "--assets", dir / "assets", "-o", dir / "m.sld"}, dir);
  ASSERT_EQ(run.status, 0) << run.err;
  const auto bytes = test::ReadFile(dir / "m.sld");
  Document document = LoadDocument(bytes);
  const auto& slides = document.show->slides;
  ASSERT_EQ(slides.size(), 4u);
  // Holds pairs of the pan setting and the speed. Being a set, it has four members only if no two
  // slides share a pair.
  std::set<std::pair<int, unsigned>> cameras;
  for (const auto& slide : slides) {
    const std::string name = ToUtf8(slide->name.Get());
    // The bounds down to the zoom check are limits for the scene itself, so an edit of scene.json
    // that leaves them fails here even though pack accepts it.
    EXPECT_GE(slide->fadeInSeconds.Get(), 2u) << name;
    EXPECT_LE(slide->fadeInSeconds.Get(), 3u) << name;
    EXPECT_GE(slide->fadeOutSeconds.Get(), 2u) << name;
    EXPECT_LE(slide->fadeOutSeconds.Get(), 3u) << name;
    EXPECT_GE(slide->showSeconds.Get(), 12u) << name;
    EXPECT_LE(slide->showSeconds.Get(), 20u) << name;
    // Durations are stored at 100 units a second, so a slide of 19 seconds must have 1900.
    EXPECT_EQ(slide->duration.Get(), 100 * static_cast<unsigned>(slide->TotalSeconds())) << name;
    // The night peaks are mirrored in a lake; the others show their pictures plainly.
    EXPECT_STREQ(slide->layer->Tag(), name == "Night peaks" ? "FakeLake2D" : "DS_2D_Light") << name;
    const auto& camera = slide->layer->camera;
    EXPECT_GE(camera.zoom.Get(), 110u) << name;
    EXPECT_LE(camera.zoom.Get(), 130u) << name;
    cameras.insert({camera.panEnabled.Get(), camera.speed.Get()});
    // The picture and the border are carried by the document.
    const auto& images = document.resources->imageFiles;
    // These two are ASSERTs because at() below throws for a link that is not there.
    ASSERT_TRUE(images.contains(slide->layer->picture.value)) << name;
    ASSERT_TRUE(images.contains(camera.borderImage.value)) << name;
    EXPECT_EQ(images.at(camera.borderImage.value).at(0).data, assets["border.jpg"]) << name;
  }
  EXPECT_EQ(cameras.size(), 4u) << "each slide moves its camera its own way";
  // Counting over the set equals counting slides only because the size was found to be 4; two
  // slides with the same pair would be counted once.
  const auto panning = std::count_if(cameras.begin(), cameras.end(), [](const auto& c) { return c.first != 0; });
  EXPECT_GT(panning, 0);
  EXPECT_LT(panning, 4) << "at least one slide keeps its camera still";
  ASSERT_EQ(document.show->audioFiles.size(), 1u);
  EXPECT_EQ(document.show->audioFiles[0]->file.data, assets["mistvale_theme.ogg"]);
  // 21 assets less 2 sounds and 5 brush pictures leave 14 entries: the four slides' pictures, the
  // border and nine sprites.
  EXPECT_EQ(document.resources->imageFiles.size(), std::size(kMistvaleAssets) - kMistvaleSounds - kMistvaleBrushPictures);
  ASSERT_EQ(document.resources->brushPictures.size(), kMistvaleBrushPictures);
  std::set<std::vector<uint8_t>> brushPictures;
  // The brush pictures are stored by guid, which the asset list does not know, so they are
  // gathered by content and looked up by the bytes written above.
  for (const auto& [guid, brushPicture] : document.resources->brushPictures) brushPictures.emplace(brushPicture.file.data.begin(), brushPicture.file.data.end());
  for (const char* name : {"lake_ripples.dds", "mask_dawn_lake.png", "mask_forest_light.png", "mask_waterfall.png",
                           "pool_mask.png"}) {
    EXPECT_TRUE(brushPictures.contains(assets[name])) << name;
  }
  // Every asset is used, once.
  size_t carried = document.show->audioFiles.size() + document.resources->brushPictures.size();
  for (const auto& [link, records] : document.resources->imageFiles) carried += records.size();
  for (const auto& [link, records] : document.resources->otherFiles) carried += records.size();
  EXPECT_EQ(carried, std::size(kMistvaleAssets));
}

TEST(MistvaleSceneTest, TheBuiltDocumentCarriesTheGeneratedFiles) {
  // The build folder is taken from the tool's own location, so the document and the generated
  // resources must lie beneath the folder that holds the tool.
  const fs::path build = fs::path(SAVERLOOM_TOOL).parent_path();
  const fs::path document = build / "mistvale.sld";
  ASSERT_TRUE(fs::exists(document)) << document << " is made by the build (target mistvale_document)";
  Document loaded = LoadDocument(test::ReadFile(document.string()));
  ASSERT_EQ(loaded.show->slides.size(), 4u);
  const fs::path assets = build / "resources/mistvale";
  const auto& images = loaded.resources->imageFiles;
  // Unlike the test above, this one compares with the files the build generated, so it fails when
  // the document was not packed again after they changed.
  EXPECT_EQ(images.at(loaded.show->slides[0]->layer->picture.value).at(0).data,
            test::ReadFile((assets / "dawn_lake.jpg").string()));
  EXPECT_EQ(loaded.show->audioFiles.at(0)->file.data, test::ReadFile((assets / "mistvale_theme.ogg").string()));
  // A JPEG, as the generator writes it.
  const auto& picture = images.at(loaded.show->slides[3]->layer->picture.value).at(0).data;
  // A picture of real size is expected here, not a tiny one as in the tests above; the ASSERT also
  // makes the two bytes read below certain to exist.
  ASSERT_GT(picture.size(), 1000u);
  // FF D8 is the marker that begins a JPEG stream.
  EXPECT_EQ(picture[0], 0xFF);
  EXPECT_EQ(picture[1], 0xD8);
}

}  // namespace
}  // namespace saverloom
