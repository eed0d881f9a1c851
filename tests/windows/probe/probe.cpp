// A second Windows process for the tests of what one process does to another:
//   vorn-probe hold <file>   opens the file as the table engine does, says "held",
//                            and keeps it until its standard input closes
//   vorn-probe try <file>    opens it as the table engine does: exit 0 when it got
//                            the file, 2 when another process holds it
//   vorn-probe control <event>   installs the termination handlers, has the console
//                            control event (break, close, c) delivered as the
//                            console delivers it (kernel32's CtrlRoutine on a
//                            thread of its own; "c-without-screen": Ctrl+C in a
//                            run without a screen), waits up to 2 s for a request,
//                            then finishes, reports the requests and whether the
//                            console is gone: exit 2 after a request, else 0
#include <cstdio>
#include <cstring>
#include <string>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/signals.h"

namespace {

using vorn::platform::File;

int hold(const char* path) {
  File file = File::open(path, File::Mode::ReadWrite);
  if (!file.tryLockExclusive()) {
    std::puts("refused");
    return 2;
  }
  std::puts("held");
  std::fflush(stdout);
  char c;
  while (std::fread(&c, 1, 1, stdin) == 1) {
  }
  return 0;
}

int tryOpen(const char* path) {
  File file = File::open(path, File::Mode::ReadWrite);
  return file.tryLockExclusive() ? 0 : 2;
}

int control(const char* name) {
  const std::string event = name;
  const DWORD code = event == "break" ? CTRL_BREAK_EVENT : event == "close" ? CTRL_CLOSE_EVENT : CTRL_C_EVENT;
  vorn::platform::installTerminationHandlers();
  if (event == "c-without-screen") vorn::platform::interruptKeyStops();
  auto deliver = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "CtrlRoutine")));
  if (!deliver) {
    std::puts("no CtrlRoutine");
    return 1;
  }
  HANDLE thread = CreateThread(nullptr, 0, deliver, reinterpret_cast<void*>(static_cast<uintptr_t>(code)), 0, nullptr);
  if (thread) CloseHandle(thread);
  for (int i = 0; i < 200 && vorn::platform::terminationRequests() == 0; ++i) Sleep(10);
  Sleep(100);  // the record under work is finished, every table written out
  std::printf("requests %d gone %d\n", vorn::platform::terminationRequests(), vorn::platform::terminalGone() ? 1 : 0);
  std::fflush(stdout);
  vorn::platform::removeTerminationHandlers();
  return vorn::platform::terminationRequests() > 0 ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return hold(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "try") == 0) return tryOpen(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "control") == 0) return control(argv[2]);
  } catch (const vorn::RuntimeError& e) {
    std::printf("error: %s\n", e.what());
    return 1;
  }
  std::fputs("usage: vorn-probe hold|try <file> | control break|close|c\n", stderr);
  return 3;
}
