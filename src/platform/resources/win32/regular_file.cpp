// ReadRegularFile over the Win32 file API: the path is UTF-8, opened as a wide path.
#include "platform/resources/regular_file.h"

#include <windows.h>

#include <algorithm>
#include <new>

#include "platform/win32/wide_text.h"

namespace saverloom::resources {

namespace {

std::string SizeText(uint64_t bytes) {
  if (bytes >= (uint64_t{1} << 30) && bytes % (uint64_t{1} << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (uint64_t{1} << 20) && bytes % (uint64_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool ReadRegularFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>* out, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    out->clear();
    return false;
  };
  // Folders open too (backup semantics), so that they are named as such below.
  HANDLE file = CreateFileW(win32::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return fail(win32::ErrorText(GetLastError()));
  struct Closer {
    HANDLE h;
    ~Closer() { CloseHandle(h); }
  } closer{file};
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) return fail("is not a regular file (a FIFO, socket or device)");
  if (!GetFileInformationByHandle(file, &info)) return fail(win32::ErrorText(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("is a folder");
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > maxBytes) return fail("is larger than " + SizeText(maxBytes));
  try {
    out->assign(static_cast<size_t>(size), 0);
    size_t done = 0;
    for (;;) {
      if (done == out->size()) {
        // A file that grows while it is read: on, to the limit.
        if (done >= maxBytes) {
          uint8_t probe;
          DWORD more = 0;
          if (!ReadFile(file, &probe, 1, &more, nullptr)) return fail(win32::ErrorText(GetLastError()));
          if (more > 0) return fail("is larger than " + SizeText(maxBytes));
          break;
        }
        out->resize(std::min<uint64_t>(maxBytes, done + (uint64_t{1} << 20)));
      }
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<size_t>(out->size() - done, 1u << 30));
      if (!ReadFile(file, out->data() + done, want, &n, nullptr)) return fail(win32::ErrorText(GetLastError()));
      if (n == 0) break;
      done += n;
    }
    out->resize(done);
  } catch (const std::bad_alloc&) {
    return fail("does not fit in memory");
  }
  return true;
}

}  // namespace saverloom::resources
