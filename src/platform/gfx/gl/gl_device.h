// The OpenGL 3.3 core backend of the device contract (device.h). Internal to platform/gfx:
// effects reach the backend through it. The device keeps the caller's state (DeviceState) and
// a copy of what GL has, and calls GL only for differences at draw time (FNA3D / bgfx style):
// raster states as one packed key applied by XOR difference, the fixed-function program
// chosen by its key, uniforms by generation counters, textures and sampler objects per unit.
#pragma once

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "platform/gfx/device.h"
#include "platform/gfx/device_state.h"
#include "platform/gfx/gl/fixed_function_program.h"
#include "platform/gfx/gl/gl_context.h"

namespace saverloom::gfx {

class GlDevice;

// Lets resources outlive their device safely: the device clears the pointer when it dies
// (its context, and with it every GL name, is gone then).
struct DeviceLink {
  GlDevice* device = nullptr;
};

class GlTexture final : public Texture, public std::enable_shared_from_this<GlTexture> {
 public:
  // With `pixels`, the levels are made from them (taken over), else from zeros.
  GlTexture(std::shared_ptr<DeviceLink> link, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
            Format format, Pool pool, std::vector<PixelBytes>* pixels = nullptr);
  ~GlTexture() override;
  uint32_t LevelCount() const override { return static_cast<uint32_t>(levels_.size()); }
  SurfaceDesc LevelDesc(uint32_t level) const override;
  Result LockRect(uint32_t level, LockedRect* out, uint32_t flags) override;
  Result UnlockRect(uint32_t level) override;
  std::shared_ptr<Surface> SurfaceLevel(uint32_t level) override;

  GLuint name() const { return name_; }
  Format format() const { return format_; }
  bool is_render_target() const { return (usage_ & usage::kRenderTarget) != 0; }
  bool ok() const { return name_ != 0; }
  // CPU copy of a level (null for render targets, which live on the GPU only, and for levels
  // whose bytes only GL holds).
  const PixelBytes* shadow(uint32_t level) const;
  // A level's bytes, from the copy or from GL.
  bool ReadLevel(uint32_t level, PixelBytes* out) const;
  // Replaces a level's pixels from 0xAARRGGBB data (copies into this texture).
  void WriteArgb(uint32_t level, const std::vector<uint32_t>& argb);

 private:
  void Upload(uint32_t level);
  void Count(GlDevice& device, int sign);  // into the device's live-object figures
  uint64_t counted_shadow_ = 0;
  struct Level {
    uint32_t width, height;
    PixelBytes shadow;
    bool locked = false;
    bool read_only = false;
    bool in_gl_only = false;  // made from pixels GL gives back: no copy kept
  };
  void SetShadow(Level& l, PixelBytes bytes);
  std::shared_ptr<DeviceLink> link_;
  GLuint name_ = 0;
  Format format_;
  uint32_t usage_;
  Pool pool_;
  std::vector<Level> levels_;
};

// A texture level, the back buffer or a depth surface.
class GlSurface final : public Surface {
 public:
  enum class Kind { TextureLevel, BackBuffer, Depth };
  GlSurface(Kind kind, std::shared_ptr<GlTexture> texture, uint32_t level, SurfaceDesc desc)
      : kind_(kind), texture_(std::move(texture)), level_(level), desc_(desc) {}
  SurfaceDesc Desc() const override { return desc_; }
  std::shared_ptr<Texture> Container() const override { return texture_; }
  uint32_t Level() const override { return level_; }
  Kind kind() const { return kind_; }
  const std::shared_ptr<GlTexture>& texture() const { return texture_; }
  void set_desc(SurfaceDesc d) { desc_ = d; }

 private:
  Kind kind_;
  std::shared_ptr<GlTexture> texture_;
  uint32_t level_;
  SurfaceDesc desc_;
};

// Vertex and index buffers share one implementation: a CPU copy locked whole, uploaded on Unlock.
class GlBuffer {
 public:
  GlBuffer(std::shared_ptr<DeviceLink> link, uint32_t bytes);
  ~GlBuffer();
  uint32_t size() const { return static_cast<uint32_t>(data_.size()); }
  void* Lock();
  Result Unlock();
  Result Grow(uint32_t bytes);
  GLuint name() const { return name_; }
  const std::vector<uint8_t>& data() const { return data_; }

 private:
  std::shared_ptr<DeviceLink> link_;
  GLuint name_ = 0;
  std::vector<uint8_t> data_;
  bool locked_ = false;
};

class GlVertexBuffer final : public VertexBuffer {
 public:
  GlVertexBuffer(std::shared_ptr<DeviceLink> link, uint32_t bytes) : buffer(std::move(link), bytes) {}
  uint32_t Size() const override { return buffer.size(); }
  void* Lock(uint32_t) override { return buffer.Lock(); }
  Result Unlock() override { return buffer.Unlock(); }
  Result Grow(uint32_t bytes) override { return buffer.Grow(bytes); }
  GlBuffer buffer;
};

class GlIndexBuffer final : public IndexBuffer {
 public:
  GlIndexBuffer(std::shared_ptr<DeviceLink> link, uint32_t bytes) : buffer(std::move(link), bytes) {}
  uint32_t Size() const override { return buffer.size(); }
  void* Lock(uint32_t) override { return buffer.Lock(); }
  Result Unlock() override { return buffer.Unlock(); }
  Result Grow(uint32_t bytes) override { return buffer.Grow(bytes); }
  GlBuffer buffer;
};

// A program that replaces the fixed-function emulation for the draws of an effect pass.
class ProgramOverride {
 public:
  virtual ~ProgramOverride() = default;
  // Called before each draw with the program bound: uploads changed parameters.
  virtual void BeforeDraw(GlDevice& device) = 0;
  virtual GLuint program() const = 0;
};

class GlDevice final : public Device {
 public:
  GlDevice(std::unique_ptr<GlContext> context, const PresentParams& params);
  ~GlDevice() override;
  // Creates the back buffer and probes capabilities; false with *error on failure.
  bool Initialize(std::string* error);

  void MakeCurrent() override;
  const DeviceInfo& Info() const override { return info_; }
  Result BeginScene() override;
  Result EndScene() override;
  Result Present() override;
  Result Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) override;
  void SetRenderState(RenderState state, uint32_t value) override;
  uint32_t GetRenderState(RenderState state) const override;
  void SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value) override;
  uint32_t GetSamplerState(uint32_t sampler, SamplerState state) const override;
  void SetTextureStageState(uint32_t stage, StageState state, uint32_t value) override;
  uint32_t GetTextureStageState(uint32_t stage, StageState state) const override;
  void SetTransform(TransformSlot slot, const Matrix& m) override;
  Matrix GetTransform(TransformSlot slot) const override;
  void SetTexture(uint32_t stage, std::shared_ptr<Texture> texture) override;
  std::shared_ptr<Texture> GetTexture(uint32_t stage) const override;
  void SetFvf(uint32_t fvf) override;
  uint32_t GetFvf() const override { return state_.fvf; }
  void SetStreamSource(std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride) override;
  void SetIndices(std::shared_ptr<IndexBuffer> buffer) override;
  void SetLight(uint32_t index, const Light& light) override;
  void LightEnable(uint32_t index, bool enable) override;
  void SetMaterial(const Material& material) override;
  void SetViewport(const Viewport& viewport) override;
  Viewport GetViewport() const override { return state_.viewport; }
  void SetScissorRect(const IntRect& rect) override;
  IntRect GetScissorRect() const override { return state_.scissor; }
  Result DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count) override;
  Result DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t min_index, uint32_t num_vertices,
                              uint32_t start_index, uint32_t primitive_count) override;
  Result DrawPrimitiveUp(PrimitiveType type, uint32_t primitive_count, const void* vertices, uint32_t stride) override;
  Result DrawIndexedPrimitiveUp(PrimitiveType type, uint32_t num_vertices, uint32_t primitive_count,
                                const uint16_t* indices, const void* vertices, uint32_t stride) override;
  std::shared_ptr<Texture> CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                         Format format, Pool pool) override;
  std::shared_ptr<Texture> CreateTextureFromLevels(uint32_t width, uint32_t height, Format format,
                                                   std::vector<PixelBytes>&& levels) override;
  std::shared_ptr<VertexBuffer> CreateVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool) override;
  std::shared_ptr<IndexBuffer> CreateIndexBuffer(uint32_t bytes, uint32_t usage, Pool pool) override;
  std::shared_ptr<Effect> CreateEffect(const std::string& source, std::string* error) override;
  std::shared_ptr<Surface> GetRenderTarget(uint32_t index) const override;
  Result SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) override;
  std::shared_ptr<Surface> GetDepthStencilSurface() const override { return depth_target_; }
  Result SetDepthStencilSurface(std::shared_ptr<Surface> surface) override;
  std::shared_ptr<Surface> GetBackBuffer() const override { return back_buffer_; }
  Result CopySurface(Surface& destination, Surface& source) override;
  Result ReadSurface(Surface& source, std::vector<uint32_t>* pixels) override;
  Result TestCooperativeLevel() const override;
  Result Reset(const PresentParams& params) override;
  const PresentParams& Params() const override { return params_; }
  void SimulateDeviceLoss(bool resettable) override;
  void SimulateDeviceRegained() override { resettable_ = true; }
  uint32_t DefaultPoolObjects() const override { return default_pool_objects_; }
  LiveObjects Live() const override { return live_; }

  // --- backend services for resources and effects ---
  // Makes the context current if another device's is (every GL-touching entry calls it).
  void Use() {
    if (current_ != this) MakeCurrent();
  }
  void BindTextureForUpload(GLuint name);  // binds on the upload unit, keeping the unit cache right
  void ForgetTexture(GLuint name);         // a texture is being deleted
  void ForgetBuffer(GLuint name);          // a buffer is being deleted
  void CountDefaultPool(int delta) { default_pool_objects_ += delta; }
  LiveObjects& live() { return live_; }
  // Clears a new render target to transparent black (GL leaves its storage undefined).
  void ClearNewTarget(GLuint name);
  const DeviceState& state() const { return state_; }
  // Sets every state of a snapshot (effects and fonts restore what they changed).
  void ApplyState(const DeviceState& snapshot);
  void SetProgramOverride(ProgramOverride* program) { override_ = program; }
  void UseProgram(GLuint program);
  bool lost() const { return lost_; }
  const std::shared_ptr<DeviceLink>& link() const { return link_; }
  // Format translation used by textures.
  struct GlFormat {
    GLint internal;
    GLenum format, type;
    GLint swizzle[4];
    bool compressed;
  };
  const GlFormat& Translate(Format f) const;
  // The window's height while the bound target is the window itself (its rows count from the
  // bottom), else 0.
  uint32_t WindowRows() const { return drawing_to_window_ ? params_.back_buffer_height : 0; }

 private:
  Result PrepareDraw();
  void ApplyFramebuffer();
  void ApplyRaster();
  void ApplyFixedFunction();
  void ApplyTextures();
  void ApplyVertexSource(GLuint buffer, uintptr_t offset, uint32_t stride);
  void DrawArrays(PrimitiveType type, uint32_t start, uint32_t primitive_count);
  void CreateBackBuffer();
  // Draws straight into the window when its framebuffer can stand for the back buffer (same
  // size, a depth buffer if one is wanted, upper-left clip origin available); else off-screen.
  void ChooseBackBufferPath();
  bool DrawsToWindow() const;  // the back buffer is the bound colour target and it is the window
  int32_t TargetRowsForGl(const Viewport& v) const;  // GL's bottom-up y of a viewport's top-down rows
  void WriteWindow(const std::vector<uint32_t>& argb);  // CopySurface into the window's back buffer
  void ResetDerivedState();
  void SetViewportAndScissorToTarget();
  void ApplyScissor();  // GL's scissor test as the state says (Clear and blits leave it off)
  void InvalidateGlCache();

  static thread_local GlDevice* current_;

  std::unique_ptr<GlContext> context_;
  std::shared_ptr<DeviceLink> link_;
  PresentParams params_;
  DeviceInfo info_;
  DeviceState state_;
  std::shared_ptr<Texture> textures_[kSamplerCount];
  std::shared_ptr<VertexBuffer> stream_;
  uint32_t stream_offset_ = 0, stream_stride_ = 0;
  std::shared_ptr<IndexBuffer> indices_;

  // Targets.
  std::shared_ptr<GlTexture> back_buffer_texture_;
  std::shared_ptr<GlSurface> back_buffer_;
  std::shared_ptr<GlSurface> depth_surface_;  // the automatic depth surface
  GLuint depth_renderbuffer_ = 0;
  std::shared_ptr<Surface> color_target_;
  std::shared_ptr<Surface> depth_target_;
  GLuint fbo_ = 0, read_fbo_ = 0;
  bool fbo_dirty_ = true;
  // The window's own framebuffer is the back buffer: no off-screen copy, no blit at Present.
  bool window_back_buffer_ = false;
  bool clip_control_ = false;     // GL_ARB_clip_control (flips rows in the window instead of a blit)
  bool window_has_depth_ = false; // the window framebuffer carries depth 24 and stencil 8
  bool drawing_to_window_ = false;  // what ApplyFramebuffer bound last

  // What GL has (the cache).
  uint64_t raster_applied_ = 0;
  bool raster_valid_ = false;
  GLuint program_bound_ = 0;
  GLuint unit_texture_[kSamplerCount] = {};
  GLuint sampler_objects_[kSamplerCount] = {};
  bool sampler_dirty_[kSamplerCount] = {};
  GLint active_unit_ = -1;
  GLuint vao_ = 0;
  GLuint white_texture_ = 0;
  GLuint stream_vbo_ = 0, stream_ibo_ = 0;  // for the UP draws
  GLuint bound_array_buffer_ = 0, bound_element_buffer_ = 0;
  uint64_t vertex_source_key_[4] = {};
  bool vertex_source_valid_ = false;
  Viewport viewport_applied_;
  bool viewport_valid_ = false;
  // GL's scissor as ApplyScissor last set it: off, or on with a box (GL rows); Clear and the
  // blits that set their own mark it stale.
  bool scissor_valid_ = false;
  bool scissor_on_applied_ = false;
  GLint scissor_applied_[4] = {};

  // Fixed-function emulation.
  std::unique_ptr<FixedFunctionCache> programs_ = std::make_unique<FixedFunctionCache>();
  FixedFunctionKey key_;
  bool key_dirty_ = true;
  FixedFunctionProgram* ff_program_ = nullptr;
  uint64_t gen_transform_ = 1, gen_viewport_ = 1, gen_texture_matrix_ = 1, gen_tfactor_ = 1, gen_bump_ = 1,
           gen_lighting_ = 1, gen_alpha_ = 1;
  ProgramOverride* override_ = nullptr;

  bool in_scene_ = false;
  bool lost_ = false;
  bool resettable_ = true;
  int default_pool_objects_ = 0;
  LiveObjects live_;
};

}  // namespace saverloom::gfx
