// Picture decoders. Every reader checks sizes against the bytes it was given; pictures above
// kMaxPictureSide per side are refused rather than allocated.
#include "platform/gfx/texture_codecs.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#ifdef SAVERLOOM_HAVE_STB_IMAGE
#include <stb_image.h>
#endif

namespace saverloom::gfx {

namespace {

constexpr uint32_t kMaxPictureSide = 16384;  // GL's usual limit; guards allocations of corrupt headers

bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// --- JPEG -----------------------------------------------------------------------------------

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

bool DecodeJpeg(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  err.message[0] = 0;
  // Locals touched after setjmp live outside the jump's reach.
  std::vector<uint8_t>* pixels = nullptr;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    return Fail(error, std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg-turbo writes B, G, R, X directly: the A8R8G8B8 memory layout with no swizzle pass.
  info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  if (info.output_width > kMaxPictureSide || info.output_height > kMaxPictureSide) {
    jpeg_destroy_decompress(&info);
    return Fail(error, "JPEG: picture too large");
  }
  out->width = info.output_width;
  out->height = info.output_height;
  out->format = Format::X8R8G8B8;
  out->levels.assign(1, std::vector<uint8_t>(static_cast<size_t>(out->width) * out->height * 4));
  pixels = &out->levels[0];
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels->data() + static_cast<size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (cmyk) {
    // Adobe writes inverted CMYK; colour = inverted ink times inverted black.
    for (size_t i = 0; i < pixels->size(); i += 4) {
      uint8_t* p = pixels->data() + i;
      int c = p[0], m = p[1], y = p[2], k = p[3];
      p[0] = static_cast<uint8_t>(y * k / 255);
      p[1] = static_cast<uint8_t>(m * k / 255);
      p[2] = static_cast<uint8_t>(c * k / 255);
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

// --- PNG ------------------------------------------------------------------------------------

bool DecodePng(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return Fail(error, std::string("PNG: ") + image.message);
  if (image.width > kMaxPictureSide || image.height > kMaxPictureSide) {
    png_image_free(&image);
    return Fail(error, "PNG: picture too large");
  }
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // palettes with tRNS set it too
  image.format = PNG_FORMAT_BGRA;
  out->width = image.width;
  out->height = image.height;
  out->format = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
  out->levels.assign(1, std::vector<uint8_t>(PNG_IMAGE_SIZE(image)));
  if (!png_image_finish_read(&image, nullptr, out->levels[0].data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return Fail(error, "PNG: " + message);
  }
  return true;
}

// --- BMP and TGA ----------------------------------------------------------------------------

bool DecodeWithStb(const uint8_t* bytes, size_t size, PictureKind kind, DecodedPicture* out, std::string* error) {
#ifdef SAVERLOOM_HAVE_STB_IMAGE
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels))
    return Fail(error, std::string("BMP/TGA: ") + stbi_failure_reason());
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxPictureSide || static_cast<uint32_t>(h) > kMaxPictureSide)
    return Fail(error, "BMP/TGA: bad size");
  stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
  if (!rgba) return Fail(error, std::string("BMP/TGA: ") + stbi_failure_reason());
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  // A BMP's fourth byte is not alpha to D3DX; a 32-bit TGA's is.
  out->format = (kind == PictureKind::Tga && channels == 4) ? Format::A8R8G8B8 : Format::X8R8G8B8;
  std::vector<uint8_t> level(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < level.size(); i += 4) {
    level[i] = rgba[i + 2];
    level[i + 1] = rgba[i + 1];
    level[i + 2] = rgba[i];
    level[i + 3] = out->format == Format::A8R8G8B8 ? rgba[i + 3] : 255;
  }
  stbi_image_free(rgba);
  out->levels.assign(1, std::move(level));
  return true;
#else
  (void)bytes;
  (void)size;
  (void)kind;
  (void)out;
  return Fail(error, "BMP/TGA: built without stb_image");
#endif
}

// --- DDS ------------------------------------------------------------------------------------

constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCc = 0x4, kDdpfRgb = 0x40,
                   kDdpfBumpDuDv = 0x80000;

bool DecodeDds(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error) {
  if (size < 128 || Le32(bytes + 4) != 124) return Fail(error, "DDS: bad header");
  const uint8_t* h = bytes + 4;
  uint32_t height = Le32(h + 8), width = Le32(h + 12), mips = Le32(h + 24);
  const uint8_t* pf = h + 72;
  uint32_t pf_flags = Le32(pf + 4), four_cc = Le32(pf + 8), bits = Le32(pf + 12);
  uint32_t rmask = Le32(pf + 16), gmask = Le32(pf + 20), bmask = Le32(pf + 24), amask = Le32(pf + 28);
  if (width == 0 || height == 0 || width > kMaxPictureSide || height > kMaxPictureSide) return Fail(error, "DDS: bad size");
  if (mips == 0) mips = 1;
  if (mips > 15) mips = 15;
  Format f = Format::Unknown;
  bool expand24 = false;   // R8G8B8 expanded to X8R8G8B8
  bool swap_rb = false;    // A8B8G8R8 / X8B8G8R8 swapped to A8R8G8B8
  if (pf_flags & kDdpfFourCc) {
    switch (four_cc) {
      case static_cast<uint32_t>(Format::Dxt1): f = Format::Dxt1; break;
      case static_cast<uint32_t>(Format::Dxt3): f = Format::Dxt3; break;
      case static_cast<uint32_t>(Format::Dxt5): f = Format::Dxt5; break;
      // D3DX writes formats without masks as their D3DFMT number in the four-character code.
      case 21: f = Format::A8R8G8B8; break;
      case 22: f = Format::X8R8G8B8; break;
      case 28: f = Format::A8; break;
      case 60: f = Format::V8U8; break;
      case 64: f = Format::V16U16; break;
      default: return Fail(error, "DDS: unsupported four-character code");
    }
  } else if (pf_flags & kDdpfBumpDuDv) {
    if (bits == 16 && rmask == 0xFF && gmask == 0xFF00) f = Format::V8U8;
    else if (bits == 32 && rmask == 0xFFFF && gmask == 0xFFFF0000) f = Format::V16U16;
    else return Fail(error, "DDS: unsupported bump format");
  } else if (pf_flags & kDdpfRgb) {
    bool has_alpha = (pf_flags & kDdpfAlphaPixels) && amask;
    if (bits == 32 && rmask == 0xFF0000 && gmask == 0xFF00 && bmask == 0xFF) {
      f = has_alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    } else if (bits == 32 && rmask == 0xFF && gmask == 0xFF00 && bmask == 0xFF0000) {
      f = has_alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
      swap_rb = true;
    } else if (bits == 24 && rmask == 0xFF0000 && gmask == 0xFF00 && bmask == 0xFF) {
      f = Format::X8R8G8B8;
      expand24 = true;
    } else {
      return Fail(error, "DDS: unsupported RGB layout");
    }
  } else if ((pf_flags & kDdpfAlpha) && bits == 8) {
    f = Format::A8;
  } else {
    return Fail(error, "DDS: unsupported pixel format");
  }
  out->width = width;
  out->height = height;
  out->format = f;
  out->levels.clear();
  size_t offset = 128;
  uint32_t w = width, hh = height;
  for (uint32_t level = 0; level < mips; ++level) {
    size_t file_pitch = expand24 ? static_cast<size_t>(w) * 3 : FormatPitch(f, w);
    size_t bytes_needed = file_pitch * FormatRows(f, hh);
    if (offset + bytes_needed > size) {
      if (level == 0) return Fail(error, "DDS: truncated");
      break;  // keep the complete levels
    }
    std::vector<uint8_t> data;
    if (expand24) {
      data.resize(static_cast<size_t>(w) * hh * 4);
      for (size_t i = 0, n = static_cast<size_t>(w) * hh; i < n; ++i) {
        std::memcpy(&data[i * 4], bytes + offset + i * 3, 3);
        data[i * 4 + 3] = 255;
      }
    } else {
      data.assign(bytes + offset, bytes + offset + bytes_needed);
      if (swap_rb)
        for (size_t i = 0; i < data.size(); i += 4) std::swap(data[i], data[i + 2]);
    }
    out->levels.push_back(std::move(data));
    offset += bytes_needed;
    w = w > 1 ? w / 2 : 1;
    hh = hh > 1 ? hh / 2 : 1;
  }
  return true;
}

}  // namespace

PictureKind SniffPicture(const uint8_t* b, size_t size) {
  if (!b) return PictureKind::Unknown;
  if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::Jpeg;
  if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureKind::Png;
  if (size >= 4 && std::memcmp(b, "DDS ", 4) == 0) return PictureKind::Dds;
  if (size >= 2 && b[0] == 'B' && b[1] == 'M') return PictureKind::Bmp;
  // TGA: no signature; accept the uncompressed and RLE true-colour, grey and colour-mapped types.
  if (size >= 18 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11) && b[1] <= 1)
    return PictureKind::Tga;
  return PictureKind::Unknown;
}

bool DecodePicture(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error) {
  *out = DecodedPicture{};
  PictureKind kind = SniffPicture(bytes, size);
  bool ok = false;
  switch (kind) {
    case PictureKind::Jpeg: ok = DecodeJpeg(bytes, size, out, error); break;
    case PictureKind::Png: ok = DecodePng(bytes, size, out, error); break;
    case PictureKind::Dds: ok = DecodeDds(bytes, size, out, error); break;
    case PictureKind::Bmp:
    case PictureKind::Tga: ok = DecodeWithStb(bytes, size, kind, out, error); break;
    case PictureKind::Unknown: ok = Fail(error, "not a picture we read"); break;
  }
  if (!ok) *out = DecodedPicture{};
  return ok;
}

std::shared_ptr<Texture> CreateTextureFromPicture(Device& device, const DecodedPicture& picture, uint32_t levels) {
  if (picture.levels.empty()) return nullptr;
  uint32_t count = levels == 0 ? static_cast<uint32_t>(picture.levels.size())
                               : std::min<uint32_t>(levels, static_cast<uint32_t>(picture.levels.size()));
  auto texture = device.CreateTexture(picture.width, picture.height, count, 0, picture.format, Pool::Managed);
  if (!texture) return nullptr;
  for (uint32_t i = 0; i < count && i < texture->LevelCount(); ++i) {
    LockedRect r;
    if (texture->LockRect(i, &r) != Result::Ok) return nullptr;
    SurfaceDesc d = texture->LevelDesc(i);
    size_t bytes = static_cast<size_t>(FormatPitch(d.format, d.width)) * FormatRows(d.format, d.height);
    std::memcpy(r.bits, picture.levels[i].data(), std::min(bytes, picture.levels[i].size()));
    texture->UnlockRect(i);
  }
  return texture;
}

std::shared_ptr<Texture> CreateTextureFromMemory(Device& device, const uint8_t* bytes, size_t size, PictureInfo* info,
                                                 std::string* error) {
  if (info) *info = PictureInfo{};
  DecodedPicture picture;
  if (!DecodePicture(bytes, size, &picture, error)) return nullptr;
  auto texture = CreateTextureFromPicture(device, picture, 1);
  if (!texture) {
    if (error) *error = "the device refused the texture";
    return nullptr;
  }
  if (info) *info = PictureInfo{picture.width, picture.height, picture.format, SniffPicture(bytes, size)};
  return texture;
}

std::shared_ptr<Texture> CreateTextureFromFile(Device& device, const std::string& path, PictureInfo* info,
                                               std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (info) *info = PictureInfo{};
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CreateTextureFromMemory(device, bytes.data(), bytes.size(), info, error);
}

std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, bool keep_alpha) {
  if (argb.size() < static_cast<size_t>(width) * height) return {};
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  // 0xAARRGGBB words are B, G, R, A bytes; an opaque picture is written without its alpha.
  image.format = keep_alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  std::vector<uint8_t> bgr;
  const void* pixels = argb.data();
  if (!keep_alpha) {
    bgr.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) std::memcpy(&bgr[i * 3], &argb[i], 3);
    pixels = bgr.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) return {};
  out.resize(size);
  return out;
}

std::vector<uint8_t> EncodeJpeg(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int quality) {
  if (argb.size() < static_cast<size_t>(width) * height || width == 0 || height == 0) return {};
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const uint8_t*>(argb.data() + static_cast<size_t>(info.next_scanline) * width));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace saverloom::gfx
