// Fonts over FreeType (faces found through font_match.h). Glyphs are rasterised once into an A8 atlas (1024 x 1024,
// shelf-packed; a full atlas is cleared and refilled) and drawn with stage 0 colour = diffuse,
// alpha = atlas coverage x diffuse, blended source alpha / inverse source alpha.
#include "platform/gfx/font.h"
#include "platform/gfx/font_match.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace saverloom::gfx {

namespace {

constexpr uint32_t kAtlasSize = 1024;  // one page holds every glyph of a few faces at 100 px

// One FreeType instance shared by the fonts here, created on first use and kept for the life of
// the process. It stays null when FreeType fails to start, which is why CreateFont tests it before
// opening a face.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  return library;
}

// Cached placement of one rasterised character. A glyph without pixels, such as a space, keeps w
// or h at 0 and takes no atlas room, but its advance still moves the pen.
struct Glyph {
  int x = 0, y = 0, w = 0, h = 0;  // atlas rectangle
  int left = 0, top = 0;           // bitmap offset from the pen (top: above the baseline)
  int advance = 0;                 // pixels
};

// The field order must match fvf::kScreenColorTex: four position floats (16 bytes), the colour (4)
// and one texture coordinate pair (8) make 28 bytes, and Render passes sizeof(Vertex) as the
// stride.
struct Vertex {
  float x, y, z, rhw;
  uint32_t color;
  float u, v;
};

// Joins surrogate pairs so that each element is one character to look up in the face. For example
// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate passes through
// as its own value.
std::u32string FromUtf16(std::u16string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(c);
  }
  return out;
}

// Turns UTF-8 into UTF-16 so that DrawTextUtf8 can share DrawText. A byte that cannot start a
// sequence, or a sequence cut off by the end of the text, becomes U+FFFD.
std::u16string FromUtf8(std::string_view s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    uint8_t c = static_cast<uint8_t>(s[i]);
    char32_t cp = 0xFFFD;
    // The lead byte's top bits give the sequence length. A stray continuation byte gets length 1,
    // so decoding moves on by one byte and picks up again at the next.
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n == 1) cp = c < 0x80 ? c : 0xFFFD;
    else if (i + n <= s.size()) {
      // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
      // four bytes. E2 82 AC starts with 2, then becomes 0x82 and finally 0x20AC.
      cp = c & (0x7F >> n);
      for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    }
    i += n;
    if (cp >= 0x10000) {
      // Above U+FFFF a character needs two units: 0x1F600 leaves 0xF600 after the subtraction,
      // which splits into D83D and DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// A face at one fixed size plus its own glyph atlas. Open must succeed before anything is measured
// or drawn, since the metrics, the face and the atlas are set there. The device is held by
// reference, so it has to outlive every draw through the font.
class FreeTypeFont final : public Font {
 public:
  FreeTypeFont(Device& device, FontDesc desc) : device_(device), desc_(std::move(desc)) {}
  ~FreeTypeFont() override {
    if (face_) FT_Done_Face(face_);
  }

  bool Open(std::string* error) {
    FontFaceMatch match;
    if (!MatchFontFace(desc_, &match, error)) return false;
    const std::string& path = match.path;
    const int index = match.index;
    matched_ = match.matched;
    embolden_ = match.embolden;
    oblique_ = match.oblique;
    if (path.empty() || FT_New_Face(Library(), path.c_str(), index, &face_) != 0) {
      if (error) *error = "FreeType cannot open " + path;
      // Keeps the destructor from releasing a face that was never opened.
      face_ = nullptr;
      return false;
    }
    // A height of 0 means a 16 pixel cell. The request takes 26.6 fixed point, hence the factor
    // 64, and its zeroed width and resolution make FreeType scale the width with the height and
    // read the height as pixels.
    int height = desc_.height == 0 ? 16 : desc_.height;
    FT_Size_RequestRec request{};
    // A positive height is GDI's cell height (ascent + descent), a negative one the em height.
    request.type = height > 0 ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
    request.height = static_cast<FT_Long>(std::abs(height)) * 64;
    if (FT_Request_Size(face_, &request) != 0) {
      if (error) *error = "FreeType cannot size " + path;
      return false;
    }
    // Both metrics are rounded up to whole pixels so that a line has room for its tallest parts:
    // 928 (14.5 px) gives 15. FreeType's descender is negative below the baseline, so -208 is
    // negated first and gives 4.
    ascent_ = static_cast<int>((face_->size->metrics.ascender + 63) / 64);
    descent_ = static_cast<int>((-face_->size->metrics.descender + 63) / 64);
    atlas_ = device_.CreateTexture(kAtlasSize, kAtlasSize, 1, 0, Format::A8, Pool::Managed);
    if (!atlas_) {
      if (error) *error = "no glyph atlas texture";
      return false;
    }
    return true;
  }

  const std::string& MatchedFace() const override { return matched_; }
  int LineHeight() const override { return ascent_ + descent_; }
  // The atlas is in the managed pool, which in Direct3D 9 survives a reset, so there is nothing to
  // release or rebuild around one.
  void OnLostDevice() override {}
  void OnResetDevice() override {}

  int DrawTextUtf8(std::string_view text, IntRect* rect, uint32_t format, uint32_t color) override {
    return DrawText(FromUtf8(text), rect, format, color);
  }

  // Lays the text out, places each line in the rectangle, collects the quads of all glyphs and
  // draws them in one batch. It returns the text's height in pixels, or 0 for a null rectangle.
  int DrawText(std::u16string_view text16, IntRect* rect, uint32_t format, uint32_t color) override {
    if (!rect) return 0;
    std::u32string text = FromUtf16(text16);
    std::vector<Line> lines = Layout(text, *rect, format);
    int line_height = LineHeight();
    int text_height = static_cast<int>(lines.size()) * line_height;
    int width = 0;
    for (auto& l : lines) width = std::max(width, l.width);
    // Measuring changes only the right and bottom edges and draws nothing, though Layout has by
    // then rasterised the glyphs it needed for their widths.
    if (format & text_format::kCalcRect) {
      rect->right = rect->left + width;
      rect->bottom = rect->top + text_height;
      return text_height;
    }
    // Bottom wins over vertical centring when both flags are set, and with neither the text starts
    // at the top. The height of all lines counts, so a wrapped block is aligned as a whole.
    int y = rect->top;
    if (format & text_format::kBottom) y = rect->bottom - text_height;
    else if (format & text_format::kVCenter) y = rect->top + (rect->bottom - rect->top - text_height) / 2;
    std::vector<Vertex> quads;
    bool clip = !(format & text_format::kNoClip);
    for (auto& line : lines) {
      int x = rect->left;
      if (format & text_format::kRight) x = rect->right - line.width;
      else if (format & text_format::kCenter) x = rect->left + (rect->right - rect->left - line.width) / 2;
      int baseline = y + ascent_;
      for (char32_t c : line.text) {
        const Glyph* g = GlyphFor(c);
        if (!g) continue;
        if (g->w > 0 && g->h > 0) AddQuad(&quads, *g, x + g->left, baseline - g->top, color, clip ? rect : nullptr);
        x += g->advance;
      }
      y += line_height;
    }
    if (!quads.empty()) Render(quads);
    return text_height;
  }

 private:
  struct Line {
    std::u32string text;
    int width = 0;
  };

  int Advance(char32_t c) {
    const Glyph* g = GlyphFor(c);
    return g ? g->advance : 0;
  }

  // Splits the text into lines and measures them with the same advances that DrawText later moves
  // the pen by, so alignment and drawing agree. Carriage returns are dropped, and the result holds
  // at least one line, so even empty text has the height of one.
  std::vector<Line> Layout(const std::u32string& text, const IntRect& rect, uint32_t format) {
    std::vector<Line> lines;
    bool single = (format & text_format::kSingleLine) != 0;
    // A measuring call with an empty or inverted rectangle gives no width to wrap at, so its lines
    // break only at newlines.
    bool wrap = !single && (format & text_format::kWordBreak) && !(format & text_format::kCalcRect && rect.right <= rect.left);
    int max_width = rect.right - rect.left;
    Line current;
    auto flush = [&] {
      lines.push_back(current);
      current = Line{};
    };
    size_t i = 0;
    while (i < text.size()) {
      char32_t c = text[i];
      if (c == U'\r') {
        ++i;
        continue;
      }
      if (c == U'\n') {
        // In single-line mode a newline turns into a space, which keeps the words on either side
        // apart.
        if (single) {
          current.text.push_back(U' ');
          current.width += Advance(U' ');
        } else {
          flush();
        }
        ++i;
        continue;
      }
      // One word (with its trailing spaces) at a time, so breaks fall between words.
      size_t end = i;
      while (end < text.size() && text[end] != U' ' && text[end] != U'\n' && text[end] != U'\r') ++end;
      int word_width = 0;
      for (size_t k = i; k < end; ++k) word_width += Advance(text[k]);
      // With 70 pixels used of 100, a word of 40 moves to the next line while one of 30 still fits
      // exactly. A word wider than the rectangle is not split; on an empty line it is placed as it
      // is.
      if (wrap && !current.text.empty() && current.width + word_width > max_width) {
        // Spaces left hanging at a wrap are taken out of the width, as they would shift
        // right-aligned and centred lines. Those before an explicit newline or at the end of the
        // text stay counted.
        while (!current.text.empty() && current.text.back() == U' ') {
          current.width -= Advance(U' ');
          current.text.pop_back();
        }
        flush();
      }
      current.text.append(text, i, end - i);
      current.width += word_width;
      i = end;
      while (i < text.size() && text[i] == U' ') {
        current.text.push_back(U' ');
        current.width += Advance(U' ');
        ++i;
      }
    }
    // Text ending in a newline gets no extra empty line, since nothing is pending by then.
    if (!current.text.empty() || lines.empty()) flush();
    return lines;
  }

  // Returns the cached glyph or rasterises it and copies it into the atlas. The pointer refers
  // into glyphs_, which a later call may clear, so use it before asking for another glyph. Null
  // means the glyph failed to load or render, or is too large for the atlas; that result is not
  // cached.
  const Glyph* GlyphFor(char32_t c) {
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return &it->second;
    // A character the face lacks gives index 0, so the face's own missing-glyph shape is loaded
    // and cached for it.
    FT_UInt index = FT_Get_Char_Index(face_, c);
    if (FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT) != 0) return nullptr;
    // Synthetic styles work on the loaded outline, so they come before rendering; the size,
    // offsets and advance read below then include their effect.
    if (embolden_) FT_GlyphSlot_Embolden(face_->glyph);
    if (oblique_) FT_GlyphSlot_Oblique(face_->glyph);
    if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
    const FT_Bitmap& bm = face_->glyph->bitmap;
    Glyph g;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.left = face_->glyph->bitmap_left;
    g.top = face_->glyph->bitmap_top;
    // Rounds the 26.6 advance to the nearest pixel, which keeps the pen on whole pixels: 672 (10.5
    // px) gives 11.
    g.advance = static_cast<int>((face_->glyph->advance.x + 32) / 64);
    if (g.w > 0 && g.h > 0) {
      if (g.w + 1 > static_cast<int>(kAtlasSize) || g.h + 1 > static_cast<int>(kAtlasSize)) return nullptr;
      // Glyphs fill a shelf from left to right with one free pixel after each. At shelf_x_ 1000 a
      // glyph 30 wide would need 1031, so a new shelf opens below the tallest glyph of the current
      // one.
      if (shelf_x_ + g.w + 1 > static_cast<int>(kAtlasSize)) {
        shelf_x_ = 0;
        shelf_y_ += shelf_h_ + 1;
        shelf_h_ = 0;
      }
      if (shelf_y_ + g.h + 1 > static_cast<int>(kAtlasSize)) {
        // Full: start over (glyphs already drawn this frame are gone from the atlas only after this call).
        glyphs_.clear();
        shelf_x_ = shelf_y_ = shelf_h_ = 0;
      }
      g.x = shelf_x_;
      g.y = shelf_y_;
      shelf_x_ += g.w + 1;
      shelf_h_ = std::max(shelf_h_, g.h);
      LockedRect r;
      if (atlas_->LockRect(0, &r) == Result::Ok) {
        auto* dst = static_cast<uint8_t*>(r.bits);
        // The rows are copied one by one because the bitmap and the locked texture each have their
        // own pitch, which may exceed the glyph's width.
        for (int row = 0; row < g.h; ++row)
          std::memcpy(dst + static_cast<size_t>(g.y + row) * r.pitch + g.x, bm.buffer + static_cast<ptrdiff_t>(row) * bm.pitch,
                      static_cast<size_t>(g.w));
        atlas_->UnlockRect(0);
      }
    }
    return &glyphs_.emplace(c, g).first->second;
  }

  // Appends two triangles for one glyph, with x and y as the top left pixel. The caller passes
  // only glyphs with a width and height above 0, which the divisions below rely on. A null clip
  // leaves the quad whole.
  void AddQuad(std::vector<Vertex>* out, const Glyph& g, int x, int y, uint32_t color, const IntRect* clip) {
    float x0 = static_cast<float>(x), y0 = static_cast<float>(y), x1 = x0 + g.w, y1 = y0 + g.h;
    float u0 = static_cast<float>(g.x) / kAtlasSize, v0 = static_cast<float>(g.y) / kAtlasSize;
    float u1 = static_cast<float>(g.x + g.w) / kAtlasSize, v1 = static_cast<float>(g.y + g.h) / kAtlasSize;
    if (clip) {
      // Clip the quad to the rectangle, moving its texture coordinates with it.
      float cx0 = std::max(x0, static_cast<float>(clip->left)), cy0 = std::max(y0, static_cast<float>(clip->top));
      float cx1 = std::min(x1, static_cast<float>(clip->right)), cy1 = std::min(y1, static_cast<float>(clip->bottom));
      if (cx0 >= cx1 || cy0 >= cy1) return;
      // Texture step per screen pixel, 1/1024 here because glyphs are drawn at their atlas size.
      // Cutting 5 pixels off the left thus moves u0 by 5 texels and leaves the remaining pixels
      // unscaled.
      float du = (u1 - u0) / (x1 - x0), dv = (v1 - v0) / (y1 - y0);
      u0 += (cx0 - x0) * du;
      u1 -= (x1 - cx1) * du;
      v0 += (cy0 - y0) * dv;
      v1 -= (y1 - cy1) * dv;
      x0 = cx0;
      y0 = cy0;
      x1 = cx1;
      y1 = cy1;
    }
    // Pixel corners sit at -0.5 in Direct3D's screen space, so texels land on pixels exactly.
    x0 -= 0.5f;
    y0 -= 0.5f;
    x1 -= 0.5f;
    y1 -= 0.5f;
    Vertex a{x0, y0, 0, 1, color, u0, v0}, b{x1, y0, 0, 1, color, u1, v0}, c{x0, y1, 0, 1, color, u0, v1},
        d{x1, y1, 0, 1, color, u1, v1};
    out->insert(out->end(), {a, b, c, c, b, d});
  }

  // Draws the batch with the atlas on stage 0, between saving and restoring the device's states.
  void Render(const std::vector<Vertex>& vertices) {
    Device& d = device_;
    // Save what we change; DrawText leaves the device as it found it.
    const RenderState kStates[] = {RenderState::AlphaBlendEnable, RenderState::SrcBlend, RenderState::DestBlend,
                                   RenderState::BlendOp, RenderState::CullMode, RenderState::ZEnable,
                                   RenderState::AlphaTestEnable, RenderState::FillMode, RenderState::ColorWriteEnable,
                                   RenderState::SpecularEnable};
    const StageState kStage[] = {StageState::ColorOp, StageState::ColorArg1, StageState::ColorArg2, StageState::AlphaOp,
                                 StageState::AlphaArg1, StageState::AlphaArg2, StageState::TexCoordIndex,
                                 StageState::TextureTransformFlags};
    const SamplerState kSampler[] = {SamplerState::MinFilter, SamplerState::MagFilter, SamplerState::MipFilter,
                                     SamplerState::AddressU, SamplerState::AddressV};
    uint32_t rs[std::size(kStates)], ts[std::size(kStage)], ss[std::size(kSampler)];
    // Each saved array runs parallel to its list, and the loops at the end write the values back
    // by the same index. A state newly set below must also be added to its list, or its value
    // would leak to the caller.
    for (size_t i = 0; i < std::size(kStates); ++i) rs[i] = d.GetRenderState(kStates[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) ts[i] = d.GetTextureStageState(0, kStage[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) ss[i] = d.GetSamplerState(0, kSampler[i]);
    uint32_t stage1 = d.GetTextureStageState(1, StageState::ColorOp);
    uint32_t fvf = d.GetFvf();
    auto texture = d.GetTexture(0);

    d.SetRenderState(RenderState::AlphaBlendEnable, 1);
    d.SetRenderState(RenderState::SrcBlend, static_cast<uint32_t>(Blend::SrcAlpha));
    d.SetRenderState(RenderState::DestBlend, static_cast<uint32_t>(Blend::InvSrcAlpha));
    d.SetRenderState(RenderState::BlendOp, static_cast<uint32_t>(BlendOp::Add));
    d.SetRenderState(RenderState::CullMode, static_cast<uint32_t>(Cull::None));
    // Text is drawn over what is already on the target, so the depth test is off and the z of 0 in
    // the vertices plays no part.
    d.SetRenderState(RenderState::ZEnable, 0);
    d.SetRenderState(RenderState::AlphaTestEnable, 0);
    d.SetRenderState(RenderState::FillMode, static_cast<uint32_t>(Fill::Solid));
    d.SetRenderState(RenderState::ColorWriteEnable, 0xF);
    d.SetRenderState(RenderState::SpecularEnable, 0);
    // An A8 texture reads as black, so the colour has to come from the vertex alone; modulating it
    // with the texture would turn all text black.
    d.SetTextureStageState(0, StageState::ColorOp, static_cast<uint32_t>(TextureOp::SelectArg2));
    d.SetTextureStageState(0, StageState::ColorArg1, arg::kTexture);
    d.SetTextureStageState(0, StageState::ColorArg2, arg::kDiffuse);
    d.SetTextureStageState(0, StageState::AlphaOp, static_cast<uint32_t>(TextureOp::Modulate));
    d.SetTextureStageState(0, StageState::AlphaArg1, arg::kTexture);
    d.SetTextureStageState(0, StageState::AlphaArg2, arg::kDiffuse);
    d.SetTextureStageState(0, StageState::TexCoordIndex, 0);
    d.SetTextureStageState(0, StageState::TextureTransformFlags, ttff::kDisable);
    // Disabling stage 1 ends the stage chain there, so a second texture set up by the caller
    // cannot alter the text.
    d.SetTextureStageState(1, StageState::ColorOp, static_cast<uint32_t>(TextureOp::Disable));
    // Quads map one texel to one pixel, so point sampling reproduces the rasterised coverage
    // unchanged.
    d.SetSamplerState(0, SamplerState::MinFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(0, SamplerState::MagFilter, static_cast<uint32_t>(Filter::Point));
    d.SetSamplerState(0, SamplerState::MipFilter, static_cast<uint32_t>(Filter::None));
    d.SetSamplerState(0, SamplerState::AddressU, static_cast<uint32_t>(Address::Clamp));
    d.SetSamplerState(0, SamplerState::AddressV, static_cast<uint32_t>(Address::Clamp));
    d.SetTexture(0, atlas_);
    d.SetFvf(fvf::kScreenColorTex);
    // Each quad has six vertices, so the count of vertices divided by 3 gives its two triangles.
    d.DrawPrimitiveUp(PrimitiveType::TriangleList, static_cast<uint32_t>(vertices.size() / 3), vertices.data(), sizeof(Vertex));

    for (size_t i = 0; i < std::size(kStates); ++i) d.SetRenderState(kStates[i], rs[i]);
    for (size_t i = 0; i < std::size(kStage); ++i) d.SetTextureStageState(0, kStage[i], ts[i]);
    for (size_t i = 0; i < std::size(kSampler); ++i) d.SetSamplerState(0, kSampler[i], ss[i]);
    d.SetTextureStageState(1, StageState::ColorOp, stage1);
    d.SetFvf(fvf);
    d.SetTexture(0, texture);
  }

  Device& device_;
  FontDesc desc_;
  FT_Face face_ = nullptr;
  std::string matched_;
  bool embolden_ = false, oblique_ = false;
  int ascent_ = 0, descent_ = 0;
  std::shared_ptr<Texture> atlas_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  // Next free position in the atlas: x on the open shelf, that shelf's top, and the height of its
  // tallest glyph so far.
  int shelf_x_ = 0, shelf_y_ = 0, shelf_h_ = 0;
};

}  // namespace

// Returns a font that is ready to draw, or null with the reason in *error when one was passed. If
// Open fails part way, dropping the object releases the face it had opened.
std::shared_ptr<Font> CreateFont(Device& device, const FontDesc& desc, std::string* error) {
  if (!Library()) {
    if (error) *error = "FreeType did not start";
    return nullptr;
  }
  auto font = std::make_shared<FreeTypeFont>(device, desc);
  if (!font->Open(error)) return nullptr;
  return font;
}

}  // namespace saverloom::gfx
