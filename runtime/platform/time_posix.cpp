/*
 * Reads the system's clocks anew on each call; local times go through localtime_r into the
 * caller's own tm, so threads share no buffer.
 */
#include "runtime/platform/time.h"

#include <time.h>

#include <ctime>

namespace vorn::platform {

LocalDate localDate() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

int64_t coarseMonotonicMs() {
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened before multiplying, so a 32-bit tv_sec cannot overflow; 2 s and 345678901 ns give
  // 2345.
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

std::string localTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

std::string localDateTimeOf(int64_t secondsSince1970) {
  const std::time_t when = static_cast<std::time_t>(secondsSince1970);
  std::tm parts{};
  // Null when the year does not fit tm's int.
  if (!localtime_r(&when, &parts)) return {};
  char text[24];
  std::strftime(text, sizeof text, "%d/%m/%y %H:%M", &parts);
  return text;
}

}  // namespace vorn::platform
