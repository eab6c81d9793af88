/*
 * Gives the clock hands their time through one replaceable process-wide source, falling back to
 * the C library's local time while that source is empty.
 */
#include "objects3d/local_clock.h"

#include <ctime>
#include <utility>

namespace saverloom {

namespace {
LocalTimeSource& Source() {
  static LocalTimeSource source;
  return source;
}
}  // namespace

bool SystemLocalTime(LocalTime& out) {
  // `out` is written only after both calls succeed, so a failure leaves the caller's value as it
  // was.
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
#ifdef _WIN32
  if (now == static_cast<std::time_t>(-1) || localtime_s(&parts, &now) != 0) return false;
#else
  if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &parts)) return false;
#endif
  out = {parts.tm_hour, parts.tm_min, parts.tm_sec};
  return true;
}

void SetLocalTimeSource(LocalTimeSource source) { Source() = std::move(source); }

bool ReadLocalTime(LocalTime& out) {
  const LocalTimeSource& source = Source();
  return source ? source(out) : SystemLocalTime(out);
}

}  // namespace saverloom
