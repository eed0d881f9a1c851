// The terminal on Linux, drawn through ncurses: raw keyboard (Ctrl+C is a key,
// not a signal), keypad decoding, the main screen (not the alternate one, so
// that the last screen stays when the program ends), and the terminal's modes
// put back as they were on every way out.
#include "runtime/platform/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/base/keys.h"

// Last: curses.h defines function-like macros (clear, erase, move, timeout ...).
#include <curses.h>

namespace vorn::platform {

namespace {

// Whether ncurses holds the terminal now; read by restoreTerminal(), which the
// signal handlers call.
std::atomic<bool> active{false};

constexpr int kEscapeDelayMs = 50;

// Defined at the end of the file, after <term.h>, whose capability macros
// (bell, lines, columns ...) would clash with the names above.
std::optional<std::string> terminalTypeUnusable(const char* term);
void keepToTheMainScreen();

std::optional<int> decode(int ch) {
  switch (ch) {
    case KEY_UP: return K_UP;
    case KEY_DOWN: return K_DOWN;
    case KEY_LEFT: return K_LEFT;
    case KEY_RIGHT: return K_RIGHT;
    case KEY_HOME: return K_HOME;
    case KEY_END: return K_END;
    case KEY_PPAGE: return K_PGUP;
    case KEY_NPAGE: return K_PGDN;
    case KEY_DC: return K_DEL;
    case KEY_BACKSPACE: return K_BS;
    case 127: return K_BS;
    case KEY_BTAB: return K_SH_TAB;
    case KEY_ENTER:
    case '\r':
    case '\n': return K_ENTER;
    case 3: return kTerminalInterruptKey;  // Ctrl+C in raw mode
    case KEY_RESIZE: return std::nullopt;
    default: break;
  }
  if (ch >= 0 && ch <= 255) return ch;  // Escape (27), Tab, Ctrl+W (23) and the typed bytes
  return std::nullopt;                  // keys the program does not know
}

}  // namespace

std::optional<std::string> terminalUnusable(int minRows, int minCols) {
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return std::string("TERM is not set, so the terminal's type is unknown");
  if (std::optional<std::string> why = terminalTypeUnusable(term)) return why;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return "the terminal's size cannot be read";
  if (size.ws_row < minRows || size.ws_col < minCols) {
    return "the terminal has " + std::to_string(size.ws_row) + " rows and " + std::to_string(size.ws_col) +
           " columns; at least " + std::to_string(minRows) + " x " + std::to_string(minCols) + " are needed";
  }
  return std::nullopt;
}

std::unique_ptr<Terminal> Terminal::start() {
  set_escdelay(kEscapeDelayMs);
  initscr();
  active = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  keepToTheMainScreen();
  clear();
  return std::unique_ptr<Terminal>(new Terminal());
}

Terminal::~Terminal() { restoreTerminal(); }

int Terminal::rows() const { return LINES; }
int Terminal::cols() const { return COLS; }

void Terminal::drawRow(int row, std::string_view text, const uint8_t* reverse) {
  const int n = std::min(static_cast<int>(text.size()), COLS);
  for (int c = 0; c < n; ++c) {
    const unsigned char byte = static_cast<unsigned char>(text[c]);
    chtype ch = (byte >= 32 && byte < 127) ? byte : '?';
    if (reverse && reverse[c]) ch |= A_REVERSE;
    mvaddch(row, c, ch);
  }
}

void Terminal::placeCursor(int row, int col, bool visible) {
  curs_set(visible ? 1 : 0);
  move(row, std::min(col, COLS - 1));
}

void Terminal::update() { ::refresh(); }

namespace {

// The rest of a key that began with an escape byte and is not one the terminal
// description names: Alt+letter (ESC x), a sequence of another terminal (Home
// as ESC [ 1 ~ under a TERM that says ESC O H). By the time ncurses gives the
// escape byte alone it has waited its escape delay, so what belongs to the key
// is there already. Returns true when something followed: the whole is one
// unknown key. ESC [ takes parameters and intermediates up to its final byte;
// ESC O one byte more.
bool restOfAnUnknownKey() {
  timeout(0);
  const int next = getch();
  if (next == ERR) return false;
  if (next == '[' || next == 'O') {
    for (int ch = getch(); ch != ERR; ch = getch()) {
      if (next == 'O' || (ch >= 0x40 && ch <= 0x7E)) break;
    }
  }
  return true;
}

}  // namespace

std::optional<int> Terminal::readKey(int timeoutMs) {
  for (;;) {
    timeout(timeoutMs);
    const int ch = getch();
    if (ch == ERR) return std::nullopt;
    // Only an escape byte alone is Escape.
    if (ch == 27 && restOfAnUnknownKey()) {
      if (timeoutMs >= 0) timeoutMs = 0;
      continue;
    }
    if (ch == KEY_RESIZE) {
      resized_ = true;
      clearok(curscr, TRUE);  // the terminal's contents are unknown now: draw everything
      return std::nullopt;
    }
    if (std::optional<int> key = decode(ch)) return key;
    if (timeoutMs >= 0) timeoutMs = 0;  // an unknown key: look for the next one without waiting again
  }
}

void Terminal::bell() { beep(); }

bool Terminal::takeResized() {
  const bool r = resized_;
  resized_ = false;
  return r;
}

bool terminalHungUp() {
  pollfd in{STDIN_FILENO, POLLIN, 0};
  if (::poll(&in, 1, 0) < 0) return false;
  return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool consoleClosesWithProgram() { return false; }

void restoreTerminal() {
  if (active.exchange(false)) {
    curs_set(1);
    endwin();
  }
}

}  // namespace vorn::platform

// ------------------------------------------------------------ terminfo

#include <term.h>

namespace vorn::platform {

namespace {

std::optional<std::string> terminalTypeUnusable(const char* term) {
  int status = 0;
  if (setupterm(term, STDOUT_FILENO, &status) != OK) {
    return "the terminal type '" + std::string(term) + "' (TERM) is not known here";
  }
  // A screen of rows and columns needs a cursor that can be placed and a screen that can be cleared.
  auto has = [](const char* capability) {
    const char* s = tigetstr(capability);
    return s != nullptr && s != reinterpret_cast<const char*>(-1);
  };
  const bool drivable = has("cup") && has("clear");
  del_curterm(cur_term);
  if (!drivable) {
    return "the terminal type '" + std::string(term) + "' (TERM) cannot place text on the screen";
  }
  return std::nullopt;
}

// ncurses has switched to the terminal's alternate screen (it is waiting in
// its output). Switch back at once and forget both switches, so that the
// program draws on the main screen and what it showed last stays there when
// it ends.
void keepToTheMainScreen() {
  if (enter_ca_mode == nullptr || exit_ca_mode == nullptr) return;
  const std::string back = exit_ca_mode;
  enter_ca_mode = nullptr;
  exit_ca_mode = nullptr;
  ::refresh();  // what ncurses has written so far, the switch among it
  std::fputs(back.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

}  // namespace vorn::platform
