// The text console: screen grid, keyboard, dialogs and form input over one
// backend. The contract functions of the screen and keyboard act on it.
//
// Output only changes the grid; the backend draws it at most every
// kRedrawIntervalMs while the program works, and at once whenever the program
// waits for a key, shows an alert or ends (flush()).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/backend.h"
#include "runtime/console/keyboard.h"
#include "runtime/console/screen.h"

namespace vorn {

class Clock;
struct Settings;
struct GetState;

class Console {
 public:
  static constexpr int64_t kRedrawIntervalMs = 20;

  // The backend must be open (Backend::open() gave no reason).
  Console(std::unique_ptr<Backend> backend, Clock& clock, Settings& settings);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  ScreenGrid& screen() { return screen_; }
  Keyboard& keyboard() { return keyboard_; }
  Backend& backend() { return *backend_; }
  Settings& settings() { return settings_; }
  Clock& clock() { return clock_; }

  // ---- output
  void scroll();                              // blanks the screen; the cursor stays
  void scroll(int top, int left, int bottom);  // blanks those rows from `left` to the right edge
  void setPos(int row, int col);
  // Writes at the cursor: clipped at the right edge; CHR(7) rings the bell and draws nothing.
  void out(std::string_view text);
  // A new line (column 0 of the next row, scrolling the screen at the bottom), then the text:
  // a line of the program's line output.
  void qout(std::string_view text);
  void newLine();
  int row() const { return screen_.row(); }
  int col() const { return screen_.col(); }
  int maxRow() const { return screen_.rows() - 1; }
  int maxCol() const { return screen_.cols() - 1; }
  void setCursorShape(int shape);
  void bell();

  // ---- keyboard
  int inkey();
  int lastKey() const { return keyboard_.lastKey(); }
  // The next key for a read: the screen is drawn first, then the buffer or the terminal.
  int readKey() { return waitKey(true); }
  int waitKey(bool setsLastKey);

  // ---- dialogs and input
  int alert(std::string_view text, const std::vector<std::string>& options);
  std::string accept(std::string_view prompt);  // the line typed up to Enter
  int wait(std::string_view prompt);
  void read(const std::vector<std::shared_ptr<GetState>>& gets);

  // ---- drawing
  void flush();       // draws now
  void flushIfDue();  // draws when kRedrawIntervalMs have passed since the last drawing

 private:
  // A new line, then the text: a prompt, not a line of the program's output.
  void promptLine(std::string_view text);

  std::unique_ptr<Backend> backend_;
  Clock& clock_;
  Settings& settings_;
  ScreenGrid screen_;
  Keyboard keyboard_;
  int64_t lastDrawMs_ = 0;
  bool drawn_ = false;
};

}  // namespace vorn
