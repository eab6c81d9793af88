#include "effect/work_limits.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>

namespace saverloom {
namespace {

// True the first time a class and field are reported.
bool FirstReport(const char* tag, const char* field) {
  static std::mutex mutex;
  static std::set<std::string> reported;
  const std::lock_guard<std::mutex> lock(mutex);
  return reported.insert(std::string(tag) + '.' + field).second;
}

}  // namespace

uint32_t LimitCount(const char* tag, const char* field, uint32_t value, uint32_t max) {
  if (value <= max) return value;
  if (FirstReport(tag, field)) std::fprintf(stderr, "%s: %s %u limited to %u\n", tag, field, value, max);
  return max;
}

float LimitSize(const char* tag, const char* field, float value, float lo, float hi) {
  if (value >= lo && value <= hi) return value;
  const float limited = value > hi ? hi : lo;
  if (FirstReport(tag, field)) std::fprintf(stderr, "%s: %s %g limited to %g\n", tag, field, static_cast<double>(value), static_cast<double>(limited));
  return limited;
}

}  // namespace saverloom
