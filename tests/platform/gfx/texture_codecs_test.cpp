// Pictures from bytes: each format decodes to its own size and format and draws; bad pictures
// give no texture.
#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <array>
#include <fstream>

#include <jpeglib.h>

#include "gfx_test_support.h"
#include "platform/gfx/gl/pixel_formats.h"
#include "platform/gfx/texture_codecs.h"
#include "support/heif_pictures.h"

namespace saverloom::gfx::testing {
namespace {

using saverloom::test::HeifPicture;

// A 6 x 4 picture: left half red, right half blue, alpha 0x80 on the bottom row.
std::vector<uint32_t> TestPixels() {
  std::vector<uint32_t> p(6 * 4);
  // The row picks the alpha and the column the colour: the first pixel of the bottom row is
  // 0x80FF0000 and the last one 0x800000FF.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) p[y * 6 + x] = (y == 3 ? 0x80000000u : 0xFF000000u) | (x < 3 ? 0xFF0000u : 0x0000FFu);
  return p;
}

// Writes the low byte first whatever the host's byte order. The BMP, TGA, DDS and RIFF builders
// here rely on this; PNG and JPEG fields are big-endian and are written by hand.
void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(x & 255);
  v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 255);
}

// Builds an uncompressed 24-bit BMP: a 14-byte file header, a 40-byte info header, then the rows.
// Width sits at byte 18 and height at byte 22, the offsets that the hostile cases patch, so the
// field order must stay as it is.
std::vector<uint8_t> Bmp24(const std::vector<uint32_t>& px, int w, int h) {
  // BMP rows are padded to a multiple of four bytes: 6 pixels take 18 bytes and (18 + 3) & ~3
  // gives 20.
  int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(v, 54 + row * h);
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, w);
  // A positive height means that the rows are stored bottom-up, which the loop below follows.
  Put32(v, h);
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, row * h);
  Put32(v, 2835);
  Put32(v, 2835);
  Put32(v, 0);
  Put32(v, 0);
  for (int y = h - 1; y >= 0; --y) {  // bottom-up
    for (int x = 0; x < w; ++x) {
      uint32_t c = px[y * w + x];
      v.push_back(c & 255);
      v.push_back((c >> 8) & 255);
      v.push_back((c >> 16) & 255);
    }
    for (int pad = w * 3; pad < row; ++pad) v.push_back(0);
  }
  return v;
}

// Builds an 18-byte TGA header and the pixels in the order given. Byte 2 is the picture type, 2
// for uncompressed true colour, and the sizes are at bytes 12 and 14; the hostile TGA cases change
// these same places.
std::vector<uint8_t> Tga32(const std::vector<uint32_t>& px, int w, int h) {
  std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(v, static_cast<uint16_t>(w));
  Put16(v, static_cast<uint16_t>(h));
  v.push_back(32);
  v.push_back(0x28);  // top-left origin, 8 alpha bits
  for (uint32_t c : px) Put32(v, c);
  return v;
}

// Builds the 128 bytes before a DDS file's pixels: the four-letter mark and a header of 124 bytes.
// Callers append the level data themselves, largest level first. The pixel format is described
// either by four_cc or by the bit count and channel masks, depending on pf_flags.
std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t mips, uint32_t pf_flags, uint32_t four_cc, uint32_t bits,
                               uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  std::vector<uint8_t> v = {'D', 'D', 'S', ' '};
  Put32(v, 124);
  // 0x1007 marks the fields that are present: caps, height, width and pixel format. The bit for
  // the mip count is added when there is more than one level.
  Put32(v, 0x1007 | (mips > 1 ? 0x20000 : 0));
  // Height comes before width in this header, unlike the order of the parameters.
  Put32(v, h);
  Put32(v, w);
  Put32(v, 0);
  Put32(v, 0);
  Put32(v, mips);
  for (int i = 0; i < 11; ++i) Put32(v, 0);
  Put32(v, 32);
  Put32(v, pf_flags);
  Put32(v, four_cc);
  Put32(v, bits);
  Put32(v, r);
  Put32(v, g);
  Put32(v, b);
  Put32(v, a);
  Put32(v, 0x1000);
  for (int i = 0; i < 4; ++i) Put32(v, 0);
  return v;
}

class Pictures : public GfxTest {
 protected:
  // Draws the texture over the back buffer and returns the pixel at a texel's centre.
  uint32_t DrawAndSample(const std::shared_ptr<Texture>& t, float u, float v) {
    device().SetRenderState(RenderState::ZEnable, 0);
    device().SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg1));
    device().SetTexture(0, t);
    device().Clear(clear::kTarget, 0xFF000000);
    DrawScreenQuad(0xFFFFFFFF);
    // u and v are fractions of the target, which the quad fills, so they are fractions of the
    // picture too: (0.1, 0.1) lies in the red half's top row and (0.9, 0.1) in the blue half's.
    return Pixel(static_cast<int>(u * kWidth), static_cast<int>(v * kHeight));
  }
};

struct Encoded {
  const char* name;
  std::vector<uint8_t> bytes;
  Format format;
  // Largest accepted difference for a sampled colour: 0 for the lossless formats, 40 for JPEG,
  // whose compression shifts colours near the red and blue border.
  int tolerance;
};

TEST_F(Pictures, EveryFormatDecodesToItsOwnSizeAndDraws) {
  auto px = TestPixels();
  std::vector<Encoded> cases;
  // The same pixels are encoded with and without alpha, and the decoded format must follow what
  // the file holds: A8R8G8B8 for the first, X8R8G8B8 for the second.
  cases.push_back({"png", EncodePng(px, 6, 4, true), Format::A8R8G8B8, 0});
  cases.push_back({"png opaque", EncodePng(px, 6, 4, false), Format::X8R8G8B8, 0});
  cases.push_back({"jpeg", EncodeJpeg(px, 6, 4, 95), Format::X8R8G8B8, 40});
  cases.push_back({"bmp", Bmp24(px, 6, 4), Format::X8R8G8B8, 0});
  cases.push_back({"tga", Tga32(px, 6, 4), Format::A8R8G8B8, 0});
  auto dds = DdsHeader(6, 4, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
  for (uint32_t c : px) Put32(dds, c);
  cases.push_back({"dds argb", dds, Format::A8R8G8B8, 0});
  for (const auto& c : cases) {
    ASSERT_FALSE(c.bytes.empty()) << c.name;
    PictureInfo info;
    std::string error;
    auto t = CreateTextureFromMemory(device(), c.bytes.data(), c.bytes.size(), &info, &error);
    ASSERT_NE(t, nullptr) << c.name << ": " << error;
    EXPECT_EQ(info.width, 6u) << c.name;
    EXPECT_EQ(info.height, 4u) << c.name;
    EXPECT_EQ(t->LevelDesc(0).width, 6u) << c.name;
    EXPECT_EQ(t->LevelCount(), 1u) << c.name;
    EXPECT_EQ(info.format, c.format) << c.name;
    EXPECT_TRUE(ColorNear(DrawAndSample(t, 0.1f, 0.1f), 0xFFFF0000, c.tolerance)) << c.name;
    EXPECT_TRUE(ColorNear(DrawAndSample(t, 0.9f, 0.1f), 0xFF0000FF, c.tolerance)) << c.name;
    if (c.format == Format::A8R8G8B8) {
      DecodedPicture d;
      // Alpha is checked on the decoded bytes, not through a draw. Row 3, column 0 starts at byte
      // (3 * 6) * 4 = 72, and the alpha is the fourth byte of the pixel, 75.
      ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), &d));
      EXPECT_EQ(d.levels[0][(3 * 6) * 4 + 3], 0x80) << c.name << ": bottom-row alpha";
    }
  }
}

// A picture's texture holds its pixels on the GPU only; a lock or a read gets the same bytes
// back from there, and a written lock goes on from its own copy.
TEST_F(Pictures, PictureTexturesKeepNoCopyYetLockAndReadBackTheirPixels) {
  auto px = TestPixels();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {{"png", EncodePng(px, 6, 4, true)}, {"jpeg", EncodeJpeg(px, 6, 4, 95)}};
  for (const Case& c : cases) {
    DecodedPicture decoded;
    ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), &decoded)) << c.name;
    // The count is taken relative to this point, so processor copies held by other objects on the
    // device do not disturb the checks.
    const uint64_t shadowBefore = device().Live().shadowBytes;
    auto t = CreateTextureFromMemory(device(), c.bytes.data(), c.bytes.size());
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(device().Live().shadowBytes, shadowBefore) << c.name << ": no processor copy";
    std::vector<uint32_t> read;
    // No processor copy exists at this point, so the pixels have to come back from the GPU; they
    // are compared with a separate decode of the same bytes.
    ASSERT_EQ(device().ReadSurface(*t->SurfaceLevel(0), &read), Result::Ok);
    EXPECT_EQ(read, ToArgb(decoded.format, decoded.levels[0].data(), 6, 4)) << c.name;
    LockedRect r;
    ASSERT_EQ(t->LockRect(0, &r), Result::Ok);
    EXPECT_EQ(0, std::memcmp(r.bits, decoded.levels[0].data(), decoded.levels[0].size())) << c.name;
    // Pixels are stored blue, green, red, alpha, so byte 2 is the red of the first pixel.
    static_cast<uint8_t*>(r.bits)[2] = 0x00;  // the first pixel loses its red
    t->UnlockRect(0);
    // After a lock that can write, the texture keeps one copy of the level: 6 * 4 pixels of 4
    // bytes, 96 in all.
    EXPECT_EQ(device().Live().shadowBytes, shadowBefore + decoded.levels[0].size()) << c.name;
    ASSERT_EQ(device().ReadSurface(*t->SurfaceLevel(0), &read), Result::Ok);
    EXPECT_EQ(read[0] & 0x00FF0000, 0u) << c.name;
    // The right half was not touched, so it must still draw blue after the changed level goes back
    // to the GPU.
    EXPECT_TRUE(ColorNear(DrawAndSample(t, 0.9f, 0.1f), 0xFF0000FF, 40)) << c.name;
  }
}

TEST_F(Pictures, DdsSignedAndCompressedFormats) {
  // V8U8 through the bump-DuDv flag, V16U16 through its D3DFMT code, DXT5 with a mip chain.
  auto v8u8 = DdsHeader(2, 2, 1, 0x80000, 0, 16, 0xFF, 0xFF00, 0, 0);
  // Each texel is the signed pair 0x7F, 0x81, which is +127 and -127, so both signs occur in the
  // data.
  for (int i = 0; i < 4; ++i) {
    v8u8.push_back(0x7F);
    v8u8.push_back(0x81);
  }
  // The four-letter field holds the plain number 64 here instead of letters, so the reader has to
  // accept numeric format codes as well.
  auto v16u16 = DdsHeader(2, 2, 1, 0x4, 64, 0, 0, 0, 0, 0);
  // Written low byte first, the value splits into 0x7FFF = 32767 for the first channel and 0x8001
  // = -32767 for the second.
  for (int i = 0; i < 4; ++i) Put32(v16u16, 0x80017FFF);
  auto dxt5 = DdsHeader(8, 8, 4, 0x4, static_cast<uint32_t>(Format::Dxt5), 0, 0, 0, 0, 0);
  // Compressed levels are stored in whole 4 x 4 blocks: 8 x 8 takes four, and the 2 x 2 and 1 x 1
  // levels still take one each, so the chain is 7 * 16 = 112 bytes.
  size_t blocks = 4 + 1 + 1 + 1;  // 8x8, 4x4, 2x2, 1x1
  for (size_t i = 0; i < blocks; ++i) {
    const uint8_t block[16] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};  // opaque green
    dxt5.insert(dxt5.end(), block, block + 16);
  }
  struct Case {
    const char* name;
    std::vector<uint8_t>* bytes;
    Format format;
    size_t levels;
  } cases[] = {{"v8u8", &v8u8, Format::V8U8, 1}, {"v16u16", &v16u16, Format::V16U16, 1}, {"dxt5", &dxt5, Format::Dxt5, 4}};
  for (auto& c : cases) {
    DecodedPicture d;
    std::string error;
    ASSERT_TRUE(DecodePicture(c.bytes->data(), c.bytes->size(), &d, &error)) << c.name << ": " << error;
    EXPECT_EQ(d.format, c.format) << c.name;
    // The decoder keeps the file's whole chain, four levels for the DXT5 case, while the texture
    // made from the same bytes further down gets one.
    EXPECT_EQ(d.levels.size(), c.levels) << c.name;
    PictureInfo info;
    auto t = CreateTextureFromMemory(device(), c.bytes->data(), c.bytes->size(), &info);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->LevelDesc(0).format, c.format) << c.name;
    EXPECT_EQ(t->LevelCount(), 1u) << c.name << ": one level, as the callers ask";
  }
  auto t = CreateTextureFromMemory(device(), dxt5.data(), dxt5.size());
  EXPECT_TRUE(ColorNear(DrawAndSample(t, 0.5f, 0.5f), 0xFF00FF00, 2));
}

// Passes each broken file to both the loader and the header probe. Both must refuse it and reset
// their picture info, and the loader must also give an error text.
TEST_F(Pictures, BadPicturesGiveNoTexture) {
  auto png = EncodePng(TestPixels(), 6, 4, true);
  auto jpeg = EncodeJpeg(TestPixels(), 6, 4, 90);
  std::vector<std::pair<const char*, std::vector<uint8_t>>> bad = {
      {"empty", {}},
      {"garbage", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"truncated png", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2)},
      {"truncated jpeg header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 20)},
      {"dds header only", DdsHeader(64, 64, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
      {"dds huge", DdsHeader(100000, 100000, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000)},
      {"bmp header only", {'B', 'M', 0, 0, 0, 0}},
  };
  for (auto& [name, bytes] : bad) {
    // Filled with a made-up 7 x 7 size beforehand, so the zeros checked below show that a failure
    // clears the info instead of leaving the caller's old values.
    PictureInfo info{7, 7, Format::A8, PictureKind::Png};
    std::string error;
    auto t = CreateTextureFromMemory(device(), bytes.data(), bytes.size(), &info, &error);
    EXPECT_EQ(t, nullptr) << name;
    EXPECT_EQ(info.width, 0u) << name;
    EXPECT_EQ(info.height, 0u) << name;
    EXPECT_FALSE(error.empty()) << name;
    PictureInfo probe{7, 7, Format::A8, PictureKind::Png};
    EXPECT_FALSE(ProbePicture(bytes.data(), bytes.size(), &probe)) << name;
    EXPECT_EQ(probe.width, 0u) << name;
  }
  EXPECT_EQ(CreateTextureFromFile(device(), "/nonexistent/picture.png"), nullptr);
}

// Recognises the kinds from their bytes alone. The TGA built here carries no signature, unlike
// PNG, JPEG and BMP, so it has to be told by its header fields.
TEST_F(Pictures, SniffRecognisesEachKind) {
  auto png = EncodePng(TestPixels(), 6, 4, true);
  auto jpeg = EncodeJpeg(TestPixels(), 6, 4, 90);
  EXPECT_EQ(SniffPicture(png.data(), png.size()), PictureKind::Png);
  EXPECT_EQ(SniffPicture(jpeg.data(), jpeg.size()), PictureKind::Jpeg);
  auto bmp = Bmp24(TestPixels(), 6, 4);
  EXPECT_EQ(SniffPicture(bmp.data(), bmp.size()), PictureKind::Bmp);
  auto tga = Tga32(TestPixels(), 6, 4);
  EXPECT_EQ(SniffPicture(tga.data(), tga.size()), PictureKind::Tga);
}


// --- photos: WebP, HEIF, EXIF orientation ---------------------------------------------------

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kWhite = 0xFFFFFFFF;

// A 32 x 16 photo as stored: red, blue over green, white quadrants.
std::vector<uint32_t> QuadrantPixels() {
  std::vector<uint32_t> p(32 * 16);
  // The row and column halves choose the colour, so that each quadrant is 16 x 8 pixels and has a
  // colour of its own; any turn or mirroring then shows in the corners.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) p[y * 32 + x] = y < 8 ? (x < 16 ? kRed : kBlue) : (x < 16 ? kGreen : kWhite);
  return p;
}

// The EXIF data of one orientation tag, in either byte order.
std::vector<uint8_t> ExifData(int orientation, bool bigEndian) {
  std::vector<uint8_t> v = {'E', 'x', 'i', 'f', 0, 0};
  // Both helpers write in the byte order under test. A 32-bit value goes out as two halves, the
  // high half first when big-endian, so 8 becomes 00 00 00 08 or 08 00 00 00.
  auto put16 = [&](uint32_t x) {
    v.push_back(static_cast<uint8_t>(bigEndian ? x >> 8 : x));
    v.push_back(static_cast<uint8_t>(bigEndian ? x : x >> 8));
  };
  auto put32 = [&](uint32_t x) {
    put16(bigEndian ? x >> 16 : x & 0xFFFF);
    put16(bigEndian ? x & 0xFFFF : x >> 16);
  };
  v.push_back(bigEndian ? 'M' : 'I');
  v.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  // Offset of the first directory, counted from the byte order mark and not from the start of the
  // vector, which has the 6-byte Exif prefix in front.
  put32(8);
  put16(2);  // two entries: a resolution unit, then the orientation
  // An entry is a tag, type 3 for a 16-bit number, a count of 1 and a 4-byte value field, in which
  // a short value comes first and is followed by two bytes of padding. Putting another entry first
  // makes the reader search for the orientation instead of taking entry 0.
  put16(0x0128), put16(3), put32(1), put16(2), put16(0);
  put16(0x0112), put16(3), put32(1), put16(static_cast<uint32_t>(orientation)), put16(0);
  // Offset of the next directory, where 0 means none. These last four bytes follow the orientation
  // entry, which the truncation test counts on.
  put32(0);
  return v;
}

// The JPEG with an APP1 Exif segment right after its start marker.
std::vector<uint8_t> JpegWithExif(std::vector<uint8_t> jpeg, const std::vector<uint8_t>& exif) {
  // A JPEG segment's length counts its own two bytes but not the marker: 44 bytes of Exif data
  // give 46.
  const size_t length = exif.size() + 2;
  std::vector<uint8_t> segment = {0xFF, 0xE1, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  segment.insert(segment.end(), exif.begin(), exif.end());
  // The start marker is two bytes long, so inserting at offset 2 makes the Exif segment the first
  // one after it.
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  return jpeg;
}

// Appends one RIFF chunk. The size field gives the data's true length, and odd data gets a padding
// byte that the size does not count; without it the next chunk would start at the wrong place.
void PutChunk(std::vector<uint8_t>& v, const char* tag, const std::vector<uint8_t>& data) {
  v.insert(v.end(), tag, tag + 4);
  Put32(v, static_cast<uint32_t>(data.size()));
  v.insert(v.end(), data.begin(), data.end());
  if (data.size() % 2) v.push_back(0);
}

// A simple WebP's picture in the extended layout, with an EXIF chunk (without the "Exif\0\0").
std::vector<uint8_t> WebpWithExif(const std::vector<uint8_t>& simple, uint32_t w, uint32_t h,
                                  const std::vector<uint8_t>& exif) {
  std::vector<uint8_t> vp8x = {0x08, 0, 0, 0};  // EXIF present
  // The canvas sides are stored less one in three bytes each, low byte first: 32 x 16 is written
  // as 31 and 15.
  for (uint32_t side : {w - 1, h - 1})
    for (int i = 0; i < 3; ++i) vp8x.push_back(static_cast<uint8_t>(side >> (8 * i)));
  std::vector<uint8_t> body = {'W', 'E', 'B', 'P'};
  PutChunk(body, "VP8X", vp8x);
  // Skips the simple file's 12 bytes of RIFF mark, size and WEBP mark, and keeps its picture
  // chunk.
  body.insert(body.end(), simple.begin() + 12, simple.end());  // the simple file's picture chunk
  // In a WebP the EXIF chunk starts directly at the byte order mark, so the 6-byte prefix is
  // dropped.
  PutChunk(body, "EXIF", std::vector<uint8_t>(exif.begin() + 6, exif.end()));
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows it, from the WEBP mark on, and so leaves out the first 8
  // bytes of the file.
  Put32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// Each decoded picture's four quadrant centres, top left, top right, bottom left, bottom right.
void ExpectQuadrants(const std::string& name, const std::vector<uint8_t>& bytes, uint32_t w, uint32_t h,
                     const std::array<uint32_t, 4>& corners, int tolerance) {
  // Adds the case name to each failure below. A fatal assertion here ends this helper alone, and
  // the calling test goes on to its next picture.
  SCOPED_TRACE(name);
  ASSERT_FALSE(bytes.empty());
  PictureInfo probe;
  std::string error;
  // The header probe must report the same upright size as the full decode, so a quarter turn has
  // to be applied in both.
  ASSERT_TRUE(ProbePicture(bytes.data(), bytes.size(), &probe, &error)) << error;
  EXPECT_EQ(probe.width, w);
  EXPECT_EQ(probe.height, h);
  DecodedPicture d;
  ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), &d, &error)) << error;
  ASSERT_EQ(d.width, w);
  ASSERT_EQ(d.height, h);
  EXPECT_EQ(d.format, Format::X8R8G8B8);
  const auto* px = reinterpret_cast<const uint32_t*>(d.levels[0].data());
  // Samples lie in the middle of the quadrants, away from the borders where lossy codecs mix
  // colours. For 32 x 16 the first is row 4, column 8, index 4 * 32 + 8 = 136.
  const uint32_t at[4] = {(h / 4) * w + w / 4, (h / 4) * w + 3 * w / 4, (3 * h / 4) * w + w / 4,
                          (3 * h / 4) * w + 3 * w / 4};
  // X8R8G8B8 gives its top byte no meaning, so it is forced to opaque before the comparison.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(ColorNear(px[at[i]] | 0xFF000000u, corners[i], tolerance)) << "quadrant " << i;
}

TEST(Photos, WebpAndHeifDecodeToTheirSizeAndColours) {
  if (!SAVERLOOM_HAVE_PHOTO_CODECS) GTEST_SKIP() << "this build reads no WebP or HEIF pictures";
  const auto px = QuadrantPixels();
  // Checked first so that a libheif without the codec fails with a message saying so, not with a
  // decode error further down.
  ASSERT_TRUE(CanDecodeHeif(HeifCodec::Hevc)) << "this libheif decodes no HEIC (HEVC) pictures";
  ASSERT_TRUE(CanDecodeHeif(HeifCodec::Av1)) << "this libheif decodes no AVIF pictures";
  const std::array<uint32_t, 4> upright = {kRed, kBlue, kGreen, kWhite};
  ExpectQuadrants("webp lossy", EncodeWebp(px, 32, 16, 90), 32, 16, upright, 24);
  // A quality of -1 asks for lossless encoding, so the colours must match exactly; the lossy
  // pictures get a tolerance of 24.
  ExpectQuadrants("webp lossless", EncodeWebp(px, 32, 16, -1), 32, 16, upright, 0);
  ExpectQuadrants("heic", HeifPicture("quadrants-1", px, 32, 16, HeifCodec::Hevc, 90), 32, 16, upright, 24);
  ExpectQuadrants("avif", HeifPicture("quadrants-1", px, 32, 16, HeifCodec::Av1, 90), 32, 16, upright, 24);

  // Alpha is kept where the picture has it.
  auto translucent = px;
  // Gives every pixel an alpha of 0x80, so the decoder has to pick the format with alpha and keep
  // the value.
  for (auto& c : translucent) c = (c & 0xFFFFFF) | 0x80000000u;
  const auto webp = EncodeWebp(translucent, 32, 16, -1);
  DecodedPicture d;
  ASSERT_TRUE(DecodePicture(webp.data(), webp.size(), &d));
  EXPECT_EQ(d.format, Format::A8R8G8B8);
  EXPECT_EQ(d.levels[0][3], 0x80);
  EXPECT_EQ(SniffPicture(webp.data(), webp.size()), PictureKind::Webp);
  const auto heic = HeifPicture("quadrants-1", px, 32, 16, HeifCodec::Hevc, 90);
  EXPECT_EQ(SniffPicture(heic.data(), heic.size()), PictureKind::Heif);
}

// Every orientation turns the stored picture upright: where its red, blue, green and white
// quadrants end up, and the sides swapped by the quarter turns.
TEST(Photos, ExifAndHeifOrientationsTurnThePhotoUpright) {
  if (!SAVERLOOM_HAVE_PHOTO_CODECS) GTEST_SKIP() << "this build reads no WebP or HEIF pictures";
  const auto px = QuadrantPixels();
  struct Case {
    int orientation;
    std::array<uint32_t, 4> corners;  // top left, top right, bottom left, bottom right
  };
  // Corners are listed as they appear after turning. Orientation 6 is a quarter turn clockwise:
  // the stored bottom-left green moves to the top left and the top-left red to the top right,
  // which gives green, red over white, blue.
  const Case cases[] = {
      {1, {kRed, kBlue, kGreen, kWhite}},  {2, {kBlue, kRed, kWhite, kGreen}},  // mirrored
      {3, {kWhite, kGreen, kBlue, kRed}},  {4, {kGreen, kWhite, kRed, kBlue}},  // half turn, flipped
      {5, {kRed, kGreen, kBlue, kWhite}},  {6, {kGreen, kRed, kWhite, kBlue}},  // transposed, 90 cw
      {7, {kWhite, kBlue, kGreen, kRed}},  {8, {kBlue, kWhite, kRed, kGreen}},  // transverse, 90 ccw
  };
  const auto jpeg = EncodeJpeg(px, 32, 16, 95);
  const auto webp = EncodeWebp(px, 32, 16, -1);
  for (const Case& c : cases) {
    // Orientations 5 to 8 exchange rows and columns, so the 32 x 16 picture comes out as 16 x 32.
    const uint32_t w = c.orientation >= 5 ? 16 : 32, h = c.orientation >= 5 ? 32 : 16;
    const std::string o = " " + std::to_string(c.orientation);
    ExpectQuadrants("jpeg II" + o, JpegWithExif(jpeg, ExifData(c.orientation, false)), w, h, c.corners, 40);
    ExpectQuadrants("jpeg MM" + o, JpegWithExif(jpeg, ExifData(c.orientation, true)), w, h, c.corners, 40);
    // Odd orientations use big-endian data and even ones little-endian, so both byte orders are
    // covered with one WebP per orientation.
    ExpectQuadrants("webp" + o, WebpWithExif(webp, 32, 16, ExifData(c.orientation, c.orientation % 2)), w, h,
                    c.corners, 0);
    // Here the orientation goes to the HEIF picture helper instead of into an EXIF block added by
    // the test.
    ExpectQuadrants("heic" + o,
                    HeifPicture("quadrants-" + std::to_string(c.orientation), px, 32, 16, HeifCodec::Hevc, 90, c.orientation),
                    w, h, c.corners, 24);
  }
}

// An orientation of 1, meaning already upright, is the answer for anything that cannot be read, so
// callers need no separate error path.
TEST(Photos, ExifOrientationReadsOnlyWhatIsThere) {
  EXPECT_EQ(ExifOrientation(nullptr, 0), 1);
  const auto exif = ExifData(6, true);
  EXPECT_EQ(ExifOrientation(exif.data(), exif.size()), 6);
  EXPECT_EQ(ExifOrientation(exif.data() + 6, exif.size() - 6), 6);  // without "Exif\0\0"
  const size_t entryEnd = exif.size() - 4;  // the next directory's offset follows the orientation
  // Tries each shorter length of the 44-byte block. The orientation entry ends at byte 40, so
  // lengths 0 to 39 must give 1, and from 40 on the value 6 is found even though the next
  // directory's offset is cut off.
  for (size_t cut = 0; cut < exif.size(); ++cut) {
    // A vector of exactly this length lets a memory checker notice a read past the cut, which the
    // full block would hide.
    const std::vector<uint8_t> part(exif.begin(), exif.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(ExifOrientation(part.data(), part.size()), cut < entryEnd ? 1 : 6) << cut;
  }
  auto odd = ExifData(9, false);  // no such orientation
  EXPECT_EQ(ExifOrientation(odd.data(), odd.size()), 1);
  auto beyond = ExifData(3, false);
  // Byte 10 is the low byte of the little-endian directory offset, after the 6-byte prefix and 4
  // bytes of TIFF header. The offset turns from 8 into 240, while just 38 bytes follow the prefix.
  beyond[6 + 4] = 0xF0;  // the directory beyond the data
  EXPECT_EQ(ExifOrientation(beyond.data(), beyond.size()), 1);
}

// Damaged photos are refused with a reason, never read past their bytes.
TEST(Photos, DamagedWebpAndHeifAreRefusedWithAReason) {
  if (!SAVERLOOM_HAVE_PHOTO_CODECS) GTEST_SKIP() << "this build reads no WebP or HEIF pictures";
  const auto px = QuadrantPixels();
  const auto webp = EncodeWebp(px, 32, 16, 90);
  const auto heic = HeifPicture("quadrants-1", px, 32, 16, HeifCodec::Hevc, 90);
  const auto avif = HeifPicture("quadrants-1", px, 32, 16, HeifCodec::Av1, 90);
  ASSERT_FALSE(heic.empty());
  // Keeps the first n bytes, or the whole vector when n is larger, so the iterator never passes
  // the end.
  auto Cut = [](const std::vector<uint8_t>& v, size_t n) {
    return std::vector<uint8_t>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
  };
  auto scrambled = heic;
  // Flips bits in the second half alone, so the file still starts as a HEIC and the damage is met
  // later, while it is being read.
  for (size_t i = heic.size() / 2; i < heic.size(); ++i) scrambled[i] ^= 0x5A;
  auto hugeWebp = EncodeWebp(px, 32, 16, -1);  // a lossless header claiming 16384 x 16384
  // The lossless header packs width less one and height less one into 14 bits each, so 16383
  // stands for 16384, the largest size that it can express.
  const uint32_t bits = 16383u | (16383u << 14);
  // The packed sizes start at byte 21: 12 bytes of RIFF header, 8 of chunk header and 1 signature
  // byte come before them.
  for (int i = 0; i < 4; ++i) hugeWebp[21 + i] = static_cast<uint8_t>(bits >> (8 * i));
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> bad = {
      {"webp header only", Cut(webp, 30)},
      {"webp half", Cut(webp, webp.size() / 2)},
      {"webp too large", hugeWebp},
      {"heic file type only", Cut(heic, 32)},
      {"heic half", Cut(heic, heic.size() / 2)},
      {"heic scrambled", scrambled},
      {"avif half", Cut(avif, avif.size() / 2)},
  };
  for (const auto& [name, bytes] : bad) {
    DecodedPicture d;
    std::string error;
    EXPECT_FALSE(DecodePicture(bytes.data(), bytes.size(), &d, &error)) << name;
    // A refused picture must not hand back levels that were already partly decoded.
    EXPECT_TRUE(d.levels.empty()) << name;
    EXPECT_FALSE(error.empty()) << name;
    // rfind with position 0 tests for a prefix. The prefix shows that the refusal came from the
    // WebP or HEIF reader and that the file was still recognised as that kind.
    EXPECT_TRUE(error.rfind("WebP: ", 0) == 0 || error.rfind("HEIF: ", 0) == 0) << name << ": " << error;
  }
}

// --- hostile pictures -------------------------------------------------------------------------

// Encodes a uniform grey JPEG one row at a time, so the test holds no picture of that size.
std::vector<uint8_t> GreyJpeg(uint32_t w, uint32_t h, bool progressive) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // libjpeg allocates this buffer and replaces it as the output grows, so ownership ends up here:
  // it is copied out after compression has finished and then released with free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = w;
  info.image_height = h;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  // Chooses its settings from in_color_space, so that field must be set first; the progressive
  // script comes after because it replaces part of these defaults.
  jpeg_set_defaults(&info);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  // One grey row is written h times, so memory use follows the width and not the picture's area.
  std::vector<uint8_t> row(w, 0x80);
  while (info.next_scanline < h) {
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&info, &p, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

// The same bytes with the frame header claiming another size.
std::vector<uint8_t> ClaimJpegSize(std::vector<uint8_t> jpeg, uint16_t w, uint16_t h) {
  // Searches from behind the start marker for a baseline (C0) or progressive (C2) frame header.
  // After the marker come two bytes of length and one of precision, so the height is at +5 and the
  // width at +7, both big-endian; the loop bound keeps +8 within the data.
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = h >> 8;
      jpeg[i + 6] = h & 255;
      jpeg[i + 7] = w >> 8;
      jpeg[i + 8] = w & 255;
      return jpeg;
    }
  }
  ADD_FAILURE() << "no frame header";
  return jpeg;
}

// Adds zeros behind the picture so that its byte count suits the claimed size while its content
// stays tiny. This gets a case past the check on file length and on to the one after it.
std::vector<uint8_t> Padded(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size, 0);
  return bytes;
}

// A PNG header claiming w x h followed by one empty IDAT and IEND (CRCs are not checked for
// the header by the reader's first pass, so they are written properly anyway by EncodePng's
// picture being patched: only IHDR's size fields change, and its CRC is recomputed here).
std::vector<uint8_t> ClaimPngSize(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
  // The IHDR data starts at byte 16, after the 8-byte signature and the chunk's length and type.
  // Width and height are big-endian: 8192 is written as 00 00 20 00.
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<uint8_t>(w >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(h >> (24 - 8 * i));
  }
  uint32_t crc = 0xFFFFFFFF;  // over the chunk type and data: bytes 12..28
  for (size_t i = 12; i < 29; ++i) {
    crc ^= png[i];
    // One bit of the usual CRC-32 per step. 0 - (crc & 1) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc ^= 0xFFFFFFFF;
  // The CRC follows the 13 data bytes at offset 29, high byte first. Without a matching CRC the
  // file could be refused for its checksum and the size check would go untested.
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The child may grow its address space by this much; the sanitizers' own reservations are
// made before the limit, and any one picture-sized allocation beyond it fails.
constexpr size_t kHeadroom = size_t{512} << 20;

// Caps the memory of the whole process at its present use plus the headroom, and it stays capped
// afterwards, so call it from a child process and not from the test itself. If the cap cannot be
// set, the child exits with 3, which differs from both success (0) and a wrong decode (1).
void LimitAddressSpace(size_t headroom) {
#ifdef _WIN32
  // The committed memory of this process, through a job of its own.
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
  if (!job || !K32GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                       sizeof counters))
    std::_Exit(3);
  // The limit is absolute, so what the process has already committed is added to the headroom.
  info.ProcessMemoryLimit = counters.PrivateUsage + headroom;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) ||
      !AssignProcessToJobObject(job, GetCurrentProcess()))
    std::_Exit(3);
#else
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t kib = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) kib = std::strtoull(line.c_str() + 7, nullptr, 10);
  rlimit limit{};
  // VmSize is given in KiB. A process at 200000 KiB gets 204800000 + 536870912 = 741670912 bytes.
  limit.rlim_cur = limit.rlim_max = kib * 1024 + headroom;
  // A size of 0 means that the VmSize line was not found; a limit built from it would be too low,
  // so the child gives up.
  if (kib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
#endif
}

struct Hostile {
  const char* name;
  std::vector<uint8_t> bytes;
  uint32_t width = 0, height = 0;  // 0: refused
  const char* reason = "";         // a part of the refusal
};

// Checks each claimed size twice: the header probe runs in this process, and the full decode runs
// in a child whose memory is capped. A decoder that allocated for the claimed size before checking
// it could fail in the child without giving the expected reason.
TEST(HostilePictures, ClaimedSizesAreCheckedBeforeAnythingIsAllocated) {
  // In this style the child starts the test program afresh and runs this test up to the death
  // statement, so it does not inherit threads in an unknown state. The set-up below therefore runs
  // again for each child and must give the same cases.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto tinyProgressive = GreyJpeg(8, 8, true);
  const auto tinyBaseline = GreyJpeg(8, 8, false);
  auto dds = DdsHeader(16384, 2, 2, 0x2, 0, 8, 0, 0, 0, 0xFF);  // A8; level 0 too wide, level 1 fits
  // Supplies both levels of one-byte texels: 16384 * 2 = 32768 bytes for the first and 8192 * 1
  // for the second.
  dds.resize(dds.size() + 16384 * 2 + 8192, 0x40);
  auto bmpHuge = Bmp24(TestPixels(), 6, 4);
  bmpHuge.resize(54);  // the headers alone
  // Overwrites the width at byte 18 and then the height at byte 22 of the header that Bmp24 wrote.
  for (int i = 0; i < 4; ++i) bmpHuge[18 + i] = static_cast<uint8_t>(10000 >> (8 * i));
  for (int i = 0; i < 4; ++i) bmpHuge[22 + i] = static_cast<uint8_t>(16000 >> (8 * i));
  auto bmpShort = bmpHuge;
  // 4000 x 4000 stays below the size limit, so the refusal has to come from the missing bytes: the
  // rows need 4000 * 3 * 4000 = 48000000 and the file has 54.
  for (int i = 0; i < 4; ++i) bmpShort[18 + i] = bmpShort[22 + i] = static_cast<uint8_t>(4000 >> (8 * i));
  // 31 bytes end inside the info header, which runs to byte 54, though the width and height have
  // already been given.
  const std::vector<uint8_t> bmpCut(bmpHuge.begin(), bmpHuge.begin() + 31);
  std::vector<uint8_t> tgaHuge = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x27, 0x80, 0x3E, 32, 0x28, 0, 0};
  auto tgaRle = tgaHuge;
  // Type 10 is the run-length form of true colour, for which the smallest possible file is much
  // shorter than the pixels.
  tgaRle[2] = 10;
  // 7936 x 7936 is 62980096 pixels, within the size limit. Even at 128 pixels per 5-byte packet
  // that takes 492032 packets or 2460160 bytes, far more than the 60000 given.
  tgaRle[12] = tgaRle[14] = 0x00;
  tgaRle[13] = tgaRle[15] = 0x1F;  // 7936 x 7936
  tgaRle.resize(60000, 0xFF);  // one packet of 128 pixels covers less than 5 bytes' worth
  const auto png = EncodePng(TestPixels(), 6, 4, true);

  std::vector<Hostile> cases = {
      {"progressive jpeg claiming 65343 x 16630", ClaimJpegSize(tinyProgressive, 65343, 16630), 0, 0, "needs at least"},
      {"the same with enough bytes for its blocks", Padded(ClaimJpegSize(tinyProgressive, 65343, 16630), 3 << 20), 0, 0,
       "MiB, more than"},
      {"baseline jpeg 20000 x 3000 decodes at 3/8", GreyJpeg(20000, 3000, false), 7500, 1125},
      {"baseline jpeg of 200 bytes claiming 65000 x 65000", ClaimJpegSize(tinyBaseline, 65000, 65000), 0, 0,
       "needs at least"},
      {"bmp of 31 bytes claiming 10000 x 16000", bmpCut, 0, 0, "cut short"},
      {"bmp headers claiming 10000 x 16000", bmpHuge, 0, 0, "larger than"},
      {"bmp headers claiming 4000 x 4000", bmpShort, 0, 0, "needs at least"},
      {"tga of 20 bytes claiming 10000 x 16000", tgaHuge, 0, 0, "larger than"},
      {"run-length tga too short for 7936 x 7936", tgaRle, 0, 0, "needs at least"},
      {"png claiming 8192 x 8192", ClaimPngSize(png, 8192, 8192), 0, 0, "needs at least"},
      {"png claiming 100000 x 10", ClaimPngSize(png, 100000, 10), 0, 0, "larger than"},
      {"dds header claiming 8192 x 8192", DdsHeader(8192, 8192, 1, 0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 0, 0,
       "needs at least"},
      {"dds 16384 x 2 starts at its second level", dds, 8192, 1},
  };
  for (const Hostile& c : cases) {
    PictureInfo probe;
    std::string error;
    // The probe must already give the final answer, either the reduced size or the refusal with
    // its reason, because callers may rely on it without decoding.
    const bool probed = ProbePicture(c.bytes.data(), c.bytes.size(), &probe, &error);
    EXPECT_EQ(probed, c.width != 0) << c.name << ": " << error;
    EXPECT_EQ(probe.width, c.width) << c.name;
    EXPECT_EQ(probe.height, c.height) << c.name;
    if (!probed) {
      EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
    }
    // The decode itself, in a child that cannot take much more memory than it has.
    EXPECT_EXIT(
        {
          LimitAddressSpace(kHeadroom);
          DecodedPicture d;
          std::string why;
          const bool ok = DecodePicture(c.bytes.data(), c.bytes.size(), &d, &why);
          const bool right = c.width ? ok && d.width == c.width && d.height == c.height
                                     : !ok && why.find(c.reason) != std::string::npos;
          if (!right) std::fprintf(stderr, "decoded: %d %ux%u %s\n", ok, d.width, d.height, why.c_str());
          std::_Exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

TEST(HostilePictures, PicturesLargerThanTheLimitsDecodeAtAReducedScale) {
  // Probed from the header alone: a JPEG above 64 megapixels takes the largest n/8 that fits.
  const auto base = GreyJpeg(8, 8, false);
  // Each scaled size is the side times n/8, rounded up. 8192 x 8192 is just within the limits;
  // 9000 takes 7/8 = 7875; 65000 needs 1/8 = 8125, as 2/8 would be 16250; and 8193 x 100 at 7/8
  // gives 7168.875 and 87.5, so 7169 x 88.
  struct Case {
    uint16_t w, h;
    uint32_t scaled_w, scaled_h;
  } cases[] = {{8192, 8192, 8192, 8192}, {9000, 9000, 7875, 7875}, {65000, 1000, 8125, 125}, {8193, 100, 7169, 88}};
  for (const Case& c : cases) {
    // Pads the file to one bit per 8 x 8 block, which is 64 * 8 = 512 pixels to the byte, plus
    // 1024, so that the probe does not refuse it as too short for its claimed size.
    const auto bytes = Padded(ClaimJpegSize(base, c.w, c.h), static_cast<size_t>(c.w) * c.h / 512 + 1024);
    PictureInfo info;
    std::string error;
    ASSERT_TRUE(ProbePicture(bytes.data(), bytes.size(), &info, &error)) << c.w << "x" << c.h << ": " << error;
    EXPECT_EQ(info.width, c.scaled_w) << c.w << "x" << c.h;
    EXPECT_EQ(info.height, c.scaled_h) << c.w << "x" << c.h;
    // The decoded size is four bytes per pixel at the reduced scale, not at the claimed one; 7875
    // x 7875 gives 248062500.
    EXPECT_EQ(info.bytes, uint64_t{c.scaled_w} * c.scaled_h * 4);
  }
}

TEST(HostilePictures, ProgressiveJpegWithEndlessScansIsRefused) {
  // A progressive JPEG whose scans repeat: each is one more pass over the whole picture.
  auto jpeg = GreyJpeg(16, 16, true);
  // The end marker is the last two bytes. It is left off while scans are appended and put back at
  // the very end.
  const size_t eoi = jpeg.size() - 2;
  size_t sos = 0;
  // Finds the first start-of-scan marker. Within scan data a 0xFF byte is followed by a zero or a
  // restart marker, so picture data cannot be taken for one.
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      sos = i;
      break;
    }
  ASSERT_NE(sos, 0u);
  // Scans after the first DC scan refine AC bands; repeating the last one is a valid stream.
  size_t last = sos;
  // Goes on to the last scan. If there is no second one, last stays at the first.
  for (size_t i = sos + 2; i + 1 < eoi; ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) last = i;
  std::vector<uint8_t> scan(jpeg.begin() + static_cast<long>(last), jpeg.begin() + static_cast<long>(eoi));
  std::vector<uint8_t> endless(jpeg.begin(), jpeg.begin() + static_cast<long>(eoi));
  // The 300 copies are small in bytes, so the refusal has to come from counting scans and not from
  // the file's size.
  for (int i = 0; i < 300; ++i) endless.insert(endless.end(), scan.begin(), scan.end());
  endless.push_back(0xFF);
  endless.push_back(0xD9);
  DecodedPicture d;
  std::string error;
  EXPECT_FALSE(DecodePicture(endless.data(), endless.size(), &d, &error));
  EXPECT_NE(error.find("scans"), std::string::npos) << error;
  // The unchanged picture must still decode, which shows that the repeated scans caused the
  // refusal and not the progressive format itself.
  EXPECT_TRUE(DecodePicture(jpeg.data(), jpeg.size(), &d, &error)) << error;
}

}  // namespace
}  // namespace saverloom::gfx::testing
