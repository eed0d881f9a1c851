// The local calendar date, from the operating system's time zone.
#pragma once

#include <cstdint>
#include <string>

namespace vorn::platform {

struct LocalDate {
  int year;
  int month;
  int day;
};

LocalDate localDate();

// Milliseconds of the system's coarse monotonic clock. It moves in steps of a
// few milliseconds, and reading it costs a fraction of a precise clock's read:
// the console reads it for every record to throttle its screen output and
// keyboard polls, where a step of a few milliseconds does not matter.
int64_t coarseMonotonicMs();

// The local time of day as "hh:mm:ss".
std::string localTimeOfDay();

// A moment (seconds since 1970, UTC) as the local date and time "dd/mm/yy hh:mm";
// empty when the system cannot tell it.
std::string localDateTimeOf(int64_t secondsSince1970);

}  // namespace vorn::platform
