// The terminal, one interface with a face for each system: on Linux drawn
// through ncurses (terminal_posix.cpp), on Windows the Win32 console's own
// screen buffer (terminal_win.cpp). Both read the keyboard raw (Ctrl+C is a key,
// not a signal) and decode its keys to the console's key codes, draw on the main
// screen (so that the last screen stays when the program ends), and give the
// terminal back as it was on every way out. At most one Terminal exists at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/base/keys.h"

namespace vorn::platform {

// Ctrl+C as the terminal reports it: the console's cancel key.
inline constexpr int kTerminalInterruptKey = kCancelKey;

// Why the terminal cannot be used (stdin or stdout not a terminal, TERM unset,
// unknown or of a type that cannot place text, such as "dumb", fewer than
// minRows x minCols), or nullopt. Changes nothing.
std::optional<std::string> terminalUnusable(int minRows, int minCols);

class Terminal {
 public:
  // Takes the terminal over: raw mode, no echo, keypad, the screen cleared.
  static std::unique_ptr<Terminal> start();
  ~Terminal();  // gives the terminal back as it was
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  int rows() const;
  int cols() const;

  // Draws one row: bytes outside printable ASCII show as '?'. reverse[i] != 0:
  // column i in reverse video. Both at most cols() long.
  void drawRow(int row, std::string_view text, const uint8_t* reverse);
  void placeCursor(int row, int col, bool visible);
  // Sends what was drawn to the terminal.
  void update();
  // The next key, decoded to the console's key codes, waiting up to timeoutMs
  // (0: not at all, negative: as long as it takes). nullopt: no key came, or
  // the terminal changed size (takeResized() tells).
  std::optional<int> readKey(int timeoutMs);
  void bell();
  // True once after the terminal changed size: everything must be drawn again.
  bool takeResized();

 private:
  Terminal() = default;
  bool resized_ = false;
};

// True when the terminal has hung up (its other side closed): nothing more can
// be read from it. Does not wait.
bool terminalHungUp();

// True when the console's window closes as the program ends: on Windows a
// console of this program alone (started from Explorer or a shortcut, not
// from a cmd window). A terminal on Linux stays.
bool consoleClosesWithProgram();

// Gives the terminal back if a Terminal has taken it. Safe to call more than
// once; called from the termination signal handlers.
void restoreTerminal();

}  // namespace vorn::platform
