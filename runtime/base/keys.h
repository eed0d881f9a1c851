// Key codes returned by INKEY() and LASTKEY().
#pragma once

namespace vorn {

enum Key : int {
  K_NONE = 0,
  K_HOME = 1,
  K_PGDN = 3,
  K_RIGHT = 4,
  K_UP = 5,
  K_END = 6,
  K_DEL = 7,
  K_BS = 8,
  K_TAB = 9,
  K_ENTER = 13,
  K_PGUP = 18,
  K_LEFT = 19,
  K_CTRL_W = 23,
  K_DOWN = 24,
  K_ESC = 27,
  K_SH_TAB = 271,
};

// The program-cancel key: Ctrl+C, which the terminals of both systems read as
// a key and report as this code. The keyboard drops it when SETCANCEL(.F.) is in force.
inline constexpr int kCancelKey = -1000;

}  // namespace vorn
