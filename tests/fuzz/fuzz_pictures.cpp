// Picture bytes (JPEG, PNG, WebP, HEIF, BMP, TGA, DDS) to the decoders, as a document's pictures reach them.
// A picture that decodes must be what its header probe said, within the size limits, with
// levels of exactly the memory its format and size take; libFuzzer's memory limit catches an
// allocation beyond what the limits allow.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "platform/gfx/device_types.h"
#include "platform/gfx/texture_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace saverloom::gfx;
  PictureInfo probe;
  std::string why;
  const bool probed = ProbePicture(data, size, &probe, &why);
  DecodedPicture picture;
  if (!DecodePicture(data, size, &picture, &why)) {
    if (!picture.levels.empty() || picture.width != 0) saverloom::fuzz::Broken("a refused picture leaves levels");
    return 0;
  }
  if (!probed) saverloom::fuzz::Broken("a picture decodes that its probe refused");
  if (picture.width != probe.width || picture.height != probe.height || picture.format != probe.format)
    saverloom::fuzz::Broken("the probe and the decode disagree on the size or format");
  if (picture.width == 0 || picture.height == 0 || picture.width > kMaxPictureSide || picture.height > kMaxPictureSide ||
      uint64_t{picture.width} * picture.height > kMaxPicturePixels)
    saverloom::fuzz::Broken("a picture beyond the size limits");
  uint64_t bytes = 0;
  uint32_t w = picture.width, h = picture.height;
  for (const auto& level : picture.levels) {
    if (level.size() != uint64_t{FormatPitch(picture.format, w)} * FormatRows(picture.format, h))
      saverloom::fuzz::Broken("a level's memory does not match its size");
    bytes += level.size();
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  if (picture.levels.empty() || bytes != probe.bytes) saverloom::fuzz::Broken("the probe's memory is not the decode's");
  return 0;
}
