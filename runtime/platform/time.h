// The local calendar date, from the operating system's time zone.
#pragma once

#include <string>

namespace vorn::platform {

struct LocalDate {
  int year;
  int month;
  int day;
};

LocalDate localDate();

// The local time of day as "hh:mm:ss".
std::string localTimeOfDay();

}  // namespace vorn::platform
