// The website button: the maker's address with the campaign query, opened in the desktop's
// default browser through xdg-open, started with an argument vector (never through a shell);
// on Windows through the shell's ShellExecuteW (win32/website_launch.cpp).
#pragma once

#include <string>
#include <string_view>

namespace saverloom::host {

inline constexpr std::string_view kDefaultWebsite = "https://www.example.com/saverloom/";
inline constexpr std::string_view kWebsiteQuery =
    "utm_source=screensaver&utm_medium=website&utm_campaign=customer_content&utm_nooverride=1";

// An http or https address without blanks or control characters: safe to hand to a launcher
// as one argument (it can never be read as an option).
bool IsWebAddress(std::string_view address);

// The address the website button opens: base followed by the query.
std::string WebsiteAddress(std::string_view base);

// The full path of program: itself when it holds a '/', else the first executable file of that
// name in the ':'-separated searchPath; empty when there is none.
std::string FindProgram(std::string_view program, std::string_view searchPath);

struct BrowserLauncher {
  std::string program = "xdg-open";
  std::string searchPath;  // empty: $PATH
};

// Starts the launcher with the address and does not wait for it. False, with nothing done, when
// the address is not a web address or no launcher is installed.
bool OpenInBrowser(const std::string& address, const BrowserLauncher& launcher = {});

}  // namespace saverloom::host
