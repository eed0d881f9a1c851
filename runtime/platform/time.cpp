/*
 * Breaks the current time into local calendar fields, afresh on each call.
 */
#include "runtime/platform/time.h"

#include <ctime>

namespace vorn::platform {

LocalDate localDate() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  // tm counts years from 1900 and months from 0: 125 and 0 become 2025 and 1.
  return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

std::string localTimeOfDay() {
  std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return text;
}

}  // namespace vorn::platform
