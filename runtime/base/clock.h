// The clock the runtime reads the date and the time from. Owned by the Runtime,
// handed to the console and the work areas; the system's own is systemClock()
// (runtime/system_clock.h).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/base/date.h"

namespace vorn {

// Time as the program sees it; tests put their own clock in its place.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Date today() = 0;
  // Milliseconds of a monotonic clock, for throttling screen output and keyboard polls.
  virtual int64_t monotonicMs() = 0;
  // Local time of day, "hh:mm:ss", for the error log; empty when unknown.
  virtual std::string timeOfDay() { return {}; }
};

}  // namespace vorn
