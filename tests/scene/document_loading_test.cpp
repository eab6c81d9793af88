/*
 * Writes scene documents field by field, loads them with LoadDocument and checks the objects, the
 * saved bytes, the JSON view or the error that comes out. SmallDocument supplies the input for
 * most tests; its version arguments choose which optional fields are written, and its header and
 * layer tag can be replaced to provoke special cases. Failing input must end in a LoadError whose
 * code, offset and text are examined. The field order in SmallDocument has to match what the
 * loader reads, since the stream carries no field names.
 */
#include <gtest/gtest.h>

#include "scene/document.h"
#include "scene/json_archive.h"
#include "document/load_error.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

// A document with one slide of the given version and a resource table of the given version.
std::vector<uint8_t> SmallDocument(uint32_t slideVersion, uint32_t tableVersion,
                                   const ds_string& header = u"KRL v 4.0.0",
                                   const char* layerTag = "DS_2D_Light") {
  // The builder writes its tag at once, so the header string, which comes before the first tag, is
  // made in a separate stream and the two are joined at the end.
  test::FrameBuilder doc("DS_SlideShow_Light", 1);
  std::vector<uint8_t> bytes;
  DS_IOF_W head;
  head.WriteString(header);
  bytes = head.Take();
  doc.UInt(1);  // one slide
  doc.Tag("DS_SlideContainer", slideVersion).UInt(1).UInt(2).UInt(10).Int(0).String(u"Slide 0");
  // Version 3 stores whole seconds and version 4 hundredths, so 10 and 1000 both mean ten seconds.
  // Versions 1 and 2 store nothing here, and the load test still expects 1000 from them.
  if (slideVersion > 2) doc.UInt(slideVersion == 3 ? 10 : 1000);
  doc.Tag(layerTag, 3).Link(u"C:\\lake.jpg", 1234);
  doc.Tag("DSM_Camera", 2).Int(1).UInt(150).UInt(100).Link(u"common_res.dll", 6);
  doc.UInt(0);                        // no visual effects
  if (slideVersion > 1) doc.UInt(0);  // no sounds
  doc.UInt(1).Tag("DS_AudioFile", 1).String(u"Theme").UInt(3).Bytes({1, 2, 3}).String(u"C:\\m.mp3");
  doc.Tag("DS_DocResManager", tableVersion);
  doc.UInt(1).Link(u"C:\\lake.jpg", 1234).UInt(2);
  // Two frames under one link: the table gets a single image entry with two records of two bytes
  // each, matched by the two durations that follow.
  for (int frame = 0; frame < 2; ++frame) {
    doc.Int(0).String(u"").UInt(2).Bytes({9, 9}).String(u"C:\\lake.jpg");
  }
  doc.UInt(1).Link(u"C:\\lake.jpg", 1234).UInt(2).Float(0.1f).Float(0.2f);
  // Table version 2 adds the list of other files and version 3 the brush pictures after it.
  // Writing either for an older version would leave bytes that its layout does not account for.
  if (tableVersion != 1) {
    doc.UInt(1).Link(u"common_res.dll", 77).UInt(1).Int(77).String(u"common_res.dll").UInt(1).Bytes({5}).String(u"");
  }
  if (tableVersion != 1 && tableVersion != 2) {
    doc.UInt(1).Guid(GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}")).String(u"mask");
    doc.Bool(true).UInt(1).Bytes({7}).String(u"mask.png");
  }
  bytes.insert(bytes.end(), doc.bytes().begin(), doc.bytes().end());
  return bytes;
}

struct VersionCase {
  uint32_t slide;
  uint32_t table;
};

class DocumentVersionTest : public testing::TestWithParam<VersionCase> {};

TEST_P(DocumentVersionTest, LoadsEveryKnownLayout) {
  const auto c = GetParam();
  const auto bytes = SmallDocument(c.slide, c.table);
  Document document = LoadDocument(bytes);
  ASSERT_EQ(document.show->slides.size(), 1u);
  const auto& slide = *document.show->slides[0];
  EXPECT_EQ(slide.name.Get(), u"Slide 0");
  EXPECT_EQ(slide.fadeOutSeconds.Get(), 2u);
  EXPECT_EQ(slide.duration.Get(), 1000u) << "version 3 stores seconds";
  EXPECT_FLOAT_EQ(slide.duration.Seconds(), 10.0f);
  EXPECT_EQ(slide.layer->picture.value, (FileLinkValue{u"C:\\lake.jpg", 1234}));
  EXPECT_FLOAT_EQ(slide.layer->camera.zoom.Mapped(), 1.5f);
  ASSERT_EQ(document.show->audioFiles.size(), 1u);
  EXPECT_EQ(document.show->audioFiles[0]->file.data.size(), 3u);
  const auto& table = *document.resources;
  EXPECT_EQ(table.imageFiles.begin()->second.size(), 2u);
  EXPECT_EQ(table.frameDurations.begin()->second, (std::vector<float>{0.1f, 0.2f}));
  EXPECT_EQ(table.otherFiles.size(), c.table >= 2 ? 1u : 0u);
  EXPECT_EQ(table.brushPictures.size(), c.table >= 3 ? 1u : 0u);
  // The store has one entry per link, not per frame: the lake picture alone gives 1, and the other
  // file makes it 2. The brush picture of version 3 does not raise the count.
  EXPECT_EQ(table.fileStore.size(), c.table >= 2 ? 2u : 1u);
}

// Slide and table carry their versions in their own tags, so they need not rise together; the last
// pair joins the newest slide with the oldest table.
INSTANTIATE_TEST_SUITE_P(Layouts, DocumentVersionTest,
                         testing::Values(VersionCase{1, 1}, VersionCase{2, 2}, VersionCase{3, 3},
                                         VersionCase{4, 3}, VersionCase{4, 1}));

TEST(DocumentTest, NewestLayoutWritesBackTheSameBytes) {
  // Only the newest versions can come back byte for byte, since older layouts lack fields that the
  // writer puts out. The comparison covers the header too, so loading must keep it.
  const auto bytes = SmallDocument(4, 3);
  Document document = LoadDocument(bytes);
  EXPECT_EQ(SaveDocument(document), bytes);
}

TEST(DocumentTest, AnyHeaderIsSkippedIncludingTheLongEscape) {
  // 300 characters exceed what a single length byte can hold, so this header needs the longer form
  // of the string length.
  const ds_string longHeader(300, u'H');
  Document document = LoadDocument(SmallDocument(4, 3, longHeader));
  EXPECT_EQ(document.header, longHeader);
  EXPECT_EQ(document.show->slides.size(), 1u);
}

TEST(DocumentTest, ZeroSlidesLoad) {
  DS_IOF_W out;
  out.WriteString(u"KRL v 4.0.0");
  test::FrameBuilder rest("DS_SlideShow_Light", 1);
  // No slides and no audio files, then a version 3 table whose four lists, images, frame
  // durations, other files and brush pictures, are all empty.
  rest.UInt(0).UInt(0).Tag("DS_DocResManager", 3).UInt(0).UInt(0).UInt(0).UInt(0);
  auto bytes = out.Take();
  bytes.insert(bytes.end(), rest.bytes().begin(), rest.bytes().end());
  Document document = LoadDocument(bytes);
  EXPECT_TRUE(document.show->slides.empty());
}

TEST(DocumentTest, EveryTruncationEndsWithTheMediaError) {
  const auto bytes = SmallDocument(4, 3);
  // Covers each proper prefix, from no bytes at all to one byte short. FAIL returns from the test
  // instead of throwing, so the catch below cannot swallow it; an exception of another type would
  // also fail the test.
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    try {
      LoadDocument(std::span<const uint8_t>(bytes.data(), cut));
      FAIL() << "a document cut at " << cut << " loaded";
    } catch (const LoadError& e) {
      EXPECT_EQ(e.code(), kErrorMediaNotLoaded);
      EXPECT_LE(e.offset(), cut);
    }
  }
}

struct BadTagCase {
  const char* layerTag;
};

TEST(DocumentTest, UnknownOrMisplacedTagsEndTheLoadAtTheirOffset) {
  // A name can be wrong in several ways: DS_SlideContainer is a real class but no image layer, and
  // ds_2d_light differs from the right tag only in case. The offset bound below holds because the
  // header and the two tags before the layer already take 11 + 18 + 17 = 46 characters.
  for (const char* tag : {"DS_SlideContainer", "ds_2d_light", "DS_WavesFX", "Nonsense"}) {
    const auto bytes = SmallDocument(4, 3, u"KRL v 4.0.0", tag);
    try {
      LoadDocument(bytes);
      FAIL() << tag << " was accepted as an image layer";
    } catch (const LoadError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("\"") + tag + "\""), std::string::npos) << what;
      EXPECT_NE(what.find("byte offset"), std::string::npos);
      // The layer's frame starts right after the slide name and duration.
      EXPECT_GT(e.offset(), 40u);
    }
  }
}

// Takes a view with an explicit length because several samples contain zero bytes; a plain C
// string would end at the first one.
std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(DocumentTest, AFileThatIsNotASceneSaysWhatItLooksLike) {
  using namespace std::string_view_literals;
  const std::pair<std::vector<uint8_t>, const char*> cases[] = {
      {Bytes("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"sv), "it looks like a JPEG picture"},
      {Bytes("\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR"sv), "it looks like a PNG picture"},
      {Bytes("PK\x03\x04\x14\x00\x00\x00\x08\x00"sv), "it looks like a ZIP archive"},
      {Bytes("RIFF\x10\x00\x00\x00WEBPVP8 "sv), "it looks like a WebP picture"},
      {Bytes("GIF89a\x01\x00\x01\x00"sv), "it looks like a GIF picture"},
      {Bytes("Dear diary, the lake was lovely.\n\xC3\xA9t\xC3\xA9\n"sv), "it looks like text"},
      {Bytes("  {\"slides\": []}"sv), "it looks like text (JSON: pack it with saverloom-tool pack first)"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, "it does not begin as one does"},
  };
  for (const auto& [bytes, expected] : cases) {
    try {
      LoadDocument(bytes);
      FAIL() << expected << ": loaded";
    } catch (const LoadError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("this is not a scene document: ") + expected), std::string::npos) << what;
      EXPECT_EQ(e.code(), kErrorMediaNotLoaded);
    }
  }
}

TEST(DocumentTest, ADocumentCutShortKeepsItsOwnReason) {
  // The first half still begins as a scene does, so the error must name the point where the stream
  // ended and not guess at another file type.
  const auto bytes = SmallDocument(4, 3);
  try {
    LoadDocument(std::span<const uint8_t>(bytes.data(), bytes.size() / 2));
    FAIL() << "half a document loaded";
  } catch (const LoadError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find("not a scene document"), std::string::npos) << what;
    EXPECT_NE(what.find("the stream ends inside"), std::string::npos) << what;
  }
}

TEST(DocumentTest, EachLoadOwnsItsObjects) {
  const auto bytes = SmallDocument(4, 3);
  Document a = LoadDocument(bytes);
  Document b = LoadDocument(bytes);
  EXPECT_NE(a.show.get(), b.show.get());
  EXPECT_NE(a.resources.get(), b.resources.get());
  a.show->slides[0]->name.Ref() = u"changed";
  EXPECT_EQ(b.show->slides[0]->name.Get(), u"Slide 0");
}

TEST(DocumentTest, JsonViewHasTheFixedSkeleton) {
  Document document = LoadDocument(SmallDocument(4, 3));
  const auto json = DocumentToJson(document);
  EXPECT_EQ(json["header"], "KRL v 4.0.0");
  const auto& slide = json["show"]["slides"][0];
  EXPECT_EQ(slide["tag"], "DS_SlideContainer");
  EXPECT_EQ(slide["version"], 4);
  EXPECT_EQ(slide["fields"]["duration"], 1000);
  EXPECT_EQ(slide["fields"]["durationSeconds"], 10.0);
  EXPECT_EQ(slide["layer"]["tag"], "DS_2D_Light");
  EXPECT_EQ(slide["layer"]["fields"]["picture"]["key"], 1234);
  EXPECT_TRUE(slide["effects"].is_array());
  EXPECT_TRUE(slide["sounds"].is_array());
  EXPECT_EQ(json["show"]["audioFiles"][0]["size"], 3);
  const auto& resources = json["resources"];
  EXPECT_EQ(resources["version"], 3);
  EXPECT_EQ(resources["images"][0]["frames"], 2);
  EXPECT_EQ(resources["images"][0]["sizes"], nlohmann::ordered_json::array({2, 2}));
  // The stored float 0.2f widens to about 0.200000003, which is not equal to the double 0.2. The
  // view therefore has to give the short decimal value, not the widened one.
  EXPECT_EQ(resources["frameDurations"][0]["durations"][1], 0.2);
  EXPECT_EQ(resources["otherFiles"][0]["key"], 77);
  EXPECT_EQ(resources["brushPictures"][0]["guid"], "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");
}

}  // namespace
}  // namespace saverloom

namespace saverloom {
namespace {

TEST(DocumentTest, EmptyStoredStringsReadAsEmptyNotAsTheDefault) {
  // A layer whose picture link is ("", 0): the empty path names the program's own module.
  test::FrameBuilder frame("DS_2D_Light", 3);
  // The keys 0 and 7 differ so that the picture link and the border link cannot be mistaken for
  // each other while both paths are empty.
  frame.Link(u"", 0).Tag("DSM_Camera", 2).Int(0).UInt(120).UInt(50).Link(u"", 7);
  const auto layer = test::ReadFramed<DS_2D_Light>(frame.bytes());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->picture.value, (FileLinkValue{u"", 0}));
  EXPECT_EQ(layer->camera.borderImage.value, (FileLinkValue{u"", 7}));
  EXPECT_EQ(test::ObjectJson(*layer)["version"], 3);
}

}  // namespace
}  // namespace saverloom
