// The terminal on Windows: the Win32 console, no curses. The screen is a block
// of the console's own screen buffer, as many rows and columns as the window
// shows, that starts below what was on the console before the program: it is
// written cell by cell (WriteConsoleOutput), never with escape sequences, and
// stays in the window with the console's earlier output above it when the
// program ends. Keys come from ReadConsoleInput with the input mode raw
// (Ctrl+C is a key, not a signal) and are decoded by decodeWinKey.
#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/terminal.h"
#include "runtime/platform/win_keys.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace vorn::platform {

// The decoding works with the console's own values.
static_assert(winkey::kBack == VK_BACK && winkey::kTab == VK_TAB && winkey::kClear == VK_CLEAR);
static_assert(winkey::kReturn == VK_RETURN && winkey::kShift == VK_SHIFT && winkey::kControl == VK_CONTROL);
static_assert(winkey::kMenu == VK_MENU && winkey::kPause == VK_PAUSE && winkey::kCapital == VK_CAPITAL);
static_assert(winkey::kEscape == VK_ESCAPE && winkey::kPrior == VK_PRIOR && winkey::kNext == VK_NEXT);
static_assert(winkey::kEnd == VK_END && winkey::kHome == VK_HOME && winkey::kLeft == VK_LEFT);
static_assert(winkey::kUp == VK_UP && winkey::kRight == VK_RIGHT && winkey::kDown == VK_DOWN);
static_assert(winkey::kInsert == VK_INSERT && winkey::kDelete == VK_DELETE && winkey::kCancel == VK_CANCEL);
static_assert(winkey::kNumpad0 == VK_NUMPAD0 && winkey::kDecimal == VK_DECIMAL && winkey::kF1 == VK_F1);
static_assert(winkey::kNumLock == VK_NUMLOCK && winkey::kScroll == VK_SCROLL);
static_assert(winkey::kRightAlt == RIGHT_ALT_PRESSED && winkey::kLeftAlt == LEFT_ALT_PRESSED);
static_assert(winkey::kRightCtrl == RIGHT_CTRL_PRESSED && winkey::kLeftCtrl == LEFT_CTRL_PRESSED);
static_assert(winkey::kShiftPressed == SHIFT_PRESSED && winkey::kNumLockOn == NUMLOCK_ON);
static_assert(winkey::kScrollLockOn == SCROLLLOCK_ON && winkey::kCapsLockOn == CAPSLOCK_ON);
static_assert(winkey::kEnhancedKey == ENHANCED_KEY);

namespace {

// Raw input: no line editing, no echo, Ctrl+C as a key; window size changes
// reported. Quick Edit off, so that a click into the window does not freeze
// the program's output until the operator presses a key.
constexpr DWORD kInputMode = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS;
// Only the final line end is written as text.
constexpr DWORD kOutputMode = ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT;
constexpr DWORD kDefaultCursorSize = 25;
constexpr DWORD kBellHz = 750;
constexpr DWORD kBellMs = 150;

struct WindowSize {
  int rows;
  int cols;
};

WindowSize windowSize(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  return {info.srWindow.Bottom - info.srWindow.Top + 1, info.srWindow.Right - info.srWindow.Left + 1};
}

// Reverse video: foreground and background colours swapped.
WORD reversed(WORD attributes) {
  return static_cast<WORD>((attributes & ~0xFF) | ((attributes & 0x0F) << 4) | ((attributes & 0xF0) >> 4));
}

// The console while a Terminal holds it: what it was before, where the screen
// lies in the screen buffer, and the screen's cells as last drawn.
struct ConsoleState {
  HANDLE in = INVALID_HANDLE_VALUE;
  HANDLE out = INVALID_HANDLE_VALUE;
  DWORD inputMode = 0;  // as found, given back at the end
  DWORD outputMode = 0;
  CONSOLE_CURSOR_INFO cursorInfo{};
  WORD normal = 0x07;  // the console's colours as found
  WORD reverse = 0x70;

  SHORT top = 0;  // screen buffer position of the screen's (0, 0)
  SHORT left = 0;
  int rows = 0;
  int cols = 0;
  std::vector<CHAR_INFO> cells;  // rows x cols
  int dirtyTop = 0;              // rows drawn and not yet written: dirtyTop..dirtyBottom
  int dirtyBottom = -1;

  int cursorRow = 0;
  int cursorCol = 0;
  bool cursorVisible = true;
  bool cursorPlaced = false;  // the console's cursor is where cursorRow/cursorCol say
  std::optional<bool> cursorShown;

  int repeatKey = 0;  // a held key the console reported once for several presses
  int repeats = 0;

  CHAR_INFO blank() const {
    CHAR_INFO c{};
    c.Char.UnicodeChar = L' ';
    c.Attributes = normal;
    return c;
  }

  void markDirty(int row) {
    dirtyTop = dirtyBottom < dirtyTop ? row : std::min(dirtyTop, row);
    dirtyBottom = std::max(dirtyBottom, row);
  }

  void writeDirtyRows() {
    if (dirtyBottom < dirtyTop) return;
    SMALL_RECT region{left, static_cast<SHORT>(top + dirtyTop), static_cast<SHORT>(left + cols - 1),
                      static_cast<SHORT>(top + dirtyBottom)};
    WriteConsoleOutputW(out, cells.data() + static_cast<size_t>(dirtyTop) * cols,
                        COORD{static_cast<SHORT>(cols), static_cast<SHORT>(dirtyBottom - dirtyTop + 1)}, COORD{0, 0},
                        &region);
    dirtyTop = 0;
    dirtyBottom = -1;
  }

  // The screen takes the window's size at buffer row `origin` (moved up as far
  // as the buffer needs) and is blanked.
  void placeScreen(const CONSOLE_SCREEN_BUFFER_INFO& info, int origin) {
    const WindowSize size = windowSize(info);
    rows = size.rows;
    cols = size.cols;
    left = info.srWindow.Left;
    const int bufferRows = info.dwSize.Y;
    if (origin + rows > bufferRows) {
      // Not enough lines below: the buffer's contents move up, as output at its end would move them.
      const SHORT shift = static_cast<SHORT>(origin + rows - bufferRows);
      SMALL_RECT moved{0, shift, static_cast<SHORT>(info.dwSize.X - 1), static_cast<SHORT>(bufferRows - 1)};
      const CHAR_INFO fill = blank();
      ScrollConsoleScreenBufferW(out, &moved, nullptr, COORD{0, 0}, &fill);
      origin -= shift;
    }
    top = static_cast<SHORT>(origin);
    SMALL_RECT window{left, top, static_cast<SHORT>(left + cols - 1), static_cast<SHORT>(top + rows - 1)};
    SetConsoleWindowInfo(out, TRUE, &window);
    cells.assign(static_cast<size_t>(rows) * cols, blank());
    dirtyTop = 0;
    dirtyBottom = rows - 1;
    writeDirtyRows();
    cursorPlaced = false;
  }

  // The last row that shows anything, or the cursor's row if that is lower.
  int lastRowUsed() const {
    for (int r = rows - 1; r > cursorRow; --r) {
      for (int c = 0; c < cols; ++c) {
        const CHAR_INFO& cell = cells[static_cast<size_t>(r) * cols + c];
        if (cell.Char.UnicodeChar != L' ' || cell.Attributes != normal) return r;
      }
    }
    return std::min(cursorRow, rows - 1);
  }
};

// The console while a Terminal exists; used on the program's thread only.
std::optional<ConsoleState> console;
// Whether the console is the Terminal's now: once restoreTerminal() gave it
// back, the Terminal draws and reads nothing more.
std::atomic<bool> active{false};

bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode);
}

std::optional<CONSOLE_SCREEN_BUFFER_INFO> bufferInfo(HANDLE out) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(out, &info)) return std::nullopt;
  return info;
}

}  // namespace

std::optional<std::string> terminalUnusable(int minRows, int minCols) {
  if (!isConsole(GetStdHandle(STD_INPUT_HANDLE))) return "standard input is not a console";
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (!isConsole(out)) return "standard output is not a console";
  const std::optional<CONSOLE_SCREEN_BUFFER_INFO> info = bufferInfo(out);
  if (!info) return "the console's size cannot be read";
  const WindowSize size = windowSize(*info);
  if (size.rows < minRows || size.cols < minCols) {
    return "the console window has " + std::to_string(size.rows) + " rows and " + std::to_string(size.cols) +
           " columns; at least " + std::to_string(minRows) + " x " + std::to_string(minCols) + " are needed";
  }
  return std::nullopt;
}

std::unique_ptr<Terminal> Terminal::start() {
  ConsoleState& s = console.emplace();
  s.in = GetStdHandle(STD_INPUT_HANDLE);
  s.out = GetStdHandle(STD_OUTPUT_HANDLE);
  GetConsoleMode(s.in, &s.inputMode);
  GetConsoleMode(s.out, &s.outputMode);
  if (!GetConsoleCursorInfo(s.out, &s.cursorInfo) || s.cursorInfo.dwSize < 1 || s.cursorInfo.dwSize > 100) {
    s.cursorInfo = CONSOLE_CURSOR_INFO{kDefaultCursorSize, TRUE};
  }
  const CONSOLE_SCREEN_BUFFER_INFO info = bufferInfo(s.out).value_or(CONSOLE_SCREEN_BUFFER_INFO{});
  s.normal = info.wAttributes != 0 ? info.wAttributes : 0x07;
  s.reverse = reversed(s.normal);
  active = true;
  SetConsoleMode(s.in, kInputMode);
  SetConsoleMode(s.out, kOutputMode);
  // The screen starts on the cursor's line, or on the next one when something stands before the cursor.
  s.placeScreen(info, info.dwCursorPosition.Y + (info.dwCursorPosition.X > 0 ? 1 : 0));
  return std::unique_ptr<Terminal>(new Terminal());
}

Terminal::~Terminal() {
  restoreTerminal();
  console.reset();
}

int Terminal::rows() const { return console->rows; }
int Terminal::cols() const { return console->cols; }

void Terminal::drawRow(int row, std::string_view text, const uint8_t* reverse) {
  if (!active) return;
  ConsoleState& s = *console;
  if (row < 0 || row >= s.rows) return;
  const int n = std::min(static_cast<int>(text.size()), s.cols);
  CHAR_INFO* cell = s.cells.data() + static_cast<size_t>(row) * s.cols;
  for (int c = 0; c < n; ++c) {
    const unsigned char byte = static_cast<unsigned char>(text[c]);
    cell[c].Char.UnicodeChar = (byte >= 32 && byte < 127) ? static_cast<WCHAR>(byte) : L'?';
    cell[c].Attributes = (reverse && reverse[c]) ? s.reverse : s.normal;
  }
  s.markDirty(row);
}

void Terminal::placeCursor(int row, int col, bool visible) {
  ConsoleState& s = *console;
  row = std::clamp(row, 0, s.rows - 1);
  col = std::clamp(col, 0, s.cols - 1);
  if (row != s.cursorRow || col != s.cursorCol) s.cursorPlaced = false;
  s.cursorRow = row;
  s.cursorCol = col;
  s.cursorVisible = visible;
}

void Terminal::update() {
  if (!active) return;
  ConsoleState& s = *console;
  // A window whose size changed without an event (older consoles report only
  // the buffer's size): the screen is placed again and drawn whole.
  if (std::optional<CONSOLE_SCREEN_BUFFER_INFO> info = bufferInfo(s.out)) {
    const WindowSize size = windowSize(*info);
    if (size.rows != s.rows || size.cols != s.cols) {
      s.placeScreen(*info, info->srWindow.Top);
      resized_ = true;
    }
  }
  s.writeDirtyRows();
  if (s.cursorShown != s.cursorVisible) {
    CONSOLE_CURSOR_INFO cursor = s.cursorInfo;
    cursor.bVisible = s.cursorVisible ? TRUE : FALSE;
    SetConsoleCursorInfo(s.out, &cursor);
    s.cursorShown = s.cursorVisible;
  }
  if (!s.cursorPlaced) {
    SetConsoleCursorPosition(s.out, COORD{static_cast<SHORT>(s.left + s.cursorCol), static_cast<SHORT>(s.top + s.cursorRow)});
    s.cursorPlaced = true;
  }
}

std::optional<int> Terminal::readKey(int timeoutMs) {
  if (!active) return std::nullopt;
  ConsoleState& s = *console;
  if (s.repeats > 0) {
    --s.repeats;
    return s.repeatKey;
  }
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max(timeoutMs, 0));
  for (;;) {
    // The input handle is signalled while events wait in the console's input
    // buffer: a look at it is the cheapest poll the console has.
    DWORD wait = INFINITE;
    if (timeoutMs >= 0) {
      const ULONGLONG now = GetTickCount64();
      wait = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
    }
    if (WaitForSingleObject(s.in, wait) != WAIT_OBJECT_0) return std::nullopt;  // nothing came, or the console is gone
    INPUT_RECORD record{};
    DWORD read = 0;
    if (!ReadConsoleInputA(s.in, &record, 1, &read) || read == 0) return std::nullopt;
    if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
      if (std::optional<CONSOLE_SCREEN_BUFFER_INFO> info = bufferInfo(s.out)) s.placeScreen(*info, info->srWindow.Top);
      resized_ = true;
      return std::nullopt;
    }
    if (record.EventType != KEY_EVENT) continue;  // focus, menu and mouse events
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    const std::optional<int> key = decodeWinKey(WinKeyEvent{k.bKeyDown != FALSE, k.wVirtualKeyCode,
                                                            static_cast<uint8_t>(k.uChar.AsciiChar),
                                                            k.dwControlKeyState});
    if (!key) continue;  // a key the program does not know: the next event, within the same time
    if (k.wRepeatCount > 1) {
      s.repeatKey = *key;
      s.repeats = k.wRepeatCount - 1;
    }
    return key;
  }
}

// Beep() rather than a BEL written to the console, which some console hosts
// drop without a sound.
void Terminal::bell() { Beep(kBellHz, kBellMs); }

bool Terminal::takeResized() {
  const bool r = resized_;
  resized_ = false;
  return r;
}

bool terminalHungUp() {
  DWORD pending = 0;
  return !GetNumberOfConsoleInputEvents(GetStdHandle(STD_INPUT_HANDLE), &pending);
}

bool consoleClosesWithProgram() {
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

void restoreTerminal() {
  if (!active.exchange(false)) return;
  ConsoleState& s = *console;
  s.writeDirtyRows();
  // The screen stays; what comes next on the console starts on the line below it.
  SetConsoleCursorPosition(s.out, COORD{s.left, static_cast<SHORT>(s.top + s.lastRowUsed())});
  DWORD written = 0;
  WriteConsoleA(s.out, "\r\n", 2, &written, nullptr);
  SetConsoleCursorInfo(s.out, &s.cursorInfo);
  SetConsoleMode(s.out, s.outputMode);
  SetConsoleMode(s.in, s.inputMode);
}

}  // namespace vorn::platform
