/*
 * Makes render targets on demand and caches them by index, remaking one when its size changes.
 * Textures are shared, so one that a caller still holds outlives both its replacement and Release;
 * callers must let go of theirs before a device reset too.
 */
#include "drawing/render_targets.h"

#include "platform/gfx/device.h"

namespace saverloom {

std::shared_ptr<gfx::Texture> RenderTargetSet::Get(gfx::Device& device, uint32_t index, uint32_t width,
                                                   uint32_t height) {
  if (width == 0 || height == 0) {
    const gfx::SurfaceDesc back = device.GetBackBuffer()->Desc();
    width = back.width;
    height = back.height;
  }
  if (index >= slots_.size()) slots_.resize(index + 1);
  Slot& slot = slots_[index];
  if (!slot.texture || slot.width != width || slot.height != height) {
    slot.texture.reset();  // free the old one before making its replacement
    slot.texture = device.CreateTexture(width, height, 1, gfx::usage::kRenderTarget, gfx::Format::A8R8G8B8,
                                        gfx::Pool::Default);
    // The size is stored even when creation failed; the null texture alone makes the next Get try
    // again.
    slot.width = width;
    slot.height = height;
  }
  return slot.texture;
}

std::shared_ptr<gfx::Texture> RenderTargetSet::Peek(uint32_t index) const {
  return index < slots_.size() ? slots_[index].texture : nullptr;
}

void RenderTargetSet::Release() {
  // The slots stay, so indices remain valid and Peek returns null until the next Get.
  for (Slot& slot : slots_) slot.texture.reset();
}

size_t RenderTargetSet::Live() const {
  size_t live = 0;
  for (const Slot& slot : slots_) live += slot.texture ? 1 : 0;
  return live;
}

}  // namespace saverloom
