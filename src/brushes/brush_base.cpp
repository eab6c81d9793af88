/*
 * Gives brushes their common drawing: an effect laid over the picture through a mask.
 * AttachResources comes first; it fetches the effect and the mask, and MaskExtentOf sorts the mask
 * into empty, partial and full cells. The draw methods turn those cells into meshes, so that empty
 * areas are skipped or merely copied and full ones can use a technique of their own. The meshes
 * are kept between frames and rebuilt when the layer's size changes. Grid brushes also need
 * SetupGrid, then BuildGeometry or FillGrid, before they draw.
 */
#include "brushes/brush_base.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "media/resource_table.h"
#include "drawing/image_layer.h"
#include "drawing/layer_globals.h"
#include "drawing/render_context.h"
#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/render_states.h"
#include "params/param_fields.h"
#include "platform/gfx/device.h"
#include "platform/gfx/effect.h"

namespace saverloom {

namespace {
constexpr float kPi = 3.1415927f;
}  // namespace


Vector4 RotatedUnitX(float radians) { return {std::cos(radians), std::sin(radians), 0.0f, 1.0f}; }

void SetSlider(UINTSclaleTo<float>& slider, unsigned int value, float scale, float offset) {
  slider.SetScaleOffset(scale, offset);
  slider.SetValue(value);
}

// Value noise: each integer gets a fixed pseudo-random value and the cosine weight eases between
// two neighbours. At x = 2.5 the weight is 0.5, so the result is the mean of the values at 2 and
// 3. The same x gives the same result on each call.
float Noise1D(float x) {
  const auto i = static_cast<int32_t>(x);
  const float t = (1.0f - std::cos((x - static_cast<float>(i)) * kPi)) * 0.5f;
  auto value = [](int32_t n) {
    // Unsigned arithmetic, because the products overflow on purpose and must wrap. The low 31 bits
    // divided by 2^30 lie in 0..2, so the value lies in -1..1.
    const uint32_t h = static_cast<uint32_t>(n) ^ (static_cast<uint32_t>(n) << 13);
    const uint32_t mixed = h * (h * h * 15731u + 789221u) - 771171059u;
    return 1.0f - static_cast<float>(mixed & 0x7FFFFFFFu) / 1073741824.0f;
  };
  return value(i) * (1.0f - t) + value(i + 1) * t;
}

// Each octave doubles the frequency and multiplies the weight by c. The sum is not normalised:
// with c = 0.5 and three octaves the weights are 1, 0.5 and 0.25, so it can reach 1.75 either way.
// b must not be 0, since Noise1D converts the quotient to an integer.
float FractalNoise(float a, float b, float c, int octaves) {
  float sum = 0.0f, weight = 1.0f, frequency = 1.0f;
  for (int k = 0; k < octaves; ++k) {
    sum += weight * Noise1D(frequency * a / b);
    weight *= c;
    frequency *= 2.0f;
  }
  return sum;
}

// Red sits in the lowest byte, so 0x0000FF gives {1, 0, 0} and 0xFF0000 gives {0, 0, 1}.
std::array<float, 3> ColourFloats(uint32_t colorref) {
  return {static_cast<float>(colorref & 0xFF) / 255.0f, static_cast<float>((colorref >> 8) & 0xFF) / 255.0f,
          static_cast<float>((colorref >> 16) & 0xFF) / 255.0f};
}

std::shared_ptr<gfx::Texture> CurrentTexture(DS_DocResManager& table, const FileLinkValue& link) {
  // An empty link is answered without asking the table for an image. A link whose entry holds no
  // texture also ends as null, so callers have one case to test.
  if (link.path.empty() && link.key == 0) return nullptr;
  const ImageEntry& image = table.GetImage(link);
  return image.textures.empty() ? nullptr : image.textures.front();
}

bool operator==(const UvRect& a, const UvRect& b) {
  return a.u0 == b.u0 && a.v0 == b.v0 && a.u1 == b.u1 && a.v1 == b.v1;
}

// Scans the top level once for three results: the rectangle around the texels above 0, whether all
// texels are 255, and the kind of each cell in a kMaskCells x kMaskCells grid. Where no cell list
// is returned, the draw methods see the wrong list size and fall back to drawing without cells.
MaskExtent MaskExtentOf(gfx::Texture* mask) {
  using gfx::Format;
  if (!mask) return {UvRect{}, true, {}};
  if (mask->LevelCount() == 0) return {};
  const gfx::SurfaceDesc desc = mask->LevelDesc(0);
  // The shaders read the mask's red channel.
  int bytes = 0, red = 0;
  if (desc.format == Format::A8R8G8B8 || desc.format == Format::X8R8G8B8) {
    bytes = 4;
    // These formats lie in memory as blue, green, red, alpha, which puts red at byte 2.
    red = 2;
  } else if (desc.format == Format::A8) {
    return {UvRect{0.0f, 0.0f, 0.0f, 0.0f}, false, {}};  // colour reads as 0
  } else {
    return {};
  }
  if (desc.width == 0 || desc.height == 0) return {};
  gfx::LockedRect locked;
  // From here the texture stays locked until UnlockRect below, so the scan between them must not
  // return early.
  if (mask->LockRect(0, &locked, gfx::lock::kReadOnly) != gfx::Result::Ok || !locked.bits) return {};
  // The bounds start inverted so that the first lit texel replaces them; right still at -1 after
  // the scan means that no texel was above 0.
  int left = static_cast<int>(desc.width), right = -1, top = static_cast<int>(desc.height), bottom = -1;
  bool full = true;
  std::vector<uint8_t> cells(kMaskCells * kMaskCells, kCellEmpty);
  std::vector<uint8_t> partial(kMaskCells * kMaskCells, 0);
  const int width = static_cast<int>(desc.width), height = static_cast<int>(desc.height);
  // The clamp lets callers pass x - 1 and x + 1 at the mask's edges: -1 falls into the first cell
  // and size into the last.
  auto cellOf = [](int texel, int size) { return std::clamp(texel * kMaskCells / size, 0, kMaskCells - 1); };
  for (int y = 0; y < static_cast<int>(desc.height); ++y) {
    const auto* row = static_cast<const uint8_t*>(locked.bits) + static_cast<ptrdiff_t>(y) * locked.pitch;
    int first = -1, last = -1;
    for (int x = 0; x < static_cast<int>(desc.width); ++x) {
      const uint8_t level = row[x * bytes + red];
      full = full && level == 255;
      // A shortcut with the same outcome as the loops below: a full texel whose neighbours share
      // its cell can only mark that one cell, and never as partial.
      if (level == 255 && x > 0 && y > 0 && x + 1 < width && y + 1 < height &&
          cellOf(x - 1, width) == cellOf(x + 1, width) && cellOf(y - 1, height) == cellOf(y + 1, height)) {
        // Inside a cell: no neighbour of another cell to mark.
        cells[cellOf(y, height) * kMaskCells + cellOf(x, width)] = kCellFull;
        if (first < 0) first = x;
        last = x;
        continue;
      }
      // A texel marks the cells of its direct neighbours as well as its own, so a sample near a
      // cell's border that blends adjacent texels still meets the kind its cell promises. The
      // loops also run over the cells in between, so a mask with fewer texels than cells leaves no
      // gaps.
      for (int cy = cellOf(y - 1, height); cy <= cellOf(y + 1, height); ++cy) {
        for (int cx = cellOf(x - 1, width); cx <= cellOf(x + 1, width); ++cx) {
          if (level < 255) partial[cy * kMaskCells + cx] = 1;
          if (level > 0) cells[cy * kMaskCells + cx] = kCellFull;
        }
      }
      if (level == 0) continue;
      if (first < 0) first = x;
      last = x;
    }
    if (first < 0) continue;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    // Rows are visited downwards, so the latest lit row is the bottom one and needs no max.
    bottom = y;
  }
  mask->UnlockRect(0);
  // A cell seen both lit and below 255 becomes partial. One marked only in `partial` had no lit
  // texel near it and stays empty.
  for (size_t i = 0; i < cells.size(); ++i) {
    if (cells[i] == kCellFull && partial[i]) cells[i] = kCellPartial;
  }
  if (right < 0) return {UvRect{0.0f, 0.0f, 0.0f, 0.0f}, false, {}};
  // The bounds get a margin of one texel, held inside 0..1. `right` is the last lit texel itself,
  // so its far edge is right + 1 and the margin makes it right + 2: lit texels 10 to 19 of 100
  // give 0.09 to 0.21.
  const float w = static_cast<float>(desc.width), h = static_cast<float>(desc.height);
  return {{std::max(0.0f, (left - 1) / w), std::max(0.0f, (top - 1) / h), std::min(1.0f, (right + 2) / w),
           std::min(1.0f, (bottom + 2) / h)},
          full,
          std::move(cells)};
}

// DS_FX_Constructor

DS_FX_Constructor::DS_FX_Constructor() : maskId(NewRandomGuid()) {}

std::unique_ptr<DS_ABObj> DS_FX_Constructor::CreateInstance(UnitContext& unit) {
  // MakeRuntime may give nothing, and without a resource table the brush is returned unattached.
  // It then has no effect, a case in which the draw methods here return early.
  std::unique_ptr<DS_BrushObj> brush = MakeRuntime(unit);
  if (brush && unit.resources) brush->AttachResources(*unit.resources, unit.resources->brushTextures[maskId]);
  return brush;
}

// EmbeddedBrush

EmbeddedBrush::~EmbeddedBrush() = default;

// The brush is made on the first call and kept, so a later call with another description still
// returns the first brush until Reset drops it. A failed attempt is repeated on the next call.
DS_BrushObj* EmbeddedBrush::For(const DS_FX_Constructor& description) {
  if (!brush_) brush_ = description.MakeRuntime(unit_);
  return brush_.get();
}

void EmbeddedBrush::Attach(const DS_FX_Constructor& description, DS_DocResManager& table, MaskSlot& mask) {
  // The unit is filled in before For, because a brush made there is given this unit.
  unit_.resources = &table;
  unit_.device = table.device();
  if (DS_BrushObj* brush = For(description)) brush->AttachResources(table, mask);
}

void EmbeddedBrush::Reset() { brush_.reset(); }

// DS_BrushObj

void DS_BrushObj::AttachResources(DS_DocResManager& table, MaskSlot& maskSlot) {
  effect_ = table.GetEffect(desc().effectFile.value, desc().BuiltInEffect());
  mask_ = maskSlot;
  // The mask is measured here and not while drawing, so pixels changed later are not noticed until
  // the resources are attached again.
  maskExtent_ = MaskExtentOf(mask_.get());
}

// Makes the buffers and the fixed index pattern; the vertices stay unwritten until FillGrid. With
// 2 columns and 1 row there are 6 vertices, and the first cell has a = 0 and b = 3, giving the
// triangles 0, 1, 3 and 3, 1, 4.
void DS_BrushObj::SetupGrid(gfx::Device& device, unsigned int columns, unsigned int rows) {
  using namespace gfx;
  grid_.columns = columns;
  grid_.rows = rows;
  grid_.triangleList = true;
  Geometry& g = grid_.geometry;
  g = Geometry{};
  g.type = PrimitiveType::TriangleList;
  g.vertexCount = (columns + 1) * (rows + 1);
  g.primitiveCount = grid_.TriangleCount();
  // 16-bit indices: a grid never needs more than a few hundred vertices.
  if (columns == 0 || rows == 0 || g.vertexCount > 65536) {
    // Zero counts mark a grid that cannot be drawn; DrawGrid and the cell methods test
    // primitiveCount and return.
    g.vertexCount = g.primitiveCount = 0;
    return;
  }
  g.vertices = device.CreateVertexBuffer(g.vertexCount * sizeof(TexVertex), usage::kWriteOnly, fvf::kPositionTex,
                                         Pool::Managed);
  g.indices = device.CreateIndexBuffer(6 * columns * rows * sizeof(uint16_t), usage::kWriteOnly, Pool::Managed);
  if (!g.indices) return;
  auto* index = static_cast<uint16_t*>(g.indices->Lock());
  if (!index) return;
  for (unsigned int j = 0; j < rows; ++j) {
    for (unsigned int k = 0; k < columns; ++k) {
      const auto a = static_cast<uint16_t>((columns + 1) * j + k);
      const auto b = static_cast<uint16_t>((columns + 1) * (j + 1) + k);
      for (uint16_t i : {a, static_cast<uint16_t>(a + 1), b, b, static_cast<uint16_t>(a + 1),
                         static_cast<uint16_t>(b + 1)}) {
        *index++ = i;
      }
    }
  }
  g.indices->Unlock();
}

// Each corner's texture coordinate is its own place on the layer, so the grid shows the background
// lying beneath it: x = 480 on a layer 1920 wide gets u = 0.25. A size of 0 is taken as 1 to avoid
// dividing by it.
void DS_BrushObj::BuildGeometry() {
  const LayerGlobals& view = unit().globals;
  const float w = view.width > 0 ? view.width : 1.0f;
  const float h = view.height > 0 ? view.height : 1.0f;
  CornerUvs uv;
  const MediaQuad& quad = desc().quad;
  for (int k = 0; k < 4; ++k) uv[k] = {quad.corners[k].Get().x / w, quad.corners[k].Get().y / h};
  FillGrid(uv);
}

void DS_BrushObj::FillGrid(const CornerUvs& uv) {
  // Kept because DrawGridCells builds its own vertices from the quad's corners and needs the same
  // coordinates.
  gridUvs_ = uv;
  // SizeOf never gives less than 1, so a width of 0 cannot match and forces DrawGridCells to
  // rebuild.
  cellsWidth_ = 0.0f;  // the cell meshes follow the grid
  Geometry& g = grid_.geometry;
  if (!g.vertices || grid_.columns == 0 || grid_.rows == 0) return;
  TexVertex corner[4];
  for (int k = 0; k < 4; ++k) {
    const Vector3 p = desc().quad.corners[k].Get();
    corner[k] = {p.x, p.y, p.z, uv[k][0], uv[k][1]};
  }
  auto lerp = [](const TexVertex& a, const TexVertex& b, float f) {
    return TexVertex{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.u + (b.u - a.u) * f,
                     a.v + (b.v - a.v) * f};
  };
  auto* out = static_cast<TexVertex*>(g.vertices->Lock());
  if (!out) return;
  const unsigned int c = grid_.columns, r = grid_.rows;
  for (unsigned int j = 0; j <= r; ++j) {
    const float fj = static_cast<float>(j) / static_cast<float>(r);
    // j moves along the edges from P0 to P2 and from P1 to P3, and i moves between the two points
    // found. With c = 2 and r = 4, vertex 4 is j = 1, i = 1: a quarter of the way towards P2 and
    // P3, halfway from the first edge to the second.
    const TexVertex top = lerp(corner[0], corner[2], fj);
    const TexVertex bottom = lerp(corner[1], corner[3], fj);
    for (unsigned int i = 0; i <= c; ++i) out[i + (c + 1) * j] = lerp(top, bottom, static_cast<float>(i) / c);
  }
  g.vertices->Unlock();
}

void DS_BrushObj::AdvanceTime(float localTime) { speed_.Advance(localTime, desc().speed.Mapped()); }

// A layer without a size counts as 1 x 1, so callers can divide by either side.
LayerSize SizeOf(const DS_2D_Light& layer) {
  return {layer.GetWidth() > 0 ? static_cast<float>(layer.GetWidth()) : 1.0f,
          layer.GetHeight() > 0 ? static_cast<float>(layer.GetHeight()) : 1.0f};
}

float LayerAspect(const DS_2D_Light& layer) {
  const LayerSize size = SizeOf(layer);
  return size.width / size.height;
}

void DS_BrushObj::DrawFullTarget(DS_2D_Light& layer) {
  if (!effect_) return;  // no effect, nothing drawn: the slide plays on
  const float aspect = LayerAspect(layer);
  const float s = desc().scale.Mapped() != 0.0f ? desc().scale.Mapped() : 1.0f;
  effect_->SetTechnique(desc().MainTechnique());
  // A scale of 0 has been replaced by 1 above. On a 1920 x 1080 layer with s = 2 the values are
  // 0.889 and 0.5, the aspect making up for the wider side.
  const float scaleValues[2] = {aspect / s, 1.0f / s};
  effect_->SetFloatArray("Scale", scaleValues, 2);
  effect_->SetTexture("Mask", mask_);
  effect_->SetTexture("Background", layer.GetSceneTexture());
  // Over the picture the brush changes nothing outside its mask; from a scene copy it
  // rewrites the whole target.
  if (desc().sceneCopyFlag.Get() != 0) {
    DrawSceneCopyParts(layer);
  } else {
    DrawScreenPart(layer, maskExtent_.bounds);
  }
}

namespace {

// `r` cut into n x n, appended to `out`.
void Split(const UvRect& r, int n, std::vector<UvRect>& out) {
  // Neighbouring pieces compute their common edge with the same expression and the same k, so the
  // edges match exactly and leave no cracks.
  auto at = [n](float a, float b, int k) { return a + (b - a) * static_cast<float>(k) / static_cast<float>(n); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) out.push_back({at(r.u0, r.u1, i), at(r.v0, r.v1, j), at(r.u0, r.u1, i + 1), at(r.v0, r.v1, j + 1)});
}

// A quad's corners with their texture coordinates.
using Corners = std::array<TexVertex, 4>;

// The point at (s, t) of the quad: s from its left edge (P0, P1) to its right (P2, P3), t from
// its top (P0, P2) to its bottom (P1, P3).
TexVertex At(const Corners& p, float s, float t) {
  auto lerp = [](const TexVertex& a, const TexVertex& b, float f) {
    return TexVertex{a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f, a.u + (b.u - a.u) * f,
                     a.v + (b.v - a.v) * f};
  };
  // Position and texture coordinates are blended together, so a piece cut from an upright
  // rectangle samples the same texels as the uncut one.
  return lerp(lerp(p[0], p[2], s), lerp(p[1], p[3], s), t);
}

// Pieces of the quad given as (s, t) rectangles, indexed.
Geometry QuadPiecesMesh(gfx::Device& device, const Corners& corners, const std::vector<UvRect>& pieces) {
  Geometry mesh;
  // 16384 pieces of 4 vertices make 65536, whose last index, 65535, still fits. Above that, as for
  // no pieces at all, the mesh comes back without vertices, which callers must test before
  // drawing.
  if (pieces.empty() || pieces.size() > 16384) return mesh;  // 16-bit indices
  mesh.type = gfx::PrimitiveType::TriangleList;
  mesh.vertexCount = static_cast<uint32_t>(4 * pieces.size());
  mesh.primitiveCount = static_cast<uint32_t>(2 * pieces.size());
  mesh.vertices = device.CreateVertexBuffer(mesh.vertexCount * sizeof(TexVertex), gfx::usage::kWriteOnly,
                                            gfx::fvf::kPositionTex, gfx::Pool::Managed);
  mesh.indices = device.CreateIndexBuffer(static_cast<uint32_t>(6 * pieces.size() * sizeof(uint16_t)),
                                          gfx::usage::kWriteOnly, gfx::Pool::Managed);
  if (!mesh.vertices || !mesh.indices) return Geometry{};
  auto* vertex = static_cast<TexVertex*>(mesh.vertices->Lock());
  auto* index = static_cast<uint16_t*>(mesh.indices->Lock());
  if (vertex && index) {
    uint16_t first = 0;
    for (const UvRect& r : pieces) {
      *vertex++ = At(corners, r.u0, r.v0);
      *vertex++ = At(corners, r.u1, r.v0);
      *vertex++ = At(corners, r.u0, r.v1);
      *vertex++ = At(corners, r.u1, r.v1);
      // Vertices are written left to right, then top to bottom, so 1 and 2 form the diagonal
      // shared by both triangles.
      for (uint16_t i : {0, 1, 2, 2, 1, 3}) *index++ = static_cast<uint16_t>(first + i);
      first = static_cast<uint16_t>(first + 4);
    }
  }
  // Each buffer is unlocked if its own lock succeeded, even when the other one failed and the mesh
  // is given up.
  if (vertex) mesh.vertices->Unlock();
  if (index) mesh.indices->Unlock();
  return vertex && index ? mesh : Geometry{};
}

// Quads of the screen mesh's layout (layer position u * width, v * height) over `cells`, each
// cut into n x n.
Geometry PartsMesh(gfx::Device& device, const std::vector<UvRect>& cells, const LayerSize& size, int n) {
  // Each cell becomes n x n pieces, and the total must stay within the limit of QuadPiecesMesh or
  // nothing is drawn.
  std::vector<UvRect> parts;
  for (const UvRect& c : cells) Split(c, n, parts);
  const Corners screen{TexVertex{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, TexVertex{0.0f, size.height, 0.0f, 0.0f, 1.0f},
                       TexVertex{size.width, 0.0f, 0.0f, 1.0f, 0.0f}, TexVertex{size.width, size.height, 0.0f, 1.0f, 1.0f}};
  return QuadPiecesMesh(device, screen, parts);
}

}  // namespace

// Draws the effect over `area` with the technique and parameters already set by the caller. A
// whole, uncut area uses the layer's own screen mesh; otherwise two meshes are built, for partial
// and for full cells, and kept while area and layer size stay the same.
void DS_BrushObj::DrawScreenPart(DS_2D_Light& layer, const UvRect& area) {
  if (!effect_ || area.Empty()) return;
  if (area.Whole() && partSubdivisions_ <= 1) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
    return;
  }
  const LayerSize size = SizeOf(layer);
  if (!(partArea_ == area) || partWidth_ != size.width || partHeight_ != size.height) {
    gfx::Device* device = layer.device();
    if (!device) return;
    // The mask's cells inside the area (those it fills apart), or the area as one cell.
    std::vector<UvRect> parts, fullParts;
    const std::vector<uint8_t>& cells = maskExtent_.cells;
    // The cells describe the mask, so they are used only when the area is the mask's own bounds.
    // Any other area is drawn in full as partial pieces.
    if (area == maskExtent_.bounds && cells.size() == kMaskCells * kMaskCells) {
      const float step = 1.0f / kMaskCells;
      for (int cy = 0; cy < kMaskCells; ++cy) {
        for (int cx = 0; cx < kMaskCells; ++cx) {
          const uint8_t cell = cells[cy * kMaskCells + cx];
          if (cell == kCellEmpty) continue;
          // Cells are clipped to the area: one spanning 0.25 to 0.5 with bounds that start at 0.3
          // is drawn from 0.3 to 0.5.
          const UvRect r{std::max(area.u0, cx * step), std::max(area.v0, cy * step),
                         std::min(area.u1, (cx + 1) * step), std::min(area.v1, (cy + 1) * step)};
          if (!r.Empty()) (cell == kCellFull ? fullParts : parts).push_back(r);
        }
      }
    } else {
      // Vertex warps want cells of the mask's size here too.
      Split(area, partSubdivisions_ > 1 ? kMaskCells : 1, parts);
    }
    partMesh_ = PartsMesh(*device, parts, size, partSubdivisions_);
    fullPartMesh_ = PartsMesh(*device, fullParts, size, partSubdivisions_);
    partArea_ = area;
    partWidth_ = size.width;
    partHeight_ = size.height;
  }
  const gfx::Matrix& world = layer.GetScreenMesh().world;
  // Set on each call, as the kept meshes would otherwise hold the screen mesh's earlier transform.
  partMesh_.world = fullPartMesh_.world = world;
  if (partMesh_.vertices) layer.DrawMeshWithEffect(partMesh_, *effect_);
  if (!fullPartMesh_.vertices) return;
  // Where the mask is full the brush replaces the picture: drawn opaque when the effect can,
  // else with its technique for a full mask when it has one.
  const std::string technique = effect_->CurrentTechnique();
  const bool opaque = opaqueWhereFull_ && technique == "Main" && effect_->SetTechnique("MainOpaque");
  // Tried only when the opaque technique was not taken. From "Main" this asks for "MainFull"; if
  // the effect lacks it, the full cells are drawn with the technique already in use.
  const bool own = opaque || effect_->SetTechnique(technique + "Full");
  layer.DrawMeshWithEffect(fullPartMesh_, *effect_);
  // Put back so that a following draw does not build its names on the wrong one, such as
  // "MainFullFull".
  if (own) effect_->SetTechnique(technique);
}

// Redraws the whole target in three groups of cells, each cell belonging to exactly one, so the
// groups together leave no hole. Without a cell list or a "Copy" technique, one pass of the brush
// over the screen mesh does the same job.
void DS_BrushObj::DrawSceneCopyParts(DS_2D_Light& layer) {
  const std::vector<uint8_t>& cells = maskExtent_.cells;
  // Read before "Copy" is selected, since the brush's own technique has to be restored for the
  // other groups.
  const std::string technique = effect_->CurrentTechnique();
  if (cells.size() != kMaskCells * kMaskCells || !effect_->SetTechnique("Copy")) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
    return;
  }
  const LayerSize size = SizeOf(layer);
  if (copyWidth_ != size.width || copyHeight_ != size.height) {
    gfx::Device* device = layer.device();
    if (!device) return;
    std::vector<UvRect> parts[3];  // by the cell's kind
    const float step = 1.0f / kMaskCells;
    for (int cy = 0; cy < kMaskCells; ++cy) {
      for (int cx = 0; cx < kMaskCells; ++cx) {
        // The cell's kind is used directly as the array index, so the three kinds must keep the
        // values 0 to 2.
        parts[cells[cy * kMaskCells + cx]].push_back({cx * step, cy * step, (cx + 1) * step, (cy + 1) * step});
      }
    }
    // Copied cells are not subdivided, as only the brush's own drawing can warp vertices.
    copyMeshes_[kCellEmpty] = PartsMesh(*device, parts[kCellEmpty], size, 1);
    for (uint8_t kind : {kCellPartial, kCellFull}) {
      copyMeshes_[kind] = PartsMesh(*device, parts[kind], size, partSubdivisions_);
    }
    copyWidth_ = size.width;
    copyHeight_ = size.height;
  }
  const gfx::Matrix& world = layer.GetScreenMesh().world;
  for (Geometry& mesh : copyMeshes_) mesh.world = world;
  // Where the mask is empty the picture so far is only copied; where it is full the brush's
  // opaque drawing covers it.
  if (copyMeshes_[kCellEmpty].vertices) layer.DrawMeshWithEffect(copyMeshes_[kCellEmpty], *effect_);
  effect_->SetTechnique(technique);
  if (copyMeshes_[kCellPartial].vertices) layer.DrawMeshWithEffect(copyMeshes_[kCellPartial], *effect_);
  if (!copyMeshes_[kCellFull].vertices) return;
  const bool opaque = opaqueWhereFull_ && effect_->SetTechnique("MainOpaque");
  layer.DrawMeshWithEffect(copyMeshes_[kCellFull], *effect_);
  if (opaque) effect_->SetTechnique(technique);
}

// Sets the technique alone. Mask, background and other parameters must already be in the effect,
// for instance from SetCentreParameters.
void DS_BrushObj::DrawGridOrFullTarget(DS_2D_Light& layer) {
  if (!effect_) return;
  effect_->SetTechnique(desc().MainTechnique());
  if (desc().sceneCopyFlag.Get() != 0) {
    layer.DrawMeshWithEffect(layer.GetScreenMesh(), *effect_);
  } else {
    DrawGrid(layer);
  }
}


// Draws the quad only where the mask is not empty. The pieces follow the mask's cells, not the
// grid's columns and rows, and reuse the grid's world transform.
void DS_BrushObj::DrawGridCells(DS_2D_Light& layer) {
  if (!effect_ || grid_.geometry.primitiveCount == 0) return;
  const std::vector<uint8_t>& cells = maskExtent_.cells;
  const MediaQuad& quad = desc().quad;
  const Vector3 p0 = quad.corners[0].Get(), p1 = quad.corners[1].Get(), p2 = quad.corners[2].Get(),
                p3 = quad.corners[3].Get();
  // A mask cell maps to a plain rectangle of the quad only if its sides are parallel to the
  // layer's. Mirrored quads pass, but a quad without width or height does not, which keeps the
  // divisions below from dividing by 0.
  const bool upright = p0.x == p1.x && p2.x == p3.x && p0.y == p2.y && p1.y == p3.y && p0.x != p2.x && p0.y != p1.y;
  if (cells.size() != kMaskCells * kMaskCells || !upright) {
    DrawGrid(layer);
    return;
  }
  const LayerSize size = SizeOf(layer);
  if (cellsWidth_ != size.width || cellsHeight_ != size.height) {
    gfx::Device* device = layer.device();
    if (!device) return;
    Corners corners;
    for (int k = 0; k < 4; ++k) {
      const Vector3 p = quad.corners[k].Get();
      corners[k] = {p.x, p.y, p.z, gridUvs_[k][0], gridUvs_[k][1]};
    }
    // The quad in mask positions, and a mask position as a quad position.
    const float x0 = p0.x / size.width, x1 = p2.x / size.width, y0 = p0.y / size.height, y1 = p1.y / size.height;
    // For a quad from x = 480 to 1440 on a layer 1920 wide, x0 is 0.25 and x1 is 0.75. Mask
    // position 0.5 becomes 0.5 in the quad, and 0.125 becomes -0.25, which the clamp below turns
    // into 0.
    auto s = [&](float x) { return (x - x0) / (x1 - x0); };
    auto t = [&](float y) { return (y - y0) / (y1 - y0); };
    std::vector<UvRect> partial, full;
    const float step = 1.0f / kMaskCells;
    for (int cy = 0; cy < kMaskCells; ++cy) {
      for (int cx = 0; cx < kMaskCells; ++cx) {
        const uint8_t cell = cells[cy * kMaskCells + cx];
        if (cell == kCellEmpty) continue;
        const float sa = std::clamp(s(cx * step), 0.0f, 1.0f), sb = std::clamp(s((cx + 1) * step), 0.0f, 1.0f);
        const float ta = std::clamp(t(cy * step), 0.0f, 1.0f), tb = std::clamp(t((cy + 1) * step), 0.0f, 1.0f);
        // On a mirrored quad the positions run backwards, so the ends are sorted. A cell wholly
        // outside the quad has both ends clamped to the same value and is dropped as empty.
        const UvRect r{std::min(sa, sb), std::min(ta, tb), std::max(sa, sb), std::max(ta, tb)};
        if (!r.Empty()) (cell == kCellFull ? full : partial).push_back(r);
      }
    }
    cellsMesh_ = QuadPiecesMesh(*device, corners, partial);
    fullCellsMesh_ = QuadPiecesMesh(*device, corners, full);
    cellsWidth_ = size.width;
    cellsHeight_ = size.height;
  }
  layer.SetWorld(grid_.geometry.world);
  if (cellsMesh_.vertices) layer.DrawIndexedWithEffect(cellsMesh_, *effect_);
  if (!fullCellsMesh_.vertices) return;
  const std::string technique = effect_->CurrentTechnique();
  const bool own = effect_->SetTechnique(technique + "Full");
  layer.DrawIndexedWithEffect(fullCellsMesh_, *effect_);
  if (own) effect_->SetTechnique(technique);
}

namespace {
using namespace gfx::states;
// The half-size drawing laid over the target: premultiplied, texture colour and alpha alone.
constexpr gfx::StateBlock kLayHalf = kBlendOn + kSelectTexture + LinearFilter(0) + Addressing(0, gfx::Address::Clamp) +
                                     gfx::StateBlock{Render(gfx::RenderState::SrcBlend, gfx::Blend::One),
                                                     Render(gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha)};
// Back to the layer's blending.
constexpr gfx::StateBlock kHalfLaid{Render(gfx::RenderState::SrcBlend, gfx::Blend::SrcAlpha),
                                    Render(gfx::RenderState::DestBlend, gfx::Blend::InvSrcAlpha)};
}  // namespace

// Draws the cells into a target of half the width and height, then lays the result over the real
// one. False means that nothing was drawn and the caller still has to draw at full size; true
// means the work is done, even when there was nothing to see.
bool DS_BrushObj::DrawGridCellsHalf(DS_2D_Light& layer) {
  using namespace gfx;
  Device* dev = layer.device();
  if (!effect_ || !dev || grid_.geometry.primitiveCount == 0) return false;
  const std::string technique = effect_->CurrentTechnique();
  const std::shared_ptr<Surface> target = dev->GetRenderTarget(0);
  const SurfaceDesc size = target ? target->Desc() : SurfaceDesc{};
  // The technique is selected last in this test, so a target that is too small returns with the
  // technique untouched.
  if (size.width < 2 || size.height < 2 || !effect_->SetTechnique(technique + "Half")) return false;
  const std::shared_ptr<Texture> half = halfTarget_.Get(*dev, 0, size.width / 2, size.height / 2);
  if (!half) {
    effect_->SetTechnique(technique);
    return false;
  }
  // The quad's rectangle on the target (inside the mask's bounds), on even pixels.
  const LayerSize picture = SizeOf(layer);
  const UvRect& bounds = maskExtent_.bounds;
  const Matrix wvp = layer.context().WorldViewProjection(grid_.geometry.world);
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  float left = w, top = h, right = 0.0f, bottom = 0.0f;
  for (const auto& corner : desc().quad.corners) {
    const Vector3 p = corner.Get();
    // Corners are held inside the mask's bounds, so the half-size work covers no more than the
    // mask can show.
    const float x = std::clamp(p.x, bounds.u0 * picture.width, bounds.u1 * picture.width);
    const float y = std::clamp(p.y, bounds.v0 * picture.height, bounds.v1 * picture.height);
    const Vec2 ndc = Vec2TransformCoord({x, y}, wvp);
    // Clip space runs from -1 to 1 with y upwards, the target from 0 with y downwards: x = 0 lands
    // at 960 on a target 1920 wide.
    const float sx = (ndc.x + 1.0f) * 0.5f * w, sy = (1.0f - ndc.y) * 0.5f * h;
    left = std::min(left, sx);
    right = std::max(right, sx);
    top = std::min(top, sy);
    bottom = std::max(bottom, sy);
  }
  auto even = [](float v, float limit, bool up) {
    // Rounds outwards to an even pixel with 1 to 3 pixels to spare: 101 becomes 100 or 102, and
    // 100 becomes 98 or 102. Even edges halve to whole pixels, and the margin leaves room for
    // filtering at the border.
    const float e = 2.0f * (up ? std::ceil(v * 0.5f + 0.5f) : std::floor(v * 0.5f - 0.5f));
    return std::clamp(e, 0.0f, limit);
  };
  left = even(left, w, false);
  top = even(top, h, false);
  right = even(right, w, true);
  bottom = even(bottom, h, true);
  if (right <= left || bottom <= top) {
    effect_->SetTechnique(technique);
    return true;
  }
  dev->SetRenderTarget(0, half->SurfaceLevel(0));
  // Direct3D 9 resets the scissor rectangle when the render target changes, so it has to be set
  // after SetRenderTarget. It also limits the Clear below to the part in use.
  dev->SetScissorRect(IntRect{static_cast<int32_t>(left / 2), static_cast<int32_t>(top / 2),
                              static_cast<int32_t>(right / 2), static_cast<int32_t>(bottom / 2)});
  dev->SetRenderState(RenderState::ScissorTestEnable, 1);
  // Transparent black, so pixels the brush leaves out add nothing and hide nothing when laid over
  // the target.
  dev->Clear(clear::kTarget, 0x00000000);
  // The "Half" technique is still current, so full cells ask for its own variant, such as
  // "MainHalfFull".
  DrawGridCells(layer);
  dev->SetRenderState(RenderState::ScissorTestEnable, 0);
  dev->SetRenderTarget(0, target);
  effect_->SetTechnique(technique);
  // The same fractions hold on both targets, so the rectangle's place on the full one gives its
  // coordinates in the half one.
  const float u0 = left / w, u1 = right / w, v0 = top / h, v1 = bottom / h;
  const ScreenTexVertex quad[4] = {{left, bottom, 0, 1, 0xFFFFFFFF, u0, v1}, {left, top, 0, 1, 0xFFFFFFFF, u0, v0},
                                   {right, bottom, 0, 1, 0xFFFFFFFF, u1, v1}, {right, top, 0, 1, 0xFFFFFFFF, u1, v0}};
  dev->SetStates(kLayHalf);
  dev->SetTexture(0, half);
  dev->SetFvf(fvf::kScreenColorTex);
  dev->DrawPrimitiveUp(PrimitiveType::TriangleStrip, 2, quad, sizeof(ScreenTexVertex));
  // Later drawing expects source-alpha blending; leaving the premultiplied mode on would change
  // how it mixes.
  dev->SetStates(kHalfLaid);
  return true;
}

// Only the render target is dropped. The meshes are in the managed pool, which Direct3D 9 restores
// by itself after a device reset.
void DS_BrushObj::ReleaseDeviceObjects() { halfTarget_.Release(); }

void DS_BrushObj::DrawGrid(DS_2D_Light& layer) {
  if (!effect_ || grid_.geometry.primitiveCount == 0) return;
  layer.SetWorld(grid_.geometry.world);
  layer.DrawIndexedWithEffect(grid_.geometry, *effect_);
}

void DS_BrushObj::SetCentreParameters(DS_2D_Light& layer, const std::array<float, 2>& centre) {
  if (!effect_) return;
  const float aspect = LayerAspect(layer);
  const float s = desc().scale.Mapped() != 0.0f ? desc().scale.Mapped() : 1.0f;
  effect_->SetTechnique(desc().MainTechnique());
  // The last two values are the reciprocals of the first two, for converting there and back. At
  // 1920 x 1080 with s = 2 they are 0.889, 0.5, 1.125 and 2.
  const float scaleValues[4] = {aspect / s, 1.0f / s, s / aspect, s};
  effect_->SetFloatArray("Scale", scaleValues, 4);
  effect_->SetTexture("Mask", mask_);
  effect_->SetTexture("Background", layer.GetSceneTexture());
  effect_->SetFloatArray("Center", centre.data(), 2);
}

// The mask slot is looked up by maskId, so a copied description needs a new one or it would share
// the original's mask.
void DS_FX_Constructor::RenewIdentity() {
  maskId = NewRandomGuid();
  identityText.clear();
  identityFlag = true;
}

void DS_FX_Constructor::VisitFields(Archive& archive, uint32_t version) {
  ReadSet(archive, "speed", speed);
  Direct(archive, "sceneCopyFlag", sceneCopyFlag);
  archive.Value("maskId", maskId);
  archive.Value("identityText", identityText);
  archive.Value("identityFlag", identityFlag);
  LinkField(archive, "effectFile", effectFile);
  // Scale is read from version 2 on, quad and reserved from version 3 on; older data does not
  // visit them.
  if (version > 1) ReadSet(archive, "scale", scale);
  if (version > 2) {
    Direct(archive, "quad", quad);
    Direct(archive, "reserved", reserved);
  }
  VisitBase<DS_ABObj_Constructor>(archive, *this);
}

// DS_DirectionBased

Vector4 DS_DirectionBased::Direction() const {
  // Subtracting from 360 reverses the turning sense: 90 becomes 270 degrees and gives (0, -1),
  // which points up where y grows downwards.
  return RotatedUnitX((360.0f - static_cast<float>(angle.Get())) * kPi / 180.0f);
}

void DS_DirectionBased::VisitFields(Archive& archive, uint32_t) {
  ReadSet(archive, "amount", amount);
  Direct(archive, "angle", angle);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

// DS_CentralBased

DS_CentralBased::DS_CentralBased() {
  const LayerGlobals& layer = View();
  // Starts in the middle of the layer, in layer units: (960, 540) for 1920 x 1080.
  centre.Ref() = Vector3{layer.width / 2.0f, layer.height / 2.0f, 0.0f};
}

// Turns the stored position into fractions of the layer being drawn, the form SetCentreParameters
// passes on: 480 of 1920 gives 0.25.
std::array<float, 2> DS_CentralBased::CentreIn(const DS_2D_Light& layer) const {
  const LayerSize size = SizeOf(layer);
  return {centre.Get().x / size.width, centre.Get().y / size.height};
}

void DS_CentralBased::VisitFields(Archive& archive, uint32_t) {
  Direct(archive, "centre", centre);
  VisitBase<DS_FX_Constructor>(archive, *this);
}

}  // namespace saverloom
