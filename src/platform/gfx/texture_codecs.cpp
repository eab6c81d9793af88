// Picture decoders. Every reader checks the size a header claims against the limits and
// against the bytes it was given before it allocates anything the size of the picture.
#include "platform/gfx/texture_codecs.h"

#include <jpeglib.h>
#include <png.h>
#if SAVERLOOM_HAVE_PHOTO_CODECS
#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#endif

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>

#ifdef SAVERLOOM_HAVE_STB_IMAGE
#include <stb_image.h>
#endif

namespace saverloom::gfx {

namespace {

// A progressive JPEG may hold any number of scans, each a pass over the whole picture.
constexpr int kMaxJpegScans = 256;
// Deflate packs at most 1032 bytes into one.
constexpr uint64_t kMaxDeflateRatio = 1032;
// No Direct3D 9 texture is larger; it also keeps a DDS level's pitch inside 32 bits.
constexpr uint32_t kMaxDdsSide = 16384;

// Stores the reason if the caller asked for one and returns false, so a decoder can refuse in a
// single return statement.
bool Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

std::string SizeText(uint64_t w, uint64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// Both sides are compared with kMaxPictureSide before they are multiplied, so the product is only
// taken of bounded numbers. A zero side fails too.
bool FitsLimits(uint64_t w, uint64_t h) {
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

std::string TooLarge(const char* kind, uint64_t w, uint64_t h) {
  return std::string(kind) + ": " + SizeText(w, h) + " is larger than " + SizeText(kMaxPictureSide, kMaxPictureSide) +
         " or " + std::to_string(kMaxPicturePixels >> 20) + " megapixels";
}

std::string TooShort(const char* kind, uint64_t w, uint64_t h, uint64_t needed, size_t size) {
  return std::string(kind) + ": " + SizeText(w, h) + " needs at least " + std::to_string(needed) + " bytes, the file has " +
         std::to_string(size);
}

// Little-endian whatever the host's byte order: the bytes 34 12 give 0x1234.
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
// The top byte is made unsigned before the shift, since a promoted int shifted by 24 would run
// into its sign bit.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

// One level of width x height 32-bit pixels, or false when there is no memory for it.
bool AllocateLevel(DecodedPicture* out, size_t bytes, std::string* error) {
  // The exception is turned into an ordinary failure here, so a picture within the limits but too
  // big for the free memory ends in a message. The level list is left empty then.
  try {
    out->levels.assign(1, PixelBytes(bytes));  // not zeroed: the decoder writes every byte
    return true;
  } catch (const std::bad_alloc&) {
    out->levels.clear();
    return Fail(error, "out of memory for a picture of " + std::to_string(bytes) + " bytes");
  }
}

// --- orientation ----------------------------------------------------------------------------

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// Turns a level of 32-bit pixels from its stored orientation upright.
bool Orient(DecodedPicture* out, int orientation, std::string* error) {
  // Orientation 1 is already upright, and a value outside 1 to 8 leaves the picture as stored.
  if (orientation <= 1 || orientation > 8) return true;
  const size_t w = out->width, h = out->height;
  // Orientations 5 to 8 include a quarter turn, so the sides change places: 4000 x 3000 stored
  // with orientation 6 becomes 3000 x 4000.
  const size_t ow = SwapsSides(orientation) ? h : w, oh = SwapsSides(orientation) ? w : h;
  PixelBytes turned;
  try {
    turned = PixelBytes(w * h * 4);
  } catch (const std::bad_alloc&) {
    out->levels.clear();
    return Fail(error, "out of memory for turning a picture of " + std::to_string(w * h * 4) + " bytes");
  }
  // Pixels move as whole 32-bit words, so the order of the channels inside them does not matter.
  const auto* from = reinterpret_cast<const uint32_t*>(out->levels[0].data());
  auto* to = reinterpret_cast<uint32_t*>(turned.data());
  // The loops run over the upright picture and look up the stored pixel for each position, so
  // every output pixel is written exactly once.
  for (size_t y = 0; y < oh; ++y) {
    for (size_t x = 0; x < ow; ++x) {
      size_t sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x; sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y; sy = x; break;
        // A clockwise quarter turn. With w = 3 and h = 2 the result is 2 x 3, and its top-left
        // pixel (0, 0) comes from sx = 0, sy = 1, the bottom-left of the stored picture.
        case 6: sx = y; sy = h - 1 - x; break;
        case 7: sx = w - 1 - y; sy = h - 1 - x; break;
        case 8: sx = w - 1 - y; sy = x; break;
      }
      to[y * ow + x] = from[sy * w + sx];
    }
  }
  // The pixels and both sides are replaced together, because w, h and the row length above still
  // had to describe the stored picture.
  out->levels[0] = std::move(turned);
  out->width = static_cast<uint32_t>(ow);
  out->height = static_cast<uint32_t>(oh);
  return true;
}

// --- JPEG -----------------------------------------------------------------------------------

struct JpegError {
  // Must stay the first member: libjpeg only knows a pointer to mgr, and the handlers cast that
  // pointer back to JpegError to reach jump and message.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, and its default ends the process. This one formats
// the message while the libjpeg object still exists, then jumps back to the setjmp in DecodeJpeg
// or EncodeJpeg.
void JpegErrorExit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Replaces libjpeg's emit_message, which would print warnings to stderr. Warnings do not stop the
// decoding, so a slightly damaged JPEG still gives a picture.
void JpegSilence(j_common_ptr, int) {}

// libjpeg calls this again and again while it works. Once the input reaches scan 257 it leaves
// through the same jump as a libjpeg error, with its own message.
void JpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= kMaxJpegScans) return;
  auto* e = reinterpret_cast<JpegError*>(info->err);
  std::snprintf(e->message, sizeof e->message, "more than %d scans", kMaxJpegScans);
  std::longjmp(e->jump, 1);
}

// Serves both probing and decoding: with probe set it stops after the header and the scale choice,
// otherwise it fills out. Errors found by libjpeg arrive through the setjmp branch, while refusals
// decided here go through the refusal string.
bool DecodeJpeg(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  jpeg_decompress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  err.mgr.emit_message = JpegSilence;
  err.message[0] = 0;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = JpegProgress;
  std::string refusal;  // set before a refusal that is not libjpeg's
  // Returns 0 when first called and 1 when a handler jumps back. It has to come before the first
  // libjpeg call, as each of them may end in JpegErrorExit. When probing, out is null.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&info);
    if (out) out->levels.clear();
    return Fail(error, std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&info);
  // jpeg_create_decompress clears the struct apart from err and creates the memory manager, so the
  // limit and the progress monitor can only be set after it.
  info.mem->max_memory_to_use = static_cast<long>(kJpegMemoryLimit);
  info.progress = &progress;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  // Has to precede jpeg_read_header, which otherwise skips APP1 markers without keeping them.
  // 0xFFFF covers the longest marker, as its length field has 16 bits.
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&info, TRUE);
  const uint64_t w = info.image_width, h = info.image_height;
  int orientation = 1;
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    // APP1 is also used for other data, so the signature is compared, and the length is tested
    // before it. The first EXIF block decides.
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      orientation = ExifOrientation(m->data, m->data_length);
      break;
    }
  }

  // Huffman coding spends at least one bit on every block of the first scan's component.
  uint64_t fewest_blocks = UINT64_MAX, all_blocks = 0;
  // For 640 x 480 with chroma halved both ways, the components have 80 x 60 = 4800, 1200 and 1200
  // blocks. The fewest is 1200, so at least 150 bytes are needed, and all 7200 blocks would take
  // 921600 bytes of coefficients.
  for (int i = 0; i < info.num_components; ++i) {
    const uint64_t blocks = static_cast<uint64_t>(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks;
    fewest_blocks = std::min(fewest_blocks, blocks);
    all_blocks += blocks;
  }
  // A picture of several scans keeps every coefficient (64 of 2 bytes per block) until the end.
  const uint64_t coefficient_bytes = jpeg_has_multiple_scans(&info) ? all_blocks * 128 : 0;
  // Arithmetic coding can spend less than a bit on a block, so the lower bound is not applied to
  // it.
  if (!info.arith_code && static_cast<uint64_t>(size) * 8 < fewest_blocks) {
    refusal = TooShort("JPEG", w, h, (fewest_blocks + 7) / 8, size);
  } else if (coefficient_bytes > kJpegMemoryLimit) {
    refusal = "JPEG: a progressive " + SizeText(w, h) + " picture needs " + std::to_string(coefficient_bytes >> 20) +
              " MiB, more than " + std::to_string(kJpegMemoryLimit >> 20);
  } else {
    // libjpeg turns YCCK into CMYK but not into RGB, so both ink formats are read as CMYK and
    // converted after the last row.
    bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
    // libjpeg-turbo writes B, G, R, X directly: the A8R8G8B8 memory layout with no swizzle pass.
    info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
    // The largest scale of n/8 that fits the limits.
    info.scale_denom = 8;
    // Starts at full size and goes down in eighths, so 8000 pixels wide becomes 7000, then 6000.
    // If even 1/8 does not fit, the loop ends with scale_num at 0, which the test after it turns
    // into a refusal.
    for (info.scale_num = 8; info.scale_num >= 1; --info.scale_num) {
      jpeg_calc_output_dimensions(&info);
      if (FitsLimits(info.output_width, info.output_height)) break;
    }
    if (info.scale_num < 1) refusal = TooLarge("JPEG", w, h);
  }
  // The refusals above all meet here, so the libjpeg object is destroyed in one place before the
  // message is returned.
  if (!refusal.empty()) {
    jpeg_destroy_decompress(&info);
    return Fail(error, refusal);
  }
  // Reports the scaled and turned size, the one a full decode would end up with. The byte count
  // needs no swap, since a turn keeps the number of pixels.
  if (probe) {
    const bool swap = SwapsSides(orientation);
    *probe = PictureInfo{swap ? info.output_height : info.output_width, swap ? info.output_width : info.output_height,
                         Format::X8R8G8B8, PictureKind::Jpeg,
                         static_cast<uint64_t>(info.output_width) * info.output_height * 4};
    jpeg_destroy_decompress(&info);
    return true;
  }
  const bool cmyk = info.out_color_space == JCS_CMYK;
  // For a picture of several scans this call already reads the whole input, so it can take long
  // and is where JpegProgress is mostly needed.
  jpeg_start_decompress(&info);
  out->width = info.output_width;
  out->height = info.output_height;
  out->format = Format::X8R8G8B8;
  if (!AllocateLevel(out, static_cast<size_t>(out->width) * out->height * 4, error)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  PixelBytes& pixels = out->levels[0];
  // jpeg_read_scanlines advances output_scanline, which places the next row. Input that ends early
  // still lets the loop finish, because jpeg_mem_src supplies an end marker when the bytes run
  // out.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = pixels.data() + static_cast<size_t>(info.output_scanline) * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  if (cmyk) {
    // Adobe writes inverted CMYK; colour = inverted ink times inverted black.
    for (size_t i = 0; i < pixels.size(); i += 4) {
      uint8_t* p = pixels.data() + i;
      // All four values are copied before any byte is overwritten. Stored C 255, M 128, Y 0, K 255
      // gives blue 0, green 128, red 255.
      int c = p[0], m = p[1], y = p[2], k = p[3];
      p[0] = static_cast<uint8_t>(y * k / 255);
      p[1] = static_cast<uint8_t>(m * k / 255);
      p[2] = static_cast<uint8_t>(c * k / 255);
      p[3] = 255;
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  // Turning comes last, so it works on the scaled picture, and the libjpeg memory is already
  // released when Orient allocates its second buffer.
  return Orient(out, orientation, error);
}

// --- PNG ------------------------------------------------------------------------------------

bool DecodePng(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  png_image image;
  // libpng's simplified interface requires a zeroed struct with its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  // Only the header is read here. On failure libpng has already released what it held, so no
  // png_image_free is needed.
  if (!png_image_begin_read_from_memory(&image, bytes, size)) return Fail(error, std::string("PNG: ") + image.message);
  const uint64_t w = image.width, h = image.height;
  // Every row holds a filter byte and at least a bit per pixel, deflated.
  const uint64_t least_raw = h * (1 + (w + 7) / 8);
  // A 1000 x 1000 picture has at least 1000 x (1 + 125) = 126000 raw bytes. 122 bytes can inflate
  // to no more than 125904, so a file needs 123 to pass.
  std::string refusal;
  if (!FitsLimits(w, h))
    refusal = TooLarge("PNG", w, h);
  else if (static_cast<uint64_t>(size) * kMaxDeflateRatio < least_raw)
    refusal = TooShort("PNG", w, h, least_raw / kMaxDeflateRatio, size);
  if (!refusal.empty()) {
    png_image_free(&image);
    return Fail(error, refusal);
  }
  // Has to be read before the next line overwrites the file's own format with the one wanted for
  // the output.
  bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;  // palettes with tRNS set it too
  // libpng converts every kind of PNG to B, G, R, A bytes, which is A8R8G8B8 in little-endian
  // memory. Pictures without alpha get 255 there.
  image.format = PNG_FORMAT_BGRA;
  const Format format = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
  if (probe) {
    *probe = PictureInfo{image.width, image.height, format, PictureKind::Png, w * h * 4};
    png_image_free(&image);
    return true;
  }
  out->width = image.width;
  out->height = image.height;
  out->format = format;
  // PNG_IMAGE_SIZE depends on image.format, so it is only right after the format was set to BGRA.
  if (!AllocateLevel(out, PNG_IMAGE_SIZE(image), error)) {
    png_image_free(&image);
    return false;
  }
  // A row stride of 0 means tightly packed rows, and no background is needed because alpha is
  // kept. Damaged data shows up only here, after the memory was allocated.
  if (!png_image_finish_read(&image, nullptr, out->levels[0].data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return Fail(error, "PNG: " + message);
  }
  // A successful png_image_finish_read has released libpng's state by itself.
  return true;
}

#if SAVERLOOM_HAVE_PHOTO_CODECS
// --- WebP -----------------------------------------------------------------------------------

int WebpOrientation(const uint8_t* bytes, size_t size) {
  // Stays 1, upright, when the container cannot be taken apart or holds no EXIF chunk, so a
  // missing orientation never fails the picture.
  int orientation = 1;
  const WebPData data{bytes, size};
  WebPDemuxer* demux = WebPDemux(&data);
  if (!demux) return orientation;
  WebPChunkIterator chunk;
  // The flag in the file header is tested first, then the first EXIF chunk is fetched. The
  // iterator is only released when the fetch succeeded.
  if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG) && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
    orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  WebPDemuxDelete(demux);
  return orientation;
}

// Goes from the cheap checks to the costly ones: header, animation, limits, orientation, and only
// then the allocation and the pixels. A probe stops before the allocation.
bool DecodeWebp(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) return Fail(error, "WebP: bad or cut-short header");
  if (features.has_animation) return Fail(error, "WebP: an animation (only still WebP pictures are read)");
  const uint64_t w = static_cast<uint64_t>(features.width), h = static_cast<uint64_t>(features.height);
  if (!FitsLimits(w, h)) return Fail(error, TooLarge("WebP", w, h));
  const int orientation = WebpOrientation(bytes, size);
  const Format format = features.has_alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
  if (probe) {
    // w and h are the stored sides, so the probe swaps them itself, while a decode leaves that to
    // Orient.
    const bool swap = SwapsSides(orientation);
    *probe = PictureInfo{static_cast<uint32_t>(swap ? h : w), static_cast<uint32_t>(swap ? w : h), format,
                         PictureKind::Webp, w * h * 4};
    return true;
  }
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->format = format;
  if (!AllocateLevel(out, static_cast<size_t>(w * h * 4), error)) return false;
  PixelBytes& level = out->levels[0];
  // libwebp writes straight into the level with rows of w * 4 bytes and returns null on failure.
  // The rows may be partly written by then, so the level is dropped.
  if (!WebPDecodeBGRAInto(bytes, size, level.data(), level.size(), static_cast<int>(w * 4))) {
    out->levels.clear();
    return Fail(error, "WebP: the picture data is damaged or cut short");
  }
  return Orient(out, orientation, error);
}

// --- HEIF (HEIC, AVIF) ------------------------------------------------------------------------

struct HeifContextFree {
  // This and the three deleters below let unique_ptr release libheif's objects on every early
  // return.
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
};

// The answer is the reverse of Fail's: true means an error was reported, so callers return false
// on it. libheif's message may be null, hence the substitute text.
bool HeifFailed(const heif_error& e, std::string* error) {
  if (e.code == heif_error_Ok) return false;
  Fail(error, std::string("HEIF: ") + (e.message ? e.message : "cannot be read"));
  return true;
}

// Size, limits and probe are settled from the primary image's handle before anything is decoded.
// The context is declared first and so destroyed last, after the handle and image taken from it.
bool DecodeHeif(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
  if (!context) return Fail(error, "HEIF: out of memory");
  // The context keeps pointing into bytes, which therefore must outlive it. They do, as the
  // context does not leave this function.
  if (HeifFailed(heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr), error)) return false;
  heif_image_handle* raw_handle = nullptr;
  if (HeifFailed(heif_context_get_primary_image_handle(context.get(), &raw_handle), error)) return false;
  // Ownership is taken only after the call succeeded; until then raw_handle is null.
  std::unique_ptr<heif_image_handle, HeifHandleFree> handle(raw_handle);
  // The size as shown: after the rotation and mirroring libheif applies.
  const int sw = heif_image_handle_get_width(handle.get()), sh = heif_image_handle_get_height(handle.get());
  if (sw <= 0 || sh <= 0) return Fail(error, "HEIF: bad size");
  const uint64_t w = static_cast<uint64_t>(sw), h = static_cast<uint64_t>(sh);
  if (!FitsLimits(w, h)) return Fail(error, TooLarge("HEIF", w, h));
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const Format format = alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
  if (probe) {
    *probe = PictureInfo{static_cast<uint32_t>(w), static_cast<uint32_t>(h), format, PictureKind::Heif, w * h * 4};
    return true;
  }
  std::unique_ptr<heif_decoding_options, HeifOptionsFree> options(heif_decoding_options_alloc());
  heif_image* raw_image = nullptr;
  // Asks for 8-bit interleaved RGBA whatever the file holds, so a single copy loop serves every
  // picture.
  if (HeifFailed(heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                                   options.get()),
                 error))
    return false;
  std::unique_ptr<heif_image, HeifImageFree> image(raw_image);
  int stride = 0;
  const uint8_t* rgba = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
  // The copy below trusts sw and sh for its reads, so the decoded plane must have just that size.
  // The stride may be larger than sw * 4, because libheif can pad its rows.
  if (!rgba || heif_image_get_width(image.get(), heif_channel_interleaved) != sw ||
      heif_image_get_height(image.get(), heif_channel_interleaved) != sh || stride < sw * 4)
    return Fail(error, "HEIF: the decoded picture is not the size its header gave");
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->format = format;
  if (!AllocateLevel(out, static_cast<size_t>(w * h * 4), error)) return false;
  uint8_t* to = out->levels[0].data();
  // The source pointer is set anew from the stride for each row, which skips padding, while the
  // target runs on without gaps. Red and blue change places on the way.
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* from = rgba + y * static_cast<size_t>(stride);
    for (size_t x = 0; x < w; ++x, from += 4, to += 4) {
      to[0] = from[2];
      to[1] = from[1];
      to[2] = from[0];
      // Without an alpha channel the fourth byte is set to 255, so the X8R8G8B8 picture is also
      // opaque when read as A8R8G8B8.
      to[3] = alpha ? from[3] : 255;
    }
  }
  // Orient is not called here, unlike for JPEG and WebP: turning the pixels again would rotate the
  // picture twice.
  return true;
}

#else
// A build without libwebp and libheif (the Windows one) names what it cannot read.
bool DecodeWebp(const uint8_t*, size_t, DecodedPicture*, PictureInfo*, std::string* error) {
  return Fail(error, "WebP: this build reads no WebP pictures");
}
bool DecodeHeif(const uint8_t*, size_t, DecodedPicture*, PictureInfo*, std::string* error) {
  return Fail(error, "HEIF: this build reads no HEIC or AVIF pictures");
}
#endif

// --- BMP and TGA ----------------------------------------------------------------------------

// The size a BMP or TGA header claims, checked against the limits and against the bytes the
// pixels need (stb_image would fill a short file's missing pixels with zeros).
bool CheckStbSize(const uint8_t* b, size_t size, PictureKind kind, uint32_t* width, uint32_t* height, std::string* error) {
  // Signed 64-bit values hold a BMP's negative sides as well as every TGA side.
  int64_t w = 0, h = 0;
  uint64_t needed = 0, available = 0;
  const char* name = kind == PictureKind::Bmp ? "BMP" : "TGA";
  if (kind == PictureKind::Bmp) {
    // 26 bytes are the 14-byte file header and the 12-byte core header, the shortest there is, so
    // every read up to b + 25 is covered.
    if (size < 26) return Fail(error, "BMP: header cut short");
    const uint32_t header = Le32(b + 14);
    uint32_t bits = 0;
    if (header == 12) {  // OS/2 core header
      w = Le16(b + 18);
      h = Le16(b + 20);
      bits = Le16(b + 24);
    } else {
      // The longer header puts its fields further on; the last one read here ends at byte 30.
      if (size < 34) return Fail(error, "BMP: header cut short");
      w = static_cast<int32_t>(Le32(b + 18));
      h = static_cast<int32_t>(Le32(b + 22));  // negative: top row first
      bits = Le16(b + 28);
    }
    // In 64 bits even the lowest 32-bit value, -2147483648, can be negated without overflow.
    h = h < 0 ? -h : h;
    // BMP rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, rounded up to 8 words or
    // 32 bytes. A negative width counts as 0 here and is refused below.
    needed = (static_cast<uint64_t>(w > 0 ? w : 0) * bits + 31) / 32 * 4 * static_cast<uint64_t>(h);
    // The claimed header size is cut to what the file has left, so the subtraction cannot wrap. A
    // palette is not taken off, which makes this an upper bound.
    available = size - 14 - std::min<uint64_t>(header, size - 14);
  } else {
    // SniffPicture names a file TGA only from 18 bytes on, so the whole fixed header can be read
    // without another check.
    w = Le16(b + 12);
    h = Le16(b + 14);
    // Rounds up to whole bytes: 15-bit pixels take 2. The floor of 1 keeps the need above zero
    // when the header gives a depth of 0.
    const uint64_t pixel_bytes = std::max<uint64_t>(1, (b[16] + 7) / 8);
    // The colour map precedes the pixels: 256 entries of 24 bits take 768 bytes.
    const uint64_t map_bytes = b[1] ? static_cast<uint64_t>(Le16(b + 5)) * ((b[7] + 7) / 8) : 0;
    // For 100 x 100 pixels of 24 bits, raw data needs 30000 bytes. Run-length data needs at least
    // 79 packets of 4 bytes, so 316.
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    // A run-length packet holds at most 128 pixels in its header byte and one pixel.
    needed = b[2] >= 9 ? (pixels + 127) / 128 * (1 + pixel_bytes) : pixels * pixel_bytes;
    const uint64_t header = 18 + b[0] + map_bytes;
    // A header that claims more than the whole file leaves 0 bytes instead of wrapping to a huge
    // number.
    available = size > header ? size - header : 0;
  }
  if (w <= 0 || h <= 0) return Fail(error, std::string(name) + ": bad size");
  if (!FitsLimits(static_cast<uint64_t>(w), static_cast<uint64_t>(h)))
    return Fail(error, TooLarge(name, static_cast<uint64_t>(w), static_cast<uint64_t>(h)));
  // Comes after the size checks, so a zero or oversized side is reported as such and not as a
  // short file.
  if (available < needed) return Fail(error, TooShort(name, static_cast<uint64_t>(w), static_cast<uint64_t>(h), needed, size));
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return true;
}

// CheckStbSize judges the header first, then stb_image has to agree with it, and only then are
// pixels decoded. stb_image returns its own RGBA buffer, which is converted into the level and
// freed.
bool DecodeWithStb(const uint8_t* bytes, size_t size, PictureKind kind, DecodedPicture* out, PictureInfo* probe,
                   std::string* error) {
#ifdef SAVERLOOM_HAVE_STB_IMAGE
  uint32_t claimed_w = 0, claimed_h = 0;
  if (!CheckStbSize(bytes, size, kind, &claimed_w, &claimed_h, error)) return false;
  // stb_image takes the length as an int, so a larger size would not survive the casts below.
  if (size > static_cast<size_t>(INT32_MAX)) return Fail(error, "BMP/TGA: file too large");
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, static_cast<int>(size), &w, &h, &channels))
    return Fail(error, std::string("BMP/TGA: ") + stbi_failure_reason());
  // The limits were checked against the size read here. If stb_image reads another one from the
  // same header, those checks say nothing about what it would allocate.
  if (static_cast<uint32_t>(w) != claimed_w || static_cast<uint32_t>(h) != claimed_h)
    return Fail(error, "BMP/TGA: unexpected header");
  // A BMP's fourth byte is not alpha to D3DX; a 32-bit TGA's is.
  const Format format = (kind == PictureKind::Tga && channels == 4) ? Format::A8R8G8B8 : Format::X8R8G8B8;
  if (probe) {
    *probe = PictureInfo{claimed_w, claimed_h, format, kind, static_cast<uint64_t>(w) * h * 4};
    return true;
  }
  // The last argument makes the result 4 bytes per pixel whatever the file has, while channels
  // still receives the file's own count.
  stbi_uc* rgba = stbi_load_from_memory(bytes, static_cast<int>(size), &w, &h, &channels, 4);
  if (!rgba) return Fail(error, std::string("BMP/TGA: ") + stbi_failure_reason());
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(h);
  out->format = format;
  if (!AllocateLevel(out, static_cast<size_t>(w) * h * 4, error)) {
    stbi_image_free(rgba);
    return false;
  }
  PixelBytes& level = out->levels[0];
  // Turns R, G, B, A into B, G, R, A. The alpha is only taken over when the format carries it;
  // otherwise the byte becomes 255.
  for (size_t i = 0; i < level.size(); i += 4) {
    level[i] = rgba[i + 2];
    level[i + 1] = rgba[i + 1];
    level[i + 2] = rgba[i];
    level[i + 3] = format == Format::A8R8G8B8 ? rgba[i + 3] : 255;
  }
  stbi_image_free(rgba);
  return true;
#else
  (void)bytes;
  (void)size;
  (void)kind;
  (void)out;
  (void)probe;
  return Fail(error, "BMP/TGA: built without stb_image");
#endif
}

// --- DDS ------------------------------------------------------------------------------------

constexpr uint32_t kDdpfAlphaPixels = 0x1, kDdpfAlpha = 0x2, kDdpfFourCc = 0x4, kDdpfRgb = 0x40,
                   kDdpfBumpDuDv = 0x80000;

// Reads the header, maps its pixel layout to a Format, then walks the mip levels in file order. A
// probe takes the same walk without copying, so it refuses the same short or oversized files as a
// decode.
bool DecodeDds(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  // 128 bytes are the 4-byte signature and the 124-byte header, whose first field must give its
  // own size.
  if (size < 128 || Le32(bytes + 4) != 124) return Fail(error, "DDS: bad header");
  // The offsets below count from the header's size field, 4 bytes into the file.
  const uint8_t* h = bytes + 4;
  uint32_t height = Le32(h + 8), width = Le32(h + 12), mips = Le32(h + 24);
  const uint8_t* pf = h + 72;
  uint32_t pf_flags = Le32(pf + 4), four_cc = Le32(pf + 8), bits = Le32(pf + 12);
  uint32_t rmask = Le32(pf + 16), gmask = Le32(pf + 20), bmask = Le32(pf + 24), amask = Le32(pf + 28);
  if (width == 0 || height == 0) return Fail(error, "DDS: bad size");
  if (width > kMaxDdsSide || height > kMaxDdsSide) return Fail(error, TooLarge("DDS", width, height));
  if (mips == 0) mips = 1;
  // 16384 is 2 to the 14th, so a full chain from there down to 1 has 15 levels.
  if (mips > 15) mips = 15;
  Format f = Format::Unknown;
  bool expand24 = false;   // R8G8B8 expanded to X8R8G8B8
  bool swap_rb = false;    // A8B8G8R8 / X8B8G8R8 swapped to A8R8G8B8
  // The flags are tried in a fixed order, so a file with several of them set is read by the first
  // that matches.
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
    // Alpha counts only if the flag is set and the mask is not zero; with either missing, the
    // fourth byte is treated as unused.
    bool has_alpha = (pf_flags & kDdpfAlphaPixels) && amask;
    if (bits == 32 && rmask == 0xFF0000 && gmask == 0xFF00 && bmask == 0xFF) {
      f = has_alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
    } else if (bits == 32 && rmask == 0xFF && gmask == 0xFF00 && bmask == 0xFF0000) {
      f = has_alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;
      // Red is in the lowest byte here, so the bytes are R, G, B, A and the first and third change
      // places after the copy.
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
  // Levels larger than the limits are skipped: the picture starts at the first that fits.
  PictureInfo kept{0, 0, f, PictureKind::Dds, 0};
  // Stays at or below size all through the loop, since a level is added only after it was found to
  // fit. That keeps size - offset from wrapping.
  size_t offset = 128;
  uint32_t w = width, hh = height;
  for (uint32_t level = 0; level < mips; ++level) {
    const size_t file_pitch = expand24 ? static_cast<size_t>(w) * 3 : FormatPitch(f, w);
    const size_t bytes_needed = file_pitch * FormatRows(f, hh);
    if (bytes_needed > size - offset) {
      // A file that ends before any usable level is refused. If one was already kept, the loop
      // just stops there, and the picture has fewer levels than the header said.
      if (kept.width == 0) return Fail(error, TooShort("DDS", width, height, offset + bytes_needed, size));
      break;  // keep the complete levels
    }
    // kept.width doubles as the mark that the start was found: it is set once, and every later
    // level is then taken.
    if (kept.width == 0 && FitsLimits(w, hh)) {
      kept.width = w;
      kept.height = hh;
    }
    if (kept.width != 0) {
      // The size in memory differs from the size in the file only for 24-bit pixels, which grow
      // from 3 to 4 bytes.
      const size_t decoded = expand24 ? static_cast<size_t>(w) * hh * 4 : bytes_needed;
      kept.bytes += decoded;
      if (!probe) {
        try {
          PixelBytes data;
          if (expand24) {
            data.resize(decoded);
            for (size_t i = 0, n = static_cast<size_t>(w) * hh; i < n; ++i) {
              // The file has B, G, R, which are already the first three bytes of X8R8G8B8.
              std::memcpy(&data[i * 4], bytes + offset + i * 3, 3);
              data[i * 4 + 3] = 255;
            }
          } else {
            data.assign(bytes + offset, bytes + offset + bytes_needed);
            if (swap_rb)
              for (size_t i = 0; i < data.size(); i += 4) std::swap(data[i], data[i + 2]);
          }
          // levels[0] is the first level that fits, and the smaller ones follow in order.
          out->levels.push_back(std::move(data));
        } catch (const std::bad_alloc&) {
          // Levels already copied are dropped too, so a failed decode leaves no shortened chain
          // behind.
          out->levels.clear();
          return Fail(error, "out of memory for a DDS level of " + std::to_string(decoded) + " bytes");
        }
      }
    }
    // Skipped levels move the offset as well; without that the next level would be read from the
    // wrong place.
    offset += bytes_needed;
    // Each side halves, rounding down, but stops at 1: 8 x 2 is followed by 4 x 1, 2 x 1 and 1 x
    // 1.
    w = w > 1 ? w / 2 : 1;
    hh = hh > 1 ? hh / 2 : 1;
  }
  // Reached when every level the header lists is complete but above the limits.
  if (kept.width == 0) return Fail(error, TooLarge("DDS", width, height) + ", and it has no smaller level");
  if (probe) {
    *probe = kept;
  } else {
    // The size of the first kept level, which can be smaller than the one in the header.
    out->width = kept.width;
    out->height = kept.height;
    out->format = f;
  }
  return true;
}

// The content alone picks the decoder; no file name is involved. ProbePicture passes only probe
// and DecodePicture only out, and the decoders rely on one of the two being set.
bool Decode(const uint8_t* bytes, size_t size, DecodedPicture* out, PictureInfo* probe, std::string* error) {
  switch (PictureKind kind = SniffPicture(bytes, size)) {
    case PictureKind::Jpeg: return DecodeJpeg(bytes, size, out, probe, error);
    case PictureKind::Png: return DecodePng(bytes, size, out, probe, error);
    case PictureKind::Dds: return DecodeDds(bytes, size, out, probe, error);
    case PictureKind::Webp: return DecodeWebp(bytes, size, out, probe, error);
    case PictureKind::Heif: return DecodeHeif(bytes, size, out, probe, error);
    case PictureKind::Bmp:
    case PictureKind::Tga: return DecodeWithStb(bytes, size, kind, out, probe, error);
    case PictureKind::Unknown: break;
  }
  return Fail(error, "not a picture we read");
}

}  // namespace

namespace {

// An ISO media file whose file-type box names a HEIF brand (HEIC, AVIF and their sequences).
bool IsHeif(const uint8_t* b, size_t size) {
  // 16 bytes hold the box size, the type, the major brand and the minor version.
  if (size < 16 || std::memcmp(b + 4, "ftyp", 4) != 0) return false;
  static constexpr const char* kBrands[] = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                            "hevs", "mif1", "msf1", "avif", "avis"};
  // The box length is big-endian and is cut to the bytes at hand, so the brand loop cannot read
  // past the end.
  const size_t box = std::min<size_t>(size, (size_t{b[0]} << 24) | (b[1] << 16) | (b[2] << 8) | b[3]);
  // Offset 12 is the minor version, not a brand, hence the one step of 8. A 24-byte box is
  // searched at 8, 16 and 20.
  for (size_t at = 8; at + 4 <= box; at += at == 8 ? 8 : 4) {  // the major brand, then the compatible ones
    for (const char* brand : kBrands)
      if (std::memcmp(b + at, brand, 4) == 0) return true;
  }
  return false;
}

}  // namespace

// Returns 1 to 8, and 1 for whatever is missing or malformed, so a bad EXIF block never costs the
// picture. The "Exif" prefix is optional, which lets both the JPEG marker and the WebP chunk be
// passed in unchanged.
int ExifOrientation(const uint8_t* b, size_t size) {
  if (size >= 6 && std::memcmp(b, "Exif\0\0", 6) == 0) {
    b += 6;
    size -= 6;
  }
  if (size < 8) return 1;
  // II means little-endian and MM big-endian; all numbers after this mark follow it.
  const bool little = b[0] == 'I' && b[1] == 'I';
  if (!little && !(b[0] == 'M' && b[1] == 'M')) return 1;
  // Offsets count from the byte-order mark, as the offsets stored in the block do.
  auto u16 = [&](size_t at) { return little ? Le16(b + at) : static_cast<uint32_t>((b[at] << 8) | b[at + 1]); };
  auto u32 = [&](size_t at) {
    return little ? Le32(b + at) : (static_cast<uint32_t>(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
  };
  if (u16(2) != 42) return 1;
  const size_t directory = u32(4);
  // At least 8 bytes are left here, so size - 2 cannot wrap. The test makes sure the two-byte
  // entry count can be read.
  if (directory > size - 2) return 1;
  const size_t entries = u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the count: with the directory at 8 they start at 10, 22, 34.
    const size_t at = directory + 2 + i * 12;
    // The count may claim more entries than the block has room for.
    if (at + 12 > size) break;
    if (u16(at) != 0x0112) continue;
    const uint32_t value = u16(at + 8);  // a SHORT, in the first two bytes of the value field
    // The first orientation entry decides: one of another type or out of range gives 1, and the
    // search does not go on.
    return u16(at + 2) == 3 && value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

// The order matters: the longer signatures come first, then BMP with its two letters. TGA is last
// because it is only a guess from header values, which other formats' bytes could also match. Each
// test checks the size before it reads.
PictureKind SniffPicture(const uint8_t* b, size_t size) {
  if (!b) return PictureKind::Unknown;
  if (size >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return PictureKind::Jpeg;
  if (size >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0) return PictureKind::Png;
  if (size >= 4 && std::memcmp(b, "DDS ", 4) == 0) return PictureKind::Dds;
  if (size >= 12 && std::memcmp(b, "RIFF", 4) == 0 && std::memcmp(b + 8, "WEBP", 4) == 0) return PictureKind::Webp;
  if (IsHeif(b, size)) return PictureKind::Heif;
  if (size >= 2 && b[0] == 'B' && b[1] == 'M') return PictureKind::Bmp;
  // TGA: no signature; accept the uncompressed and RLE true-colour, grey and colour-mapped types.
  if (size >= 18 && (b[2] == 1 || b[2] == 2 || b[2] == 3 || b[2] == 9 || b[2] == 10 || b[2] == 11) && b[1] <= 1)
    return PictureKind::Tga;
  return PictureKind::Unknown;
}

bool ProbePicture(const uint8_t* bytes, size_t size, PictureInfo* info, std::string* error) {
  // Filled in a local first, so the caller's info is either complete or the default, never half
  // written.
  PictureInfo probe;
  const bool ok = Decode(bytes, size, nullptr, &probe, error);
  *info = ok ? probe : PictureInfo{};
  return ok;
}

bool DecodePicture(const uint8_t* bytes, size_t size, DecodedPicture* out, std::string* error) {
  *out = DecodedPicture{};
  // The picture was emptied just before, which DecodeDds needs because it appends its levels.
  const bool ok = Decode(bytes, size, out, nullptr, error);
  // A decoder may have set the size or a level before it failed; the caller gets none of that.
  if (!ok) *out = DecodedPicture{};
  return ok;
}

// Takes the pixels out of picture. levels is the most to keep, with 0 for all: of 5 stored levels,
// 1 keeps the largest, and 8 keeps the 5. A picture without levels gives null.
std::shared_ptr<Texture> CreateTextureFromPicture(Device& device, DecodedPicture&& picture, uint32_t levels) {
  if (picture.levels.empty()) return nullptr;
  if (levels != 0 && levels < picture.levels.size()) picture.levels.resize(levels);
  return device.CreateTextureFromLevels(picture.width, picture.height, picture.format, std::move(picture.levels));
}

std::shared_ptr<Texture> CreateTextureFromPicture(Device& device, const DecodedPicture& picture, uint32_t levels) {
  // The copy keeps the caller's picture whole, at the cost of holding the pixels twice for a
  // while.
  DecodedPicture copy = picture;
  return CreateTextureFromPicture(device, std::move(copy), levels);
}

std::shared_ptr<Texture> CreateTextureFromMemory(Device& device, const uint8_t* bytes, size_t size, PictureInfo* info,
                                                 std::string* error) {
  // Cleared first, so every failure below leaves the default in info.
  if (info) *info = PictureInfo{};
  DecodedPicture picture;
  if (!DecodePicture(bytes, size, &picture, error)) return nullptr;
  // The sum and made are taken before the picture is moved into the texture, when its levels are
  // still there. Every decoded level counts, though only the first is uploaded.
  uint64_t decoded = 0;
  for (const auto& level : picture.levels) decoded += level.size();
  const PictureInfo made{picture.width, picture.height, picture.format, SniffPicture(bytes, size), decoded};
  // The decoded levels become the texture's upload (and are gone after it).
  auto texture = CreateTextureFromPicture(device, std::move(picture), 1);
  if (!texture) {
    if (error) *error = "the device refused the texture";
    return nullptr;
  }
  // Filled only once the texture exists.
  if (info) *info = made;
  return texture;
}

std::shared_ptr<Texture> CreateTextureFromFile(Device& device, const std::string& path, PictureInfo* info,
                                               std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Matches what CreateTextureFromMemory does on failure, as it is not reached here.
    if (info) *info = PictureInfo{};
    if (error) *error = "cannot open " + path;
    return nullptr;
  }
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives size 0, which SniffPicture answers with Unknown.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return CreateTextureFromMemory(device, bytes.data(), bytes.size(), info, error);
}

// Expects rows without gaps, width * height words in all. An empty result stands for every
// failure, including too few pixels.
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
    // Copies the low three bytes of each little-endian word: 0xFF102030 becomes 30 20 10, which is
    // B, G, R.
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) std::memcpy(&bgr[i * 3], &argb[i], 3);
    pixels = bgr.data();
  }
  // One compression into a buffer of the worst-case size (asking libpng for the size first
  // would compress the picture twice).
  std::vector<uint8_t> out(PNG_IMAGE_PNG_SIZE_MAX(image));
  // Passes the capacity in and receives the number of bytes written, to which the buffer is then
  // cut.
  png_alloc_size_t size = out.size();
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// Writes the colours only, since JPEG has no alpha and the fourth byte is ignored. Returns an
// empty vector on failure.
std::vector<uint8_t> EncodeJpeg(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int quality) {
  if (argb.size() < static_cast<size_t>(width) * height || width == 0 || height == 0) return {};
  jpeg_compress_struct info;
  JpegError err;
  info.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegErrorExit;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Every libjpeg error below lands here, where the compressor and its output buffer are given
  // back.
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  // A null buffer with size 0 tells libjpeg to allocate the output itself; the caller has to
  // release it with free.
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_BGRX;
  // Derives its settings from in_color_space, so that must be set before, and it would undo a
  // quality set earlier.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // Little-endian 0xAARRGGBB words already are B, G, R, X bytes, so rows are read in place. The
    // cast is only for libjpeg's signature, which lacks const.
    JSAMPROW row = const_cast<JSAMPROW>(reinterpret_cast<const uint8_t*>(argb.data() + static_cast<size_t>(info.next_scanline) * width));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // buffer and size are final only after jpeg_finish_compress, so the copy waits for it.
  std::vector<uint8_t> out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

#if SAVERLOOM_HAVE_PHOTO_CODECS
std::vector<uint8_t> EncodeWebp(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, int quality) {
  if (argb.size() < static_cast<size_t>(width) * height || width == 0 || height == 0) return {};
  const auto* bgra = reinterpret_cast<const uint8_t*>(argb.data());
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  uint8_t* encoded = nullptr;
  // A negative quality selects lossless coding; otherwise it is libwebp's lossy quality.
  const size_t size = quality < 0 ? WebPEncodeLosslessBGRA(bgra, w, h, w * 4, &encoded)
                                  : WebPEncodeBGRA(bgra, w, h, w * 4, static_cast<float>(quality), &encoded);
  // On failure the size is 0 and encoded is still null, which makes an empty vector, and WebPFree
  // accepts null.
  std::vector<uint8_t> out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

namespace {

heif_compression_format HeifFormat(HeifCodec codec) {
  return codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1;
}

// Output callback for libheif: userdata is the vector given to heif_context_write. It appends, so
// output in several pieces would also come out whole.
heif_error WriteToVector(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

// The answer depends on the codecs the installed libheif has, so it is asked at run time.
bool CanDecodeHeif(HeifCodec codec) { return heif_have_decoder_for_format(HeifFormat(codec)) != 0; }

// Stores the pixels as given and only records orientation in the file; nothing is turned here.
// Returns an empty vector when the codec has no encoder or a step fails.
std::vector<uint8_t> EncodeHeif(const std::vector<uint32_t>& argb, uint32_t width, uint32_t height, HeifCodec codec,
                                int quality, int orientation) {
  if (argb.size() < static_cast<size_t>(width) * height || width == 0 || height == 0) return {};
  if (!heif_have_encoder_for_format(HeifFormat(codec))) return {};
  std::unique_ptr<heif_context, HeifContextFree> context(heif_context_alloc());
  // A plain pointer released at the end of the function, so no return may be added between its
  // creation and that release.
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context.get(), HeifFormat(codec), &encoder).code != heif_error_Ok) return {};
  heif_encoder_set_lossy_quality(encoder, quality);
  heif_image* raw_image = nullptr;
  const int w = static_cast<int>(width), h = static_cast<int>(height);
  std::vector<uint8_t> out;
  if (heif_image_create(w, h, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, &raw_image).code == heif_error_Ok) {
    std::unique_ptr<heif_image, HeifImageFree> image(raw_image);
    int stride = 0;
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8).code == heif_error_Ok) {
      uint8_t* rgba = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
      for (size_t y = 0; y < height; ++y) {
        for (size_t x = 0; x < width; ++x) {
          const uint32_t c = argb[y * width + x];
          // The row start comes from libheif's stride, which may be longer than width * 4.
          uint8_t* p = rgba + y * static_cast<size_t>(stride) + x * 4;
          // Takes the word apart by shifts into R, G, B, A: 0x80102030 is written as 10 20 30 80.
          p[0] = static_cast<uint8_t>(c >> 16);
          p[1] = static_cast<uint8_t>(c >> 8);
          p[2] = static_cast<uint8_t>(c);
          p[3] = static_cast<uint8_t>(c >> 24);
        }
      }
      heif_encoding_options* options = heif_encoding_options_alloc();
      // The alpha bytes are filled in above, but the file is written without them.
      options->save_alpha_channel = 0;
      options->image_orientation = static_cast<heif_orientation>(orientation);
      if (heif_context_encode_image(context.get(), image.get(), encoder, options, nullptr).code == heif_error_Ok) {
        heif_writer writer{1, WriteToVector};
        // Anything written before a failure is dropped, so the result is a whole file or empty.
        if (heif_context_write(context.get(), &writer, &out).code != heif_error_Ok) out.clear();
      }
      heif_encoding_options_free(options);
    }
  }
  heif_encoder_release(encoder);
  return out;
}
#else
std::vector<uint8_t> EncodeWebp(const std::vector<uint32_t>&, uint32_t, uint32_t, int) { return {}; }
bool CanDecodeHeif(HeifCodec) { return false; }
std::vector<uint8_t> EncodeHeif(const std::vector<uint32_t>&, uint32_t, uint32_t, HeifCodec, int, int) { return {}; }
#endif

}  // namespace saverloom::gfx
