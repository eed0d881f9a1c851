/*
 * Keeps the grid, the keyboard and the backend in step. Output is written at the grid's cursor and
 * reported to the backend piece by piece, while drawing is a separate step that hands over the
 * whole grid. readKey(), and with it accept() and wait(), goes through waitKey(), which draws
 * before it asks the keyboard; inkey() draws only when a drawing is due. A forced drawing also
 * puts off the next timed one, as both set lastDrawMs_.
 */
#include "runtime/console/console.h"

#include "runtime/base/clock.h"
#include "runtime/base/keys.h"
#include "runtime/base/settings.h"
#include "runtime/console/alert.h"
#include "runtime/console/get.h"

namespace vorn {

// backend_ is declared before screen_ and keyboard_ and so is built first: the grid takes its size
// from it and the keyboard keeps a reference to it.
Console::Console(std::unique_ptr<Backend> backend, Clock& clock, Settings& settings)
    : backend_(std::move(backend)),
      clock_(clock),
      settings_(settings),
      screen_(backend_->rows(), backend_->cols()),
      keyboard_(*backend_, clock, settings) {
  screen_.setCursorVisible(settings_.cursor != 0);
}

Console::~Console() = default;

void Console::scroll() {
  screen_.clearAll();
  flushIfDue();
}

void Console::scroll(int top, int left, int bottom) {
  screen_.clear(top, left, bottom, maxCol());
  flushIfDue();
}

void Console::setPos(int row, int col) {
  // Only the cursor moves: it is drawn with the next output or wait.
  screen_.setCursor(row, col);
}

// Splits the text at CHR(7): "ab", bell, "cd" gives two writes with the ring between them, and
// bell() draws "ab" before it sounds. The loop goes one past the end so that the last piece is
// written too.
void Console::out(std::string_view text) {
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\a') {
      if (i > start) backend_->wrote(screen_.row(), screen_.col(), text.substr(start, i - start));
      screen_.write(text.substr(start, i - start));
      if (i < text.size()) bell();
      start = i + 1;
    }
  }
  flushIfDue();
}

void Console::newLine() {
  if (screen_.row() >= maxRow()) {
    screen_.scrollUp();
    screen_.setCursor(maxRow(), 0);
  } else {
    screen_.setCursor(screen_.row() + 1, 0);
  }
}

void Console::qout(std::string_view text) {
  promptLine(text);
  backend_->line(text);
}

void Console::promptLine(std::string_view text) {
  newLine();
  out(text);
}

void Console::setCursorShape(int shape) {
  settings_.cursor = shape;
  screen_.setCursorVisible(shape != 0);
  flushIfDue();
}

void Console::bell() {
  flush();
  backend_->bell();
}

int Console::inkey() {
  flushIfDue();
  return keyboard_.inkey();
}

int Console::waitKey(bool setsLastKey) {
  flush();
  return keyboard_.next(setsLastKey);
}

int Console::alert(std::string_view text, const std::vector<std::string>& options) {
  backend_->alerted(text, options);
  return runAlert(*this, text, options);
}

std::string Console::accept(std::string_view prompt) {
  promptLine(prompt);
  std::string line;
  for (;;) {
    const int key = readKey();
    if (key == K_ENTER) break;
    if (key == K_BS) {
      if (!line.empty()) {
        line.pop_back();
        screen_.setCursor(row(), col() - 1);
        screen_.put(row(), col(), " ");
      }
    } else if (key == K_ESC) {
      // The line ends at Enter only: an Escape pressed again after an
      // interruption must not skip the report. A terminal that is gone
      // answers Escape, and gives up the line typed so far.
      if (!keyboard_.answeredForTheTerminal()) continue;
      screen_.setCursor(row(), col() - static_cast<int>(line.size()));
      screen_.put(row(), col(), std::string(line.size(), ' '));
      line.clear();
      break;
    } else if ((key >= 32 && key < 127) || (key >= 128 && key <= 255)) {
      // A key past the right edge is not stored either, so each character of the line has a column
      // and Backspace can step back one for each.
      if (col() <= maxCol()) {
        line.push_back(static_cast<char>(key));
        screen_.write(std::string(1, static_cast<char>(key)));
      }
    }
  }
  flush();
  return line;
}

int Console::wait(std::string_view prompt) {
  promptLine(prompt);
  return readKey();
}

void Console::read(const std::vector<std::shared_ptr<GetState>>& gets) { readModal(*this, gets); }

void Console::flush() {
  lastDrawMs_ = clock_.monotonicMs();
  drawn_ = true;
  backend_->present(screen_);
}

void Console::flushIfDue() {
  if (!screen_.anyChange()) return;
  const int64_t now = clock_.monotonicMs();
  // drawn_ lets the first drawing through whatever the clock says. After one at 100 ms, a call at
  // 115 leaves the change in the grid and a call at 120 draws it.
  if (drawn_ && now - lastDrawMs_ < kRedrawIntervalMs) return;
  lastDrawMs_ = now;
  drawn_ = true;
  backend_->present(screen_);
}

}  // namespace vorn
