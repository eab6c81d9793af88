/*
 * Turns document bytes into typed values and back. Every read ends in ResourceBuffer::Take, which
 * moves one cursor; the reader holds a pointer to that buffer, so ReadStringFrom called directly
 * and reads through the stream advance the same position. The writer appends to a byte vector
 * through Put. The bytes carry no field names, so reads and writes must run in the same order with
 * the same widths. GUIDs travel as text in the string layout.
 */
#include "document/stream.h"

#include <cstring>
#include <random>
#include <stdexcept>

#include "document/load_error.h"

namespace saverloom {
namespace {

constexpr uint8_t kStringMarker[3] = {0xFF, 0xFE, 0xFF};

// Copies with memcpy because the cursor can stand at an unaligned address. The value takes the
// host's byte order, as it does in Put.
template <class T>
T Get(ResourceBuffer& buffer, const char* what) {
  T value;
  std::memcpy(&value, buffer.Take(sizeof(T), what), sizeof(T));
  return value;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

const uint8_t* ResourceBuffer::Take(size_t count, const char* what) {
  // Comparing with the bytes left, before any pointer moves, means an oversized count cannot push
  // the cursor past the end. A failed read leaves the cursor where it was, so Offset() gives the
  // start of the value that did not fit.
  if (count > Remaining()) {
    throw LoadError(std::string("the stream ends inside ") + what + ": " + std::to_string(count) +
                        " bytes wanted, " + std::to_string(Remaining()) + " left",
                    Offset());
  }
  const uint8_t* at = cursor;
  cursor += count;
  return at;
}

void ReadStringFrom(ResourceBuffer& buffer, ds_string& out, bool whole) {
  buffer.Take(3, "a string marker");  // FF FE FF, not examined
  uint64_t length = Get<uint8_t>(buffer, "a string length");
  // The length counts UTF-16 units, and an all-ones value means a wider field follows. The bytes
  // FF 2C 01 give 0x012C, or 300 units.
  if (length == 0xFF) {
    length = Get<uint16_t>(buffer, "a string length");
    if (length == 0xFFFF) length = Get<uint32_t>(buffer, "a string length");
  }
  if (length == 0) return;
  const uint8_t* text = buffer.Take(length * 2, "a string");
  // The full stored text has already been taken, so stopping early here does not disturb the next
  // read. A unit ends the text when both its bytes are zero; 41 00 is a letter and passes. Text
  // that begins with U+0000 sets `out` to empty, unlike a stored length of 0.
  size_t units = 0;
  while (units < length && (whole || (text[2 * units] | text[2 * units + 1]) != 0)) ++units;
  ds_string value(units, u'\0');
  for (size_t i = 0; i < units; ++i) {
    value[i] = static_cast<char16_t>(text[2 * i] | (text[2 * i + 1] << 8));
  }
  out = std::move(value);
}

Guid GuidFromString(std::u16string_view text) {
  // {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
  Guid guid;
  // 38 is two braces, 32 digits and four dashes. The zero GUID also has a valid text form, so a
  // caller cannot tell it from a failure.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return guid;
  static constexpr int kDashes[] = {9, 14, 19, 24};
  for (int d : kDashes) {
    if (text[d] != u'-') return guid;
  }
  uint8_t digits[16];
  size_t n = 0;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == u'-') continue;
    const int hi = HexDigit(text[i]);
    // The bound keeps the closing brace from being read as a digit. A stray dash inside a pair
    // makes `lo` negative and rejects the text.
    const int lo = i + 1 < text.size() - 1 ? HexDigit(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || n >= 16) return Guid{};
    digits[n++] = static_cast<uint8_t>(hi * 16 + lo);
    ++i;
  }
  // Two extra dashes between pairs take the place of two digits and leave 15 bytes, which is
  // caught here.
  if (n != 16) return guid;
  // Data1, Data2 and Data3 are little-endian in memory; Data4 is a byte array.
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  // Text starting ED1266B8 is stored as B8 66 12 ED. GuidToString uses the same table to go back,
  // so the two tables must stay equal.
  for (int i = 0; i < 16; ++i) guid.bytes[kOrder[i]] = digits[i];
  return guid;
}

ds_string GuidToString(const Guid& guid) {
  static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char kHex[] = "0123456789ABCDEF";
  ds_string out = u"{";
  for (int i = 0; i < 16; ++i) {
    // Dashes go before text bytes 4, 6, 8 and 10, the positions GuidFromString demands. Output is
    // upper case, so lower-case input does not come back letter for letter.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += u'-';
    const uint8_t b = guid.bytes[kOrder[i]];
    out += static_cast<char16_t>(kHex[b >> 4]);
    out += static_cast<char16_t>(kHex[b & 15]);
  }
  out += u'}';
  return out;
}

Guid NewRandomGuid() {
  // Seeded once, on the first call; later calls continue the same sequence.
  static std::mt19937_64 engine{std::random_device{}()};
  Guid guid;
  for (size_t i = 0; i < guid.bytes.size(); i += 8) {
    const uint64_t bits = engine();
    for (size_t j = 0; j < 8; ++j) guid.bytes[i + j] = static_cast<uint8_t>(bits >> (8 * j));
  }
  // Byte 7 is the high byte of Data3, so its high nibble is the first digit of the third text
  // group: 0xA7 becomes 0x47. The next line leaves 8, 9, A or B as the first digit of the fourth
  // group.
  guid.bytes[7] = static_cast<uint8_t>((guid.bytes[7] & 0x0F) | 0x40);  // Data3's high nibble: version 4
  guid.bytes[8] = static_cast<uint8_t>((guid.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return guid;
}

DS_IOF_Virtual& DS_IOF_Virtual::ReadGuid(Guid& out) {
  // Starting from a fresh string means an empty stored one yields the zero GUID instead of keeping
  // the old value of `out`.
  ds_string text;
  ReadString(text);
  out = GuidFromString(text);
  return *this;
}

DS_IOF_Virtual& DS_IOF_Virtual::WriteGuid(const Guid& guid) { return WriteString(GuidToString(guid)); }

// ---- reader ----

DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadModuleFileData(ModuleFileData& out) {
  ReadInt(out.number);
  ReadString(out.module);
  return ReadFileData(out);
}

DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadFileData(FileData& out) {
  uint32_t size = 0;
  ReadUInt(size);
  // Take checks the stored size against the bytes left before Copy can allocate anything. With an
  // owner, even a small slice keeps the whole buffer alive.
  const uint8_t* bytes = buffer_->Take(size, "file data");
  out.data = buffer_->owner ? SharedBytes(buffer_->owner, bytes, size) : SharedBytes::Copy({bytes, size});
  return ReadString(out.path);
}

DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadString(ds_string& out) {
  ReadStringFrom(*buffer_, out);
  return *this;
}

DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadName(ds_string& out) {
  ReadStringFrom(*buffer_, out, true);
  return *this;
}

DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadInt64(int64_t& out) {
  out = Get<int64_t>(*buffer_, "a 64-bit integer");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadFloat(float& out) {
  out = Get<float>(*buffer_, "a float");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadIntPair(Point& out) {
  out.x = Get<int32_t>(*buffer_, "a point");
  out.y = Get<int32_t>(*buffer_, "a point");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadULong(uint32_t& out) {
  out = Get<uint32_t>(*buffer_, "an unsigned long");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadUInt(uint32_t& out) {
  out = Get<uint32_t>(*buffer_, "an unsigned int");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadChar(uint8_t& out) {
  out = Get<uint8_t>(*buffer_, "a char");
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadBool(bool& out) {
  // Any non-zero byte reads as true, and WriteBool stores 1, so a stored 2 is written back as 1.
  out = Get<uint8_t>(*buffer_, "a bool") != 0;
  return *this;
}
DS_IOF_Virtual& DS_IOF_R<ResourceBuffer>::ReadInt(int32_t& out) {
  out = Get<int32_t>(*buffer_, "an int");
  return *this;
}

// ---- writer ----

void DS_IOF_W::Put(const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  bytes_.insert(bytes_.end(), p, p + size);
}

// Has a return type, though it always throws, so that each read override can be a single return
// statement.
DS_IOF_Virtual& DS_IOF_W::Unreadable() { throw std::logic_error("reading from a writing stream"); }

DS_IOF_Virtual& DS_IOF_W::WriteModuleFileData(const ModuleFileData& v) {
  WriteInt(v.number);
  WriteString(v.module);
  return WriteFileData(v);
}

DS_IOF_Virtual& DS_IOF_W::WriteFileData(const FileData& v) {
  const auto size = static_cast<uint32_t>(v.data.size());
  WriteUInt(size);
  Put(v.data.data(), v.data.size());
  return WriteString(v.path);
}

DS_IOF_Virtual& DS_IOF_W::WriteString(const ds_string& v) {
  Put(kStringMarker, 3);
  const size_t length = v.size();
  // A length equal to an escape value must move to the next wider form. 254 is stored as FE, 255
  // as FF FF 00, and 65535 as FF FF FF followed by four bytes of length.
  if (length < 0xFF) {
    WriteChar(static_cast<uint8_t>(length));
  } else {
    WriteChar(0xFF);
    if (length < 0xFFFF) {
      const auto l16 = static_cast<uint16_t>(length);
      Put(&l16, 2);
    } else {
      const uint16_t escape = 0xFFFF;
      Put(&escape, 2);
      const auto l32 = static_cast<uint32_t>(length);
      Put(&l32, 4);
    }
  }
  // Units go out low byte first, with U+0000 and lone surrogates kept as they are.
  for (char16_t c : v) {
    const uint8_t le[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
    Put(le, 2);
  }
  return *this;
}

DS_IOF_Virtual& DS_IOF_W::WriteInt64(const int64_t& v) { Put(&v, 8); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteFloat(const float& v) { Put(&v, 4); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteIntPair(const Point& v) { Put(&v.x, 4); Put(&v.y, 4); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteULong(const uint32_t& v) { Put(&v, 4); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteUInt(const uint32_t& v) { Put(&v, 4); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteChar(const uint8_t& v) { Put(&v, 1); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteBool(const bool& v) { const uint8_t b = v ? 1 : 0; Put(&b, 1); return *this; }
DS_IOF_Virtual& DS_IOF_W::WriteInt(const int32_t& v) { Put(&v, 4); return *this; }

}  // namespace saverloom
