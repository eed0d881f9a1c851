#include "runtime/platform/thread.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace vorn::platform {

std::thread startQuietThread(std::function<void()> body) {
#ifdef _WIN32
  // Console control events go to a thread of their own there, not to this one.
  return std::thread(std::move(body));
#else
  // The new thread inherits the mask in force when it is created.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  std::thread thread(std::move(body));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return thread;
#endif
}

}  // namespace vorn::platform
