// Windows XP's KERNEL32.dll has no GetTickCount64 (Vista and later), which the
// console's key wait and the thread library's timed waits call. Every call of
// it in the program goes through the import pointer defined here, in place of
// the one the linker would take from KERNEL32: it leads to the system's own
// GetTickCount64 where there is one, else to milliseconds counted from the
// performance counter, which XP has (a count from another start, but only
// differences of it are used). CMakeLists.txt links this file into every
// program, so that the pointer is there before the thread library asks for it.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

using TickCount64 = ULONGLONG(WINAPI*)();

ULONGLONG WINAPI countedFromThePerformanceCounter() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER now{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  const ULONGLONG perSecond = static_cast<ULONGLONG>(frequency.QuadPart);
  const ULONGLONG count = static_cast<ULONGLONG>(now.QuadPart);
  return count / perSecond * 1000 + count % perSecond * 1000 / perSecond;
}

ULONGLONG WINAPI firstCall();

}  // namespace

// The name the compiler gives the import pointer of a dllimport function.
extern "C" TickCount64 vornTickCount64Import __asm__("__imp__GetTickCount64@0");
TickCount64 vornTickCount64Import = &firstCall;

namespace {

// The first call finds the function; later calls go to it directly.
ULONGLONG WINAPI firstCall() {
  auto found = reinterpret_cast<TickCount64>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64")));
  if (found == nullptr) found = &countedFromThePerformanceCounter;
  __atomic_store_n(&vornTickCount64Import, found, __ATOMIC_RELEASE);
  return found();
}

}  // namespace
