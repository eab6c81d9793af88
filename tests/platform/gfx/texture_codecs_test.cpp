// Pictures from bytes: each format decodes to its own size and format and draws; bad pictures
// give no texture.
#include <cstring>

#include "gfx_test_support.h"
#include "platform/gfx/texture_codecs.h"

namespace saverloom::gfx::testing {
namespace {

// A 6 x 4 picture: left half red, right half blue, alpha 0x80 on the bottom row.
std::vector<uint32_t> TestPixels() {
  std::vector<uint32_t> p(6 * 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) p[y * 6 + x] = (y == 3 ? 0x80000000u : 0xFF000000u) | (x < 3 ? 0xFF0000u : 0x0000FFu);
  return p;
}

void Put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(x & 255);
  v.push_back(x >> 8);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 255);
}

std::vector<uint8_t> Bmp24(const std::vector<uint32_t>& px, int w, int h) {
  int row = (w * 3 + 3) & ~3;
  std::vector<uint8_t> v = {'B', 'M'};
  Put32(v, 54 + row * h);
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, w);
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

std::vector<uint8_t> Tga32(const std::vector<uint32_t>& px, int w, int h) {
  std::vector<uint8_t> v = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Put16(v, static_cast<uint16_t>(w));
  Put16(v, static_cast<uint16_t>(h));
  v.push_back(32);
  v.push_back(0x28);  // top-left origin, 8 alpha bits
  for (uint32_t c : px) Put32(v, c);
  return v;
}

std::vector<uint8_t> DdsHeader(uint32_t w, uint32_t h, uint32_t mips, uint32_t pf_flags, uint32_t four_cc, uint32_t bits,
                               uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  std::vector<uint8_t> v = {'D', 'D', 'S', ' '};
  Put32(v, 124);
  Put32(v, 0x1007 | (mips > 1 ? 0x20000 : 0));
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
    return Pixel(static_cast<int>(u * kWidth), static_cast<int>(v * kHeight));
  }
};

struct Encoded {
  const char* name;
  std::vector<uint8_t> bytes;
  Format format;
  int tolerance;
};

TEST_F(Pictures, EveryFormatDecodesToItsOwnSizeAndDraws) {
  auto px = TestPixels();
  std::vector<Encoded> cases;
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
      ASSERT_TRUE(DecodePicture(c.bytes.data(), c.bytes.size(), &d));
      EXPECT_EQ(d.levels[0][(3 * 6) * 4 + 3], 0x80) << c.name << ": bottom-row alpha";
    }
  }
}

TEST_F(Pictures, DdsSignedAndCompressedFormats) {
  // V8U8 through the bump-DuDv flag, V16U16 through its D3DFMT code, DXT5 with a mip chain.
  auto v8u8 = DdsHeader(2, 2, 1, 0x80000, 0, 16, 0xFF, 0xFF00, 0, 0);
  for (int i = 0; i < 4; ++i) {
    v8u8.push_back(0x7F);
    v8u8.push_back(0x81);
  }
  auto v16u16 = DdsHeader(2, 2, 1, 0x4, 64, 0, 0, 0, 0, 0);
  for (int i = 0; i < 4; ++i) Put32(v16u16, 0x80017FFF);
  auto dxt5 = DdsHeader(8, 8, 4, 0x4, static_cast<uint32_t>(Format::Dxt5), 0, 0, 0, 0, 0);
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
    EXPECT_EQ(d.levels.size(), c.levels) << c.name;
    PictureInfo info;
    auto t = CreateTextureFromMemory(device(), c.bytes->data(), c.bytes->size(), &info);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->LevelDesc(0).format, c.format) << c.name;
    EXPECT_EQ(t->LevelCount(), 1u) << c.name << ": one level, as the Parts ask";
  }
  auto t = CreateTextureFromMemory(device(), dxt5.data(), dxt5.size());
  EXPECT_TRUE(ColorNear(DrawAndSample(t, 0.5f, 0.5f), 0xFF00FF00, 2));
}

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
    PictureInfo info{7, 7, Format::A8, PictureKind::Png};
    std::string error;
    auto t = CreateTextureFromMemory(device(), bytes.data(), bytes.size(), &info, &error);
    EXPECT_EQ(t, nullptr) << name;
    EXPECT_EQ(info.width, 0u) << name;
    EXPECT_EQ(info.height, 0u) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  EXPECT_EQ(CreateTextureFromFile(device(), "/nonexistent/picture.png"), nullptr);
}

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

}  // namespace
}  // namespace saverloom::gfx::testing
