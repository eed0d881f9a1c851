// The clock on Windows: the local date and time of day from the machine's
// local time, the monotonic milliseconds from the performance counter (the
// tick count moves in steps of 10 to 16 ms, too coarse for the console's 1 ms
// keyboard throttle).
#include "runtime/platform/time.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

namespace vorn::platform {

LocalDate localDate() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

int64_t coarseMonotonicMs() {
  static const int64_t perSecond = [] {
    LARGE_INTEGER f{};
    QueryPerformanceFrequency(&f);
    return static_cast<int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  QueryPerformanceCounter(&now);
  return static_cast<int64_t>(now.QuadPart / perSecond * 1000 + now.QuadPart % perSecond * 1000 / perSecond);
}

std::string localTimeOfDay() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  return text;
}

}  // namespace vorn::platform
