// Pictures from bytes, as D3DX's texture-from-file-in-memory does for the drawing code: JPEG
// (libjpeg-turbo, straight into B, G, R, X), PNG (libpng), WebP (libwebp), HEIF: HEIC and AVIF
// (libheif), BMP and TGA (stb_image) and DDS (our own reader: DXT1/3/5, A8R8G8B8, X8R8G8B8, A8,
// V8U8, V16U16 and 24-bit RGB). The texture takes the picture's own width and height (no
// rounding to powers of two) and its format; a picture that cannot be decoded gives no texture.
// Photos stand as they were taken: a JPEG's or WebP's EXIF orientation is applied, and libheif
// applies a HEIF picture's rotation and mirroring.
//
// Pictures come from documents anyone can write, so every claimed size is checked against the
// bytes before anything is allocated, and no picture decodes to more than kMaxPictureSide on a
// side or kMaxPicturePixels: a larger JPEG decodes at a reduced scale (libjpeg-turbo's scaled
// decoding), a larger DDS from its first mip level that fits, and other kinds are refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/device.h"

namespace saverloom::gfx {

enum class PictureKind { Unknown, Jpeg, Png, Bmp, Tga, Dds, Webp, Heif };

inline constexpr uint32_t kMaxPictureSide = 8192;
inline constexpr uint64_t kMaxPicturePixels = uint64_t{64} << 20;
// libjpeg-turbo's working memory for one picture (a progressive picture keeps all its
// coefficients, 128 bytes per 8 x 8 block, whatever the output scale).
inline constexpr size_t kJpegMemoryLimit = size_t{256} << 20;

// What the file holds, recognised by its first bytes (TGA, which has no signature, last).
PictureKind SniffPicture(const uint8_t* bytes, size_t size);

// The orientation (1-8, as EXIF numbers it; 1 when absent or unreadable) in EXIF data: a TIFF
// header and its first directory, with or without the "Exif\0\0" that JPEG's APP1 puts before.
int ExifOrientation(const uint8_t* bytes, size_t size);
struct DecodedPicture {
  uint32_t width = 0, height = 0;
  Format format = Format::Unknown;  // a device format: A8R8G8B8, X8R8G8B8, A8, V8U8, V16U16, DXTn
  std::vector<PixelBytes> levels;  // level memory, FormatPitch rows, top row first
};

// Decodes a picture; false with *error saying why (unknown kind, truncated, corrupt, too large,
// out of memory).
bool DecodePicture(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error = nullptr);

struct PictureInfo {
  uint32_t width = 0, height = 0;  // the decoded size, which the resource table keeps
  Format format = Format::Unknown;
  PictureKind kind = PictureKind::Unknown;
  uint64_t bytes = 0;  // the memory of the decoded levels
};

// What DecodePicture will make of the bytes, from the header alone (nothing the size of the
// picture is allocated); false with *error when DecodePicture refuses the picture on its header.
bool ProbePicture(const uint8_t* bytes, size_t size, PictureInfo* info, std::string* error = nullptr);

// D3DXCreateTextureFromFileInMemoryEx as the callers use it: size and format from the file, one
// level, managed pool. Null for a bad picture (info then says width and height 0).
std::shared_ptr<Texture> CreateTextureFromMemory(Device& device, const uint8_t* bytes, size_t size,
                                                 PictureInfo* info = nullptr, std::string* error = nullptr);
// The same from a file path (tools and tests).
std::shared_ptr<Texture> CreateTextureFromFile(Device& device, const std::string& path, PictureInfo* info = nullptr,
                                               std::string* error = nullptr);
// Uploads a decoded picture (its first `levels` levels; 0 = all it has); the moved-from form
// hands the levels to the texture without a copy.
std::shared_ptr<Texture> CreateTextureFromPicture(Device& device, const DecodedPicture& picture, uint32_t levels = 1);
std::shared_ptr<Texture> CreateTextureFromPicture(Device& device, DecodedPicture&& picture, uint32_t levels = 1);

// Encoders for tools (render, screenshots), tests and benchmarks: 0xAARRGGBB pixels, rows top
// first. Empty on failure.
std::vector<uint8_t> EncodePng(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, bool keep_alpha);
std::vector<uint8_t> EncodeJpeg(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int quality);
// quality 0-100, or below 0 for lossless.
std::vector<uint8_t> EncodeWebp(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int quality);
// A HEIF picture of one codec, stored with `orientation` (1-8, EXIF's numbering) as its rotation
// and mirroring; empty also when this libheif has no encoder for the codec.
enum class HeifCodec { Hevc, Av1 };
std::vector<uint8_t> EncodeHeif(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, HeifCodec codec,
                                int quality, int orientation = 1);
// Whether this libheif decodes the codec (Debian's decodes HEVC with libde265, AV1 with dav1d).
bool CanDecodeHeif(HeifCodec codec);

}  // namespace saverloom::gfx
