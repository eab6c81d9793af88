// Render targets an effect or a 2D light owns: default-pool textures made on first use at the
// size asked for (the back buffer's when no size is given), dropped before a device reset and
// made again the next time they are asked for.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace saverloom {

namespace gfx {
class Device;
class Texture;
}  // namespace gfx

class RenderTargetSet {
 public:
  // Target `index` (0-based; the set grows to hold it) of width x height, made or remade
  // when missing or of another size. Width or height 0 means the back buffer's. Null when the
  // device cannot make it.
  std::shared_ptr<gfx::Texture> Get(gfx::Device& device, uint32_t index, uint32_t width = 0, uint32_t height = 0);
  // The target as last made, without making it (null when released or never made).
  std::shared_ptr<gfx::Texture> Peek(uint32_t index) const;
  // Drops every texture (before a reset, and when the owner is done with them).
  void Release();
  size_t Live() const;

 private:
  struct Slot {
    std::shared_ptr<gfx::Texture> texture;
    uint32_t width = 0, height = 0;
  };
  std::vector<Slot> slots_;
};

}  // namespace saverloom
