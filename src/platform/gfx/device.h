// The Direct3D 9 device contract: everything the drawing code calls on IDirect3DDevice9 and its
// resources, with our own names. One device per display unit; objects made on a device are used
// only with it. States keep Direct3D 9's defaults and persist until changed; a Reset restores the
// defaults. The OpenGL 3.3 backend (gl/gl_device.cpp) implements it over a headless (EGL) or a
// window (SDL2) context. Matrices are row-vector (d3dx_math.h). Colours are 0xAARRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gfx/d3dx_math.h"
#include "platform/gfx/device_types.h"
#include "platform/gfx/render_states.h"


namespace saverloom::gfx {

class Texture;
class Effect;

// Bytes that are not zeroed when made: picture levels, where every byte is written before use.
template <class T>
struct UninitializedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  UninitializedAllocator() = default;
  template <class U>
  UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBytes = std::vector<uint8_t, UninitializedAllocator<uint8_t>>;

// One level of a texture, the back buffer, or a depth surface. Held to name a render target,
// a depth surface, or the source / destination of a copy.
class Surface {
 public:
  virtual ~Surface() = default;
  // Format, usage, pool and size (GetDesc); the back buffer's gives the back-buffer size.
  virtual SurfaceDesc Desc() const = 0;
  // The texture this surface is a level of, or null for the back buffer and depth surfaces.
  virtual std::shared_ptr<Texture> Container() const = 0;
  // The mip level within Container() (0 for stand-alone surfaces).
  virtual uint32_t Level() const = 0;
};

// A 2D texture with one or more levels.
class Texture {
 public:
  virtual ~Texture() = default;
  // Number of mip levels (GetLevelCount).
  virtual uint32_t LevelCount() const = 0;
  // Size and format of a level (GetLevelDesc); callers read the width and height back.
  virtual SurfaceDesc LevelDesc(uint32_t level) const = 0;
  // Locks a whole level for CPU writes and reads (LockRect); memory rows are top to bottom in
  // the format's own layout (A8R8G8B8: bytes B, G, R, A). Fails on render targets.
  virtual Result LockRect(uint32_t level, LockedRect* out, uint32_t flags = 0) = 0;
  // Ends a lock; written data reaches the GPU here (UnlockRect). Read-only locks upload nothing.
  virtual Result UnlockRect(uint32_t level) = 0;
  // A surface naming one level (GetSurfaceLevel), for render targets and copies.
  virtual std::shared_ptr<Surface> SurfaceLevel(uint32_t level) = 0;
};

// A vertex buffer, locked whole and rewritten by the effects; written data reaches the GPU on Unlock.
class VertexBuffer {
 public:
  virtual ~VertexBuffer() = default;
  // Size in bytes.
  virtual uint32_t Size() const = 0;
  // Locks the whole buffer (Lock with offset 0 and size 0); null on failure (the caller skips the write).
  virtual void* Lock(uint32_t flags = 0) = 0;
  // Ends the lock and uploads what was written.
  virtual Result Unlock() = 0;
  // Grows the buffer to at least bytes, keeping its contents (for effects whose counts grow).
  virtual Result Grow(uint32_t bytes) = 0;
};

// A 16-bit index buffer, same rules as VertexBuffer.
class IndexBuffer {
 public:
  virtual ~IndexBuffer() = default;
  virtual uint32_t Size() const = 0;
  virtual void* Lock(uint32_t flags = 0) = 0;
  virtual Result Unlock() = 0;
  virtual Result Grow(uint32_t bytes) = 0;
};

// What the backend found at creation, probed once.
struct DeviceInfo {
  std::string renderer, version, vendor;
  bool s3tc = false;          // DXT1/3/5 uploaded compressed (else decoded to A8R8G8B8 on upload)
  int max_texture_size = 0;
};

class Device {
 public:
  virtual ~Device() = default;

  // --- context -----------------------------------------------------------------------------
  // Makes this device's GL context current; the host calls it when it selects a display unit.
  virtual void MakeCurrent() = 0;
  // Renderer strings and capability flags probed at creation.
  virtual const DeviceInfo& Info() const = 0;

  // --- frame -------------------------------------------------------------------------------
  // Starts a unit's drawing (BeginScene); fails when called twice without EndScene.
  virtual Result BeginScene() = 0;
  // Ends a unit's drawing (EndScene).
  virtual Result EndScene() = 0;
  // Shows the back buffer (Present): a window's context swaps (after a stretching blit when
  // the back buffer is off-screen because its size is not the window's); the headless one
  // keeps it for ReadSurface. Drawn into the window, the back buffer's content after Present
  // is undefined, as with Direct3D's discard swap. DeviceLost while the device is lost.
  virtual Result Present() = 0;
  // Clears the viewport of the render target (clear::kTarget) and / or the depth surface
  // (clear::kZBuffer, kStencil) to colour, z and stencil. Depth flags without a depth surface
  // are ignored and the colour is still cleared.
  virtual Result Clear(uint32_t flags, uint32_t color, float z = 1.0f, uint32_t stencil = 0) = 0;

  // --- state (each persists until changed; Direct3D 9 defaults) ------------------------------
  // SetRenderState / GetRenderState with Direct3D 9 values (enums of device_types.h cast to uint32_t).
  virtual void SetRenderState(RenderState state, uint32_t value) = 0;
  virtual uint32_t GetRenderState(RenderState state) const = 0;
  // SetSamplerState for samplers 0-7 (the drawing code uses 0-3).
  virtual void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
  virtual uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const = 0;
  // SetTextureStageState for stages 0-7 (the emulation runs stages 0 and 1); floats via FloatBits.
  virtual void SetTextureStageState(uint32_t stage, StageState state, uint32_t value) = 0;
  virtual uint32_t GetTextureStageState(uint32_t stage, StageState state) const = 0;
  // A named block of those states (render_states.h), set in its order; every other state stays.
  void SetStates(const StateBlock& block);
  // SetTransform / GetTransform: world, view, projection and the texture transforms.
  virtual void SetTransform(TransformSlot slot, const Matrix& m) = 0;
  virtual Matrix GetTransform(TransformSlot slot) const = 0;
  // Binds a texture to a stage / sampler 0-7 (SetTexture); null unbinds (samples read opaque white).
  virtual void SetTexture(uint32_t stage, std::shared_ptr<Texture> texture) = 0;
  virtual std::shared_ptr<Texture> GetTexture(uint32_t stage) const = 0;
  // The vertex format of the following draws (SetFVF with no vertex shader).
  virtual void SetFvf(uint32_t fvf) = 0;
  virtual uint32_t GetFvf() const = 0;
  // Stream 0: the vertex buffer, its byte offset and stride (SetStreamSource).
  virtual void SetStreamSource(std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride) = 0;
  // The index buffer of indexed draws (SetIndices).
  virtual void SetIndices(std::shared_ptr<IndexBuffer> buffer) = 0;
  // Light 0 (the only light the emulation runs): SetLight and LightEnable.
  virtual void SetLight(uint32_t index, const Light& light) = 0;
  virtual void LightEnable(uint32_t index, bool enable) = 0;
  // The material of lit draws (SetMaterial).
  virtual void SetMaterial(const Material& material) = 0;
  // The viewport (SetViewport); setting a render target resets it to the whole target.
  virtual void SetViewport(const Viewport& viewport) = 0;
  virtual Viewport GetViewport() const = 0;
  // The scissor rectangle in target pixels (SetScissorRect): with RenderState::ScissorTestEnable
  // on, draws and clears touch only pixels inside it. Setting a render target resets it to the
  // whole target.
  virtual void SetScissorRect(const IntRect& rect) = 0;
  virtual IntRect GetScissorRect() const = 0;

  // --- drawing -----------------------------------------------------------------------------
  // DrawPrimitive: primitive_count primitives from stream 0 starting at start_vertex.
  virtual Result DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count) = 0;
  // DrawIndexedPrimitive: indices from start_index, each added to base_vertex.
  virtual Result DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t min_index,
                                      uint32_t num_vertices, uint32_t start_index, uint32_t primitive_count) = 0;
  // DrawPrimitiveUP: vertices from caller memory (fonts, tests); stream 0 is unset afterwards.
  virtual Result DrawPrimitiveUp(PrimitiveType type, uint32_t primitive_count, const void* vertices, uint32_t stride) = 0;
  // DrawIndexedPrimitiveUP: 16-bit indices and vertices from caller memory.
  virtual Result DrawIndexedPrimitiveUp(PrimitiveType type, uint32_t num_vertices, uint32_t primitive_count,
                                        const uint16_t* indices, const void* vertices, uint32_t stride) = 0;

  // --- resources ---------------------------------------------------------------------------
  // CreateTexture: levels 0 makes a full mip chain; usage::kRenderTarget needs Pool::Default.
  // Null on failure.
  virtual std::shared_ptr<Texture> CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                                 Format format, Pool pool) = 0;
  // A managed texture made from its levels (FormatPitch rows, top first), which it takes over:
  // each is uploaded once, and the processor copy is kept only where the GPU could not give the
  // bytes back (a lock or a read rebuilds it from the GPU's). Null for a level missing or short.
  virtual std::shared_ptr<Texture> CreateTextureFromLevels(uint32_t width, uint32_t height, Format format,
                                                           std::vector<PixelBytes>&& levels) = 0;
  // CreateVertexBuffer of bytes bytes (the format code is informational, as in Direct3D).
  virtual std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool) = 0;
  // CreateIndexBuffer of bytes bytes of 16-bit indices.
  virtual std::shared_ptr<IndexBuffer> CreateIndexBuffer(uint32_t bytes, uint32_t usage, Pool pool) = 0;
  // An effect from the text of our effect format (CreateEffect in effect.h checks its first
  // line). Null with *error set when it does not build.
  virtual std::shared_ptr<Effect> CreateEffect(const std::string& source, std::string* error) = 0;

  // --- render targets ----------------------------------------------------------------------
  // Render target 0 (GetRenderTarget); the back buffer unless a texture level was set.
  virtual std::shared_ptr<Surface> GetRenderTarget(uint32_t index) const = 0;
  // SetRenderTarget(0, surface): a render-target texture level or the back buffer; the viewport
  // becomes the whole target. Drawn targets sample the right way up (row 0 at v = 0).
  virtual Result SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) = 0;
  // The depth surface in use (GetDepthStencilSurface); null while none is set.
  virtual std::shared_ptr<Surface> GetDepthStencilSurface() const = 0;
  // SetDepthStencilSurface; null while drawing into a texture.
  virtual Result SetDepthStencilSurface(std::shared_ptr<Surface> surface) = 0;
  // The back buffer (GetBackBuffer(0, 0)); its Desc() gives the back-buffer size.
  virtual std::shared_ptr<Surface> GetBackBuffer() const = 0;
  // Surface-to-surface copy with triangle (area) filtering, any size to any size, converting
  // formats (D3DXLoadSurfaceFromSurface with D3DX_FILTER_TRIANGLE).
  virtual Result CopySurface(Surface& destination, Surface& source) = 0;
  // Reads a surface back as 0xAARRGGBB pixels, rows top to bottom (tests, tools, screenshots).
  virtual Result ReadSurface(Surface& source, std::vector<uint32_t>* pixels) = 0;

  // --- device state ------------------------------------------------------------------------
  // TestCooperativeLevel: Ok, DeviceLost (not yet resettable) or DeviceNotReset.
  virtual Result TestCooperativeLevel() const = 0;
  // Reset with new presentation parameters; InvalidCall while default-pool textures are alive.
  // Restores every state to its default, render target 0 to the back buffer and the depth surface.
  virtual Result Reset(const PresentParams& params) = 0;
  virtual const PresentParams& Params() const = 0;
  // Test hook: makes the device lost; resettable says whether TestCooperativeLevel reports
  // DeviceNotReset (true) or DeviceLost (false) until SimulateDeviceRegained.
  virtual void SimulateDeviceLoss(bool resettable) = 0;
  virtual void SimulateDeviceRegained() = 0;
  // Number of live default-pool textures (they must be released before a Reset).
  virtual uint32_t DefaultPoolObjects() const = 0;
  // Device objects alive now, for tests that check nothing piles up over a long run.
  struct LiveObjects {
    uint32_t textures = 0;        // every texture, render targets included
    uint32_t renderTargets = 0;   // of those, the render targets
    uint32_t buffers = 0;         // vertex and index buffers
    uint64_t textureBytes = 0;    // GPU storage of the textures' top levels
    uint64_t shadowBytes = 0;     // processor copies the textures keep
  };
  virtual LiveObjects Live() const = 0;
};

// Bytes of one vertex of a format code (D3DXGetFVFVertexSize).
uint32_t FvfVertexSize(uint32_t fvf);

}  // namespace saverloom::gfx
