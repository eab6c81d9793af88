// The local time the clock hands show. The saver reads the system's local time; tests and
// `saverloom-tool render --clock` put a source of their own in its place so that a frame
// is reproducible.
#pragma once

#include <functional>

namespace saverloom {

struct LocalTime {
  int hours = 0;  // 0-23
  int minutes = 0;
  int seconds = 0;
};

// Fills `out`; false when the time cannot be read.
using LocalTimeSource = std::function<bool(LocalTime& out)>;

// The system's local time (time, then localtime_r or localtime_s).
bool SystemLocalTime(LocalTime& out);
// Replaces the source the clock hands read; an empty source restores the system's.
void SetLocalTimeSource(LocalTimeSource source);
// Reads the current source.
bool ReadLocalTime(LocalTime& out);

}  // namespace saverloom
