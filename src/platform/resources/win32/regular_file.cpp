// ReadRegularFile over the Win32 file API: the path is UTF-8, opened as a wide path.
#include "platform/resources/regular_file.h"

#include <windows.h>

#include <algorithm>

#include "platform/resources/regular_file_read.h"
#include "platform/win32/wide_text.h"

namespace saverloom::resources {

// The type checks run on the open handle before any byte is read, and each refusal empties *out
// through RefuseFile.
bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* out, std::string* error) {
  // Folders open too (backup semantics), so that they are named as such below.
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return RefuseFile(win32::ErrorText(GetLastError()), out, error);
  // Declared after the check for an invalid handle, so only a handle that was really opened is
  // closed, on each later return.
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{file};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) return RefuseFile("is not a regular file (a FIFO, socket or device)", out, error);
  if (!GetFileInformationByHandle(file, &info)) return RefuseFile(win32::ErrorText(GetLastError()), out, error);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return RefuseFile("is a folder", out, error);
  const ReadSome readSome = [file](uint8_t* into, size_t capacity, std::string* why) -> int64_t {
    DWORD n = 0;
    // ReadFile takes a 32-bit count, so a request is cut to 1 GiB. The short read does no harm,
    // since ReadToLimit keeps asking until it gets 0.
    if (!ReadFile(file, into, static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30)), &n, nullptr)) {
      *why = win32::ErrorText(GetLastError());
      return -1;
    }
    return n;
  };
  // The size comes in two 32-bit halves. Widening the high one first keeps its bits in the shift:
  // high 1 and low 5 give 4294967301.
  return ReadToLimit((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow, maxBytes, readSome, out, error);
}

}  // namespace saverloom::resources
