// The runtime settings that SET() changes, and the clock. Owned by the Runtime.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/value.h"

namespace vorn {

// SET() numbers used by the program.
enum SetNumber : int {
  kSetDateFormat = 4,
  kSetEpoch = 5,
  kSetExclusive = 8,
  kSetDeleted = 11,
  kSetTypeahead = 14,
  kSetMessage = 36,
  kSetMcenter = 37,
  kSetCentury = 40,
};

struct Settings {
  std::string dateFormat = "mm/dd/yy";
  int epoch = 1900;
  bool century = false;
  bool exclusive = true;
  bool deleted = false;       // true: records marked deleted are hidden from navigation
  int typeahead = 50;
  int messageRow = 0;
  bool messageCentre = false;
  bool cancelKey = true;      // SETCANCEL
  int cursor = 1;             // SETCURSOR
};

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

std::unique_ptr<Clock> systemClock();

}  // namespace vorn
