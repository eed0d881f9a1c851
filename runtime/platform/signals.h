// Termination requests and the terminal going away. On Linux they are the
// signals SIGTERM, SIGHUP, SIGQUIT and SIGINT (signals_posix.cpp); on Windows the
// console's control events: Ctrl+Break, the console window closed, the user
// logging off, the machine shutting down (signals_win.cpp). A handler only
// records the request; the keyboard turns it into an Escape between records or
// ends the program at a wait for a key (Keyboard), and the Runtime ends such a
// run with exit status 2. Everything is written out and closed on the normal way
// out, so a request never leaves a table half-written.
#pragma once

namespace vorn::platform {

// Installs the handlers. Linux: system calls interrupted by them are restarted,
// and SIGPIPE is ignored (a write to a closed pipe fails as an error instead).
// Windows: the console control handler.
void installTerminationHandlers();
// A run without a screen: Ctrl+C is a termination request too. On Linux SIGINT
// always is one (a terminal in raw mode sends none); the Windows console sends
// its Ctrl+C event only when no program reads the keyboard raw, and then it is.
void interruptKeyStops();
// Puts the default actions back; requests already recorded stay.
void removeTerminationHandlers();

// How many termination requests came: signals or control events, plus one when
// the terminal went away.
// 0: none. Reading it is cheap (a record loop may ask once per record).
int terminationRequests();
// True after SIGHUP (Linux), the console closed, a log-off or a shutdown
// (Windows), or once the terminal was found gone: nobody can answer a key.
bool terminalGone();
// The terminal cannot be read any more (hung up, or the console gone): a
// termination request, as SIGHUP is.
void noteTerminalGone();

// Forgets every request (tests that raise signals in-process).
void clearTerminationRequestsForTests();

}  // namespace vorn::platform
