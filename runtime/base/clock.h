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
  // Milliseconds of a monotonic clock, for throttling screen output, keyboard
  // polls and flushes. Asked for two to three times per record (INKEY's poll,
  // the screen's redraw check), a record taking well under a microsecond, so it
  // costs a counter and no call: the clock is read at the first call and then at
  // every readEvery-th (the clock's choice, 1 for a clock of the tests); the
  // calls between give the last reading. A throttle then comes at most that
  // many calls late, never early.
  int64_t monotonicMs() {
    if (untilRead_ == 0) {
      lastMs_ = readMonotonicMs();
      untilRead_ = readEvery_;
    }
    --untilRead_;
    return lastMs_;
  }
  // Local time of day, "hh:mm:ss", for the error log; empty when unknown.
  virtual std::string timeOfDay() { return {}; }

 protected:
  explicit Clock(unsigned readEvery = 1) : readEvery_(readEvery < 1 ? 1 : readEvery) {}
  // The monotonic clock itself, in milliseconds.
  virtual int64_t readMonotonicMs() = 0;

 private:
  unsigned readEvery_;
  unsigned untilRead_ = 0;
  int64_t lastMs_ = 0;
};

}  // namespace vorn
