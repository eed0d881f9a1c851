// The termination signals (SIGTERM, SIGHUP, SIGQUIT, SIGINT) and the terminal
// going away. A handler only records the request; the keyboard turns it into an
// Escape between records or ends the program at a wait for a key (Keyboard), and
// the Runtime ends such a run with exit status 2. Everything is written out and
// closed on the normal way out, so a signal never leaves a table half-written.
#pragma once

namespace vorn::platform {

// Installs the handlers (system calls interrupted by them are restarted), and
// ignores SIGPIPE: a write to a closed pipe fails as an error instead.
void installTerminationHandlers();
// A run without a screen: Ctrl+C is a termination request too. On Linux SIGINT
// always is one (a terminal in raw mode sends none); the Windows console sends
// its Ctrl+C event only when no program reads the keyboard raw, and then it is.
void interruptKeyStops();
// Puts the default actions back; requests already recorded stay.
void removeTerminationHandlers();

// How many termination requests came: signals, plus one when the terminal went away.
// 0: none. Reading it is cheap (a record loop may ask once per record).
int terminationRequests();
// True after SIGHUP or once the terminal was found gone: nobody can answer a key.
bool terminalGone();
// The terminal cannot be read any more (hung up): a termination request as SIGHUP is.
void noteTerminalGone();

// Forgets every request (tests that raise signals in-process).
void clearTerminationRequestsForTests();

}  // namespace vorn::platform
