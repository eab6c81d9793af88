// The website address (the launchers are in website_launch.cpp and win32/website_launch.cpp).
#include "host/website.h"

namespace saverloom::host {

bool IsWebAddress(std::string_view address) {
  if (!address.starts_with("https://") && !address.starts_with("http://")) return false;
  const size_t hostStart = address.find("//") + 2;
  if (hostStart >= address.size() || address[hostStart] == '/') return false;
  for (char c : address) {
    // Without the cast, bytes from 0x80 up could be negative and count as blanks.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string WebsiteAddress(std::string_view base) {
  std::string address(IsWebAddress(base) ? base : kDefaultWebsite);
  // A base without a query gets '?', one holding "?x=1" gets '&', and one already ending in either
  // gets nothing.
  if (address.back() != '?' && address.back() != '&') address += address.find('?') == std::string::npos ? '?' : '&';
  address += kWebsiteQuery;
  return address;
}

}  // namespace saverloom::host
