// Termination requests on Windows come as console control events, each on a
// thread of its own that Windows starts in the process: Ctrl+Break, the
// console window closed, the user logging off, the machine shutting down.
// Ctrl+C is not one of them on the screen: the console reads it as a key, and
// the cancel key's setting decides what it does. A run without a screen takes
// it as a request, as SIGINT is on Linux.
#include "runtime/platform/signals.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>

namespace vorn::platform {

namespace {

constexpr int kMaxCount = 1000;

std::atomic<int> requestCount{0};
std::atomic<bool> consoleGone{false};   // closed, logged off, shut down: nobody can answer a key
std::atomic<bool> terminalLost{false};  // noted by the program itself
std::atomic<bool> interruptStops{false};  // a run without a screen: Ctrl+C is a request

void countRequest() {
  int n = requestCount.load();
  while (n < kMaxCount && !requestCount.compare_exchange_weak(n, n + 1)) {
  }
}

BOOL WINAPI onConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      // On the screen never a stop (it reaches the program as a key while the console reads).
      if (interruptStops.load()) countRequest();
      return TRUE;
    case CTRL_BREAK_EVENT:
      countRequest();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      consoleGone.store(true);
      countRequest();
      // Windows ends the process as soon as this returns. Meanwhile the program
      // finishes the record under work, writes and closes every table and
      // leaves main, which ends the process, this thread with it; Windows's
      // grace period (five seconds after a close) is the limit.
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void installTerminationHandlers() { SetConsoleCtrlHandler(onConsoleControl, TRUE); }

void interruptKeyStops() { interruptStops.store(true); }

// Not while the handler holds a close, logoff or shutdown: the console's list of
// handlers stays locked while one runs, and the process is ending anyway.
void removeTerminationHandlers() {
  if (!consoleGone.load()) SetConsoleCtrlHandler(onConsoleControl, FALSE);
}

int terminationRequests() { return requestCount.load(std::memory_order_relaxed) + (terminalLost.load() ? 1 : 0); }

bool terminalGone() { return consoleGone.load() || terminalLost.load(); }

void noteTerminalGone() { terminalLost.store(true); }

void clearTerminationRequestsForTests() {
  requestCount.store(0);
  consoleGone.store(false);
  terminalLost.store(false);
}

}  // namespace vorn::platform
