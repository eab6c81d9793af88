// Starting the browser on Windows: the shell opens the address with the user's default browser.
// The launcher settings are the POSIX launcher's; here the shell's association decides.
#include <windows.h>
#include <shellapi.h>

#include "host/website.h"
#include "platform/win32/wide_text.h"

namespace saverloom::host {

std::string FindProgram(std::string_view program, std::string_view searchPath) {
  if (program.empty()) return {};
  const std::wstring name = win32::Widen(program);
  const std::wstring path = win32::Widen(searchPath);
  wchar_t found[MAX_PATH] = {};
  const DWORD n = SearchPathW(path.empty() ? nullptr : path.c_str(), name.c_str(), L".exe", MAX_PATH, found, nullptr);
  return n > 0 && n < MAX_PATH ? win32::Narrow(found) : std::string();
}

bool OpenInBrowser(const std::string& address, const BrowserLauncher&) {
  if (!IsWebAddress(address)) return false;
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", win32::Widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  // Values above 32 are success.
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace saverloom::host
