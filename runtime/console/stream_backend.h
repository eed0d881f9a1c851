// The console of a run without a screen (the answers given on the command
// line: a script, a scheduled task, an ssh command without a terminal). The
// console's grid is kept as always; what the operator would read from it goes
// out as lines instead:
//  - standard error: each phase's banner as the phase writes it at (23,1), then
//    the progress row as it stands, at most once a second while a record loop
//    polls the keyboard; the text of every alert, as one line of prose (no
//    separator of the box's lines: alertAsOneLine);
//  - standard output: the program's line output (QOUT), which is the deletion
//    report, in the report's layout.
// Every wait for a key is answered with Enter: the report's prompts end, and an
// alert takes its first option, which is "Cancel" for the error handler.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "runtime/console/backend.h"

namespace vorn {

class Clock;

class StreamBackend final : public Backend {
 public:
  static constexpr int kProgressRow = 23;
  static constexpr int kBannerCol = 1;
  static constexpr int64_t kProgressIntervalMs = 1000;

  // `clock` must outlive the backend.
  StreamBackend(std::ostream& out, std::ostream& errors, Clock& clock);

  std::optional<std::string> open() override { return std::nullopt; }
  int rows() const override { return kScreenRows; }
  int cols() const override { return kScreenCols; }
  void present(ScreenGrid& grid) override;
  std::vector<int> pollKeys() override;
  int waitKey() override;
  void bell() override {}
  bool hasScreen() const override { return false; }

  void wrote(int row, int col, std::string_view text) override;
  void line(std::string_view text) override;
  void alerted(std::string_view text, const std::vector<std::string>& options) override;

 private:
  void progressLine(const std::string& text);

  std::ostream& out_;
  std::ostream& errors_;
  Clock& clock_;
  const ScreenGrid* grid_ = nullptr;  // the console's grid, once drawn
  std::string lastProgress_;          // the progress row as last written
  int64_t lastProgressMs_ = 0;
};

}  // namespace vorn
