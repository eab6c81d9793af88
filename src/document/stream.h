// The document stream: little-endian primitives read from a memory buffer, and
// the writer that produces the same bytes. The reader is bounds-checked: any
// read that needs more bytes than are left throws LoadError.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "document/wide_string.h"

namespace saverloom {

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Guid {
  std::array<uint8_t, 16> bytes{};  // Data1..Data4 in their in-memory (little-endian) order
  auto operator<=>(const Guid&) const = default;
};

// Registry form "{ED1266B8-DFA8-4A29-BD1A-5866F4C3D1A0}" (hex digits in either case).
// Text that is not in that form gives the zero GUID.
Guid GuidFromString(std::u16string_view text);
ds_string GuidToString(const Guid& guid);
// A fresh random identity (version 4). Identities come from the system's entropy,
// never from the scene's generator, which has to replay identically.
Guid NewRandomGuid();

// Bytes that never change once made, shared by every copy: copying a record copies a pointer.
// A slice keeps the buffer it was cut from alive, so a document's files can stay where the
// document's own bytes are.
class SharedBytes {
 public:
  using value_type = uint8_t;
  using const_iterator = const uint8_t*;
  using iterator = const_iterator;

  SharedBytes() = default;
  SharedBytes(std::vector<uint8_t> bytes)  // NOLINT(google-explicit-constructor): takes the vector
      : SharedBytes(std::make_shared<const std::vector<uint8_t>>(std::move(bytes))) {}
  SharedBytes(std::initializer_list<uint8_t> bytes) : SharedBytes(std::vector<uint8_t>(bytes)) {}
  // `size` bytes at `data`, which `owner` keeps alive.
  SharedBytes(std::shared_ptr<const void> owner, const uint8_t* data, size_t size)
      : owner_(size ? std::move(owner) : nullptr), data_(size ? data : nullptr), size_(size) {}
  static SharedBytes Copy(std::span<const uint8_t> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.end()); }

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }  // NOLINT(google-explicit-constructor)
  // Lets go of this copy's hold on the bytes.
  void clear() { *this = {}; }
  const std::shared_ptr<const void>& Owner() const { return owner_; }
  // Whether two copies hold the very same bytes (not only equal ones).
  bool SharesWith(const SharedBytes& other) const { return data_ == other.data_ && size_ == other.size_; }

  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    return a.size_ == b.size_ && (a.data_ == b.data_ || std::equal(a.begin(), a.end(), b.begin()));
  }

 private:
  explicit SharedBytes(std::shared_ptr<const std::vector<uint8_t>> bytes)
      : SharedBytes(bytes, bytes->data(), bytes->size()) {}

  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

struct FileData {
  ds_string path;
  SharedBytes data;  // empty when the stored size is 0
  bool operator==(const FileData&) const = default;
};

struct ModuleFileData : FileData {
  int32_t number = 0;  // resource number inside the module; 0 for a file from disk
  ds_string module;    // module name, e.g. u"common_res.dll"; empty for a file from disk
  bool operator==(const ModuleFileData&) const = default;
};

class DS_IOF_Virtual {
 public:
  virtual ~DS_IOF_Virtual() = default;
  // Writes mirror the reads byte for byte. The base stream writes nothing.
  virtual DS_IOF_Virtual& WriteModuleFileData(const ModuleFileData&) { return *this; }
  virtual DS_IOF_Virtual& WriteFileData(const FileData&) { return *this; }
  virtual DS_IOF_Virtual& WriteString(const ds_string&) { return *this; }
  virtual DS_IOF_Virtual& WriteInt64(const int64_t&) { return *this; }
  virtual DS_IOF_Virtual& WriteFloat(const float&) { return *this; }
  virtual DS_IOF_Virtual& WriteIntPair(const Point&) { return *this; }
  virtual DS_IOF_Virtual& WriteULong(const uint32_t&) { return *this; }
  virtual DS_IOF_Virtual& WriteUInt(const uint32_t&) { return *this; }
  virtual DS_IOF_Virtual& WriteChar(const uint8_t&) { return *this; }
  virtual DS_IOF_Virtual& WriteBool(const bool&) { return *this; }
  virtual DS_IOF_Virtual& WriteInt(const int32_t&) { return *this; }

  virtual DS_IOF_Virtual& ReadModuleFileData(ModuleFileData& out) = 0;
  virtual DS_IOF_Virtual& ReadFileData(FileData& out) = 0;
  // An empty stored string leaves `out` unchanged; text stops at the first U+0000.
  virtual DS_IOF_Virtual& ReadString(ds_string& out) = 0;
  // The same for a name, which nothing plays from: the whole stored text, U+0000 and all, so
  // that it is written back as it was.
  virtual DS_IOF_Virtual& ReadName(ds_string& out) { return ReadString(out); }
  virtual DS_IOF_Virtual& ReadInt64(int64_t& out) = 0;
  virtual DS_IOF_Virtual& ReadFloat(float& out) = 0;
  virtual DS_IOF_Virtual& ReadIntPair(Point& out) = 0;
  virtual DS_IOF_Virtual& ReadULong(uint32_t& out) = 0;
  virtual DS_IOF_Virtual& ReadUInt(uint32_t& out) = 0;
  virtual DS_IOF_Virtual& ReadChar(uint8_t& out) = 0;
  virtual DS_IOF_Virtual& ReadBool(bool& out) = 0;
  virtual DS_IOF_Virtual& ReadInt(int32_t& out) = 0;

  // Byte offset of the next read or write, for error messages.
  virtual size_t Offset() const = 0;

  // Composite reads.
  DS_IOF_Virtual& ReadGuid(Guid& out);
  DS_IOF_Virtual& WriteGuid(const Guid& guid);
};

// A read cursor over bytes owned by someone else.
struct ResourceBuffer {
  const uint8_t* begin = nullptr;
  const uint8_t* cursor = nullptr;
  const uint8_t* end = nullptr;

  // Files read from a buffer with an owner share its bytes; without one they are copied.
  std::shared_ptr<const void> owner;

  explicit ResourceBuffer(std::span<const uint8_t> bytes)
      : begin(bytes.data()), cursor(bytes.data()), end(bytes.data() + bytes.size()) {}
  size_t Offset() const { return static_cast<size_t>(cursor - begin); }
  size_t Remaining() const { return static_cast<size_t>(end - cursor); }
  // Hands out the next `count` bytes, or throws when fewer are left.
  const uint8_t* Take(size_t count, const char* what);
};

// The string layout on its own, used for the header that precedes the stream; `whole` keeps
// the text after a U+0000.
void ReadStringFrom(ResourceBuffer& buffer, ds_string& out, bool whole = false);

template <class Buffer>
class DS_IOF_R;

template <>
class DS_IOF_R<ResourceBuffer> final : public DS_IOF_Virtual {
 public:
  explicit DS_IOF_R(ResourceBuffer& buffer) : buffer_(&buffer) {}

  DS_IOF_Virtual& ReadModuleFileData(ModuleFileData& out) override;
  DS_IOF_Virtual& ReadFileData(FileData& out) override;
  DS_IOF_Virtual& ReadString(ds_string& out) override;
  DS_IOF_Virtual& ReadName(ds_string& out) override;
  DS_IOF_Virtual& ReadInt64(int64_t& out) override;
  DS_IOF_Virtual& ReadFloat(float& out) override;
  DS_IOF_Virtual& ReadIntPair(Point& out) override;
  DS_IOF_Virtual& ReadULong(uint32_t& out) override;
  DS_IOF_Virtual& ReadUInt(uint32_t& out) override;
  DS_IOF_Virtual& ReadChar(uint8_t& out) override;
  DS_IOF_Virtual& ReadBool(bool& out) override;
  DS_IOF_Virtual& ReadInt(int32_t& out) override;
  size_t Offset() const override { return buffer_->Offset(); }
  size_t Remaining() const { return buffer_->Remaining(); }

 private:
  ResourceBuffer* buffer_;
};

// Writes into a growing byte vector; reading from it is a programming error.
class DS_IOF_W final : public DS_IOF_Virtual {
 public:
  DS_IOF_Virtual& WriteModuleFileData(const ModuleFileData& v) override;
  DS_IOF_Virtual& WriteFileData(const FileData& v) override;
  DS_IOF_Virtual& WriteString(const ds_string& v) override;
  DS_IOF_Virtual& WriteInt64(const int64_t& v) override;
  DS_IOF_Virtual& WriteFloat(const float& v) override;
  DS_IOF_Virtual& WriteIntPair(const Point& v) override;
  DS_IOF_Virtual& WriteULong(const uint32_t& v) override;
  DS_IOF_Virtual& WriteUInt(const uint32_t& v) override;
  DS_IOF_Virtual& WriteChar(const uint8_t& v) override;
  DS_IOF_Virtual& WriteBool(const bool& v) override;
  DS_IOF_Virtual& WriteInt(const int32_t& v) override;

  DS_IOF_Virtual& ReadModuleFileData(ModuleFileData&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadFileData(FileData&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadString(ds_string&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadInt64(int64_t&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadFloat(float&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadIntPair(Point&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadULong(uint32_t&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadUInt(uint32_t&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadChar(uint8_t&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadBool(bool&) override { return Unreadable(); }
  DS_IOF_Virtual& ReadInt(int32_t&) override { return Unreadable(); }
  size_t Offset() const override { return bytes_.size(); }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  DS_IOF_Virtual& Unreadable();
  void Put(const void* data, size_t size);
  std::vector<uint8_t> bytes_;
};

}  // namespace saverloom
