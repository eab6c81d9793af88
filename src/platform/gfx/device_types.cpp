// Format sizes and vertex-format layout shared by every backend.
#include "platform/gfx/device.h"
#include "platform/gfx/vertex_layout.h"

namespace saverloom::gfx {

// Turns Direct3D format codes into byte sizes and offsets, keeping no state between calls.
// Compressed formats are counted in 4 x 4 blocks, so pitch and row count both depend on
// IsCompressed. LayoutOf walks the vertex bits in a fixed order, and FvfVertexSize returns the
// offset where that walk ends.
bool IsCompressed(Format f) { return f == Format::Dxt1 || f == Format::Dxt3 || f == Format::Dxt5; }

uint32_t FormatBytes(Format f) {
  switch (f) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::V16U16:
    case Format::D24S8:
      return 4;
    case Format::V8U8:
    case Format::Index16:
      return 2;
    case Format::A8:
      return 1;
    case Format::Dxt1:
      return 8;
    case Format::Dxt3:
    case Format::Dxt5:
      return 16;
    case Format::Unknown:
    // Display and depth formats the host weighs; the device makes no surface of them.
    case Format::R8G8B8:
    case Format::R5G6B5:
    case Format::X1R5G5B5:
    case Format::A1R5G5B5:
    case Format::A4R4G4B4:
    case Format::X4R4G4B4:
    case Format::D32:
    case Format::D15S1:
    case Format::D24X8:
    case Format::D24X4S4:
    case Format::D16:
      break;
  }
  // The formats without a size give 0, and so does FormatPitch for them.
  return 0;
}

uint32_t FormatPitch(Format f, uint32_t width) {
  // Rounds up to whole blocks: a Dxt1 level 5 pixels wide has (5 + 3) / 4 = 2 blocks, so 16 bytes.
  if (IsCompressed(f)) return ((width + 3) / 4) * FormatBytes(f);
  return width * FormatBytes(f);
}

uint32_t FormatRows(Format f, uint32_t height) { return IsCompressed(f) ? (height + 3) / 4 : height; }

VertexLayout LayoutOf(uint32_t code) {
  VertexLayout l;
  // Each part present moves the offset on, so the order of the tests is the order in memory. For
  // 0x142: position at 0, diffuse at 12, one two-float set at 16, size 24.
  uint32_t offset = 0;
  uint32_t position = code & fvf::kPositionMask;
  if (position == fvf::kXyz) {
    l.position = {static_cast<int32_t>(offset), 3};
    offset += 12;
  } else if (position == fvf::kXyzRhw) {
    l.position = {static_cast<int32_t>(offset), 4};
    l.pretransformed = true;
    offset += 16;
  }
  if (code & fvf::kNormal) {
    l.normal = {static_cast<int32_t>(offset), 3};
    offset += 12;
  }
  if (code & fvf::kDiffuse) {
    l.diffuse = {static_cast<int32_t>(offset), 4};
    offset += 4;
  }
  if (code & fvf::kSpecular) {
    l.specular = {static_cast<int32_t>(offset), 4};
    offset += 4;
  }
  l.tex_count = (code & fvf::kTexCountMask) >> fvf::kTexCountShift;
  if (l.tex_count > kMaxTexCoordSets) l.tex_count = kMaxTexCoordSets;
  for (uint32_t i = 0; i < l.tex_count; ++i) {
    static constexpr int kSizes[4] = {2, 3, 4, 1};  // D3DFVF_TEXCOORDSIZEn bit values 0..3
    // TexCoordSize3(0) sets bit 16, which gives index 1 and so 3 floats; no bits set gives 2.
    int n = kSizes[(code >> (16 + 2 * i)) & 3];
    l.tex[i] = {static_cast<int32_t>(offset), n};
    offset += 4 * n;
  }
  l.size = offset;
  return l;
}

uint32_t FvfVertexSize(uint32_t code) { return LayoutOf(code).size; }

}  // namespace saverloom::gfx
