#include "runtime/console/terminal_backend.h"

#include <algorithm>

#include "runtime/console/screen.h"
#include "runtime/platform/signals.h"
#include "runtime/platform/terminal.h"

namespace vorn {

namespace {
// A terminal reports at most this many keys at one poll; the rest wait for the next.
constexpr size_t kMaxKeysPerPoll = 4096;
// A wait for a key looks for termination requests this often.
constexpr int kWaitSliceMs = 100;
}  // namespace

TerminalBackend::TerminalBackend() = default;
TerminalBackend::~TerminalBackend() = default;

std::optional<std::string> TerminalBackend::open() {
  if (std::optional<std::string> why = platform::terminalUnusable(kScreenRows, kScreenCols)) return why;
  terminal_ = platform::Terminal::start();
  rows_ = terminal_->rows();
  closesWithProgram_ = platform::consoleClosesWithProgram();
  cols_ = terminal_->cols();
  return std::nullopt;
}

void TerminalBackend::present(ScreenGrid& grid) {
  lastGrid_ = &grid;
  if (terminal_->takeResized()) grid.markAllChanged();
  const int rows = std::min(grid.rows(), terminal_->rows());
  for (int r = 0; r < rows; ++r) {
    if (grid.rowChanged(r)) terminal_->drawRow(r, grid.text(r), grid.attrs(r).data());
  }
  terminal_->placeCursor(grid.row(), grid.col(), grid.cursorVisible());
  terminal_->update();
  grid.markDrawn();
}

std::vector<int> TerminalBackend::pollKeys() {
  std::vector<int> keys;
  while (keys.size() < kMaxKeysPerPoll) {
    std::optional<int> key = terminal_->readKey(0);
    if (!key) break;
    keys.push_back(*key);
  }
  return keys;
}

int TerminalBackend::waitKey() {
  const int requests = platform::terminationRequests();
  for (;;) {
    if (std::optional<int> key = terminal_->readKey(kWaitSliceMs)) return *key;
    // A termination signal, or a terminal that hung up (reads fail at once then).
    if (platform::terminationRequests() != requests) return kWaitInterrupted;
    if (platform::terminalHungUp()) {
      platform::noteTerminalGone();
      return kWaitInterrupted;
    }
    // The terminal may have changed size while the program waits: draw the screen again.
    if (lastGrid_) present(*lastGrid_);
  }
}

void TerminalBackend::bell() { terminal_->bell(); }

}  // namespace vorn
