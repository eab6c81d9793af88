// Fonts by face name: measuring with the calculate-rectangle flag, and drawing with each of the
// alignment flags the text effects use, read back from the target.
#include "gfx_test_support.h"
#include "platform/gfx/font.h"

namespace saverloom::gfx::testing {
namespace {

// Measures and draws text on a 64 x 64 headless target and checks the returned heights, the
// rectangles and the pixels. SetUp creates one bold 16-unit font per test. Draw clears to black,
// draws white text and passes the target to InkBox, which reduces it to the bounding box and pixel
// count held in this record. The alignment and clipping tests then compare boxes instead of exact
// glyph shapes, so small differences in rasterising do not matter.
struct Ink {
  // The start values lie outside any pixel position, so the first inked pixel replaces them all.
  // If nothing was drawn they remain, with left greater than right; count tells the two cases
  // apart.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};

class Fonts : public GfxTest {
 protected:
  void SetUp() override {
    GfxTest::SetUp();
    // Creating a font needs a device, and a fatal failure in the base SetUp leaves none.
    if (HasFatalFailure()) return;
    std::string error;
    font_ = CreateFont(device(), FontDesc{16, 700, false, "Arial"}, &error);
    ASSERT_NE(font_, nullptr) << error;
  }
  // Bounding box of pixels brighter than the black background.
  Ink InkBox() {
    // Only the red channel is tested, which is enough for white on black. Faint edge pixels at 100
    // or below do not count as ink.
    Ink ink;
    auto px = Read();
    for (int y = 0; y < static_cast<int>(kHeight); ++y)
      for (int x = 0; x < static_cast<int>(kWidth); ++x)
        if (R(px[y * kWidth + x]) > 100) {
          ink.left = std::min(ink.left, x);
          ink.right = std::max(ink.right, x);
          ink.top = std::min(ink.top, y);
          ink.bottom = std::max(ink.bottom, y);
          ++ink.count;
        }
    return ink;
  }
  // The rectangle is taken by value, so whatever the font writes into it stays in this copy and
  // callers can reuse theirs.
  Ink Draw(const char* text, IntRect rect, uint32_t format) {
    device().Clear(clear::kTarget, 0xFF000000);
    font_->DrawTextUtf8(text, &rect, format, 0xFFFFFFFF);
    return InkBox();
  }
  std::shared_ptr<Font> font_;
};

TEST_F(Fonts, FaceNamesResolveThroughFontconfig) {
  // The test machine needs the Liberation fonts: fontconfig is expected to answer a request for
  // Arial with Liberation Sans.
  EXPECT_NE(font_->MatchedFace().find("Liberation Sans"), std::string::npos) << font_->MatchedFace();
  EXPECT_NE(font_->MatchedFace().find("Bold"), std::string::npos) << font_->MatchedFace();
  EXPECT_GE(font_->LineHeight(), 15);
  EXPECT_LE(font_->LineHeight(), 17);
}

TEST_F(Fonts, MeasuresWithTheCalculateRectangleFlag) {
  IntRect r{0, 0, 64, 64};
  int h = font_->DrawTextUtf8("Hi", &r, text_format::kCalcRect, 0xFFFFFFFF);
  EXPECT_EQ(h, font_->LineHeight());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, h);
  EXPECT_GT(r.right, 8);
  // Each measurement starts from a fresh rectangle, because the calculate flag overwrites the one
  // it is given.
  IntRect wide{0, 0, 64, 64};
  font_->DrawTextUtf8("Hi Hi Hi", &wide, text_format::kCalcRect, 0xFFFFFFFF);
  // Three words and two spaces must come out wider than two words alone.
  EXPECT_GT(wide.right, 2 * r.right);
  IntRect two{0, 0, 64, 64};
  EXPECT_EQ(font_->DrawTextUtf8("Hi\nHi", &two, text_format::kCalcRect, 0xFFFFFFFF), 2 * h);
  // Measuring draws nothing.
  device().Clear(clear::kTarget, 0xFF000000);
  IntRect m{0, 0, 64, 64};
  font_->DrawTextUtf8("Hi", &m, text_format::kCalcRect, 0xFFFFFFFF);
  EXPECT_EQ(InkBox().count, 0);
}

TEST_F(Fonts, DrawsWithEachAlignment) {
  IntRect box{0, 0, 64, 64};
  Ink top_left = Draw("H", box, text_format::kLeft | text_format::kTop);
  // Fatal on purpose: with no ink the box holds only its start values, and the comparisons below
  // would mean nothing.
  ASSERT_GT(top_left.count, 10);
  EXPECT_LT(top_left.left, 6);
  EXPECT_LT(top_left.top, 8);
  Ink right = Draw("H", box, text_format::kRight);
  EXPECT_GT(right.right, 56);
  Ink center = Draw("H", box, text_format::kCenter);
  // The middle of the ink is compared with the middle of the box, 64 / 2 = 32.
  EXPECT_NEAR((center.left + center.right) / 2.0, 32, 3);
  Ink vcenter = Draw("H", box, text_format::kVCenter | text_format::kCenter);
  // The line is centred, not the ink. A capital H has no descender and does not fill the line's
  // height, so the tolerance is a little wider than for the horizontal case.
  EXPECT_NEAR((vcenter.top + vcenter.bottom) / 2.0, 32, 4);
  Ink bottom = Draw("H", box, text_format::kBottom);
  EXPECT_GT(bottom.bottom, 52);
  // Compares widths, so a glyph resampled or cut off at its new place would show up.
  EXPECT_EQ(top_left.right - top_left.left, center.right - center.left) << "same glyph, moved";
}

TEST_F(Fonts, ColourAndClipping) {
  device().Clear(clear::kTarget, 0xFF000000);
  IntRect r{0, 0, 64, 64};
  font_->DrawTextUtf8("HHHH", &r, 0, 0xFFFF0000);
  auto px = Read();
  // Both flags are needed: some pixel must be strongly red, and no pixel may have noticeable green
  // or blue, which white text or swapped channels would give.
  bool red = false, other = false;
  for (uint32_t p : px) {
    if (R(p) > 200 && G(p) < 30) red = true;
    if (G(p) > 30 || B(p) > 30) other = true;
  }
  EXPECT_TRUE(red);
  EXPECT_FALSE(other);
  // Clipped to a narrow rectangle unless NoClip.
  Ink clipped = Draw("HHHHHHHH", IntRect{0, 0, 20, 64}, 0);
  EXPECT_LT(clipped.right, 20);
  // Eight letters run well past the 20-pixel rectangle. The ink can then reach at most x = 63, the
  // last column that InkBox scans.
  Ink unclipped = Draw("HHHHHHHH", IntRect{0, 0, 20, 64}, text_format::kNoClip);
  EXPECT_GT(unclipped.right, 30);
}

TEST_F(Fonts, WordBreakWrapsAtSpaces) {
  IntRect narrow{0, 0, 30, 64};
  // The three words do not fit into 30 pixels, so at least one break is needed and the height
  // covers two lines or more.
  int h = font_->DrawTextUtf8("Hi Hi Hi", &narrow, text_format::kCalcRect | text_format::kWordBreak, 0xFFFFFFFF);
  EXPECT_GE(h, 2 * font_->LineHeight());
  IntRect single{0, 0, 30, 64};
  // With the single-line flag the newline no longer starts a second line, so the height stays at
  // one line.
  EXPECT_EQ(font_->DrawTextUtf8("Hi\nHi", &single, text_format::kCalcRect | text_format::kSingleLine, 0xFFFFFFFF),
            font_->LineHeight());
}

TEST_F(Fonts, DrawTextLeavesDeviceStatesAsItFoundThem) {
  device().SetRenderState(RenderState::AlphaBlendEnable, 0);
  // Clockwise is not the device's default, so a font that reset the state to its default instead
  // of restoring it would be caught.
  device().SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::Clockwise));
  device().SetFvf(fvf::kPositionNormalTex);
  IntRect r{0, 0, 64, 64};
  std::u16string wide = u"\u00C9t\u00E9";  // UTF-16 text, as the document stores it
  EXPECT_GT(font_->DrawText(wide, &r, 0, 0xFFFFFFFF), 0);
  EXPECT_EQ(device().GetRenderState(RenderState::AlphaBlendEnable), 0u);
  EXPECT_EQ(device().GetRenderState(RenderState::CullMode), static_cast<uint32_t>(Cull::Clockwise));
  EXPECT_EQ(device().GetFvf(), fvf::kPositionNormalTex);
  // Nothing was bound to unit 0 before, so a glyph texture left there by the font would show.
  EXPECT_EQ(device().GetTexture(0), nullptr);
}

TEST_F(Fonts, HeightsAndStyles) {
  auto big = CreateFont(device(), FontDesc{40, 400, true, "Times New Roman"});
  ASSERT_NE(big, nullptr);
  EXPECT_NE(big->MatchedFace().find("Liberation Serif"), std::string::npos) << big->MatchedFace();
  // A positive height is that of the whole line cell, hence close to 40. The font below asks for
  // -40 and must come out taller.
  EXPECT_NEAR(big->LineHeight(), 40, 2);
  auto em = CreateFont(device(), FontDesc{-40, 400, false, "Arial"});
  ASSERT_NE(em, nullptr);
  EXPECT_GT(em->LineHeight(), 40) << "a negative height is the em height, smaller than the cell";
}

}  // namespace
}  // namespace saverloom::gfx::testing
