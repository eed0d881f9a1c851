// Termination requests on Linux are the signals SIGTERM, SIGHUP, SIGQUIT and
// SIGINT; their handler only counts them (and notes a hangup), as a signal
// handler may.
#include "runtime/platform/signals.h"

#include <signal.h>

#include <atomic>
#include <csignal>

namespace vorn::platform {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT};
constexpr int kMaxCount = 1000;

// Written only by the handler.
volatile std::sig_atomic_t signalCount = 0;
volatile std::sig_atomic_t hangup = 0;
// Written only by the program itself.
std::atomic<bool> terminalLost{false};

extern "C" void onTerminationSignal(int signo) {
  if (signo == SIGHUP) hangup = 1;
  if (signalCount < kMaxCount) signalCount = signalCount + 1;
}

}  // namespace

void installTerminationHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  for (int s : kSignals) sigaction(s, &action, nullptr);
  // A reader that went away is no reason to stop: the write to its pipe fails
  // (EPIPE) and is handled as the error it is.
  signal(SIGPIPE, SIG_IGN);
}

void interruptKeyStops() {}

void removeTerminationHandlers() {
  for (int s : kSignals) signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

int terminationRequests() { return static_cast<int>(signalCount) + (terminalLost.load() ? 1 : 0); }

bool terminalGone() { return hangup != 0 || terminalLost.load(); }

void noteTerminalGone() { terminalLost.store(true); }

void clearTerminationRequestsForTests() {
  signalCount = 0;
  hangup = 0;
  terminalLost.store(false);
}

}  // namespace vorn::platform
