// The local calendar date, from the operating system's time zone.
#pragma once

namespace vorn::platform {

struct LocalDate {
  int year;
  int month;
  int day;
};

LocalDate localDate();

}  // namespace vorn::platform
