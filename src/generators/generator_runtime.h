// The runtime object of every particle generator: the description clone, which owns the
// particle state and does the work, and the geometry slots it writes its quads into. Slots
// only grow; a slot holds its quads in runs of at most kSpritesPerRun so that 16-bit indices
// never wrap, however many quads it holds. Render targets are made at the back buffer's size
// on first use and dropped before a device reset.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "generators/generator_bases.h"
#include "drawing/image_layer.h"
#include "drawing/quad_buffers.h"
#include "drawing/render_targets.h"
#include "effect/effect_bases.h"

namespace saverloom {

// Four sprite vertices: bottom-left, top-left, bottom-right, top-right (in screen terms).
using GeneratorQuad = std::array<SpriteVertex, 4>;

// ---- quad writers (white, texture coordinates (0, 1), (0, 0), (1, 1), (1, 0)) ----
// Axis-aligned: centre and size.
GeneratorQuad AxisQuad(Vector3 centre, float width, float height);
// A square of side `size` at `centre` with unit axes `right` and `up`.
GeneratorQuad OrientedSquare(Vector3 centre, Vector3 right, Vector3 up, float size);
// From `a` along `d`, widths wa at a and wb at a + d; a zero-length segment is a point.
GeneratorQuad SegmentQuad(Vector3 a, Vector3 d, float wa, float wb);
// Mirrors: horizontal swaps u of the first and third and of the second and fourth vertex,
// vertical swaps v of the first and fourth and of the second and third.
void MirrorQuad(GeneratorQuad& quad, bool horizontal, bool vertical);
void SetQuadColor(GeneratorQuad& quad, uint32_t color);

// Writes into one locked slot; writes beyond its quad count are dropped.
class QuadWriter {
 public:
  QuadWriter() = default;
  bool ok() const { return ok_; }
  uint32_t count() const { return count_; }
  void Write(uint32_t q, const GeneratorQuad& quad);

 private:
  friend class DS_ParticlesObj;
  std::vector<SpriteVertex*> runs_;
  uint32_t count_ = 0;
  bool ok_ = false;
};

class DS_ParticlesObj final : public EffectRuntime<DS_ParticleGenerator> {
 public:
  // `device` makes the slots' buffers (the display unit's, current at CreateInstance).
  DS_ParticlesObj(std::unique_ptr<DS_ParticleGenerator> description, UnitContext& unit);

  void Render(DS_2D_Light& layer) override { desc().Draw(layer, *this); }
  void AdvanceTime(float localTime) override { desc().Update(localTime, *this); }
  bool NeedsSceneCopy() const override { return desc().NeedsSceneCopy() && active(); }
  bool HitTest(const Point& point) const override { return desc().HitTest(point); }
  void ReservedHook(int value) override { desc().ReservedHook(value); }
  void ReleaseDeviceObjects() override { targets_.Release(); }

  // ---- geometry slots ----
  void ResizeSlots(size_t count);
  size_t SlotCount() const { return slots_.size(); }
  // Room for n quads in slot i (its buffers never shrink); quad count i becomes n.
  void EnsureCapacity(size_t i, uint32_t quads);
  // The whole slot for writing; a writer that is not ok() when slot i does not exist or its
  // buffers cannot be made (the frame's writes are then skipped).
  QuadWriter Lock(size_t i);
  void Unlock(size_t i);
  uint32_t QuadCount(size_t i) const { return i < slots_.size() ? slots_[i].quads : 0; }
  // Quads the slot's buffers hold.
  uint32_t Capacity(size_t i) const;
  // Slot i's quads through every pass of the effect, or without one blended as texture x
  // diffuse with `texture` on stage 0; in runs of at most kSpritesPerRun quads.
  void DrawSlot(DS_2D_Light& layer, size_t i, gfx::Effect* effect);
  // The quads slot i holds now, read back from its buffers (tests and tools).
  std::vector<GeneratorQuad> ReadQuads(size_t i);

  // ---- render targets ----
  // Target `index` at the back buffer's size, made on first use.
  std::shared_ptr<gfx::Texture> Target(uint32_t index);
  // Draws into target `index` (cleared to `clearColor`) until EndTarget; false when it cannot
  // be made (nothing is redirected then).
  bool BeginTarget(DS_2D_Light& layer, uint32_t index, uint32_t clearColor);
  // Switches the redirected drawing to another target, cleared.
  bool SwitchTarget(uint32_t index, uint32_t clearColor);
  void EndTarget();

  gfx::Device* device() const { return device_; }

 private:
  struct Slot {
    std::vector<QuadBuffers> runs;  // each holds at most kSpritesPerRun quads
    uint32_t quads = 0;
  };
  gfx::Device* device_ = nullptr;
  std::vector<Slot> slots_;
  RenderTargetSet targets_;
  std::shared_ptr<gfx::Surface> savedTarget_;
  std::shared_ptr<gfx::Surface> savedDepth_;
  bool redirected_ = false;
};

}  // namespace saverloom
