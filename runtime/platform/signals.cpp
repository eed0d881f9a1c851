#include "runtime/platform/signals.h"

#include <signal.h>

#include <atomic>

namespace vorn::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};

// What to run before the process ends; a signal handler can reach nothing else.
std::atomic<void (*)()> restoreOnSignal{nullptr};

extern "C" void onTerminationSignal(int signo) {
  if (void (*restore)() = restoreOnSignal.exchange(nullptr)) restore();
  // End the process as the signal would have ended it.
  signal(signo, SIG_DFL);
  raise(signo);
}

}  // namespace

void installTerminationHandlers(void (*restore)()) {
  restoreOnSignal = restore;
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) sigaction(s, &action, nullptr);
}

void removeTerminationHandlers() {
  restoreOnSignal = nullptr;
  for (int s : kSignals) signal(s, SIG_DFL);
}

}  // namespace vorn::platform
