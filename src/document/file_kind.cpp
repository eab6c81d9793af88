/*
 * Tells what a block of bytes looks like by comparing its start with known signatures.
 * StartsAsDocument answers for scene documents alone, while DescribeFileKind tries its list from
 * top to bottom and returns the first match, so a narrower test has to stand before a wider one.
 * Text has no signature, so LooksLikeText judges it last, and an empty string means that nothing
 * matched.
 */
#include "document/file_kind.h"

#include <algorithm>
#include <cstring>

namespace saverloom {

namespace {

bool Begins(std::span<const uint8_t> bytes, const char* magic, size_t at = 0) {
  const size_t n = std::strlen(magic);
  // The length test comes first, so input shorter than the signature is a plain no and memcmp
  // stays inside the span.
  return bytes.size() >= at + n && std::memcmp(bytes.data() + at, magic, n) == 0;
}

// Printable ASCII, blanks and UTF-8 sequences only, in the first kilobyte.
bool LooksLikeText(std::span<const uint8_t> bytes) {
  const auto head = bytes.first(std::min<size_t>(bytes.size(), 1024));
  if (head.empty()) return false;
  for (size_t i = 0; i < head.size(); ++i) {
    const uint8_t c = head[i];
    if (c == '\n' || c == '\r' || c == '\t' || (c >= 0x20 && c < 0x7F)) continue;
    // Counts the continuation bytes a lead byte calls for: 0xC3 wants 1, 0xE2 wants 2, 0xF0 wants
    // 3. A stray 0x80 gives -1 and ends the check.
    int follow = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : -1;
    if (c >= 0xF5 || follow < 0) return false;
    for (int k = 1; k <= follow; ++k) {
      if (i + k >= head.size()) return true;  // cut at the kilobyte's end
      if ((head[i + k] & 0xC0) != 0x80) return false;
    }
    i += static_cast<size_t>(follow);
  }
  return true;
}

}  // namespace

bool StartsAsDocument(std::span<const uint8_t> bytes) { return Begins(bytes, "\xFF\xFE\xFF"); }

std::string DescribeFileKind(std::span<const uint8_t> bytes) {
  if (Begins(bytes, "\xFF\xD8\xFF")) return "a JPEG picture";
  if (Begins(bytes, "\x89PNG\r\n\x1A\n")) return "a PNG picture";
  if (Begins(bytes, "GIF87a") || Begins(bytes, "GIF89a")) return "a GIF picture";
  if (Begins(bytes, "RIFF") && Begins(bytes, "WEBP", 8)) return "a WebP picture";
  if (Begins(bytes, "RIFF") && Begins(bytes, "WAVE", 8)) return "a WAV sound";
  if (Begins(bytes, "ftyp", 4)) {
    // The brand follows the letters ftyp, hence offset 8; a brand outside this list gets the
    // broader answer below.
    for (const char* brand : {"heic", "heix", "mif1", "avif"})
      if (Begins(bytes, brand, 8)) return "a HEIF picture (HEIC or AVIF)";
    return "an ISO media file (an MP4 video, or a HEIC or AVIF picture)";
  }
  if (Begins(bytes, "II*") || Begins(bytes, "MM\x00*")) return "a TIFF picture";
  if (Begins(bytes, "BM")) return "a BMP picture";
  if (Begins(bytes, "DDS ")) return "a DDS picture";
  if (Begins(bytes, "PK\x03\x04") || Begins(bytes, "PK\x05\x06")) return "a ZIP archive";
  if (Begins(bytes, "\x1F\x8B")) return "a gzip file";
  if (Begins(bytes, "ID3") || (bytes.size() >= 2 && bytes[0] == 0xFF && (bytes[1] & 0xE0) == 0xE0)) return "an MP3 sound";
  if (Begins(bytes, "OggS")) return "an Ogg file";
  if (Begins(bytes, "\x7F" "ELF")) return "a program (ELF)";
  if (Begins(bytes, "SLRA")) return "a Saverloom resource archive";
  if (LooksLikeText(bytes)) {
    // Leading blanks and line breaks are skipped, so an indented { still counts as JSON.
    const auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t c) { return c > ' '; });
    if (first != bytes.end() && *first == '{') return "text (JSON: pack it with saverloom-tool pack first)";
    return "text";
  }
  return {};
}

}  // namespace saverloom
