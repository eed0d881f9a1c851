/*
 * Runs the terminal interface on an ncurses screen: start() takes the terminal, drawing changes
 * curses' buffer, update() sends it out, and readKey() translates curses codes into the program's
 * keys. The active flag is set by start() and cleared by the first restore, so the destructor and
 * a signal handler do not both end curses. A resize met while reading a key stays in resized_
 * until takeResized() collects it.
 */
#include "runtime/platform/terminal_ncurses.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "runtime/keys.h"

// Last: curses.h defines function-like macros (clear, erase, move, timeout ...).
#include <curses.h>

namespace vorn::platform {

namespace {

// Whether ncurses holds the terminal now; read by restoreTerminal(), which the
// signal handlers call.
std::atomic<bool> active{false};

// How long curses waits after an Escape byte for the rest of a key sequence before reporting
// Escape itself.
constexpr int kEscapeDelayMs = 50;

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
  // Curses numbers its special keys above 255, so byte 233 passes unchanged while KEY_F(1), 265,
  // is dropped.
  if (ch >= 0 && ch <= 255) return ch;  // Escape (27), Tab, Ctrl+W (23) and the typed bytes
  return std::nullopt;                  // keys the program does not know
}

}  // namespace

std::optional<std::string> terminalUnusable(int minRows, int minCols) {
  if (!isatty(STDIN_FILENO)) return "standard input is not a terminal";
  if (!isatty(STDOUT_FILENO)) return "standard output is not a terminal";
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
  // Set only after initscr(), so a restore that comes earlier does not call endwin() on a screen
  // not yet started.
  active = true;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  clear();
  return std::unique_ptr<Terminal>(new Terminal());
}

Terminal::~Terminal() { restoreTerminal(); }

int Terminal::rows() const { return LINES; }
int Terminal::cols() const { return COLS; }

void Terminal::drawRow(int row, std::string_view text, const uint8_t* reverse) {
  // Cuts text at the right edge; shorter text leaves the rest of the row as it was: 60 bytes on 80
  // columns do not touch columns 60 to 79.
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

std::optional<int> Terminal::readKey(int timeoutMs) {
  for (;;) {
    timeout(timeoutMs);
    const int ch = getch();
    if (ch == ERR) return std::nullopt;
    if (ch == KEY_RESIZE) {
      resized_ = true;
      clearok(curscr, TRUE);  // the terminal's contents are unknown now: draw everything
      return std::nullopt;
    }
    if (std::optional<int> key = decode(ch)) return key;
    // After an unknown key a 500 ms wait becomes a single poll, while a negative timeout goes on
    // blocking.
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
  // poll reports these three conditions even though only POLLIN was asked for.
  return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void restoreTerminal() {
  if (active.exchange(false)) {
    // placeCursor() may have left the cursor hidden.
    curs_set(1);
    endwin();
  }
}

}  // namespace vorn::platform
