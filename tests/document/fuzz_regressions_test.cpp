// Inputs the fuzzers found (minimised): each must load or end with LoadError, never
// crash or trip a sanitizer, and a document that loads must write back bytes that load
// again into the same bytes. The same inputs are in tests/fuzz/corpus as regression-*.sld,
// and every corpus input of both fuzzers is run here too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "scene/json_read_archive.h"
#include "document/load_error.h"
#include "generators/brush_generators.h"
#include "drawing/layer_globals.h"
#include "particles/particle_bases.h"
#include "playback/slide_show.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

namespace fs = std::filesystem;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The header and the show's frame (its tag is not examined), then `slides` slides follow.
test::FrameBuilder ShowHead(uint32_t slides) {
  test::FrameBuilder doc("DS_SlideShow_Light", 1);
  doc.UInt(slides);
  return doc;
}

std::vector<uint8_t> WithHeader(const test::FrameBuilder& doc) {
  DS_IOF_W head;
  head.WriteString(u"KRL v 4.0.0");
  std::vector<uint8_t> bytes = head.Take();
  bytes.insert(bytes.end(), doc.bytes().begin(), doc.bytes().end());
  return bytes;
}

// What follows the slides in a document: no audio files, an empty resource table.
void Tail(test::FrameBuilder& doc) { doc.UInt(0).Tag("DS_DocResManager", 1).UInt(0).UInt(0); }

// Twinkling stars whose primary transparency is `transparency`; version 1 of every frame.
std::vector<uint8_t> TwinklingStars(uint32_t transparency, bool complete) {
  test::FrameBuilder doc = ShowHead(1);
  doc.Tag("DS_SlideContainer", 1).UInt(1).UInt(1).UInt(10).Int(0).String(u"");
  doc.Tag("DS_2D_Light", 1).UInt(1);                 // a layer without fields, one effect
  doc.Tag("DS_TwinklingStars", 1).UInt(0);          // twinkle speed
  doc.Tag("DS_AirBrush", 1).UInt(8).UInt(0);        // brush size, no dabs
  doc.Tag("DS_TexParticleGenerator", 1).UInt(0);    // no images
  doc.Link(u"", 0).UInt(0xFFFFFF).UInt(transparency);
  if (complete) {
    doc.UInt(0xFFFFFF).UInt(0).Int(0);              // secondary colour and transparency, blend mode
    doc.Tag("DS_ParticleGenerator", 1);
    doc.Tag("DS_ABObj_Constructor", 1).String(u"stars");
    Tail(doc);
  }
  return WithHeader(doc);
}

struct Segment {
  float start, end;
};

// An MP3 sound on a version 2 slide whose time line holds `segments` in that order.
std::vector<uint8_t> SoundWithSegments(const std::vector<Segment>& segments) {
  test::FrameBuilder doc = ShowHead(1);
  doc.Tag("DS_SlideContainer", 2).UInt(1).UInt(1).UInt(10).Int(0).String(u"");
  doc.Tag("DS_2D_Light", 1).UInt(0).UInt(1);  // no visual effects, one sound
  doc.Tag("DS_MP3_Constructor", 1).UInt(0).String(u"");
  doc.Tag("DS_Sound_Ctrl", 3).UInt(100).UInt(50);
  doc.Tag("DS_ABObj_Constructor", 2).String(u"sound");
  doc.Tag("DS_TimeLineControl", 1).Int(2).Int(0).UInt(100).UInt(100).UInt(100).UInt(100).UInt(50).UInt(50);
  doc.UInt(static_cast<uint32_t>(segments.size()));
  for (const Segment& s : segments) doc.Float(s.start).Float(s.end).Float(s.start).Float(s.end);
  Tail(doc);
  return WithHeader(doc);
}

// Sparkles (a view-placed effect) whose stored placement fractions are all `fraction`.
std::vector<uint8_t> PlacedEffect(float fraction) {
  DS_SlideShow_Light show;
  auto slide = std::make_unique<DS_SlideContainer>();
  auto effect = ClassRegistry<DS_ABObj_Constructor>::Instance().Find(u"DS_SparkleConstructor")();
  auto& placed = dynamic_cast<DS_ViewObjCtrl&>(*effect);
  placed.normLeft = placed.normRight = placed.normTop = placed.normBottom = fraction;
  slide->effectDescriptions.push_back(std::move(effect));
  Document document;
  document.show->slides.push_back(std::move(slide));
  return SaveDocument(document);
}

enum class Outcome { Loads, LoadError };

struct Regression {
  const char* name;  // also the corpus file: tests/fuzz/corpus/regression-<name>.sld
  std::function<std::vector<uint8_t>()> input;
  Outcome outcome;
  std::function<void(Document&)> check;  // on a document that loads
  // The JSON view packs back to the same bytes; false where it shows a NaN, whose bits it
  // does not keep.
  bool jsonExact = true;
};

const DS_SlideContainer& OnlySlide(const Document& document) {
  EXPECT_EQ(document.show->slides.size(), 1u);
  return *document.show->slides.at(0);
}

const std::vector<Regression>& Regressions() {
  static const std::vector<Regression> table = {
      // A transparency mapped to an alpha byte as 255 - 2.55 * value: the float left the int
      // range and the conversion to int was undefined. Out of range now truncates as the
      // processor does (0x80000000), whose low byte is 0.
      {"transparency-out-of-int-range", [] { return TwinklingStars(0xFFFFFFFF, true); }, Outcome::Loads,
       [](Document& document) {
         const auto& stars = dynamic_cast<const DS_TwinklingStars&>(*OnlySlide(document).effectDescriptions.at(0));
         EXPECT_EQ(stars.primaryColor.transparency.Get(), 0xFFFFFFFFu);
         EXPECT_EQ(stars.primaryColor.Alpha(), 0);
       }},
      {"transparency-out-of-int-range-cut", [] { return TwinklingStars(0x80000000, false); }, Outcome::LoadError,
       nullptr},
      // A segment with a NaN end was kept or dropped depending on the order the segments came
      // in, so the written document loaded into a different one. A NaN bound now reads as 0.
      {"segment-nan-end-first", [] { return SoundWithSegments({{0, kNaN}, {-2, -1}}); }, Outcome::Loads,
       [](Document& document) {
         const auto& segments = OnlySlide(document).soundDescriptions.at(0)->timeLine.segments;
         ASSERT_EQ(segments.size(), 2u);
         EXPECT_EQ(segments[0], (VisibilitySegment{-2, -1, -2, -1}));
         EXPECT_EQ(segments[1], (VisibilitySegment{0, 0, 0, 0}));
       }},
      {"segment-nan-start", [] { return SoundWithSegments({{kNaN, 5}, {6, 7}}); }, Outcome::Loads,
       [](Document& document) {
         const auto& segments = OnlySlide(document).soundDescriptions.at(0)->timeLine.segments;
         ASSERT_EQ(segments.size(), 2u);
         EXPECT_EQ(segments[0], (VisibilitySegment{0, 5, 0, 5}));
         EXPECT_EQ(segments[1], (VisibilitySegment{6, 7, 6, 7}));
       }},
      // A clone (what every runtime object starts from) recomputes the pixel placement from
      // the stored fractions; a NaN or huge fraction made that conversion undefined.
      // The JSON view writes the largest float as its shortest decimal, 3.4028235e+38, which
      // is a little above it as a double: the JSON load refused the view of such a document.
      {"float-max-in-json-view", [] { return PlacedEffect(std::numeric_limits<float>::max()); }, Outcome::Loads,
       [](Document& document) {
         const auto json = DocumentToJson(document);
         const auto& fields = json["show"]["slides"][0]["effects"][0]["fields"];
         EXPECT_EQ(fields["normLeft"].dump(), "3.4028235e+38");
         const auto& placed = dynamic_cast<const DS_ViewObjCtrl&>(*OnlySlide(document).effectDescriptions.at(0));
         EXPECT_EQ(placed.normBottom, std::numeric_limits<float>::max());
       }},
      {"float-lowest-in-json-view", [] { return PlacedEffect(std::numeric_limits<float>::lowest()); },
       Outcome::Loads, nullptr},
      {"placement-nan-fraction", [] { return PlacedEffect(kNaN); }, Outcome::Loads,
       [](Document& document) {
         auto& description = *OnlySlide(document).effectDescriptions.at(0);
         LayerGlobals view;
         view.width = 1024;
         view.height = 768;
         auto clone = description.Clone();
         ASSERT_NE(clone, nullptr);
         clone->BindView(view);
         auto& placed = dynamic_cast<DS_ViewObjCtrl&>(*clone);
         // A NaN read from the stream leaves each fraction at its default: the whole view.
         EXPECT_EQ(placed.placement.left.Get(), 0);
         EXPECT_EQ(placed.placement.right.Get(), 1024);
         EXPECT_EQ(placed.placement.top.Get(), 0);
         EXPECT_EQ(placed.placement.bottom.Get(), 768);
       }},
      {"placement-huge-fraction", [] { return PlacedEffect(3e38f); }, Outcome::Loads,
       [](Document& document) {
         auto& description = *OnlySlide(document).effectDescriptions.at(0);
         LayerGlobals view;
         view.width = 1024;
         view.height = 768;
         auto clone = description.Clone();
         ASSERT_NE(clone, nullptr);
         clone->BindView(view);
         auto& placed = dynamic_cast<DS_ViewObjCtrl&>(*clone);
         EXPECT_EQ(placed.placement.right.Get(), INT32_MIN);  // 3e38 * 1024 is infinite
         EXPECT_EQ(placed.placement.top.Get(), INT32_MIN);
       }},
  };
  return table;
}

class FuzzRegressionTest : public testing::TestWithParam<Regression> {};

TEST_P(FuzzRegressionTest, LoadsOrEndsWithLoadError) {
  const Regression& r = GetParam();
  const std::vector<uint8_t> bytes = r.input();
  if (r.outcome == Outcome::LoadError) {
    EXPECT_THROW(LoadDocument(bytes), LoadError);
    return;
  }
  Document document = LoadDocument(bytes);
  (void)DocumentToJson(document).dump();
  const std::vector<uint8_t> written = SaveDocument(document);
  Document again = LoadDocument(written);
  EXPECT_EQ(SaveDocument(again), written) << "the written document loads into a different one";
  if (r.check) {
    r.check(document);
    r.check(again);
  }
  // As `inspect --extract` and `pack` do it: the view, printed and read back, packs.
  std::map<std::string, std::vector<uint8_t>> files;
  const auto view = DocumentToJson(document, [&files](const std::string& group, const ds_string&,
                                                      std::span<const uint8_t> data) {
    const std::string name = group + "/" + std::to_string(files.size());
    files[name].assign(data.begin(), data.end());
    return name;
  });
  // Pack refuses a value outside its field's range, and only that; kept, the view packs too.
  const auto json = nlohmann::ordered_json::parse(view.dump());
  const auto assets = [&files](const std::string& name) { return files.at(name); };
  try {
    DocumentFromJson(json, assets);
  } catch (const JsonLoadError& error) {
    EXPECT_NE(std::string(error.what()).find("is outside the field's range"), std::string::npos) << error.what();
  }
  Document packed = DocumentFromJson(json, assets, FieldRanges::Keep);
  if (r.jsonExact) {
    EXPECT_EQ(SaveDocument(packed), written) << "the JSON view packs into other bytes";
  }
}

TEST_P(FuzzRegressionTest, IsInTheFuzzCorpus) {
  const Regression& r = GetParam();
  const fs::path file = fs::path(SAVERLOOM_TESTS_DIR) / "fuzz" / "corpus" /
                        (std::string("regression-") + r.name + ".sld");
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  const std::vector<uint8_t> stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(stored, r.input()) << file << " is not the input of the table";
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegressionTest, testing::ValuesIn(Regressions()),
                         [](const testing::TestParamInfo<Regression>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// JSON scenes as `pack` reads them: each loads or ends with JsonLoadError.
struct JsonCase {
  const char* name;
  const char* text;
  bool loads;
  float normLeft = 0;  // of the only effect, when it loads
};

const JsonCase kJsonCases[] = {
    {"largest_float_as_the_view_writes_it", R"({"show":{"slides":[{"tag":"DS_SlideContainer","layer":{"tag":"DS_2D_Light"},
      "effects":[{"tag":"DS_SparkleConstructor","fields":{"normLeft":3.4028235e+38}}]}]}})",
     true, std::numeric_limits<float>::max()},
    {"lowest_float_as_the_view_writes_it", R"({"show":{"slides":[{"tag":"DS_SlideContainer","layer":{"tag":"DS_2D_Light"},
      "effects":[{"tag":"DS_SparkleConstructor","fields":{"normLeft":-3.4028235e+38}}]}]}})",
     true, std::numeric_limits<float>::lowest()},
    {"largest_float_exactly", R"({"show":{"slides":[{"tag":"DS_SlideContainer","layer":{"tag":"DS_2D_Light"},
      "effects":[{"tag":"DS_SparkleConstructor","fields":{"normLeft":3.4028234663852886e+38}}]}]}})",
     true, std::numeric_limits<float>::max()},
    {"above_the_midpoint_to_infinity", R"({"show":{"slides":[{"tag":"DS_SlideContainer","layer":{"tag":"DS_2D_Light"},
      "effects":[{"tag":"DS_SparkleConstructor","fields":{"normLeft":3.4028236e+38}}]}]}})",
     false},
    {"beyond_a_double", R"({"show":{"slides":[{"tag":"DS_SlideContainer","layer":{"tag":"DS_2D_Light"},
      "effects":[{"tag":"DS_SparkleConstructor","fields":{"normLeft":1e308}}]}]}})",
     false},
};

class FuzzJsonRegressionTest : public testing::TestWithParam<JsonCase> {};

TEST_P(FuzzJsonRegressionTest, LoadsOrEndsWithJsonLoadError) {
  const JsonCase& c = GetParam();
  const auto root = nlohmann::ordered_json::parse(c.text);
  if (!c.loads) {
    EXPECT_THROW(DocumentFromJson(root, nullptr), JsonLoadError);
    return;
  }
  Document document = DocumentFromJson(root, nullptr);
  const auto& placed = dynamic_cast<const DS_ViewObjCtrl&>(*OnlySlide(document).effectDescriptions.at(0));
  EXPECT_EQ(placed.normLeft, c.normLeft);
  const std::vector<uint8_t> written = SaveDocument(document);
  Document again = LoadDocument(written);
  EXPECT_EQ(SaveDocument(again), written);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzJsonRegressionTest, testing::ValuesIn(kJsonCases),
                         [](const testing::TestParamInfo<JsonCase>& info) { return std::string(info.param.name); });

std::vector<fs::path> CorpusFiles(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(SAVERLOOM_TESTS_DIR) / "fuzz" / folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<uint8_t> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every seed of the document fuzzers loads or ends with LoadError, and one that loads writes
// back bytes that load into the same bytes.
TEST(FuzzCorpusTest, EveryDocumentSeedLoadsOrEndsWithLoadError) {
  const auto files = CorpusFiles("corpus");
  ASSERT_GE(files.size(), 5u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    try {
      Document document = LoadDocument(ReadAll(file));
      const std::vector<uint8_t> written = SaveDocument(document);
      Document again = LoadDocument(written);
      EXPECT_EQ(SaveDocument(again), written);
    } catch (const LoadError&) {
    }
  }
}

// Every JSON seed loads (they carry no asset files) and packs into a document that loads.
TEST(FuzzCorpusTest, EveryJsonSeedLoads) {
  const auto files = CorpusFiles("json_corpus");
  ASSERT_GE(files.size(), 3u);
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const std::vector<uint8_t> text = ReadAll(file);
    const auto root = nlohmann::ordered_json::parse(text.begin(), text.end());
    Document document = DocumentFromJson(root, nullptr);
    const std::vector<uint8_t> written = SaveDocument(document);
    EXPECT_NO_THROW(LoadDocument(written));
  }
}

}  // namespace
}  // namespace saverloom
