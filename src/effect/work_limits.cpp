/*
 * Caps the counts and sizes that a document asks for, and shares a fixed work budget between
 * effects. The two limiters return the value to use and report a changed one through FirstReport,
 * whose memory lasts for the whole process. WorkOf turns a count into a share of its limit,
 * ShareWork turns such shares into parts, and ThinCount applies a part to a limit.
 */
#include "effect/work_limits.h"

#include <algorithm>
#include <cmath>
#include <numeric>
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
  // NaN fails both tests here and also the one against hi below, so it ends up as lo.
  if (value >= lo && value <= hi) return value;
  const float limited = value > hi ? hi : lo;
  if (FirstReport(tag, field)) std::fprintf(stderr, "%s: %s %g limited to %g\n", tag, field, static_cast<double>(value), static_cast<double>(limited));
  return limited;
}

std::vector<double> ShareWork(const std::vector<double>& asked, double budget) {
  std::vector<double> parts(asked.size(), 1.0);
  std::vector<size_t> order(asked.size());
  std::iota(order.begin(), order.end(), size_t{0});
  // Smallest first, so what modest effects leave unused raises the share of the greedy ones. With
  // budget 2 and asked {0.2, 1, 1, 1}, the first share is 0.5 and 0.2 fits; the remaining 1.8
  // gives the other three 0.6 each.
  std::stable_sort(order.begin(), order.end(), [&asked](size_t a, size_t b) { return asked[a] < asked[b]; });
  double left = budget;
  for (size_t i = 0; i < order.size(); ++i) {
    const double share = left / static_cast<double>(order.size() - i);
    const double want = asked[order[i]];
    if (want <= share) {
      left -= want;
      continue;
    }
    // Every effect from here asks for more than an equal share: each gets that share.
    for (size_t j = i; j < order.size(); ++j) parts[order[j]] = share;
    break;
  }
  return parts;
}

uint32_t ThinCount(uint32_t most, double part) {
  // Written as a negation so that a NaN part also leaves the limit unchanged.
  if (!(part < 1.0)) return most;
  const double thinned = std::floor(static_cast<double>(most) * std::max(part, 0.0));
  return std::max<uint32_t>(most == 0 ? 0 : 1, static_cast<uint32_t>(thinned));
}

double WorkOf(double count, double most) {
  if (!(count > 0.0) || !(most > 0.0)) return 0.0;
  return std::min(1.0, count / most);
}

}  // namespace saverloom
