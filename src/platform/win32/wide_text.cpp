/*
 * Converts text between UTF-8 and UTF-16 by asking the Windows converter twice, first for the
 * length and then for the characters; the path and error-text functions go through the same pair.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace saverloom::win32 {

std::wstring Widen(std::string_view utf8) {
  // A length of 0 makes the converter fail, so empty text returns first.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  // With no output buffer the call just returns the UTF-16 units needed; the explicit length means
  // no terminator is counted.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size = static_cast<int>(utf16.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::filesystem::path PathFromUtf8(std::string_view utf8) { return std::filesystem::path(Widen(utf8)); }

std::string PathToUtf8(const std::filesystem::path& path) { return Narrow(path.native()); }

std::string ErrorText(uint32_t code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
  // FormatMessageW allocated this buffer itself, so it goes back through LocalFree once copied.
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message.empty() ? "error " + std::to_string(code) : Narrow(message);
}

}  // namespace saverloom::win32
