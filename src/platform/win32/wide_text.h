// UTF-8 (our strings) and UTF-16 (the Windows API's) text, and the system's error texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace saverloom::win32 {

// Ill-formed input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

// A path named in UTF-8, whatever the process's code page.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// FormatMessageW's text of a Win32 error code, without the line break; "error N" when none.
std::string ErrorText(uint32_t code);

}  // namespace saverloom::win32
