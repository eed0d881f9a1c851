// The termination signals (SIGTERM, SIGHUP, SIGQUIT, SIGINT): the terminal is
// given back before the process ends. The handling is all here, in one place.
#pragma once

namespace vorn::platform {

// Installs the handlers: on a termination signal, `restore` runs, then the
// process ends as the signal's default action would end it.
void installTerminationHandlers(void (*restore)());
// Puts the default actions back.
void removeTerminationHandlers();

}  // namespace vorn::platform
