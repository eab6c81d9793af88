// The GL device: Direct3D 9 state semantics over OpenGL 3.3 core.
// Orientation: every texture target is drawn with y flipped, so memory row 0 is the top as in
// Direct3D; uploaded textures, drawn targets and read-backs all agree. The back buffer is the
// window's own framebuffer when it can be (same size; upper-left clip origin, which puts the
// same rows on screen with no copy), else an off-screen texture that Present blits and flips.
#include "platform/gfx/gl/gl_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "platform/gfx/gl/gl_debug.h"
#include "platform/gfx/gl/gl_translation.h"
#include "platform/gfx/gl/pixel_formats.h"
#include "platform/gfx/gl/gl_backend.h"

namespace saverloom::gfx {

// The device whose context was last made current on this thread. It is per thread because a GL
// context is current per thread; MakeCurrent sets it and the destructor clears it if it still
// points at the dying device.
thread_local GlDevice* GlDevice::current_ = nullptr;

namespace {

// Raster key fields (shift, bits): what glEnable / glBlendFunc / glDepthFunc ... hold.
namespace rk {
// ApplyRaster packs the wanted state into one word with these fields and XORs it with the word
// last applied, so a set bit in the difference names the GL call to repeat. The fields must not
// overlap: kSrc takes bits 1 to 4, so kDst starts at 5.
constexpr int kBlend = 0;       // 1
constexpr int kSrc = 1;         // 4
constexpr int kDst = 5;         // 4
constexpr int kOp = 9;          // 3
constexpr int kCull = 12;       // 2
constexpr int kDepthTest = 14;  // 1
constexpr int kDepthWrite = 15; // 1
constexpr int kDepthFunc = 16;  // 4
constexpr int kColorMask = 20;  // 4
constexpr int kFill = 24;       // 2
}  // namespace rk

// Moves the field down to bit 0 and masks it to its width; Bits(key, 12, 2) shifts by 12 and keeps
// the low two bits, the cull field.
uint64_t Bits(uint64_t key, int shift, int bits) { return (key >> shift) & ((1ull << bits) - 1); }
// Cuts the value to the field's width and ORs it in, so the field must still be zero: a key is
// built from 0 and never edited in place.
void Put(uint64_t* key, int shift, int bits, uint64_t v) { *key |= (v & ((1ull << bits) - 1)) << shift; }
bool Changed(uint64_t diff, int shift, int bits) { return Bits(diff, shift, bits) != 0; }

void ColorToFloats(uint32_t argb, float out[4]) {
  out[0] = ((argb >> 16) & 255) / 255.0f;
  out[1] = ((argb >> 8) & 255) / 255.0f;
  out[2] = (argb & 255) / 255.0f;
  out[3] = (argb >> 24) / 255.0f;
}

// The render states whose change can select another fixed-function program. SetRenderState marks
// the key dirty only for these, so a state that starts to shape the GLSL must be added here too,
// or draws go on with the old program. Values uploaded as uniforms, such as AlphaRef or
// TextureFactor, stay out.
bool KeyState(RenderState s) {
  switch (s) {
    case RenderState::Lighting:
    case RenderState::SpecularEnable:
    case RenderState::ShadeMode:
    case RenderState::NormalizeNormals:
    case RenderState::LocalViewer:
    case RenderState::ColorVertex:
    case RenderState::DiffuseMaterialSource:
    case RenderState::SpecularMaterialSource:
    case RenderState::AmbientMaterialSource:
    case RenderState::EmissiveMaterialSource:
    case RenderState::AlphaTestEnable:
    case RenderState::AlphaFunc:
      return true;
    default:
      return false;
  }
}

// An unchecked downcast: a surface handed to this device has to be a GlSurface. A null pointer
// stays null.
GlSurface* AsGl(Surface* s) { return static_cast<GlSurface*>(s); }

}  // namespace

// Only C++ state is set up here; GL work waits for Initialize, which can report failure. The
// shared link lets textures and buffers that outlive the device find out that it is gone.
GlDevice::GlDevice(std::unique_ptr<GlContext> context, const PresentParams& params)
    : context_(std::move(context)), link_(std::make_shared<DeviceLink>()), params_(params) {
  link_->device = this;
}

GlDevice::~GlDevice() {
  // The context must be current before any GL name is deleted, and the resources released below
  // may delete theirs as their last reference goes. The order matters: resources first, then the
  // device's own objects, then the link, and the context last.
  Use();
  for (auto& t : textures_) t.reset();
  stream_.reset();
  indices_.reset();
  color_target_.reset();
  depth_target_.reset();
  back_buffer_.reset();
  depth_surface_.reset();
  back_buffer_texture_.reset();
  programs_.reset();
  if (depth_renderbuffer_) glDeleteRenderbuffers(1, &depth_renderbuffer_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteFramebuffers(1, &read_fbo_);
  glDeleteSamplers(kSamplerCount, sampler_objects_);
  glDeleteTextures(1, &white_texture_);
  glDeleteBuffers(1, &stream_vbo_);
  glDeleteBuffers(1, &stream_ibo_);
  glDeleteVertexArrays(1, &vao_);
  link_->device = nullptr;  // resources still held elsewhere stop touching GL
  if (current_ == this) current_ = nullptr;
  context_.reset();
}

// Records this device as the thread's current one along with switching the context, so the two
// have to change together.
void GlDevice::MakeCurrent() {
  context_->MakeCurrent();
  current_ = this;
}

// Maps a Direct3D format to what glTexImage2D and the texture swizzle need. An internal format of
// 0 marks a format the device does not support, which the texture creation methods test for and
// refuse.
const GlDevice::GlFormat& GlDevice::Translate(Format f) const {
  // One row per format: internal format, upload format and type, swizzle, compressed.
  static const GlFormat kNone{0, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
  static const GlFormat kArgb{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, false};
  // The unused byte of X8R8G8B8 can hold anything, so the swizzle makes alpha read as 1 whatever
  // was uploaded.
  static const GlFormat kXrgb{GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}, false};
  // A one-channel texture holds the alpha in red; the swizzle moves it to alpha and makes the
  // colour read as black.
  static const GlFormat kA8{GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}, false};
  // Signed formats sample as -1..1 in red (U) and green (V); blue and alpha read 1 as Direct3D's do.
  static const GlFormat kV8U8{GL_RG8_SNORM, GL_RG, GL_BYTE, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, false};
  static const GlFormat kV16U16{GL_RG16_SNORM, GL_RG, GL_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}, false};
  static const GlFormat kDxt1{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
  static const GlFormat kDxt3{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
  static const GlFormat kDxt5{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}, true};
  switch (f) {
    case Format::A8R8G8B8: return kArgb;
    case Format::X8R8G8B8: return kXrgb;
    case Format::A8: return kA8;
    case Format::V8U8: return kV8U8;
    case Format::V16U16: return kV16U16;
    // The fallback row describes plain 32-bit texels, so the upload must hand over decoded pixels
    // rather than blocks when S3TC is missing.
    case Format::Dxt1: return info_.s3tc ? kDxt1 : kArgb;  // without S3TC: decoded on upload
    case Format::Dxt3: return info_.s3tc ? kDxt3 : kArgb;
    case Format::Dxt5: return info_.s3tc ? kDxt5 : kArgb;
    default: return kNone;
  }
}

// Brings up the GL objects and the default state after construction; the device must not be used
// when this returns false. The back buffer has to exist before ResetDerivedState, which makes it
// the colour target and sizes the viewport from it.
bool GlDevice::Initialize(std::string* error) {
  MakeCurrent();
  if (epoxy_gl_version() < 33) {
    if (error) *error = "OpenGL 3.3 is not available";
    return false;
  }
  auto str = [](GLenum e) {
    const GLubyte* s = glGetString(e);
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  info_.renderer = str(GL_RENDERER);
  info_.version = str(GL_VERSION);
  info_.vendor = str(GL_VENDOR);
  info_.s3tc = epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc");
  // Clip control is core from OpenGL 4.5 and an extension before that. Without it the window's
  // rows cannot be turned, so ChooseBackBufferPath then keeps to the off-screen texture.
  clip_control_ = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_ARB_clip_control");
  if (context_->HasWindow()) {
    GLint type = GL_NONE, depth = 0, stencil = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    // Asking for the depth or stencil size of an attachment that does not exist is a GL error, so
    // the type is looked at first and the sizes stay 0.
    if (type != GL_NONE) {
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &depth);
      glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE, &stencil);
    }
    // The window can stand in for the D24S8 depth surface only with at least as many bits of each.
    window_has_depth_ = depth >= 24 && stencil >= 8;
  }
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &info_.max_texture_size);
  // A core profile needs a vertex array object bound to set attributes and draw. One serves the
  // whole device, and since it also holds the element buffer binding, bound_element_buffer_ can
  // mirror that binding without regard to switches.
  glGenVertexArrays(1, &vao_);
  glBindVertexArray(vao_);
  // GL's default alignment of 4 expects padded rows: an A8 level 5 pixels wide would be read as 8
  // bytes per row. The rows passed here are tightly packed.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glDisable(GL_DITHER);
  // Flat shading takes the first vertex's colour, as Direct3D does.
  glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
  glFrontFace(GL_CCW);
  // A white texel stands in wherever a stage has no usable texture, so sampling such a stage
  // yields 1 in each channel; see ApplyTextures.
  glGenTextures(1, &white_texture_);
  glActiveTexture(GL_TEXTURE0);
  active_unit_ = 0;
  glBindTexture(GL_TEXTURE_2D, white_texture_);
  const uint32_t white = 0xFFFFFFFFu;
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  // This bind did not go through ApplyTextures, so the cache of unit 0 is brought in line by hand.
  unit_texture_[0] = white_texture_;
  glGenSamplers(kSamplerCount, sampler_objects_);
  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    // A bound sampler object overrides the texture's own filter and wrap settings, which lets
    // sampler state belong to the unit, as in Direct3D. The objects stay bound for good; only
    // their parameters change later.
    glBindSampler(i, sampler_objects_[i]);
    sampler_dirty_[i] = true;
  }
  glGenBuffers(1, &stream_vbo_);
  glGenBuffers(1, &stream_ibo_);
  glGenFramebuffers(1, &fbo_);
  glGenFramebuffers(1, &read_fbo_);
  // Drawing and reading use separate framebuffers, so attaching a texture for a read-back or a
  // blit leaves the draw target's attachments alone.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
  CreateBackBuffer();
  if (!window_back_buffer_ && (!back_buffer_texture_ || !back_buffer_texture_->ok())) {
    if (error) *error = "could not create the back buffer";
    return false;
  }
  state_.SetDefaults(params_.auto_depth_stencil);
  ResetDerivedState();
  // The renderer once per process, on request: a screen saver's standard error stays quiet.
  static bool logged = std::getenv("SAVERLOOM_GFX_VERBOSE") == nullptr;
  if (!logged) {
    logged = true;
    std::fprintf(stderr, "saverloom gfx: %s, %s, %s (%s%s)%s\n", info_.renderer.c_str(), info_.version.c_str(),
                 info_.vendor.c_str(), context_->Kind(),
                 !context_->HasWindow() ? "" : window_back_buffer_ ? ", drawing into the window" : ", off-screen back buffer",
                 info_.s3tc ? "" : ", no S3TC");
  }
  SAVERLOOM_GL_CHECK("device initialisation");
  return true;
}

// Describes the back buffer and its depth surface, then lets ChooseBackBufferPath decide where the
// pixels live. The surface objects carry only a description with no texture, so callers can hold
// them while the storage behind them changes between window and texture.
void GlDevice::CreateBackBuffer() {
  // A zero size becomes 1 and is written back to params_, because later row flips and blits take
  // the size from there.
  uint32_t w = params_.back_buffer_width ? params_.back_buffer_width : 1;
  uint32_t h = params_.back_buffer_height ? params_.back_buffer_height : 1;
  params_.back_buffer_width = w;
  params_.back_buffer_height = h;
  SurfaceDesc desc{Format::A8R8G8B8, usage::kRenderTarget, Pool::Default, w, h};
  back_buffer_ = std::make_shared<GlSurface>(GlSurface::Kind::BackBuffer, nullptr, 0, desc);
  depth_surface_.reset();
  if (params_.auto_depth_stencil)
    depth_surface_ = std::make_shared<GlSurface>(GlSurface::Kind::Depth, nullptr, 0,
                                                 SurfaceDesc{Format::D24S8, usage::kDepthStencil, Pool::Default, w, h});
  // Dropping the texture and clearing the flag defeats the early return in ChooseBackBufferPath,
  // so storage of the new size is made even when the same path is chosen again.
  back_buffer_texture_.reset();
  if (depth_renderbuffer_) glDeleteRenderbuffers(1, &depth_renderbuffer_);
  depth_renderbuffer_ = 0;
  window_back_buffer_ = false;
  ChooseBackBufferPath();
}

// Draws straight into the window only if its rows can be turned, it has the depth bits that are
// wanted, and its drawable size equals the back buffer's. With an 800 x 600 back buffer, a window
// resized to 1024 x 768 moves to the off-screen texture and Present stretches it.
void GlDevice::ChooseBackBufferPath() {
  const uint32_t w = params_.back_buffer_width, h = params_.back_buffer_height;
  bool window = false;
  if (context_->HasWindow() && clip_control_ && (window_has_depth_ || !params_.auto_depth_stencil)) {
    int dw = 0, dh = 0;
    context_->DrawableSize(&dw, &dh);
    window = static_cast<uint32_t>(dw) == w && static_cast<uint32_t>(dh) == h;
  }
  // Nothing to do when the choice stands and its storage exists. The texture test matters for a
  // fresh back buffer, where the flag is already false but no texture has been made.
  if (window == window_back_buffer_ && (window || back_buffer_texture_)) return;
  window_back_buffer_ = window;
  fbo_dirty_ = true;
  if (window) {
    // The window brings its own colour and depth storage, so the off-screen pair is released. Its
    // contents are not carried over.
    back_buffer_texture_.reset();
    if (depth_renderbuffer_) glDeleteRenderbuffers(1, &depth_renderbuffer_);
    depth_renderbuffer_ = 0;
    return;
  }
  // SystemMem keeps the back buffer out of the default-pool count that Reset checks.
  back_buffer_texture_ = std::make_shared<GlTexture>(link_, w, h, 1, usage::kRenderTarget, Format::A8R8G8B8, Pool::SystemMem);
  if (params_.auto_depth_stencil) {
    glGenRenderbuffers(1, &depth_renderbuffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_renderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  }
}

// Turns a rectangle's top-based row into the y that glViewport and glScissor take. In a 600-row
// window, y = 50 with height 200 gives 600 - 250 = 350; off-screen, y passes unchanged because row
// 0 is already the top.
int32_t GlDevice::TargetRowsForGl(const Viewport& v) const {
  // The window counts rows from the bottom; our viewports count them from the top.
  if (!drawing_to_window_) return static_cast<int32_t>(v.y);
  return static_cast<int32_t>(params_.back_buffer_height) - static_cast<int32_t>(v.y + v.height);
}

// Makes the next draw send its state again instead of trusting the caches. The generations are
// bumped as well as forgotten by the programs, so a program's stored number cannot match by
// chance.
void GlDevice::InvalidateGlCache() {
  raster_valid_ = false;
  vertex_source_valid_ = false;
  viewport_valid_ = false;
  fbo_dirty_ = true;
  key_dirty_ = true;
  for (auto& d : sampler_dirty_) d = true;
  programs_->InvalidateUniforms();
  gen_transform_++;
  gen_viewport_++;
  gen_texture_matrix_++;
  gen_tfactor_++;
  gen_bump_++;
  gen_lighting_++;
  gen_alpha_++;
}

// Returns bindings, targets and the override to a new device's condition. The targets must be set
// before the viewport is derived from them, and the caches are dropped last, after the changes
// they would otherwise hide.
void GlDevice::ResetDerivedState() {
  for (auto& t : textures_) t.reset();
  stream_.reset();
  indices_.reset();
  stream_offset_ = stream_stride_ = 0;
  color_target_ = back_buffer_;
  depth_target_ = depth_surface_;
  SetViewportAndScissorToTarget();
  override_ = nullptr;
  InvalidateGlCache();
}

// A missing target gives an empty description, and so an empty viewport and scissor.
void GlDevice::SetViewportAndScissorToTarget() {
  SurfaceDesc d = color_target_ ? color_target_->Desc() : SurfaceDesc{};
  state_.viewport = Viewport{0, 0, d.width, d.height, 0.0f, 1.0f};
  state_.scissor = IntRect{0, 0, static_cast<int32_t>(d.width), static_cast<int32_t>(d.height)};
  gen_viewport_++;
}

// --- frame --------------------------------------------------------------------------------

Result GlDevice::BeginScene() {
  if (in_scene_) return Result::InvalidCall;
  in_scene_ = true;
  // The path is chosen again only between scenes, so the back buffer does not change its storage
  // in the middle of a frame.
  if (context_->HasWindow() && !lost_) {
    Use();
    ChooseBackBufferPath();  // the window may have been resized since the last frame
  }
  return Result::Ok;
}

Result GlDevice::EndScene() {
  if (!in_scene_) return Result::InvalidCall;
  in_scene_ = false;
  return Result::Ok;
}

// Three ways to end a frame: swap when the window was drawn into, stretch the off-screen texture
// into the window and swap, or just flush when there is no window. Unlike the draw calls, which
// report Ok on a lost device, this returns DeviceLost, which is how a Direct3D caller learns of
// the loss.
Result GlDevice::Present() {
  if (lost_) return Result::DeviceLost;
  Use();
  if (window_back_buffer_) {
    context_->Swap();
  } else if (context_->HasWindow()) {
    int dw = 0, dh = 0;
    context_->DrawableSize(&dw, &dh);
    // The read framebuffer is already bound, so attaching the texture makes it the source of the
    // blit below.
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back_buffer_texture_->name(), 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The scissor test also clips blits, so it goes off. Clearing scissor_valid_ makes
    // ApplyScissor send the state again at the next draw.
    glDisable(GL_SCISSOR_TEST);
    scissor_valid_ = false;
    // Our row 0 is the top; the window's is the bottom: flip while stretching to the window.
    glBlitFramebuffer(0, 0, static_cast<GLint>(params_.back_buffer_width), static_cast<GLint>(params_.back_buffer_height),
                      0, dh, dw, 0, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    context_->Swap();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  } else {
    glFlush();
  }
  SAVERLOOM_GL_CHECK("Present");
  return Result::Ok;
}

Result GlDevice::Clear(uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  if (lost_) return Result::Ok;
  Use();
  // The framebuffer comes first: it settles whether the window is the target, which ApplyRaster
  // and the row flip below both depend on. ApplyRaster then makes raster_applied_ current, and the
  // write masks are restored from it at the end.
  ApplyFramebuffer();
  ApplyRaster();
  GLbitfield mask = 0;
  if (flags & clear::kTarget) mask |= GL_COLOR_BUFFER_BIT;
  bool has_depth = depth_target_ != nullptr;
  if (has_depth && (flags & clear::kZBuffer)) mask |= GL_DEPTH_BUFFER_BIT;
  if (has_depth && (flags & clear::kStencil)) mask |= GL_STENCIL_BUFFER_BIT;
  if (!mask) return Result::Ok;
  // The viewport, within the scissor rectangle while the scissor test is on.
  Viewport v = state_.viewport;
  if (state_.rs(RenderState::ScissorTestEnable)) {
    const IntRect& r = state_.scissor;
    // The sums are made in 64 bits so that a large viewport position plus size cannot wrap. A
    // viewport 0 to 800 wide with a scissor from 100 to 300 clears columns 100 to 299.
    const int64_t left = std::max<int64_t>(v.x, r.left), top = std::max<int64_t>(v.y, r.top);
    const int64_t right = std::min<int64_t>(int64_t{v.x} + v.width, r.right);
    const int64_t bottom = std::min<int64_t>(int64_t{v.y} + v.height, r.bottom);
    if (right <= left || bottom <= top) return Result::Ok;
    v.x = static_cast<uint32_t>(left);
    v.y = static_cast<uint32_t>(top);
    v.width = static_cast<uint32_t>(right - left);
    v.height = static_cast<uint32_t>(bottom - top);
  }
  // glClear ignores the viewport but obeys the scissor box, so the rectangle to clear is set as
  // the scissor even if the application has its scissor test off.
  glEnable(GL_SCISSOR_TEST);
  glScissor(static_cast<GLint>(v.x), TargetRowsForGl(v), static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
  scissor_valid_ = false;
  // glClear also obeys the write masks; without opening them, a clear after a draw with depth
  // writes off would leave the depth buffer untouched.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDepthMask(GL_TRUE);
  float c[4];
  ColorToFloats(color, c);
  glClearColor(c[0], c[1], c[2], c[3]);
  glClearDepth(z);
  glClearStencil(static_cast<GLint>(stencil));
  glClear(mask);
  // Restore the write masks the raster key says; the next draw sets its scissor again.
  uint64_t m = Bits(raster_applied_, rk::kColorMask, 4);
  glColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  glDepthMask(Bits(raster_applied_, rk::kDepthWrite, 1) ? GL_TRUE : GL_FALSE);
  SAVERLOOM_GL_CHECK("Clear");
  return Result::Ok;
}

// --- state --------------------------------------------------------------------------------

void GlDevice::SetRenderState(RenderState s, uint32_t value) {
  uint32_t i = static_cast<uint32_t>(s);
  if (i >= kRenderStateSlots || state_.render[i] == value) return;
  state_.render[i] = value;
  if (KeyState(s)) key_dirty_ = true;
  if (s == RenderState::TextureFactor) gen_tfactor_++;
  if (s == RenderState::AlphaRef) gen_alpha_++;
  if (s == RenderState::Ambient) gen_lighting_++;
}

uint32_t GlDevice::GetRenderState(RenderState s) const {
  uint32_t i = static_cast<uint32_t>(s);
  return i < kRenderStateSlots ? state_.render[i] : 0;
}

void GlDevice::SetSamplerState(uint32_t sampler, SamplerState s, uint32_t value) {
  uint32_t i = static_cast<uint32_t>(s);
  if (sampler >= kSamplerCount || i >= kSamplerStateSlots || state_.sampler[sampler][i] == value) return;
  state_.sampler[sampler][i] = value;
  sampler_dirty_[sampler] = true;
}

uint32_t GlDevice::GetSamplerState(uint32_t sampler, SamplerState s) const {
  uint32_t i = static_cast<uint32_t>(s);
  return (sampler < kSamplerCount && i < kSamplerStateSlots) ? state_.sampler[sampler][i] : 0;
}

// Bump-environment values are uniforms and only raise their generation. Any other stage state may
// change the shader, so it marks the program key dirty.
void GlDevice::SetTextureStageState(uint32_t stage, StageState s, uint32_t value) {
  uint32_t i = static_cast<uint32_t>(s);
  if (stage >= kStageCount || i >= kStageStateSlots || state_.stage[stage][i] == value) return;
  state_.stage[stage][i] = value;
  switch (s) {
    case StageState::BumpEnvMat00:
    case StageState::BumpEnvMat01:
    case StageState::BumpEnvMat10:
    case StageState::BumpEnvMat11:
    case StageState::BumpEnvLScale:
    case StageState::BumpEnvLOffset:
      gen_bump_++;
      break;
    default:
      key_dirty_ = true;
  }
}

uint32_t GlDevice::GetTextureStageState(uint32_t stage, StageState s) const {
  uint32_t i = static_cast<uint32_t>(s);
  return (stage < kStageCount && i < kStageStateSlots) ? state_.stage[stage][i] : 0;
}

// Unlike the render states, matrices are not compared with the old value, so each call makes the
// programs upload the group again.
void GlDevice::SetTransform(TransformSlot slot, const Matrix& m) {
  uint32_t s = static_cast<uint32_t>(slot);
  if (slot == TransformSlot::World) {
    state_.world = m;
    gen_transform_++;
  } else if (slot == TransformSlot::View) {
    state_.view = m;
    gen_transform_++;
    gen_lighting_++;  // the light direction is uploaded in view space
  } else if (slot == TransformSlot::Projection) {
    state_.projection = m;
    gen_transform_++;
  } else if (s >= 16 && s < 16 + kStageCount) {
    // Direct3D numbers the texture matrices from 16, so slot 18 is the matrix of stage 2. Other
    // slots are ignored.
    state_.texture[s - 16] = m;
    gen_texture_matrix_++;
  }
}

Matrix GlDevice::GetTransform(TransformSlot slot) const {
  uint32_t s = static_cast<uint32_t>(slot);
  if (slot == TransformSlot::World) return state_.world;
  if (slot == TransformSlot::View) return state_.view;
  if (slot == TransformSlot::Projection) return state_.projection;
  if (s >= 16 && s < 16 + kStageCount) return state_.texture[s - 16];
  return Matrix{};
}

// Nothing is marked, because ApplyTextures compares GL names for each unit at draw time. The slot
// shares ownership, so a bound texture stays alive after the caller lets go of it.
void GlDevice::SetTexture(uint32_t stage, std::shared_ptr<Texture> texture) {
  if (stage < kSamplerCount) textures_[stage] = std::move(texture);
}

std::shared_ptr<Texture> GlDevice::GetTexture(uint32_t stage) const {
  return stage < kSamplerCount ? textures_[stage] : nullptr;
}

// The vertex format decides both the shader's inputs and the attribute pointers, so the program
// key and the vertex source are both invalidated.
void GlDevice::SetFvf(uint32_t fvf) {
  if (state_.fvf == fvf) return;
  state_.fvf = fvf;
  key_dirty_ = true;
  vertex_source_valid_ = false;
}

// No flag is needed: buffer name, offset and stride are part of the key that ApplyVertexSource
// compares at each draw.
void GlDevice::SetStreamSource(std::shared_ptr<VertexBuffer> buffer, uint32_t offset, uint32_t stride) {
  stream_ = std::move(buffer);
  stream_offset_ = offset;
  stream_stride_ = stride;
}

void GlDevice::SetIndices(std::shared_ptr<IndexBuffer> buffer) { indices_ = std::move(buffer); }

void GlDevice::SetLight(uint32_t index, const Light& light) {
  if (index != 0) return;  // the emulation runs light 0 only, the one the drawing code sets
  state_.light = light;
  gen_lighting_++;
}

// Whether the light is on is part of the program key, so toggling it can switch programs; the
// generation makes the light's values go up again as well.
void GlDevice::LightEnable(uint32_t index, bool enable) {
  if (index != 0 || state_.light_enabled == enable) return;
  state_.light_enabled = enable;
  key_dirty_ = true;
  gen_lighting_++;
}

void GlDevice::SetMaterial(const Material& material) {
  state_.material = material;
  gen_lighting_++;
}

void GlDevice::SetViewport(const Viewport& viewport) {
  state_.viewport = viewport;
  // The generation covers the shader's copy of the viewport. The glViewport call is handled apart,
  // by the comparison in ApplyFramebuffer.
  gen_viewport_++;
}

void GlDevice::SetScissorRect(const IntRect& rect) {
  state_.scissor = rect;
}

// Must run after ApplyFramebuffer, because the box is counted from the bottom when the window is
// the target.
void GlDevice::ApplyScissor() {
  const bool on = state_.rs(RenderState::ScissorTestEnable) != 0;
  GLint box[4] = {};
  if (on) {
    const IntRect& r = state_.scissor;
    // An inverted rectangle becomes an empty one, which draws nothing; glScissor would reject a
    // negative size and keep the old box.
    const int32_t w = std::max(0, r.right - r.left), h = std::max(0, r.bottom - r.top);
    box[0] = r.left;
    // In a 600-row window, a scissor from top 100 to bottom 300 has height 200 and starts at 600 -
    // 100 - 200 = 300.
    box[1] = drawing_to_window_ ? static_cast<int32_t>(params_.back_buffer_height) - r.top - h : r.top;
    box[2] = w;
    box[3] = h;
  }
  // While the test stays off, the box is not compared, since it has no effect.
  if (scissor_valid_ && on == scissor_on_applied_ && (!on || std::memcmp(box, scissor_applied_, sizeof box) == 0)) return;
  if (on) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(box[0], box[1], box[2], box[3]);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  scissor_on_applied_ = on;
  std::memcpy(scissor_applied_, box, sizeof box);
  scissor_valid_ = true;
}

// Goes through the setters rather than copying the struct, so that the dirty flags and generations
// follow each change. It restores only what DeviceState holds: bound textures, buffers, targets
// and the override are left as they are.
void GlDevice::ApplyState(const DeviceState& s) {
  for (uint32_t i = 0; i < kRenderStateSlots; ++i)
    if (state_.render[i] != s.render[i]) SetRenderState(static_cast<RenderState>(i), s.render[i]);
  for (uint32_t u = 0; u < kSamplerCount; ++u)
    for (uint32_t i = 0; i < kSamplerStateSlots; ++i)
      if (state_.sampler[u][i] != s.sampler[u][i]) SetSamplerState(u, static_cast<SamplerState>(i), s.sampler[u][i]);
  for (uint32_t t = 0; t < kStageCount; ++t)
    for (uint32_t i = 0; i < kStageStateSlots; ++i)
      if (state_.stage[t][i] != s.stage[t][i]) SetTextureStageState(t, static_cast<StageState>(i), s.stage[t][i]);
  SetTransform(TransformSlot::World, s.world);
  SetTransform(TransformSlot::View, s.view);
  SetTransform(TransformSlot::Projection, s.projection);
  for (uint32_t t = 0; t < kStageCount; ++t) SetTransform(TextureTransform(static_cast<int>(t)), s.texture[t]);
  SetLight(0, s.light);
  LightEnable(0, s.light_enabled);
  SetMaterial(s.material);
  SetFvf(s.fvf);
  SetViewport(s.viewport);
  SetScissorRect(s.scissor);
}

// --- drawing ------------------------------------------------------------------------------

void GlDevice::UseProgram(GLuint program) {
  if (program_bound_ == program) return;
  glUseProgram(program);
  program_bound_ = program;
}

void GlDevice::BindTextureForUpload(GLuint name) {
  // Unit 0's cached binding changes; the next draw rebinds whatever it needs there.
  if (active_unit_ != 0) {
    glActiveTexture(GL_TEXTURE0);
    active_unit_ = 0;
  }
  glBindTexture(GL_TEXTURE_2D, name);
  unit_texture_[0] = name;
}

// Deleting a bound texture makes GL bind 0 in its place, and GL may hand the same name out again.
// Without this, a new texture with a reused name would look bound already and ApplyTextures would
// skip it.
void GlDevice::ForgetTexture(GLuint name) {
  for (auto& t : unit_texture_)
    if (t == name) t = 0;
}

// The same for buffers, with name 0 forgetting both bindings. The attribute layout goes too, since
// its key holds a buffer name that a new buffer could get again.
void GlDevice::ForgetBuffer(GLuint name) {
  if (name == 0 || bound_array_buffer_ == name) bound_array_buffer_ = 0;
  if (name == 0 || bound_element_buffer_ == name) bound_element_buffer_ = 0;
  vertex_source_valid_ = false;
}

// Clears a new render-target texture to transparent black through the device's own framebuffer,
// borrowing it from the current target. The scissor, raster and framebuffer caches are marked
// stale instead of being put back, so the next draw rebuilds them.
void GlDevice::ClearNewTarget(GLuint name) {
  if (drawing_to_window_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo_);
  glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
  // With the depth buffer detached, only the texture being cleared is attached.
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  scissor_valid_ = false;
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
  raster_valid_ = false;  // the write masks are the next draw's again
  if (drawing_to_window_) glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  fbo_dirty_ = true;  // the draw framebuffer's attachments are the next draw's again
}

// Two conditions have to hold: the back buffer currently lives in the window, and it is the chosen
// target. With a texture as the target, drawing goes to fbo_ even in window mode.
bool GlDevice::DrawsToWindow() const {
  auto* s = AsGl(color_target_.get());
  return window_back_buffer_ && s && s->kind() == GlSurface::Kind::BackBuffer;
}

// Binds the framebuffer for the current target and sets the viewport. drawing_to_window_ says what
// is bound now, while DrawsToWindow says what is wanted, and the binding and clip origin change
// only when they differ.
void GlDevice::ApplyFramebuffer() {
  if (fbo_dirty_) {
    const bool window = DrawsToWindow();
    if (window != drawing_to_window_) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window ? 0 : fbo_);
      // Upper-left origin turns the window's rows the way our y flip turns a texture's, so
      // the same clip coordinates land on the same pixels (GL keeps the facing as it was).
      if (clip_control_) glClipControl(window ? GL_UPPER_LEFT : GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
      drawing_to_window_ = window;
      // The same viewport has a different GL y in the window, so the comparison below must not
      // skip it after a switch.
      viewport_valid_ = false;
      raster_valid_ = false;  // whether a depth buffer is there may have changed
    }
    if (!window) {
      GLuint color = 0;
      GLint level = 0;
      if (auto* s = AsGl(color_target_.get())) {
        // A back buffer surface has no texture of its own; its pixels are in back_buffer_texture_
        // while it is off-screen.
        if (s->kind() == GlSurface::Kind::BackBuffer) {
          color = back_buffer_texture_ ? back_buffer_texture_->name() : 0;
        } else if (s->texture()) {
          color = s->texture()->name();
          level = static_cast<GLint>(s->Level());
        }
      }
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, level);
      // depth_target_ only says whether depth is wanted. The storage is the device's one
      // renderbuffer, whichever depth surface is set.
      GLuint depth = depth_target_ ? depth_renderbuffer_ : 0;
      glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    }
    fbo_dirty_ = false;
    raster_valid_ = false;
  }
  const Viewport& v = state_.viewport;
  if (!viewport_valid_ || std::memcmp(&v, &viewport_applied_, sizeof v) != 0) {
    glViewport(static_cast<GLint>(v.x), TargetRowsForGl(v), static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
    glDepthRange(v.min_z, v.max_z);
    viewport_applied_ = v;
    viewport_valid_ = true;
  }
}

// Needs ApplyFramebuffer to have run, because whether a depth buffer exists depends on the target.
// It builds the wanted key, finds the fields that differ from the applied one and issues just
// those GL calls.
void GlDevice::ApplyRaster() {
  const DeviceState& s = state_;
  uint64_t key = 0;
  bool blend = s.rs(RenderState::AlphaBlendEnable) != 0;
  Put(&key, rk::kBlend, 1, blend);
  // The factors enter the key only while blending is on. Switching it off leaves zeros there, so
  // switching it on again shows a difference and sends factors that may have changed meanwhile.
  if (blend) {
    Put(&key, rk::kSrc, 4, s.rs(RenderState::SrcBlend));
    Put(&key, rk::kDst, 4, s.rs(RenderState::DestBlend));
    Put(&key, rk::kOp, 3, s.rs(RenderState::BlendOp));
  }
  Put(&key, rk::kCull, 2, s.rs(RenderState::CullMode));
  // Without a depth surface the test passes and nothing is written, as with no depth
  // attachment; the window's own depth buffer cannot be detached, so it is switched off.
  const bool depth = depth_target_ && (drawing_to_window_ || depth_renderbuffer_ != 0);
  Put(&key, rk::kDepthTest, 1, depth && s.rs(RenderState::ZEnable) != 0);
  Put(&key, rk::kDepthWrite, 1, depth && s.rs(RenderState::ZWriteEnable) != 0);
  Put(&key, rk::kDepthFunc, 4, s.rs(RenderState::ZFunc));
  Put(&key, rk::kColorMask, 4, s.rs(RenderState::ColorWriteEnable));
  Put(&key, rk::kFill, 2, s.rs(RenderState::FillMode));
  // When the applied state is unknown, a difference of all ones makes each field count as changed.
  uint64_t diff = raster_valid_ ? (key ^ raster_applied_) : ~0ull;
  if (!diff) return;
  if (Changed(diff, rk::kBlend, 1)) (blend ? glEnable : glDisable)(GL_BLEND);
  if (blend && (Changed(diff, rk::kSrc, 4) || Changed(diff, rk::kDst, 4)))
    glBlendFunc(gl::BlendFactor(s.rs(RenderState::SrcBlend)), gl::BlendFactor(s.rs(RenderState::DestBlend)));
  if (blend && Changed(diff, rk::kOp, 3)) glBlendEquation(gl::BlendEquation(s.rs(RenderState::BlendOp)));
  if (Changed(diff, rk::kCull, 2)) {
    // Our targets keep Direct3D's screen orientation, where clockwise triangles face the
    // viewer; in GL's window coordinates those are counter-clockwise (front with GL_CCW).
    uint32_t cull = s.rs(RenderState::CullMode);
    if (cull == static_cast<uint32_t>(Cull::CounterClockwise)) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
    } else if (cull == static_cast<uint32_t>(Cull::Clockwise)) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_FRONT);
    } else {
      glDisable(GL_CULL_FACE);
    }
  }
  if (Changed(diff, rk::kDepthTest, 1)) (Bits(key, rk::kDepthTest, 1) ? glEnable : glDisable)(GL_DEPTH_TEST);
  if (Changed(diff, rk::kDepthWrite, 1)) glDepthMask(Bits(key, rk::kDepthWrite, 1) ? GL_TRUE : GL_FALSE);
  if (Changed(diff, rk::kDepthFunc, 4)) glDepthFunc(gl::CompareFunc(s.rs(RenderState::ZFunc)));
  if (Changed(diff, rk::kColorMask, 4)) {
    // D3DCOLORWRITEENABLE bits: red 1, green 2, blue 4, alpha 8.
    uint32_t m = s.rs(RenderState::ColorWriteEnable);
    glColorMask(m & 1, (m >> 1) & 1, (m >> 2) & 1, (m >> 3) & 1);
  }
  if (Changed(diff, rk::kFill, 2)) {
    uint32_t f = s.rs(RenderState::FillMode);
    glPolygonMode(GL_FRONT_AND_BACK, f == static_cast<uint32_t>(Fill::Point) ? GL_POINT
                                     : f == static_cast<uint32_t>(Fill::Wireframe) ? GL_LINE
                                                                                  : GL_FILL);
  }
  raster_applied_ = key;
  raster_valid_ = true;
}

// Brings the units and their sampler objects in line with the device's slots. Only 2D textures are
// bound here, and a slot that is empty or whose texture failed gets the white one.
void GlDevice::ApplyTextures() {
  for (uint32_t i = 0; i < kSamplerCount; ++i) {
    auto* t = static_cast<GlTexture*>(textures_[i].get());
    GLuint name = (t && t->ok()) ? t->name() : white_texture_;
    if (unit_texture_[i] != name) {
      // glBindTexture acts on the active unit, so that has to be selected first; units whose
      // texture has not changed cost no GL call.
      if (active_unit_ != static_cast<GLint>(i)) {
        glActiveTexture(GL_TEXTURE0 + i);
        active_unit_ = static_cast<GLint>(i);
      }
      glBindTexture(GL_TEXTURE_2D, name);
      unit_texture_[i] = name;
    }
    if (sampler_dirty_[i]) {
      GLuint so = sampler_objects_[i];
      glSamplerParameteri(so, GL_TEXTURE_WRAP_S, gl::AddressMode(state_.ss(i, SamplerState::AddressU)));
      glSamplerParameteri(so, GL_TEXTURE_WRAP_T, gl::AddressMode(state_.ss(i, SamplerState::AddressV)));
      glSamplerParameteri(so, GL_TEXTURE_MAG_FILTER, gl::MagFilter(state_.ss(i, SamplerState::MagFilter)));
      // GL has one minification setting for what Direct3D splits into a min and a mip filter, so
      // the two are combined.
      glSamplerParameteri(so, GL_TEXTURE_MIN_FILTER,
                          gl::MinFilter(state_.ss(i, SamplerState::MinFilter), state_.ss(i, SamplerState::MipFilter)));
      float border[4];
      ColorToFloats(state_.ss(i, SamplerState::BorderColor), border);
      glSamplerParameterfv(so, GL_TEXTURE_BORDER_COLOR, border);
      sampler_dirty_[i] = false;
    }
  }
}

// Selects the program for the current state and uploads the uniform groups it has not seen yet.
// Uniform values belong to a program object, so each program keeps its own generations: if the
// transforms change while one program is in use, another still holds the older number and catches
// up at its next draw.
void GlDevice::ApplyFixedFunction() {
  if (key_dirty_) {
    key_ = MakeFixedFunctionKey(state_);
    ff_program_ = programs_->Get(key_);
    key_dirty_ = false;
  }
  FixedFunctionProgram* p = ff_program_;
  // No program could be built for this key; PrepareDraw sees the null pointer and fails the draw.
  if (!p) return;
  UseProgram(p->program);
  if (p->transform_gen != gen_transform_) {
    Matrix wv = state_.world * state_.view;
    glUniformMatrix4fv(p->world_view, 1, GL_FALSE, wv.data());
    glUniformMatrix4fv(p->projection, 1, GL_FALSE, state_.projection.data());
    if (p->normal_matrix >= 0) {
      // Normals go through the inverse transpose of world x view (upper 3 x 3).
      Matrix inv;
      // A world matrix that flattens an axis to zero has no inverse; identity keeps the normals
      // finite.
      if (!MatrixInverse(wv, &inv)) inv = MatrixIdentity();
      Matrix it = MatrixTranspose(inv);
      // The rows are written one after another and GL takes them as columns, which matches the
      // untransposed upload used for the other matrices.
      float n[9] = {it.m[0][0], it.m[0][1], it.m[0][2], it.m[1][0], it.m[1][1], it.m[1][2], it.m[2][0], it.m[2][1], it.m[2][2]};
      glUniformMatrix3fv(p->normal_matrix, 1, GL_FALSE, n);
    }
    p->transform_gen = gen_transform_;
  }
  if (p->viewport_gen != gen_viewport_) {
    const Viewport& v = state_.viewport;
    // An empty viewport counts as 1 x 1, so the divisions below stay finite.
    float w = v.width ? static_cast<float>(v.width) : 1.0f, h = v.height ? static_cast<float>(v.height) : 1.0f;
    glUniform4f(p->viewport, static_cast<float>(v.x), static_cast<float>(v.y), w, h);
    // Half a pixel in clip units, the distance between Direct3D 9's pixel centres and GL's. The
    // range -1 to 1 spans 800 pixels at width 800, so a pixel is 0.0025 and half of one is 1/800 =
    // 0.00125.
    glUniform2f(p->pixel_offset, 1.0f / w, 1.0f / h);
    p->viewport_gen = gen_viewport_;
  }
  if (p->texture_matrix_gen != gen_texture_matrix_) {
    for (uint32_t s = 0; s < kEmulatedStages; ++s)
      if (p->texture_matrix[s] >= 0) glUniformMatrix4fv(p->texture_matrix[s], 1, GL_FALSE, state_.texture[s].data());
    p->texture_matrix_gen = gen_texture_matrix_;
  }
  if (p->tfactor_gen != gen_tfactor_) {
    float c[4];
    ColorToFloats(state_.rs(RenderState::TextureFactor), c);
    glUniform4fv(p->tfactor, 1, c);
    p->tfactor_gen = gen_tfactor_;
  }
  if (p->bump_gen != gen_bump_) {
    // Direct3D passes these floats as the raw bits of a 32-bit state value, so they are
    // reinterpreted, not converted. Only stage 0's bump values are used.
    glUniform4f(p->bump_matrix, BitsFloat(state_.ts(0, StageState::BumpEnvMat00)), BitsFloat(state_.ts(0, StageState::BumpEnvMat01)),
                BitsFloat(state_.ts(0, StageState::BumpEnvMat10)), BitsFloat(state_.ts(0, StageState::BumpEnvMat11)));
    glUniform2f(p->bump_luminance, BitsFloat(state_.ts(0, StageState::BumpEnvLScale)),
                BitsFloat(state_.ts(0, StageState::BumpEnvLOffset)));
    p->bump_gen = gen_bump_;
  }
  if (p->alpha_gen != gen_alpha_) {
    // Kept on the 0 to 255 scale rather than divided down: a reference of 128 goes up as 128.0.
    // Only the low eight bits count.
    glUniform1f(p->alpha_ref, static_cast<float>(state_.rs(RenderState::AlphaRef) & 255));
    p->alpha_gen = gen_alpha_;
  }
  // A program without lighting has no material uniforms and skips the whole group.
  if (p->lighting_gen != gen_lighting_ && p->mat_diffuse >= 0) {
    const Material& m = state_.material;
    // Each upload reads four floats starting at r, so the colour structs must hold their four
    // channels next to each other in r, g, b, a order.
    glUniform4fv(p->mat_diffuse, 1, &m.diffuse.r);
    glUniform4fv(p->mat_ambient, 1, &m.ambient.r);
    glUniform4fv(p->mat_specular, 1, &m.specular.r);
    glUniform4fv(p->mat_emissive, 1, &m.emissive.r);
    glUniform1f(p->mat_power, m.power);
    const Light& l = state_.light;
    glUniform4fv(p->light_diffuse, 1, &l.diffuse.r);
    glUniform4fv(p->light_specular, 1, &l.specular.r);
    glUniform4fv(p->light_ambient, 1, &l.ambient.r);
    // The direction is turned as a vector, without translation, and normalised afterwards because
    // the view matrix may scale it.
    Vec3 dir = Vec3Normalize(Vec3TransformNormal({l.direction[0], l.direction[1], l.direction[2]}, state_.view));
    glUniform3f(p->light_direction, dir.x, dir.y, dir.z);
    float ambient[4];
    ColorToFloats(state_.rs(RenderState::Ambient), ambient);
    glUniform4fv(p->global_ambient, 1, ambient);
    p->lighting_gen = gen_lighting_;
  }
}

// Points the attributes at a buffer according to the vertex format, or returns at once when
// buffer, offset, stride and format are the ones last set. Attributes the vertices lack get a
// constant instead.
void GlDevice::ApplyVertexSource(GLuint buffer, uintptr_t offset, uint32_t stride) {
  uint64_t key[4] = {buffer, offset, stride, state_.fvf};
  if (vertex_source_valid_ && std::memcmp(key, vertex_source_key_, sizeof key) == 0) return;
  // glVertexAttribPointer captures the buffer bound at the time of the call, so the binding must
  // be right before any pointer is set.
  if (bound_array_buffer_ != buffer) {
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    bound_array_buffer_ = buffer;
  }
  VertexLayout layout = LayoutOf(state_.fvf);
  // A stride of 0 means tightly packed vertices. The key keeps the 0 as passed, so repeated calls
  // still match.
  if (stride == 0) stride = layout.size;
  // An element beyond the stride (a format larger than the caller's vertices) is left out.
  auto fits = [&](const VertexElement& e, uint32_t bytes) { return e.present() && e.offset + bytes <= stride; };
  auto floats = [&](GLuint loc, const VertexElement& e, float d0, float d1, float d2, float d3) {
    if (fits(e, 4u * static_cast<uint32_t>(e.floats))) {
      glEnableVertexAttribArray(loc);
      glVertexAttribPointer(loc, e.floats, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(offset + static_cast<uintptr_t>(e.offset)));
    } else {
      // A disabled array makes the shader read the constant set here, so an earlier layout's
      // pointer is not used by mistake.
      glDisableVertexAttribArray(loc);
      glVertexAttrib4f(loc, d0, d1, d2, d3);
    }
  };
  auto color = [&](GLuint loc, const VertexElement& e, float d) {
    if (fits(e, 4)) {
      glEnableVertexAttribArray(loc);
      // D3DCOLOR is B, G, R, A in memory.
      glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                            reinterpret_cast<const void*>(offset + static_cast<uintptr_t>(e.offset)));
    } else {
      glDisableVertexAttribArray(loc);
      glVertexAttrib4f(loc, d, d, d, d);
    }
  };
  floats(attrib::kPosition, layout.position, 0, 0, 0, 1);
  floats(attrib::kNormal, layout.normal, 0, 0, 0, 0);
  // A missing diffuse colour reads as white and a missing specular colour as black, so neither
  // alters the result when multiplied or added.
  color(attrib::kDiffuse, layout.diffuse, 1.0f);
  color(attrib::kSpecular, layout.specular, 0.0f);
  // Goes over all the sets, not just those in the format, so that sets enabled by an earlier
  // layout are switched off.
  for (uint32_t i = 0; i < kMaxTexCoordSets; ++i)
    floats(attrib::kTexCoord0 + i, i < layout.tex_count ? layout.tex[i] : VertexElement{}, 0, 0, 0, 1);
  std::memcpy(vertex_source_key_, key, sizeof key);
  vertex_source_valid_ = true;
}

// The shared first half of each draw: target, raster state, scissor, program, uniforms and
// textures. The framebuffer leads because the raster and scissor steps read which target is bound.
// Vertex data is left to the callers, and a result other than Ok means nothing may be drawn.
Result GlDevice::PrepareDraw() {
  Use();
  ApplyFramebuffer();
  ApplyRaster();
  ApplyScissor();
  // An override replaces the fixed-function program. Its hook runs with its program and textures
  // bound, so it can set its own uniforms, and the second ApplyTextures below picks up texture or
  // sampler changes the hook made through the device.
  if (override_) {
    UseProgram(override_->program());
    ApplyTextures();
    override_->BeforeDraw(*this);
  } else {
    ApplyFixedFunction();
    if (!ff_program_) return Result::Fail;
  }
  ApplyTextures();
  return Result::Ok;
}

// Direct3D counts primitives and GL counts vertices, so the count is converted: a list of 12
// triangles draws 36 vertices.
void GlDevice::DrawArrays(PrimitiveType type, uint32_t start, uint32_t primitive_count) {
  glDrawArrays(gl::PrimitiveMode(type), static_cast<GLint>(start), static_cast<GLsizei>(gl::VertexCount(type, primitive_count)));
  SAVERLOOM_GL_CHECK("DrawPrimitive");
}

// A lost device or an empty draw counts as success, so callers need not check for loss at each
// draw; Present reports it. The vertex source is set after PrepareDraw, which may change the state
// it relies on.
Result GlDevice::DrawPrimitive(PrimitiveType type, uint32_t start_vertex, uint32_t primitive_count) {
  if (lost_ || primitive_count == 0) return Result::Ok;
  auto* vb = static_cast<GlVertexBuffer*>(stream_.get());
  if (!vb) return Result::InvalidCall;
  Result r = PrepareDraw();
  if (r != Result::Ok) return r;
  ApplyVertexSource(vb->buffer.name(), stream_offset_, stream_stride_);
  DrawArrays(type, start_vertex, primitive_count);
  return Result::Ok;
}

// The two unnamed parameters give the range of vertices used, which GL does not need here.
// base_vertex is added to each index and may be negative.
Result GlDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t base_vertex, uint32_t, uint32_t, uint32_t start_index,
                                      uint32_t primitive_count) {
  if (lost_ || primitive_count == 0) return Result::Ok;
  auto* vb = static_cast<GlVertexBuffer*>(stream_.get());
  auto* ib = static_cast<GlIndexBuffer*>(indices_.get());
  if (!vb || !ib) return Result::InvalidCall;
  Result r = PrepareDraw();
  if (r != Result::Ok) return r;
  ApplyVertexSource(vb->buffer.name(), stream_offset_, stream_stride_);
  if (bound_element_buffer_ != ib->buffer.name()) {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ib->buffer.name());
    bound_element_buffer_ = ib->buffer.name();
  }
  // Indices are 16 bits wide, so the start becomes a byte offset: index 30 begins at byte 60.
  glDrawElementsBaseVertex(gl::PrimitiveMode(type), static_cast<GLsizei>(gl::VertexCount(type, primitive_count)),
                           GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(static_cast<uintptr_t>(start_index) * 2),
                           base_vertex);
  SAVERLOOM_GL_CHECK("DrawIndexedPrimitive");
  return Result::Ok;
}

Result GlDevice::DrawPrimitiveUp(PrimitiveType type, uint32_t primitive_count, const void* vertices, uint32_t stride) {
  if (lost_ || primitive_count == 0) return Result::Ok;
  if (!vertices || stride == 0) return Result::InvalidCall;
  Result r = PrepareDraw();
  if (r != Result::Ok) return r;
  uint32_t count = gl::VertexCount(type, primitive_count);
  // Bound without asking the cache, because glBufferData writes to whatever is bound; the cache is
  // then updated to agree.
  glBindBuffer(GL_ARRAY_BUFFER, stream_vbo_);
  bound_array_buffer_ = stream_vbo_;
  // Replaces the whole storage at each draw, so the caller's memory is copied and can be reused on
  // return. The buffer's name stays the same, so the attribute pointers remain valid and
  // ApplyVertexSource can skip them for the same format and stride.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
  ApplyVertexSource(stream_vbo_, 0, stride);
  DrawArrays(type, 0, primitive_count);
  stream_.reset();  // Direct3D unsets stream 0 after a UP draw
  return Result::Ok;
}

Result GlDevice::DrawIndexedPrimitiveUp(PrimitiveType type, uint32_t num_vertices, uint32_t primitive_count,
                                        const uint16_t* indices, const void* vertices, uint32_t stride) {
  if (lost_ || primitive_count == 0) return Result::Ok;
  if (!vertices || !indices || stride == 0) return Result::InvalidCall;
  Result r = PrepareDraw();
  if (r != Result::Ok) return r;
  uint32_t count = gl::VertexCount(type, primitive_count);
  glBindBuffer(GL_ARRAY_BUFFER, stream_vbo_);
  bound_array_buffer_ = stream_vbo_;
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(num_vertices) * stride, vertices, GL_STREAM_DRAW);
  ApplyVertexSource(stream_vbo_, 0, stride);
  // The element buffer must be bound before its data is uploaded, and the draw then reads from its
  // start, hence the null pointer below.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stream_ibo_);
  bound_element_buffer_ = stream_ibo_;
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * 2, indices, GL_STREAM_DRAW);
  glDrawElements(gl::PrimitiveMode(type), static_cast<GLsizei>(count), GL_UNSIGNED_SHORT, nullptr);
  SAVERLOOM_GL_CHECK("DrawIndexedPrimitiveUP");
  // As with Direct3D's indexed UP draw, both the stream and the index buffer are unset, so the
  // caller must set them again before a buffered draw.
  stream_.reset();
  indices_.reset();
  return Result::Ok;
}

// --- resources ----------------------------------------------------------------------------

std::shared_ptr<Texture> GlDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                                 Format format, Pool pool) {
  if (width == 0 || height == 0 || width > static_cast<uint32_t>(info_.max_texture_size) ||
      height > static_cast<uint32_t>(info_.max_texture_size))
    return nullptr;
  // Render targets follow Direct3D's rule of living in the default pool, and only the two 32-bit
  // colour formats are accepted.
  if ((usage & usage::kRenderTarget) && (pool != Pool::Default || (format != Format::A8R8G8B8 && format != Format::X8R8G8B8)))
    return nullptr;
  if (Translate(format).internal == 0) return nullptr;
  Use();
  auto t = std::make_shared<GlTexture>(link_, width, height, levels, usage, format, pool);
  if (!t->ok()) return nullptr;
  return t;
}

std::shared_ptr<Texture> GlDevice::CreateTextureFromLevels(uint32_t width, uint32_t height, Format format,
                                                         std::vector<PixelBytes>&& levels) {
  if (levels.empty() || width == 0 || height == 0 || width > static_cast<uint32_t>(info_.max_texture_size) ||
      height > static_cast<uint32_t>(info_.max_texture_size) || Translate(format).internal == 0)
    return nullptr;
  uint32_t w = width, h = height;
  // Checks that each level holds all its bytes before GL reads them. Sizes halve, rounding down
  // but not below 1: a width of 5 goes 5, 2, 1.
  for (const PixelBytes& level : levels) {
    if (level.size() < static_cast<size_t>(FormatPitch(format, w)) * FormatRows(format, h)) return nullptr;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  Use();
  const auto count = static_cast<uint32_t>(levels.size());
  // The levels are moved only once the checks have passed, so a refusal up to this point leaves
  // the caller's vector as it was.
  std::vector<PixelBytes> taken = std::move(levels);
  auto t = std::make_shared<GlTexture>(link_, width, height, count, 0, format, Pool::Managed, &taken);
  if (!t->ok()) return nullptr;
  return t;
}

// Usage, vertex format and pool are ignored: the format comes from SetFvf at draw time.
std::shared_ptr<VertexBuffer> GlDevice::CreateVertexBuffer(uint32_t bytes, uint32_t, uint32_t, Pool) {
  if (bytes == 0) return nullptr;
  Use();
  return std::make_shared<GlVertexBuffer>(link_, bytes);
}

std::shared_ptr<IndexBuffer> GlDevice::CreateIndexBuffer(uint32_t bytes, uint32_t, Pool) {
  if (bytes == 0) return nullptr;
  Use();
  return std::make_shared<GlIndexBuffer>(link_, bytes);
}

// --- render targets -----------------------------------------------------------------------

std::shared_ptr<Surface> GlDevice::GetRenderTarget(uint32_t index) const { return index == 0 ? color_target_ : nullptr; }

// Accepts target 0 only, and only the back buffer or a level of a texture made as a render target.
// A null surface is refused, so there is a colour target at all times once the device is set up.
Result GlDevice::SetRenderTarget(uint32_t index, std::shared_ptr<Surface> surface) {
  if (index != 0 || !surface) return Result::InvalidCall;
  auto* s = AsGl(surface.get());
  bool ok = s->kind() == GlSurface::Kind::BackBuffer ||
            (s->kind() == GlSurface::Kind::TextureLevel && s->texture() && s->texture()->is_render_target());
  if (!ok) return Result::InvalidCall;
  color_target_ = std::move(surface);
  fbo_dirty_ = true;
  // Direct3D resets the viewport and scissor to the full size of a new target, so callers set
  // their own viewport after this call, not before.
  SetViewportAndScissorToTarget();
  return Result::Ok;
}

// Null is allowed and switches depth off: ApplyRaster then disables the depth test and depth
// writes.
Result GlDevice::SetDepthStencilSurface(std::shared_ptr<Surface> surface) {
  if (surface && AsGl(surface.get())->kind() != GlSurface::Kind::Depth) return Result::InvalidCall;
  depth_target_ = std::move(surface);
  fbo_dirty_ = true;
  return Result::Ok;
}

// Returns the surface as 0xAARRGGBB pixels, top row first. The source decides the route: a plain
// texture is converted from its memory copy or read back from GL, a window back buffer is read and
// flipped, and render targets are read through the read framebuffer.
Result GlDevice::ReadSurface(Surface& source, std::vector<uint32_t>* pixels) {
  auto& s = static_cast<GlSurface&>(source);
  SurfaceDesc d = s.Desc();
  if (s.kind() == GlSurface::Kind::Depth) return Result::InvalidCall;
  if (s.kind() == GlSurface::Kind::TextureLevel && !s.texture()->is_render_target()) {
    if (const PixelBytes* copy = s.texture()->shadow(s.Level())) {
      *pixels = ToArgb(d.format, copy->data(), d.width, d.height);
      return Result::Ok;
    }
    PixelBytes bytes;
    if (!s.texture()->ReadLevel(s.Level(), &bytes)) return Result::Fail;
    *pixels = ToArgb(d.format, bytes.data(), d.width, d.height);
    return Result::Ok;
  }
  Use();
  if (s.kind() == GlSurface::Kind::BackBuffer && window_back_buffer_) {
    // The window's back buffer holds what was drawn since the last Present, bottom row first.
    pixels->assign(static_cast<size_t>(d.width) * d.height, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), GL_BGRA, GL_UNSIGNED_BYTE, pixels->data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_fbo_);
    // Swaps rows from both ends towards the middle: with 4 rows, 0 with 3 and 1 with 2. An odd
    // middle row stays in place.
    for (uint32_t top = 0, bottom = d.height ? d.height - 1 : 0; top < bottom; ++top, --bottom)
      std::swap_ranges(pixels->begin() + static_cast<ptrdiff_t>(top) * d.width,
                       pixels->begin() + static_cast<ptrdiff_t>(top + 1) * d.width,
                       pixels->begin() + static_cast<ptrdiff_t>(bottom) * d.width);
    SAVERLOOM_GL_CHECK("ReadSurface(window)");
    return Result::Ok;
  }
  GLuint name = s.kind() == GlSurface::Kind::BackBuffer ? back_buffer_texture_->name() : s.texture()->name();
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, static_cast<GLint>(s.Level()));
  pixels->assign(static_cast<size_t>(d.width) * d.height, 0);
  // BGRA bytes are 0xAARRGGBB words on a little-endian machine; rows come top first (see top).
  glReadPixels(0, 0, static_cast<GLsizei>(d.width), static_cast<GLsizei>(d.height), GL_BGRA, GL_UNSIGNED_BYTE, pixels->data());
  // Detached again, so the read framebuffer does not go on referring to a texture that may be
  // deleted or drawn into later.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  SAVERLOOM_GL_CHECK("ReadSurface");
  return Result::Ok;
}

// Copies through main memory: read the source as 32-bit pixels, resample them to the destination's
// size, then write them. This waits for the GPU when the source is a drawn target, so it is a slow
// path.
Result GlDevice::CopySurface(Surface& destination, Surface& source) {
  auto& dst = static_cast<GlSurface&>(destination);
  std::vector<uint32_t> pixels;
  Result r = ReadSurface(source, &pixels);
  if (r != Result::Ok) return r;
  SurfaceDesc sd = source.Desc(), dd = dst.Desc();
  std::vector<uint32_t> resized = ResampleTriangle(pixels, sd.width, sd.height, dd.width, dd.height);
  if (dst.kind() == GlSurface::Kind::Depth) return Result::InvalidCall;
  if (dst.kind() == GlSurface::Kind::BackBuffer) {
    if (window_back_buffer_) {
      WriteWindow(resized);
      return Result::Ok;
    }
    back_buffer_texture_->WriteArgb(0, resized);
    return Result::Ok;
  }
  // A compressed destination is reported as NotAvailable before anything is written.
  if (IsCompressed(dd.format)) return Result::NotAvailable;  // we do not encode DXT
  dst.texture()->WriteArgb(dst.Level(), resized);
  return Result::Ok;
}

void GlDevice::WriteWindow(const std::vector<uint32_t>& argb) {
  // Through a passing texture: core GL has no way to write pixels straight into a window.
  const GLsizei w = static_cast<GLsizei>(params_.back_buffer_width), h = static_cast<GLsizei>(params_.back_buffer_height);
  GLuint staging = 0;
  glGenTextures(1, &staging);
  BindTextureForUpload(staging);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
  // The texture's row 0 is the top row, as argb has it, so the blit below swaps the destination's
  // y coordinates to turn it for the window.
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, staging, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  scissor_valid_ = false;
  glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Goes back to the framebuffer that drawing_to_window_ says is bound; otherwise ApplyFramebuffer
  // would see no change and leave the wrong one in place.
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawing_to_window_ ? 0 : fbo_);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  // Unit 0's cache still holds the temporary name, which GL may hand out again after the deletion.
  ForgetTexture(staging);
  glDeleteTextures(1, &staging);
  SAVERLOOM_GL_CHECK("CopySurface(window)");
}

// --- device state -------------------------------------------------------------------------

Result GlDevice::TestCooperativeLevel() const {
  if (!lost_) return Result::Ok;
  return resettable_ ? Result::DeviceNotReset : Result::DeviceLost;
}

// Only sets the flags that the draw, Present and Reset calls look at; the GL context and its
// objects stay intact.
void GlDevice::SimulateDeviceLoss(bool resettable) {
  lost_ = true;
  resettable_ = resettable;
}

// Rebuilds the back buffer with new parameters and returns all state to the defaults. Callers must
// first release their default-pool resources. After a loss, it is refused until the loss is
// resettable.
Result GlDevice::Reset(const PresentParams& params) {
  if (lost_ && !resettable_) return Result::DeviceLost;
  // Direct3D refuses a reset while default-pool resources are alive.
  if (default_pool_objects_ > 0) return Result::InvalidCall;
  Use();
  params_ = params;
  // The old surfaces are let go before new ones are made. ResetDerivedState then points the
  // targets at the new ones, so it has to follow CreateBackBuffer.
  back_buffer_.reset();
  color_target_.reset();
  depth_target_.reset();
  back_buffer_texture_.reset();
  CreateBackBuffer();
  state_.SetDefaults(params_.auto_depth_stencil);
  ResetDerivedState();
  lost_ = false;
  in_scene_ = false;
  return Result::Ok;
}

// --- creation -----------------------------------------------------------------------------

std::unique_ptr<Device> CreateHeadlessDevice(const PresentParams& params, std::string* error) {
  std::string local;
  // Lets the callees write their message without a null check when the caller wants none.
  if (!error) error = &local;
  auto context = CreateHeadlessContext(error);
  if (!context) return nullptr;
  auto device = std::make_unique<GlDevice>(std::move(context), params);
  // On failure the device is destroyed here, and its context with it.
  if (!device->Initialize(error)) return nullptr;
  return device;
}

// Differs from the headless version only in the context; Initialize then finds out whether the
// window itself can serve as the back buffer.
std::unique_ptr<Device> CreateWindowDevice(SDL_Window* window, const PresentParams& params, std::string* error) {
  std::string local;
  if (!error) error = &local;
  auto context = CreateWindowContext(window, error);
  if (!context) return nullptr;
  auto device = std::make_unique<GlDevice>(std::move(context), params);
  if (!device->Initialize(error)) return nullptr;
  return device;
}

}  // namespace saverloom::gfx
