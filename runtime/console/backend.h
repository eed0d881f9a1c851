// What the console needs of a screen and keyboard: the terminal (ncurses on
// Linux, the Win32 console on Windows: runtime/platform/terminal.h), the
// standard streams of a run without a screen, or, in tests, the headless
// backend. The console's grid is the truth; a backend only draws it and hands
// over the keys typed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/keys.h"  // kCancelKey, as a backend reports it

namespace vorn {

class ScreenGrid;

// The screen the program is laid out for: 25 rows of 80 columns. A terminal must
// be at least that large; a backend without a screen keeps a grid of just that size.
inline constexpr int kScreenRows = 25;
inline constexpr int kScreenCols = 80;

// What waitKey() gives when it stopped waiting without a key: a termination
// request came or the terminal went away (runtime/platform/signals.h).
inline constexpr int kWaitInterrupted = -1001;

class Backend {
 public:
  virtual ~Backend() = default;

  // Makes the backend ready for use. Returns the reason when it cannot be used
  // (no terminal, screen too small); then nothing has been changed.
  virtual std::optional<std::string> open() = 0;

  // Size of the screen once open.
  virtual int rows() const = 0;
  virtual int cols() const = 0;

  // Draws the grid's rows marked changed, and the cursor.
  virtual void present(ScreenGrid& grid) = 0;

  // Keys typed and not yet taken, in order. Never waits.
  virtual std::vector<int> pollKeys() = 0;
  // Waits for one key; kWaitInterrupted when a termination request ends the wait.
  virtual int waitKey() = 0;

  virtual void bell() = 0;

  // What a backend without a screen takes its lines from (StreamBackend); one
  // that draws the grid leaves them alone.
  // Output at (row, col), as the console writes it into the grid.
  virtual void wrote(int /*row*/, int /*col*/, std::string_view /*text*/) {}
  // One line of the program's line output (QOUT), once written.
  virtual void line(std::string_view /*text*/) {}
  // An alert as it opens: its text (";" between lines) and its options (none: one acknowledgement).
  virtual void alerted(std::string_view /*text*/, const std::vector<std::string>& /*options*/) {}
  // False for a backend without a screen: its output goes out as lines to a
  // script, and nobody types keys.
  virtual bool hasScreen() const { return true; }
  // True when the screen's window closes as the program ends (on Windows a
  // console window of the program's own, as Explorer or a shortcut opens one).
  virtual bool closesWithProgram() const { return false; }
};

}  // namespace vorn
