// GL textures and buffers. A texture made empty keeps a CPU copy of its levels (Direct3D's
// managed pool does the same): locks read and write that copy, unlocks upload the level. A
// texture made from its pixels uploads them once and keeps no copy where GL can give the bytes
// back exactly; a lock or a read takes them from GL then. Buffers keep a CPU copy and
// re-specify the whole GL buffer on unlock, which lets the driver orphan the old storage for
// buffers rewritten every frame.
#include <cstring>

#include "platform/gfx/gl/gl_device.h"
#include "platform/gfx/gl/pixel_formats.h"

namespace saverloom::gfx {

namespace {

// Formats whose levels GL gives back byte for byte (glGetTexImage), so a texture made from its
// pixels needs no copy of them: 8-bit unsigned channels and, when GL stores it, S3TC.
bool ReadableBack(Format format, const GlDevice::GlFormat& f) {
  switch (format) {
    case Format::A8R8G8B8:
    case Format::X8R8G8B8:
    case Format::A8:
      return true;
    case Format::Dxt1:
    case Format::Dxt3:
    case Format::Dxt5:
      return f.compressed;
    default:
      return false;
  }
}

}  // namespace

GlTexture::GlTexture(std::shared_ptr<DeviceLink> link, uint32_t width, uint32_t height, uint32_t levels,
                     uint32_t usage, Format format, Pool pool, std::vector<PixelBytes>* pixels)
    : link_(std::move(link)), format_(format), usage_(usage), pool_(pool) {
  GlDevice* device = link_->device;
  if (!device || width == 0 || height == 0) return;
  uint32_t full = 1;
  for (uint32_t w = width, h = height; w > 1 || h > 1; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) ++full;
  if (levels == 0 || levels > full) levels = full;
  if (usage & usage::kAutoGenMipMap) levels = full;
  const auto& f = device->Translate(format);
  if (f.internal == 0) return;
  device->Use();
  glGenTextures(1, &name_);
  device->BindTextureForUpload(name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
  const bool keepCopy = !pixels || !ReadableBack(format, f);
  const bool emulatedDxt = IsCompressed(format) && !f.compressed;  // stored as BGRA, decoded on upload
  uint32_t w = width, h = height;
  for (uint32_t i = 0; i < levels; ++i) {
    Level level{w, h, {}};
    uint32_t bytes = FormatPitch(format, w) * FormatRows(format, h);
    // The level's bytes: the caller's pixels, or zeros (freshly made levels read as zero, as
    // Direct3D's do); none for render targets, which live on the GPU only.
    PixelBytes zeros;
    const PixelBytes* data = nullptr;
    if (pixels && i < pixels->size()) {
      data = &(*pixels)[i];
    } else if (!is_render_target()) {
      zeros.assign(bytes, 0);
      data = &zeros;
    }
    const void* upload = data && !emulatedDxt ? data->data() : nullptr;
    if (f.compressed)
      glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLenum>(f.internal), static_cast<GLsizei>(w),
                             static_cast<GLsizei>(h), 0, static_cast<GLsizei>(bytes), upload);
    else
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                   f.format, f.type, upload);
    if (data && (keepCopy || emulatedDxt)) level.shadow = data == &zeros ? std::move(zeros) : std::move((*pixels)[i]);
    level.in_gl_only = data && !level.shadow.size();
    levels_.push_back(std::move(level));
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  if (emulatedDxt)
    for (uint32_t i = 0; i < levels; ++i) Upload(i);
  else if ((usage_ & usage::kAutoGenMipMap) && levels_.size() > 1)
    glGenerateMipmap(GL_TEXTURE_2D);
  if (is_render_target()) device->ClearNewTarget(name_);
  if (pool_ == Pool::Default) device->CountDefaultPool(+1);
  Count(*device, +1);
}

void GlTexture::Count(GlDevice& device, int sign) {
  auto& live = device.live();
  live.textures += sign;
  if (is_render_target()) live.renderTargets += sign;
  const uint64_t bytes = levels_.empty() ? 0 : uint64_t{FormatPitch(format_, levels_[0].width)} * FormatRows(format_, levels_[0].height);
  uint64_t shadow = 0;
  for (const Level& l : levels_) shadow += l.shadow.size();
  if (sign > 0) {
    live.textureBytes += bytes;
    live.shadowBytes += shadow;
    counted_shadow_ = shadow;
  } else {
    live.textureBytes -= bytes;
    live.shadowBytes -= counted_shadow_;
  }
}

GlTexture::~GlTexture() {
  GlDevice* device = link_->device;
  if (!device || !name_) return;
  device->Use();
  device->ForgetTexture(name_);
  glDeleteTextures(1, &name_);
  if (pool_ == Pool::Default) device->CountDefaultPool(-1);
  Count(*device, -1);
}

SurfaceDesc GlTexture::LevelDesc(uint32_t level) const {
  SurfaceDesc d;
  if (level >= levels_.size()) return d;
  d.format = format_;
  d.usage = usage_;
  d.pool = pool_;
  d.width = levels_[level].width;
  d.height = levels_[level].height;
  return d;
}

const PixelBytes* GlTexture::shadow(uint32_t level) const {
  if (level >= levels_.size() || is_render_target() || levels_[level].in_gl_only) return nullptr;
  return &levels_[level].shadow;
}

bool GlTexture::ReadLevel(uint32_t level, PixelBytes* out) const {
  GlDevice* device = link_->device;
  if (!device || !name_ || level >= levels_.size() || is_render_target()) return false;
  const Level& l = levels_[level];
  if (!l.in_gl_only) {
    *out = l.shadow;
    return true;
  }
  device->Use();
  const auto& f = device->Translate(format_);
  out->resize(static_cast<size_t>(FormatPitch(format_, l.width)) * FormatRows(format_, l.height));
  device->BindTextureForUpload(name_);
  if (f.compressed)
    glGetCompressedTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), out->data());
  else
    glGetTexImage(GL_TEXTURE_2D, static_cast<GLint>(level), f.format, f.type, out->data());
  return true;
}

void GlTexture::SetShadow(Level& l, PixelBytes bytes) {
  if (GlDevice* device = link_->device) {
    device->live().shadowBytes += bytes.size();
    device->live().shadowBytes -= l.shadow.size();
  }
  counted_shadow_ += bytes.size();
  counted_shadow_ -= l.shadow.size();
  l.shadow = std::move(bytes);
}

Result GlTexture::LockRect(uint32_t level, LockedRect* out, uint32_t flags) {
  if (!out || level >= levels_.size() || is_render_target() || levels_[level].locked) return Result::InvalidCall;
  Level& l = levels_[level];
  if (l.in_gl_only) {
    // A lock writes into a copy of its own from now on, made from what GL holds.
    PixelBytes bytes;
    if (!ReadLevel(level, &bytes)) return Result::Fail;
    l.in_gl_only = false;
    SetShadow(l, std::move(bytes));
  }
  l.locked = true;
  l.read_only = (flags & lock::kReadOnly) != 0;
  out->pitch = static_cast<int32_t>(FormatPitch(format_, l.width));
  out->bits = l.shadow.data();
  return Result::Ok;
}

Result GlTexture::UnlockRect(uint32_t level) {
  if (level >= levels_.size() || !levels_[level].locked) return Result::InvalidCall;
  levels_[level].locked = false;
  if (!levels_[level].read_only) Upload(level);
  return Result::Ok;
}

void GlTexture::Upload(uint32_t level) {
  GlDevice* device = link_->device;
  if (!device || !name_) return;
  device->Use();
  const auto& f = device->Translate(format_);
  const Level& l = levels_[level];
  device->BindTextureForUpload(name_);
  if (f.compressed) {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                              static_cast<GLsizei>(l.height), static_cast<GLenum>(f.internal),
                              static_cast<GLsizei>(l.shadow.size()), l.shadow.data());
  } else if (IsCompressed(format_)) {
    // No S3TC in this GL: the level was allocated as BGRA8 and is decoded here.
    std::vector<uint32_t> argb = DecodeDxt(format_, l.shadow.data(), l.width, l.height);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                    static_cast<GLsizei>(l.height), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                    static_cast<GLsizei>(l.height), f.format, f.type, l.shadow.data());
  }
  if (level == 0 && (usage_ & usage::kAutoGenMipMap) && levels_.size() > 1) glGenerateMipmap(GL_TEXTURE_2D);
}

void GlTexture::WriteArgb(uint32_t level, const std::vector<uint32_t>& argb) {
  GlDevice* device = link_->device;
  if (!device || level >= levels_.size()) return;
  Level& l = levels_[level];
  if (is_render_target()) {
    device->Use();
    device->BindTextureForUpload(name_);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, 0, static_cast<GLsizei>(l.width),
                    static_cast<GLsizei>(l.height), GL_BGRA, GL_UNSIGNED_BYTE, argb.data());
    return;
  }
  std::vector<uint8_t> bytes = FromArgb(format_, argb, l.width, l.height);
  if (bytes.empty()) return;  // compressed destinations are not re-encoded
  l.in_gl_only = false;
  SetShadow(l, PixelBytes(bytes.begin(), bytes.end()));
  Upload(level);
}

std::shared_ptr<Surface> GlTexture::SurfaceLevel(uint32_t level) {
  if (level >= levels_.size()) return nullptr;
  return std::make_shared<GlSurface>(GlSurface::Kind::TextureLevel, shared_from_this(), level, LevelDesc(level));
}

GlBuffer::GlBuffer(std::shared_ptr<DeviceLink> link, uint32_t bytes) : link_(std::move(link)), data_(bytes, 0) {
  GlDevice* device = link_->device;
  if (!device) return;
  device->Use();
  device->live().buffers++;
  glGenBuffers(1, &name_);
  glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
}

GlBuffer::~GlBuffer() {
  GlDevice* device = link_->device;
  if (!device || !name_) return;
  device->Use();
  device->live().buffers--;
  device->ForgetBuffer(name_);
  glDeleteBuffers(1, &name_);
}

void* GlBuffer::Lock() {
  if (locked_ || data_.empty()) return nullptr;
  locked_ = true;
  return data_.data();
}

Result GlBuffer::Unlock() {
  if (!locked_) return Result::InvalidCall;
  locked_ = false;
  GlDevice* device = link_->device;
  if (!device || !name_) return Result::Fail;
  device->Use();
  // GL_COPY_WRITE_BUFFER leaves the array and element bindings (and the device's cache) alone.
  glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
  return Result::Ok;
}

Result GlBuffer::Grow(uint32_t bytes) {
  if (locked_) return Result::InvalidCall;
  if (bytes <= data_.size()) return Result::Ok;
  data_.resize(bytes, 0);
  GlDevice* device = link_->device;
  if (!device || !name_) return Result::Fail;
  device->Use();
  glBindBuffer(GL_COPY_WRITE_BUFFER, name_);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(data_.size()), data_.data(), GL_DYNAMIC_DRAW);
  // The device re-specifies attribute pointers next draw; the name is unchanged.
  device->ForgetBuffer(0);
  return Result::Ok;
}

}  // namespace saverloom::gfx
