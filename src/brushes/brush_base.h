// The shader brushes' common descriptions: DS_FX_Constructor (effect link, mask
// identity, speed, pattern scale, the brush's own quad) and the two abstract
// bases for brushes with a flow direction (DS_DirectionBased) or a centre point
// (DS_CentralBased). None of these three is registered: their tags only occur as
// base-class parts of the concrete brushes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/file_link.h"
#include "drawing/drawables.h"
#include "drawing/render_targets.h"
#include "params/controllers.h"
#include "params/media_param.h"
#include "effect/effect_bases.h"

namespace saverloom {

class DS_DocResManager;

// The default effect links all live in the shared resource module.
inline FileLinkValue CommonResource(int64_t number) { return FileLinkValue{u"common_res.dll", number}; }

// A float vector of four, the form the brushes' direction vectors take.
using Vector4 = std::array<float, 4>;

// (1, 0) rotated about z by `radians`, as a 2D vector transform with w = 1.
Vector4 RotatedUnitX(float radians);

// Sets a slider's constants and value and notifies, as owners do right after construction.
void SetSlider(UINTSclaleTo<float>& slider, unsigned int value, float scale, float offset);

// Value noise with cosine interpolation, about -1..1, and its octave sum
// (sum over k of c^k * Noise1D(2^k * a / b)).
float Noise1D(float x);
float FractalNoise(float a, float b, float c, int octaves);

// The layer's picture size in pixels as floats (1 for an unknown side), and width / height.
struct LayerSize {
  float width, height;
};
LayerSize SizeOf(const DS_2D_Light& layer);
float LayerAspect(const DS_2D_Light& layer);

// A colour value (red in the low byte) as red, green, blue in 0..1.
std::array<float, 3> ColourFloats(uint32_t colorref);

// The texture an image link shows now (its first frame), or null.
std::shared_ptr<gfx::Texture> CurrentTexture(DS_DocResManager& table, const FileLinkValue& link);

// The brush's own grid geometry. The device buffers are made when the brush is
// attached for drawing; copies share them.
struct BrushGrid {
  unsigned int columns = 0;  // c: divides the quad from top to bottom
  unsigned int rows = 0;     // r: divides the quad from left to right
  bool triangleList = false;  // a strip until the grid is set up
  Geometry geometry;
  unsigned int TriangleCount() const { return 2 * columns * rows; }
};

// The resource table's entry for a brush's mask (it may hold no texture).
using MaskSlot = std::shared_ptr<gfx::Texture>;

// A rectangle of texture coordinates, (u0, v0) top left to (u1, v1) bottom right.
struct UvRect {
  float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
  bool Empty() const { return u1 <= u0 || v1 <= v0; }
  bool Whole() const { return u0 <= 0.0f && v0 <= 0.0f && u1 >= 1.0f && v1 >= 1.0f; }
};
bool operator==(const UvRect& a, const UvRect& b);

// Where a mask is above zero, one texel wider each way for the filter (the whole picture for
// no mask or one we cannot read, an empty rectangle for an all-black mask), and whether it
// is full everywhere (no mask counts as full: an unbound mask samples white).
struct MaskExtent {
  UvRect bounds;
  bool full = false;
  // kMaskCells x kMaskCells cells over the picture, rows top to bottom, each empty, partial or
  // full (with a texel's margin for the filter). Empty when the mask could not be read.
  std::vector<uint8_t> cells;
};
constexpr int kMaskCells = 16;
constexpr uint8_t kCellEmpty = 0, kCellPartial = 1, kCellFull = 2;
constexpr int kWarpCellCuts = 6;
MaskExtent MaskExtentOf(gfx::Texture* mask);

class DS_BrushObj;

class DS_FX_Constructor : public DS_ABObj_Constructor {
  SL_DOCUMENT_CLASS("DS_FX_Constructor", 3);

  DS_FX_Constructor();
  DS_FX_Constructor(const DS_FX_Constructor&) = default;

  // A new mask identity: fresh GUID, empty identity text, identity flag set.
  void RenewIdentity() override;
  // The class's runtime, attached to the unit's resource table with the mask kept there under
  // maskId (null for the abstract bases).
  std::unique_ptr<DS_ABObj> CreateInstance(UnitContext& unit) override;
  // The class's runtime around a clone of this description, not attached yet (MakeBrush).
  virtual std::unique_ptr<DS_BrushObj> MakeRuntime(UnitContext&) const { return nullptr; }
  // Our own effect for a class whose effect the document supplies: used when the document
  // names none or one we cannot run (a compiled effect of another format). Empty: none.
  virtual FileLinkValue BuiltInEffect() const { return {}; }
  // "MainFX" when the brush rewrites the whole target from a scene copy, else "Main".
  const char* MainTechnique() const { return sceneCopyFlag.Get() != 0 ? "MainFX" : "Main"; }

  MediaSpeedParam speed{0, 1.0f, 0.0f};
  MediaParamT<int> sceneCopyFlag;  // non-zero: reads the picture so far and rewrites the whole target
  DS_HLSLEffectFile effectFile;
  UINTSclaleTo<float> scale{50, 0.02f, 0.0f};
  MediaQuad quad;  // corners (left, top), (left, bottom), (right, top), (right, bottom) in layer pixels
  MediaParamTB<int> reserved;
  Guid maskId;
  ds_string identityText;
  bool identityFlag = true;

};

// The runtime base of every brush: the effect and mask from the resource table, the brush
// grid, the speed phase, and the common drawing steps. Each class's runtime sets its own
// parameters in Render and keeps its own run state next to it.
class DS_BrushObj : public EffectRuntime<DS_FX_Constructor> {
 public:
  using EffectRuntime::EffectRuntime;
  // Runtimes only read their description.
  const DS_FX_Constructor& desc() const { return EffectRuntime::desc(); }
  bool NeedsSceneCopy() const override { return desc().sceneCopyFlag.Get() != 0 && active(); }
  int GetKind() const override { return kKindBrush; }

  // The effect through the table and the mask from the slot; brushes with more textures or
  // their own grid extend it. A brush whose effect cannot be had draws nothing; one without
  // a mask picture covers the whole picture (an unbound mask samples white).
  virtual void AttachResources(DS_DocResManager& table, MaskSlot& mask);
  // The brush quad's corners into the grid by bilinear interpolation.
  virtual void BuildGeometry();
  // The speed phase; brushes that move extend it.
  void AdvanceTime(float localTime) override;
  // Each class sets the effect's parameters and draws through the layer.
  void Render(DS_2D_Light& layer) override = 0;
  // The half-size target of DrawGridCellsHalf.
  void ReleaseDeviceObjects() override;

  float phase() const { return speed_.phase; }
  const std::shared_ptr<gfx::Effect>& effect() const { return effect_; }
  const std::shared_ptr<gfx::Texture>& mask() const { return mask_; }
  const BrushGrid& grid() const { return grid_; }
  const UvRect& maskBounds() const { return maskExtent_.bounds; }
  bool maskFull() const { return maskExtent_.full; }

 protected:
  // c x r cells: (c + 1) x (r + 1) vertices and 6 indices a cell, as a triangle list.
  void SetupGrid(gfx::Device& device, unsigned int columns, unsigned int rows);
  // Spreads the quad's corners over the grid by bilinear interpolation, with these texture
  // coordinates (u, v) at the corners P0..P3.
  using CornerUvs = std::array<std::array<float, 2>, 4>;
  void FillGrid(const CornerUvs& uv);
  // The shared set-up: "Scale", "Mask" and "Background", then the full-screen mesh (over the
  // picture: only where the mask covers it).
  void DrawFullTarget(DS_2D_Light& layer);
  // The piece of the full-screen mesh inside `area` (the whole mesh for the whole picture),
  // through every pass of the current technique; nothing for an empty area. Inside the
  // mask's bounds only the cells the mask covers are drawn, those it fills with the effect's
  // "MainOpaque" in place of "Main" when it has one, else with the current technique's name
  // followed by "Full" when it has that (it need not read the mask).
  void DrawScreenPart(DS_2D_Light& layer, const UvRect& area);
  // The whole target from a scene copy: the effect's "Copy" over the mask's empty cells, its
  // "MainOpaque" (when it has one) over the full ones and the current technique over the rest,
  // when the effect has a "Copy" and the mask's cells are known; otherwise the full-screen
  // mesh with the current technique.
  void DrawSceneCopyParts(DS_2D_Light& layer);
  // The shared draw: the brush grid with "Main", or the full-screen mesh with "MainFX".
  void DrawGridOrFullTarget(DS_2D_Light& layer);
  // The brush grid through every pass of the effect's current technique, with the grid's
  // own world transform.
  void DrawGrid(DS_2D_Light& layer);
  // The brush grid's quad where the mask is above zero, in the mask's cells: those it fills
  // with the effect's technique named as the current one followed by "Full" when it has one
  // (it need not read the mask). A quad that is not upright, or a mask whose cells are not
  // known, draws the whole grid.
  void DrawGridCells(DS_2D_Light& layer);
  // DrawGridCells at half the target's size with the effect's technique named as the current
  // one followed by "Half" (and "HalfFull"; both write premultiplied colour and alpha,
  // unblended), laid over the target blended; false, drawing nothing, when the effect has no
  // such technique or no half-size target can be had.
  bool DrawGridCellsHalf(DS_2D_Light& layer);
  // The centre step: "Scale" (aspect / s, 1 / s, s / aspect, s), "Mask", "Background",
  // "Center" (the centre as a fraction of the layer); then the set-up's technique is current.
  void SetCentreParameters(DS_2D_Light& layer, const std::array<float, 2>& centre);

  std::shared_ptr<gfx::Effect> effect_;  // shared with the resource table
  std::shared_ptr<gfx::Texture> mask_;
  BrushGrid grid_;
  SpeedClock speed_;
  MaskExtent maskExtent_;
  // Whether the effect's "MainOpaque" may stand for "Main" where the mask is full (the
  // brush's output is opaque there).
  bool opaqueWhereFull_ = true;
  // Each cell DrawScreenPart draws is cut into n x n, for effects that warp at the vertices
  // (kWarpCellCuts: fine enough for a swirl's rim, few enough triangles to stay cheap).
  int partSubdivisions_ = 1;

 private:
  // DrawScreenPart's cells, blended and opaque, rebuilt when its area or the picture changes.
  Geometry partMesh_, fullPartMesh_;
  UvRect partArea_{0.0f, 0.0f, 0.0f, 0.0f};
  float partWidth_ = 0.0f, partHeight_ = 0.0f;
  RenderTargetSet halfTarget_;
  // DrawGridCells' pieces of the quad and the texture coordinates of its corners.
  Geometry cellsMesh_, fullCellsMesh_;
  float cellsWidth_ = 0.0f, cellsHeight_ = 0.0f;
  CornerUvs gridUvs_{};
  // DrawSceneCopyParts' cells, copied and drawn, rebuilt when the picture's size changes.
  Geometry copyMeshes_[3];  // by the cells' kind: empty, partial, full
  float copyWidth_ = 0.0f, copyHeight_ = 0.0f;
};

// A class's runtime: the base with the description as its own type.
template <class Description>
class BrushRuntime : public DS_BrushObj {
 public:
  BrushRuntime(std::unique_ptr<Description> description, UnitContext& unit)
      : DS_BrushObj(std::move(description), unit) {}
  const Description& desc() const { return static_cast<const Description&>(DS_BrushObj::desc()); }
};

// The runtime `Runtime` around a clone of `description`, placed in the unit's view.
template <class Runtime, class Description>
std::unique_ptr<DS_BrushObj> MakeBrush(const Description& description, UnitContext& unit) {
  auto clone = CloneAs(description);
  clone->BindView(unit.globals);
  return std::make_unique<Runtime>(std::move(clone), unit);
}

// A brush an image layer draws as part of itself (the flame layer's fire, the underwater
// wobble), held in the layer's run state. Its runtime is made at first use from the layer's
// description, on a unit of its own that carries the table it is attached to; the layer's
// view is not its view.
class EmbeddedBrush {
 public:
  EmbeddedBrush() = default;
  ~EmbeddedBrush();
  EmbeddedBrush(const EmbeddedBrush&) = delete;
  EmbeddedBrush& operator=(const EmbeddedBrush&) = delete;

  // The runtime of `description`.
  DS_BrushObj* For(const DS_FX_Constructor& description);
  // The same as the class's own runtime (null for another class).
  template <class Runtime>
  Runtime* As(const DS_FX_Constructor& description) {
    return dynamic_cast<Runtime*>(For(description));
  }
  // Makes the runtime if need be and attaches it to `table`.
  void Attach(const DS_FX_Constructor& description, DS_DocResManager& table, MaskSlot& mask);
  // The next use makes a new runtime (the layer's description was replaced).
  void Reset();

 private:
  UnitContext unit_;
  std::unique_ptr<DS_BrushObj> brush_;
};

class DS_DirectionBased : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_DirectionBased", 1);

  DS_DirectionBased() = default;
  DS_DirectionBased(const DS_DirectionBased&) = default;

  // (1, 0) rotated by (360 - angle) degrees.
  Vector4 Direction() const;

  UINTSclaleTo<float> amount;  // meaning, scale and offset belong to the subclass
  MediaParamT<unsigned int> angle;
};

class DS_CentralBased : public DS_FX_Constructor {
  SL_DOCUMENT_CLASS("DS_CentralBased", 1);

  // The centre starts in the middle of the current layer.
  DS_CentralBased();
  DS_CentralBased(const DS_CentralBased&) = default;

  // The centre as a fraction of the layer's size.
  std::array<float, 2> CentreIn(const DS_2D_Light& layer) const;

  MediaParamT<Vector3> centre;  // layer pixels; z is stored but not drawn with
};

}  // namespace saverloom
