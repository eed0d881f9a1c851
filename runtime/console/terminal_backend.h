// The console on the real terminal (platform::Terminal: ncurses on Linux, the
// Win32 console on Windows).
#pragma once

#include <memory>

#include "runtime/console/backend.h"

namespace vorn {

namespace platform {
class Terminal;
}

class TerminalBackend final : public Backend {
 public:
  TerminalBackend();
  ~TerminalBackend() override;  // gives the terminal back

  // Refuses without touching anything when stdin or stdout is not a terminal
  // or the terminal is smaller than the screen (kScreenRows x kScreenCols).
  std::optional<std::string> open() override;
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void present(ScreenGrid& grid) override;
  std::vector<int> pollKeys() override;
  int waitKey() override;
  void bell() override;
  bool closesWithProgram() const override { return closesWithProgram_; }

 private:
  bool closesWithProgram_ = false;

  std::unique_ptr<platform::Terminal> terminal_;
  ScreenGrid* lastGrid_ = nullptr;  // the console's grid, drawn again after a resize
  int rows_ = kScreenRows;
  int cols_ = kScreenCols;
};

}  // namespace vorn
