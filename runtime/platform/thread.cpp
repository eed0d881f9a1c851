#include "runtime/platform/thread.h"

#include <signal.h>

namespace vorn::platform {

std::thread startQuietThread(std::function<void()> body) {
  // The new thread inherits the mask in force when it is created.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
}

}  // namespace vorn::platform
