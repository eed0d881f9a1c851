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

std::string localDateTimeOf(int64_t secondsSince1970) {
  // 100-ns steps since 1601 (the system's file times), then the local time zone's.
  const uint64_t ticks = (static_cast<uint64_t>(secondsSince1970) + 11644473600ull) * 10000000ull;
  FILETIME utc{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  FILETIME local{};
  SYSTEMTIME t{};
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t)) return {};
  char text[24];
  std::snprintf(text, sizeof text, "%02u/%02u/%02u %02u:%02u", t.wDay, t.wMonth, t.wYear % 100u, t.wHour, t.wMinute);
  return text;
}

}  // namespace vorn::platform
