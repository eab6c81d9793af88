// The resource table on a headless device: pictures with frames, sizes and durations; brush
// textures; effects (ours, or the built-in one of the same module and number); meshes; file
// data; module pictures taking precedence over carried copies, with the module present and
// absent; disk links never read; glow targets filled from brush textures; fonts; release and
// restore; one table per device; the program's own module and the shipped common_res.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene/document.h"
#include "media/resource_table.h"
#include "params/media_param.h"
#include "platform/gfx/device.h"
#include "platform/gfx/gl/gl_backend.h"
#include "platform/gfx/effect.h"
#include "platform/gfx/font.h"
#include "platform/gfx/mesh.h"
#include "platform/gfx/texture_codecs.h"
#include "platform/resources/module_resources.h"
#include "platform/resources/resources_test_support.h"
#include "support/document_fixtures.h"

namespace saverloom {
namespace {

using resources::ArchiveInput;
using resources::ArchiveModules;
using resources::ModuleArchive;
using resources::testing::Archive;
using resources::testing::Bytes;
using resources::testing::TempDir;
using resources::testing::WriteFile;

// Packed as 0xAARRGGBB with full alpha. FirstTexel and Texel drop the alpha, so expected colours
// are masked with 0xFFFFFF before they are compared.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

// One flat colour in a lossless format, so a single texel is enough to tell which picture a
// texture came from.
std::vector<uint8_t> Png(uint32_t w, uint32_t h, uint32_t color) {
  return gfx::EncodePng(std::vector<uint32_t>(size_t{w} * h, color), w, h, false);
}

// Names a file by its path and leaves the module name unset, as opposed to ModuleRecord, which
// names a module and a resource number and leaves the path unset.
ModuleFileData DiskRecord(const ds_string& path, std::vector<uint8_t> bytes) {
  ModuleFileData record;
  record.path = path;
  record.data = std::move(bytes);
  return record;
}

ModuleFileData ModuleRecord(const ds_string& module, int32_t number, std::vector<uint8_t> bytes) {
  ModuleFileData record;
  record.module = module;
  record.number = number;
  record.data = std::move(bytes);
  return record;
}

// The tint becomes the name of a uniform, so HasParameter(tint) later tells which of several
// sources was compiled. The fragment shader writes the uniform out, which keeps it in use; a GLSL
// compiler may drop one that nothing reads.
std::vector<uint8_t> EffectSource(const std::string& tint) {
  return Bytes("saverloom-effect 1\n"
               "technique Main\n"
               "  pass P0\n"
               "    vertex vs\n"
               "    fragment fs\n"
               "glsl vs\n"
               "void main() { gl_Position = saverloom_clip(vec4(in_position.xyz, 1.0)); }\n"
               "endglsl\n"
               "glsl fs\n"
               "uniform vec4 " + tint + " = vec4(1.0, 1.0, 1.0, 1.0);\n"
               "void main() { frag_color = " + tint + "; }\n"
               "endglsl\n");
}

// Bytes that stand for a compiled effect of the original binary format.
const std::vector<uint8_t> kForeignEffect = {0x01, 0x09, 0xFF, 0xFE, 0x44, 0x58, 0x42, 0x43, 0, 0, 0, 0};

// Two triangles over four corners at (±1, ±1, 0). Each corner lies sqrt(2) from the origin, which
// is the radius the mesh test expects.
const char* kQuadX = R"(xof 0303txt 0032
Mesh Quad {
  4;
  -1.0;-1.0;0.0;,
  -1.0;1.0;0.0;,
  1.0;-1.0;0.0;,
  1.0;1.0;0.0;;
  2;
  3;0,1,2;,
  3;2,1,3;;
  MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;1.0;, 1.0;0.0;; }
}
)";

// Only kBrushGuid is ever given a picture in these tests; kOtherGuid stands for a brush the
// document does not carry.
const Guid kBrushGuid = GuidFromString(u"{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}");
const Guid kOtherGuid = GuidFromString(u"{00000000-0000-0000-0000-000000000001}");

// The table as the document stream carries it: written in the newest layout, read back.
std::unique_ptr<DS_DocResManager> ThroughStream(DS_DocResManager& source) {
  auto bytes = test::WriteFramed(source);
  auto table = std::make_unique<DS_DocResManager>();
  test::ReadInto(*table, bytes);
  return table;
}

// Gives each test a headless device, an empty directory for shipped archives and a module lookup
// over that directory. The usual path is to fill a source table, pass it through Loaded, and query
// the result; tables are locals of the test bodies, so they are destroyed before the device they
// drew their objects from.
class ResourceTableTest : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so the tests can use device_ without
  // checking it again.
  void SetUp() override {
    device_ = MakeDevice();
    ASSERT_NE(device_, nullptr);
    ASSERT_FALSE(share_.path().empty());
  }
  // Uses EXPECT because ASSERT can only be used in functions that return void. The caller still
  // has to check for null.
  static std::unique_ptr<gfx::Device> MakeDevice() {
    gfx::PresentParams params;
    params.back_buffer_width = 64;
    params.back_buffer_height = 64;
    std::string error;
    auto device = gfx::CreateHeadlessDevice(params, &error);
    EXPECT_NE(device, nullptr) << "headless EGL device could not be created: " << error;
    return device;
  }
  // The shipped "common_res" archive of this test; none until called.
  void ShipCommonRes(const std::vector<ArchiveInput>& entries) {
    // The tests that ship an archive do so before they load the table, so the file is in place by
    // the time the first lookup runs.
    WriteFile(share_.path() / "common_res.slra", Archive(entries));
  }
  ArchiveModules& Modules() {
    // Built on first use and kept for the rest of the test. The program's own module holds one
    // blue 2 x 2 picture under number 5, so a link with an empty path and key 5 is recognisable by
    // its colour and size.
    if (!modules_) {
      modules_ = std::make_unique<ArchiveModules>(ModuleArchive::Own(Archive({{"DDS", 5, Png(2, 2, kBlue)}})),
                                                  std::vector<std::filesystem::path>{share_.path()});
    }
    return *modules_;
  }
  // Sends the source through the stream first, so what is tested is what survives writing and
  // reading, and only then creates the device objects. Without a device argument it uses the
  // fixture's own; either way the same Modules() serve the table.
  std::unique_ptr<DS_DocResManager> Loaded(DS_DocResManager& source, gfx::Device* device = nullptr) {
    auto table = ThroughStream(source);
    table->CreateDeviceObjects(device ? *device : *device_, Modules());
    return table;
  }
  // Colour of a texture's first texel, alpha dropped.
  uint32_t FirstTexel(const std::shared_ptr<gfx::Texture>& texture) { return Texel(texture, 0, 0); }
  uint32_t Texel(const std::shared_ptr<gfx::Texture>& texture, uint32_t x, uint32_t y) {
    // A missing texture gives a value that matches none of the three test colours, so the
    // comparison fails with a message instead of the test crashing on a null pointer.
    if (!texture) return 0xDEAD;
    std::vector<uint32_t> pixels;
    EXPECT_EQ(device_->ReadSurface(*texture->SurfaceLevel(0), &pixels), gfx::Result::Ok);
    const uint32_t w = texture->LevelDesc(0).width;
    // Pixels are stored row by row, so in a 512-wide target the texel (64, 256) is at 256 * 512 +
    // 64 = 131136. at() throws if the read came back short.
    return pixels.at(size_t{y} * w + x) & 0xFFFFFF;
  }

  std::unique_ptr<gfx::Device> device_;
  TempDir share_;
  std::unique_ptr<ArchiveModules> modules_;
};

// ---- pictures carried by the document ----

TEST_F(ResourceTableTest, LoadMakesATexturePerFrameWithSizesAndDurations) {
  DS_DocResManager source;
  const FileLinkValue still{u"C:\\pics\\still.png", 11}, animated{u"C:\\pics\\anim.gif", 12},
      broken{u"C:\\pics\\broken.png", 13}, brokenFirst{u"C:\\pics\\half.png", 14};
  source.imageFiles[still] = {DiskRecord(still.path, Png(40, 20, kRed))};
  source.frameDurations[still] = {9.0f};  // a single-frame picture keeps none
  // The three frames differ in size on purpose. The entry reports the last one, 10 x 30, and the
  // ratio is height over width, 30 / 10 = 3.
  source.imageFiles[animated] = {DiskRecord(animated.path, Png(8, 8, kRed)),
                                 DiskRecord(animated.path, Png(16, 4, kGreen)),
                                 DiskRecord(animated.path, Png(10, 30, kBlue))};
  source.frameDurations[animated] = {0.1f, 0.2f, 0.3f};
  // When no frame decodes, the entry still has one slot per record, holding null, and reports 800
  // x 600 so that its ratio is usable.
  source.imageFiles[broken] = {DiskRecord(broken.path, Bytes("not a picture"))};
  // The undecodable frame keeps its place as a null slot, so frame numbers still match the
  // records, and the size comes from the frame that did decode.
  source.imageFiles[brokenFirst] = {DiskRecord(brokenFirst.path, Bytes("junk")),
                                    DiskRecord(brokenFirst.path, Png(12, 6, kGreen))};
  auto table = Loaded(source);

  struct Case {
    FileLinkValue link;
    std::vector<uint32_t> frameColors;  // 0: no texture for that frame
    uint32_t width, height;
    float ratio;
    std::vector<float> durations;
  };
  const Case cases[] = {
      {still, {kRed & 0xFFFFFF}, 40, 20, 0.5f, {}},
      {animated, {kRed & 0xFFFFFF, kGreen & 0xFFFFFF, kBlue & 0xFFFFFF}, 10, 30, 3.0f, {0.1f, 0.2f, 0.3f}},
      {broken, {0}, 800, 600, 0.75f, {}},
      {brokenFirst, {0, kGreen & 0xFFFFFF}, 12, 6, 0.5f, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link.path.begin(), c.link.path.end()));
    const ImageEntry& entry = table->GetImage(c.link);
    ASSERT_EQ(entry.textures.size(), c.frameColors.size());
    for (size_t i = 0; i < c.frameColors.size(); ++i) {
      if (c.frameColors[i] == 0) {
        EXPECT_EQ(entry.textures[i], nullptr) << "frame " << i;
      } else {
        EXPECT_EQ(FirstTexel(entry.textures[i]), c.frameColors[i]) << "frame " << i;
      }
    }
    EXPECT_EQ(entry.width, c.width);
    EXPECT_EQ(entry.height, c.height);
    EXPECT_FLOAT_EQ(entry.ratio, c.ratio);
    EXPECT_EQ(entry.durations, c.durations);
    // Compares addresses, not contents: a second lookup must return the very same entry, so
    // references handed out earlier go on describing the picture.
    EXPECT_EQ(&table->GetImage(c.link), &entry) << "made once, at the load";
  }
  // GetImages returns pointers to those same entries, in the order the links were given.
  EXPECT_EQ(table->GetImages({still, broken})[1], &table->GetImage(broken));
  // The read buffers stay for the JSON view, and the file store holds every picture's frames.
  EXPECT_EQ(table->imageFiles.size(), 4u);
  EXPECT_EQ(table->fileStore.at(animated).size(), 3u);
}

TEST_F(ResourceTableTest, PicturesBeyondTheTablesBudgetCountAsMissing) {
  // Three 64 x 64 pictures of 16 KiB decoded each, and a brush picture, against a budget of
  // two and a half pictures: the table keeps what fits, in link order, and the rest is missing.
  DS_DocResManager source;
  const FileLinkValue first{u"a.png", 1}, second{u"b.png", 2}, third{u"c.png", 3};
  for (const FileLinkValue& link : {first, second, third}) source.imageFiles[link] = {DiskRecord(link.path, Png(64, 64, kRed))};
  source.brushPictures[kBrushGuid] = BrushPicture{u"brush", false, FileData{u"brush.png", Png(64, 64, kGreen)}};
  auto table = ThroughStream(source);
  // Set before CreateDeviceObjects, because the pictures are decoded and counted there. 40 KiB
  // holds two pictures of 64 * 64 * 4 = 16384 bytes; a third would bring the sum to 49152, past
  // the limit of 40960.
  table->pictureBudget = 40 << 10;
  table->CreateDeviceObjects(*device_, Modules());
  EXPECT_NE(table->GetImage(first).textures.at(0), nullptr);
  EXPECT_NE(table->GetImage(second).textures.at(0), nullptr);
  EXPECT_EQ(table->GetImage(third).textures.at(0), nullptr);
  EXPECT_EQ(table->GetImage(third).width, 800u);
  // Brush pictures draw on the same budget as the linked ones, and here too little is left for
  // one.
  EXPECT_EQ(table->GetBrushTexture(kBrushGuid), nullptr);
  EXPECT_EQ(table->pictureMemory(), 32u << 10);

  // Each table counts its own pictures; the default budget holds them all.
  auto again = ThroughStream(source);
  again->CreateDeviceObjects(*device_, Modules());
  EXPECT_NE(again->GetImage(third).textures.at(0), nullptr);
  EXPECT_NE(again->GetBrushTexture(kBrushGuid), nullptr);
  // Three linked pictures and the brush picture, 4 * 16 KiB.
  EXPECT_EQ(again->pictureMemory(), 64u << 10);
}

TEST_F(ResourceTableTest, OnlyTablesOfVersion3CarryBrushPictures) {
  for (uint32_t version : {2u, 3u}) {
    SCOPED_TRACE(version);
    // The frame is put together by hand because ThroughStream writes only the newest layout, and
    // version 2 has to be tested as well.
    test::FrameBuilder frame("DS_DocResManager", version);
    frame.UInt(0).UInt(0);  // no pictures, no durations
    // One link with one record. The record holds its number, then its module name, then the file
    // data appended on the next line.
    frame.UInt(1).Link(u"common_res.dll", 77).UInt(1).Int(77).String(u"common_res.dll");
    frame.File(FileData{u"", EffectSource("CarriedTint")});
    if (version == 3) {
      // Version 3 goes on with a count and, per brush, its GUID, name, flag and file. A version 2
      // frame ends before this, and reading must not expect more.
      frame.UInt(1).Guid(kBrushGuid).String(u"mask").Bool(true).File(FileData{u"mask.png", Png(16, 8, kGreen)});
    }
    DS_DocResManager table;
    test::ReadInto(table, frame.bytes());
    table.CreateDeviceObjects(*device_, Modules());
    EXPECT_EQ(table.otherFiles.size(), 1u);
    // No common_res archive is shipped in this test, so the effect can only come from the carried
    // record. Finding it under both versions shows that the fields before the brushes are read
    // alike.
    EXPECT_NE(table.GetEffect({u"common_res.dll", 77}), nullptr);
    auto brush = table.GetBrushTexture(kBrushGuid);
    if (version == 2) {
      EXPECT_EQ(brush, nullptr);
      EXPECT_TRUE(table.brushPictures.empty());
    } else {
      ASSERT_NE(brush, nullptr);
      EXPECT_EQ(brush->LevelDesc(0).width, 16u);
      EXPECT_EQ(FirstTexel(brush), kGreen & 0xFFFFFF);
      EXPECT_EQ(table.brushPictures.size(), 1u) << "kept for the JSON view";
    }
    EXPECT_EQ(table.GetBrushTexture(kOtherGuid), nullptr);
  }
}

TEST_F(ResourceTableTest, PictureFilesOnDiskAreNeverRead) {
  // A real, valid picture where the links point: reading it would give a texture.
  const auto onDisk = share_.path() / "on_disk.png";
  WriteFile(onDisk, Png(4, 4, kRed));
  const FileLinkValue notCarried{onDisk.u16string(), 1700000000};
  const FileLinkValue carriedWithoutBytes{onDisk.u16string(), 1700000001};
  DS_DocResManager source;
  // Carried, but with no bytes: the record exists, so the entry gets a null slot and 800 x 600,
  // unlike the link that is not carried, which gets no slots and width 0.
  source.imageFiles[carriedWithoutBytes] = {DiskRecord(onDisk.u16string(), {})};
  auto table = Loaded(source);

  // The first lookup adds the link to the file store; the second meets that stored, empty record
  // and must give the same answer.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ImageEntry& entry = table->GetImage(notCarried);
    EXPECT_TRUE(entry.textures.empty()) << attempt;
    EXPECT_EQ(entry.width, 0u);
    ASSERT_EQ(table->fileStore.count(notCarried), 1u) << "the link is known, with no bytes";
    EXPECT_TRUE(table->fileStore.at(notCarried).empty());
  }
  const ImageEntry& carried = table->GetImage(carriedWithoutBytes);
  ASSERT_EQ(carried.textures.size(), 1u);
  EXPECT_EQ(carried.textures[0], nullptr);
  EXPECT_EQ(carried.width, 800u);
  EXPECT_EQ(carried.height, 600u);
  EXPECT_TRUE(table->GetFileData(notCarried).data.empty());
}

// ---- module pictures ----

TEST_F(ResourceTableTest, AModulesPictureTakesPrecedenceOverTheCarriedCopy) {
  struct Case {
    const char* name;
    bool shipped;
    std::vector<ArchiveInput> module;
    uint32_t color, width, height;
  };
  // The module's copy is green, 6 x 3, and the carried one red, 4 x 4, so colour and size both
  // tell which was used. The second case holds an 89 under type "10", which must not be taken for
  // a picture, and the third shows that an undecodable module resource falls back to the carried
  // bytes.
  const std::vector<Case> cases = {
      {"module present", true, {{"DDS", 89, Png(6, 3, kGreen)}}, kGreen, 6, 3},
      {"module without 89", true, {{"DDS", 88, Png(6, 3, kGreen)}, {"10", 89, Png(6, 3, kGreen)}}, kRed, 4, 4},
      {"module's 89 not a picture", true, {{"DDS", 89, Bytes("junk")}}, kRed, 4, 4},
      {"module absent", false, {}, kRed, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own directory, so an archive shipped for one case cannot be found by the
    // next.
    TempDir share;
    if (c.shipped) WriteFile(share.path() / "common_res.slra", Archive(c.module));
    ArchiveModules modules(ModuleArchive(), {share.path()});
    DS_DocResManager source;
    const FileLinkValue link{u"common_res.dll", 89};
    source.imageFiles[link] = {ModuleRecord(u"common_res.dll", 89, Png(4, 4, kRed))};
    auto table = ThroughStream(source);
    table->CreateDeviceObjects(*device_, modules);
    const ImageEntry& entry = table->GetImage(link);
    ASSERT_EQ(entry.textures.size(), 1u);
    EXPECT_EQ(FirstTexel(entry.textures[0]), c.color & 0xFFFFFF);
    EXPECT_EQ(entry.width, c.width);
    EXPECT_EQ(entry.height, c.height);
  }
}

TEST_F(ResourceTableTest, ModuleLinksTheDocumentDoesNotCarryComeFromTheModule) {
  ShipCommonRes({{"DDS", 6, Png(5, 10, kGreen)}});
  DS_DocResManager source;
  auto table = Loaded(source);
  struct Case {
    FileLinkValue link;
    uint32_t color, width, height;  // color 0: no texture, 800 x 600
  };
  // A module is found by the file name alone, whatever its folder or letter case, so the second
  // link reaches the same picture as the first. Where the module or the number is missing, the
  // entry still has one null slot and the 800 x 600 size.
  const Case cases[] = {
      {{u"common_res.dll", 6}, kGreen, 5, 10},
      {{u"C:\\Program Files\\Maker\\COMMON_RES.DLL", 6}, kGreen, 5, 10},
      {{u"common_res.dll", 7}, 0, 800, 600},
      {{u"missing_module.dll", 6}, 0, 800, 600},
      {{u"", 5}, kBlue, 2, 2},  // the program's own module
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.link.path.begin(), c.link.path.end()) + " " + std::to_string(c.link.key));
    const ImageEntry& entry = table->GetImage(c.link);
    ASSERT_EQ(entry.textures.size(), 1u);
    if (c.color) {
      EXPECT_EQ(FirstTexel(entry.textures[0]), c.color & 0xFFFFFF);
    } else {
      EXPECT_EQ(entry.textures[0], nullptr);
    }
    EXPECT_EQ(entry.width, c.width);
    EXPECT_EQ(entry.height, c.height);
    EXPECT_TRUE(entry.durations.empty());
    ASSERT_EQ(table->fileStore.at(c.link).size(), 1u) << "the file store knows the link's record";
    EXPECT_EQ(table->fileStore.at(c.link)[0].number, static_cast<int32_t>(c.link.key));
  }
}

TEST_F(ResourceTableTest, TwoLinksWithOnePathAndTwoKeysAreTwoFiles) {
  // The disk pictures below share one path and differ only in key, and these two share one module
  // and differ only in number. A cache that looked at the path alone would return the first
  // picture for both in either pair.
  ShipCommonRes({{"DDS", 5, Png(3, 3, kRed)}, {"DDS", 6, Png(7, 1, kBlue)}});
  DS_DocResManager source;
  const FileLinkValue first{u"C:\\pics\\a.png", 1}, second{u"C:\\pics\\a.png", 2};
  source.imageFiles[first] = {DiskRecord(first.path, Png(4, 4, kRed))};
  source.imageFiles[second] = {DiskRecord(second.path, Png(8, 2, kGreen))};
  auto table = Loaded(source);
  const ImageEntry& a = table->GetImage(first);
  const ImageEntry& b = table->GetImage(second);
  EXPECT_NE(&a, &b);
  EXPECT_EQ(FirstTexel(a.textures.at(0)), kRed & 0xFFFFFF);
  EXPECT_EQ(FirstTexel(b.textures.at(0)), kGreen & 0xFFFFFF);
  EXPECT_EQ(a.width, 4u);
  EXPECT_EQ(b.width, 8u);
  const ImageEntry& five = table->GetImage({u"common_res.dll", 5});
  const ImageEntry& six = table->GetImage({u"common_res.dll", 6});
  EXPECT_EQ(five.width, 3u);
  EXPECT_EQ(six.width, 7u);
  EXPECT_NE(five.textures.at(0), six.textures.at(0));
}

TEST_F(ResourceTableTest, ModuleImagesReadTheirOwnStreamOfDurationsAndFrames) {
  // A module image is a resource with its own layout: a count and that many durations, then a
  // count and that many file records, one per frame.
  DS_IOF_W stream;
  stream.WriteULong(2);
  stream.WriteFloat(0.5f);
  stream.WriteFloat(0.25f);
  stream.WriteULong(2);
  stream.WriteModuleFileData(DiskRecord(u"f0.png", Png(4, 4, kRed)));
  stream.WriteModuleFileData(DiskRecord(u"f1.png", Png(6, 3, kGreen)));
  std::vector<uint8_t> whole = stream.Take();
  // Cuts into the last record. The first frame is still whole in these bytes, yet the result
  // expected below is no frames at all, so a damaged stream is dropped entirely.
  std::vector<uint8_t> truncated(whole.begin(), whole.end() - 5);
  // Claims 4294967295 durations with two bytes left to read. Making room for that many floats up
  // front would take about 16 GiB, so the count cannot be believed before the data is there.
  std::vector<uint8_t> hostileCount = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0};
  ShipCommonRes({{"DDS", 300, whole}, {"DDS", 301, truncated}, {"DDS", 302, hostileCount}});
  DS_DocResManager source;
  auto table = Loaded(source);

  const FileLinkValue link{u"common_res.dll", 300};
  const ImageEntry& entry = table->GetModuleImage(link);
  ASSERT_EQ(entry.textures.size(), 2u);
  EXPECT_EQ(FirstTexel(entry.textures[0]), kRed & 0xFFFFFF);
  EXPECT_EQ(FirstTexel(entry.textures[1]), kGreen & 0xFFFFFF);
  EXPECT_EQ(entry.durations, (std::vector<float>{0.5f, 0.25f}));
  EXPECT_EQ(entry.width, 6u);
  EXPECT_EQ(entry.height, 3u);
  ASSERT_EQ(table->fileStore.at(link).size(), 2u);
  EXPECT_EQ(table->fileStore.at(link)[1].path, u"f1.png");
  EXPECT_EQ(&table->GetModuleImage(link), &entry);

  // In order: a truncated stream, an impossible count, a number the archive lacks, and a module
  // that does not exist. All four give an entry without frames instead of a failure.
  for (const FileLinkValue& empty : {FileLinkValue{u"common_res.dll", 301}, FileLinkValue{u"common_res.dll", 302},
                                     FileLinkValue{u"common_res.dll", 303}, FileLinkValue{u"absent.dll", 300}}) {
    EXPECT_TRUE(table->GetModuleImage(empty).textures.empty()) << empty.key;
  }
}

// ---- effects, meshes, file data ----

TEST_F(ResourceTableTest, EffectsCompileOursOrUseTheBuiltInOfTheSameModuleAndNumber) {
  struct Case {
    const char* name;
    FileLinkValue link;
    std::vector<ModuleFileData> carried;  // none: the document does not carry the link
    bool shipped;
    std::vector<ArchiveInput> module;
    const char* parameter;  // null: no effect
  };
  // Carried source in our own format is compiled, using the last record if there are several.
  // Foreign bytes are replaced by the effect of the same module and number, if that module is
  // there. A link that is not carried is looked up in the module under type "10" only, so an
  // effect stored as "DDS" is not found.
  const std::vector<Case> cases = {
      {"ours, carried", {u"C:\\fx\\glow.fxo", 1}, {DiskRecord(u"C:\\fx\\glow.fxo", EffectSource("CarriedTint"))},
       false, {}, "CarriedTint"},
      {"foreign, built-in present", {u"common_res.dll", 77},
       {ModuleRecord(u"common_res.dll", 77, kForeignEffect)}, true, {{"10", 77, EffectSource("BuiltInTint")}},
       "BuiltInTint"},
      {"foreign, module absent", {u"common_res.dll", 77}, {ModuleRecord(u"common_res.dll", 77, kForeignEffect)},
       false, {}, nullptr},
      {"foreign, module has no such effect", {u"common_res.dll", 77},
       {ModuleRecord(u"common_res.dll", 77, kForeignEffect)}, true, {{"10", 76, EffectSource("BuiltInTint")}},
       nullptr},
      {"last record is the one used", {u"C:\\fx\\two.fxo", 2},
       {DiskRecord(u"a", EffectSource("FirstTint")), DiskRecord(u"b", EffectSource("LastTint"))}, false, {},
       "LastTint"},
      {"not carried, module's RT_RCDATA", {u"common_res.dll", 78}, {}, true,
       {{"10", 78, EffectSource("BuiltInTint")}}, "BuiltInTint"},
      {"not carried, module has it only as DDS", {u"common_res.dll", 79}, {}, true,
       {{"DDS", 79, EffectSource("BuiltInTint")}}, nullptr},
      {"ours, carried, does not compile", {u"C:\\fx\\bad.fxo", 3},
       {DiskRecord(u"C:\\fx\\bad.fxo", Bytes("saverloom-effect 1\ntechnique\n"))}, false, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir share;
    if (c.shipped) WriteFile(share.path() / "common_res.slra", Archive(c.module));
    ArchiveModules modules(ModuleArchive(), {share.path()});
    DS_DocResManager source;
    // An empty list means the link stays out of the table altogether, which is a different case
    // from being carried with empty bytes.
    if (!c.carried.empty()) source.otherFiles[c.link] = c.carried;
    auto table = ThroughStream(source);
    table->CreateDeviceObjects(*device_, modules);
    auto effect = table->GetEffect(c.link);
    if (!c.parameter) {
      EXPECT_EQ(effect, nullptr);
      // The failure is kept as a null entry under the link, so later users of the effect get the
      // same answer from the map.
      EXPECT_EQ(table->effectMap.count(c.link), 1u) << "cached as nothing";
      continue;
    }
    ASSERT_NE(effect, nullptr);
    // The parameter's name is the tint passed to EffectSource, so this checks which source won and
    // not merely that something compiled.
    EXPECT_TRUE(effect->HasParameter(c.parameter));
    EXPECT_EQ(table->GetEffect(c.link), effect) << "one effect object shared by every user";
  }
}

TEST_F(ResourceTableTest, MeshesComeFromTheCarriedBytesOrTheModule) {
  ShipCommonRes({{"DDS", 40, Bytes(kQuadX)}, {"DDS", 41, Bytes("xof 0303txt 0032\nnot a mesh {{")}});
  DS_DocResManager source;
  const FileLinkValue carried{u"C:\\models\\quad.x", 5};
  // Meshes use the first record, so the junk in second place does no harm. Effects go the other
  // way and use the last.
  source.otherFiles[carried] = {DiskRecord(carried.path, Bytes(kQuadX)), DiskRecord(u"second", Bytes("junk"))};
  auto table = Loaded(source);
  for (const FileLinkValue& link : {carried, FileLinkValue{u"common_res.dll", 40}}) {
    auto mesh = table->GetMesh(link);
    ASSERT_NE(mesh, nullptr) << link.key;
    EXPECT_EQ(mesh->vertex_count, 4u);
    EXPECT_EQ(mesh->triangle_count, 2u);
    EXPECT_NEAR(mesh->radius, std::sqrt(2.0f), 1e-5f);
    EXPECT_EQ(table->GetMesh(link), mesh);
  }
  // A resource that is no mesh, a number the module lacks, and a disk path that is not carried all
  // give null.
  for (const FileLinkValue& link : {FileLinkValue{u"common_res.dll", 41}, FileLinkValue{u"common_res.dll", 42},
                                    FileLinkValue{u"C:\\models\\gone.x", 1}}) {
    EXPECT_EQ(table->GetMesh(link), nullptr) << link.key;
  }
}

TEST_F(ResourceTableTest, FileDataIsTheFirstRecordOrTheModulesResource) {
  ShipCommonRes({{"DDS", 20, Bytes("module sound")}, {"10", 21, Bytes("rcdata")}});
  DS_DocResManager source;
  const FileLinkValue carried{u"C:\\sounds\\chime.wav", 99};
  source.otherFiles[carried] = {DiskRecord(carried.path, Bytes("first")), DiskRecord(carried.path, Bytes("second"))};
  auto table = ThroughStream(source);
  // Asked before CreateDeviceObjects on purpose: this data is plain bytes, unlike textures or
  // effects, which need the device.
  EXPECT_EQ(table->GetFileData(carried).data, Bytes("first")) << "carried records need no device";
  table->CreateDeviceObjects(*device_, Modules());
  struct Case {
    FileLinkValue link;
    std::string expected;
    bool stored;  // the file store gains the record
  };
  // A module link leaves a record in the file store even when nothing was found, while an unknown
  // disk path leaves none. GetImage differs here: it does record an unknown disk path, with no
  // bytes.
  const Case cases[] = {
      {carried, "first", true},
      {{u"common_res.dll", 20}, "module sound", true},
      {{u"common_res.dll", 21}, "", true},  // sounds are "DDS" resources
      {{u"absent.dll", 20}, "", true},
      {{u"C:\\sounds\\gone.wav", 20}, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.key);
    const ModuleFileData& record = table->GetFileData(c.link);
    EXPECT_EQ(std::string(record.data.begin(), record.data.end()), c.expected);
    EXPECT_EQ(table->fileStore.count(c.link), c.stored ? 1u : 0u);
  }
}

// ---- glow targets, fonts, device events ----

TEST_F(ResourceTableTest, GlowTargetsAreFilledFromTheBrushTextureAndRemadeAfterAReset) {
  // Left half red, right half blue, so the test can tell a stretched copy from a flat fill.
  std::vector<uint32_t> halves(16 * 16);
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) halves[y * 16 + x] = x < 8 ? kRed : kBlue;
  DS_DocResManager source;
  source.brushPictures[kBrushGuid] = BrushPicture{u"mask", true, FileData{u"mask.png", gfx::EncodePng(halves, 16, 16, false)}};
  auto table = Loaded(source);

  auto expectFilled = [&](GlowTargets* glow) {
    ASSERT_NE(glow, nullptr);
    for (const auto& target : glow->targets) {
      ASSERT_NE(target, nullptr);
      const gfx::SurfaceDesc desc = target->LevelDesc(0);
      EXPECT_EQ(desc.width, 512u);
      EXPECT_EQ(desc.height, 512u);
      EXPECT_EQ(desc.format, gfx::Format::A8R8G8B8);
      EXPECT_EQ(desc.pool, gfx::Pool::Default);
      EXPECT_NE(desc.usage & gfx::usage::kRenderTarget, 0u);
      // Stretched from 16 to 512 texels, x = 64 falls on source column 2 and x = 448 on column 14.
      // Both are far from the seam at 256, where filtering could mix the two colours.
      EXPECT_EQ(Texel(target, 64, 256), kRed & 0xFFFFFF);
      EXPECT_EQ(Texel(target, 448, 256), kBlue & 0xFFFFFF);
    }
  };
  GlowTargets* glow = table->GetGlowTargets(kBrushGuid);
  expectFilled(glow);
  EXPECT_EQ(table->GetGlowTargets(kBrushGuid), glow);
  // Drawn over by its owner, then refilled by a restore.
  gfx::Texture& first = *glow->targets[0];
  // Paints the whole first target blue with the program's 2 x 2 picture. The red texel on the left
  // can then only come back if the restore really refills the target.
  device_->CopySurface(*first.SurfaceLevel(0), *table->GetImage({u"", 5}).textures.at(0)->SurfaceLevel(0));
  EXPECT_EQ(Texel(glow->targets[0], 64, 256), kBlue & 0xFFFFFF);
  // No release came before this call, so restoring has to refill targets that still exist, not
  // only create missing ones.
  table->RestoreDeviceState();
  expectFilled(glow);

  // A GUID without a brush picture still gets its pair.
  GlowTargets* other = table->GetGlowTargets(kOtherGuid);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(other->targets[0], nullptr);
  EXPECT_NE(other->targets[1], nullptr);

  table->ReleaseDeviceObjects();
  // Releasing empties the targets but keeps the GlowTargets record, so the pointers callers hold
  // stay valid and see null until the restore. The reference named first must not be used from
  // here on.
  EXPECT_EQ(glow->targets[0], nullptr);
  EXPECT_EQ(other->targets[1], nullptr);
  // As in Direct3D 9, a device cannot be reset while default-pool objects are alive, so the
  // release has to come before Reset and the restore after it.
  EXPECT_EQ(device_->DefaultPoolObjects(), 0u) << "nothing left to stop a reset";
  gfx::PresentParams params = device_->Params();
  ASSERT_EQ(device_->Reset(params), gfx::Result::Ok);
  table->RestoreDeviceState();
  EXPECT_EQ(table->GetGlowTargets(kBrushGuid), glow) << "the record stays where it was";
  expectFilled(glow);
}

TEST_F(ResourceTableTest, ReleaseAndRestoreReachEveryEffect) {
  DS_DocResManager source;
  const FileLinkValue link{u"C:\\fx\\glow.fxo", 1};
  source.otherFiles[link] = {DiskRecord(link.path, EffectSource("CarriedTint"))};
  auto table = Loaded(source);
  auto effect = table->GetEffect(link);
  ASSERT_NE(effect, nullptr);
  uint32_t passes = 0;
  // Begin works before the release, so the failure after it is due to the release and not to the
  // effect itself. The count it returns is 1 because the source declares a single pass.
  ASSERT_EQ(effect->Begin(&passes), gfx::Result::Ok);
  effect->End();
  table->ReleaseDeviceObjects();
  EXPECT_NE(effect->Begin(&passes), gfx::Result::Ok) << "told of the lost device";
  // The same effect object becomes usable again, so whoever holds the pointer need not fetch it a
  // second time.
  table->RestoreDeviceState();
  ASSERT_EQ(effect->Begin(&passes), gfx::Result::Ok) << "told of the reset";
  EXPECT_EQ(passes, 1u);
  effect->End();
}

TEST_F(ResourceTableTest, CreateFontTwiceLeavesOneLiveFont) {
  DS_DocResManager source;
  auto table = Loaded(source);
  FontMediaParam param;
  param.height = 24;
  param.weight = 400;
  param.faceName = u"Arial";
  // Held weakly so that the table is the only owner. A shared pointer here would keep the first
  // font alive and hide a failure to release it.
  std::weak_ptr<gfx::Font> first = table->CreateFont(kBrushGuid, param);
  ASSERT_FALSE(first.expired());
  param.height = 40;
  param.italic = 1;
  std::shared_ptr<gfx::Font> second = table->CreateFont(kBrushGuid, param);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(first.expired()) << "the earlier font of the GUID is released";
  EXPECT_EQ(table->fontMap.size(), 1u);
  EXPECT_EQ(table->fontMap.at(kBrushGuid), second);
  // The second font must follow the changed parameters: the matched face is italic, which the
  // first request did not ask for.
  EXPECT_NE(second->MatchedFace().find("Italic"), std::string::npos) << second->MatchedFace();
  auto another = table->CreateFont(kOtherGuid, param);
  EXPECT_EQ(table->fontMap.size(), 2u) << "fonts of other GUIDs stay";
}

TEST_F(ResourceTableTest, TablesOfTwoUnitsShareNoDeviceObjects) {
  auto otherDevice = MakeDevice();
  ASSERT_NE(otherDevice, nullptr);
  DS_DocResManager source;
  const FileLinkValue picture{u"C:\\pics\\a.png", 1}, fx{u"C:\\fx\\a.fxo", 2};
  source.imageFiles[picture] = {DiskRecord(picture.path, Png(4, 4, kRed))};
  source.otherFiles[fx] = {DiskRecord(fx.path, EffectSource("CarriedTint"))};
  source.brushPictures[kBrushGuid] = BrushPicture{u"mask", false, FileData{u"m.png", Png(4, 4, kGreen)}};
  {
    // Both tables read the same source through the same module lookup, so any object they had in
    // common would come from the tables themselves.
    auto a = Loaded(source);
    auto b = Loaded(source, otherDevice.get());
    EXPECT_NE(a->GetImage(picture).textures.at(0), b->GetImage(picture).textures.at(0));
    EXPECT_NE(a->GetImage({u"", 5}).textures.at(0), b->GetImage({u"", 5}).textures.at(0));
    EXPECT_NE(a->GetEffect(fx), b->GetEffect(fx));
    EXPECT_NE(a->GetBrushTexture(kBrushGuid), b->GetBrushTexture(kBrushGuid));
    GlowTargets* glowA = a->GetGlowTargets(kBrushGuid);
    GlowTargets* glowB = b->GetGlowTargets(kBrushGuid);
    ASSERT_NE(glowA, nullptr);
    ASSERT_NE(glowB, nullptr);
    a->ReleaseDeviceObjects();
    EXPECT_EQ(glowA->targets[0], nullptr);
    EXPECT_NE(glowB->targets[0], nullptr) << "releasing one unit's objects leaves the other's";
    EXPECT_EQ(device_->DefaultPoolObjects(), 0u);
    // The two glow targets of the second table. Its pictures and brush texture are not counted,
    // and neither are the first table's, whose count above is already zero.
    EXPECT_EQ(otherDevice->DefaultPoolObjects(), 2u);
  }
  // Both tables were destroyed at the end of the block above, and the second was never released by
  // hand, so its destructor must have let the targets go.
  EXPECT_EQ(otherDevice->DefaultPoolObjects(), 0u) << "a destroyed table releases its glow targets";
}

TEST_F(ResourceTableTest, LookupsBeforeTheDeviceObjectsMakeNothing) {
  DS_DocResManager source;
  const FileLinkValue picture{u"C:\\pics\\a.png", 1};
  source.imageFiles[picture] = {DiskRecord(picture.path, Png(4, 4, kRed))};
  auto table = ThroughStream(source);
  // Returns an empty entry rather than failing, and imageMap stays empty, so asking too early
  // cannot hide the picture once the device is there.
  EXPECT_TRUE(table->GetImage(picture).textures.empty());
  EXPECT_TRUE(table->GetImage({u"common_res.dll", 6}).textures.empty());
  EXPECT_TRUE(table->GetModuleImage({u"common_res.dll", 6}).textures.empty());
  EXPECT_EQ(table->GetEffect(picture), nullptr);
  EXPECT_EQ(table->GetMesh(picture), nullptr);
  EXPECT_EQ(table->GetGlowTargets(kBrushGuid), nullptr);
  EXPECT_EQ(table->CreateFont(kBrushGuid, FontMediaParam{}), nullptr);
  EXPECT_TRUE(table->imageMap.empty());
  EXPECT_TRUE(table->effectMap.empty()) << "nothing is cached as missing before the device exists";
  // The same link that gave nothing above now has its texture.
  table->CreateDeviceObjects(*device_, Modules());
  EXPECT_EQ(table->GetImage(picture).textures.size(), 1u);
}

// ---- the program's own module and the shipped common_res ----

TEST(ProgramModuleTest, CarriesTheLoadingPictureAndALoadableScene) {
  // Looks at the module built into the program, not at the small one the fixture makes up, so it
  // checks the real resources.
  const ModuleArchive& program = resources::ProgramModule();
  auto loading = program.Find(resources::kTypeDds, 5);
  ASSERT_TRUE(loading.has_value());
  gfx::DecodedPicture picture;
  std::string error;
  ASSERT_TRUE(gfx::DecodePicture(loading->data(), loading->size(), &picture, &error)) << error;
  EXPECT_EQ(gfx::SniffPicture(loading->data(), loading->size()), gfx::PictureKind::Png);
  EXPECT_GT(picture.width, 0u);

  auto scene = program.Find(resources::kTypeDds, 107);
  ASSERT_TRUE(scene.has_value());
  // Resource 107 is a whole document, read by the same loader as any other; at least one slide is
  // needed for it to show something.
  Document document = LoadDocument(*scene);
  EXPECT_FALSE(document.show->slides.empty());
}

TEST_F(ResourceTableTest, TheShippedCommonResHoldsTheDefaultAndBorderPictures) {
  // Uses the program's default lookup instead of the fixture's directory, so this test needs the
  // built share/saverloom to be in place.
  resources::ModuleResources& modules = resources::DefaultModules();
  const ModuleArchive* common = modules.LoadModule(u"common_res.dll");
  ASSERT_NE(common, nullptr) << "common_res.slra is built into share/saverloom";
  for (int32_t number : {5, 6}) {
    auto bytes = common->Find(resources::kTypeDds, number);
    ASSERT_TRUE(bytes.has_value()) << number;
    EXPECT_EQ(gfx::SniffPicture(bytes->data(), bytes->size()), gfx::PictureKind::Jpeg) << number;
  }
  // The table's default modules reach it too.
  DS_DocResManager source;
  auto table = ThroughStream(source);
  // Without a modules argument the table falls back to the default ones, which is what the lookups
  // below rely on.
  table->CreateDeviceObjects(*device_);
  const ImageEntry& border = table->GetImage({u"common_res.dll", 6});
  ASSERT_EQ(border.textures.size(), 1u);
  EXPECT_NE(border.textures[0], nullptr);
  EXPECT_NE(FirstTexel(border.textures[0]), 0xDEADu);
  // A width of 800 is what an entry reports when its picture could not be found or decoded, so any
  // other width shows that a real picture was read.
  EXPECT_NE(border.width, 800u);
}

}  // namespace
}  // namespace saverloom
