#include "runtime/console/stream_backend.h"

#include <ostream>

#include "runtime/base/clock.h"
#include "runtime/base/keys.h"
#include "runtime/base/text.h"
#include "runtime/console/alert.h"
#include "runtime/console/screen.h"

namespace vorn {

StreamBackend::StreamBackend(std::ostream& out, std::ostream& errors, Clock& clock)
    : out_(out), errors_(errors), clock_(clock) {}

void StreamBackend::present(ScreenGrid& grid) {
  grid_ = &grid;
  grid.markDrawn();
}

std::vector<int> StreamBackend::pollKeys() {
  // A record loop polls once per record: the progress row, when it changed and a second has passed.
  if (grid_ != nullptr && clock_.monotonicMs() - lastProgressMs_ >= kProgressIntervalMs) {
    const std::string row = ALLTRIM(grid_->text(kProgressRow));
    if (!row.empty() && row != lastProgress_) progressLine(row);
  }
  return {};
}

int StreamBackend::waitKey() { return K_ENTER; }

void StreamBackend::wrote(int row, int col, std::string_view text) {
  // A phase's banner (or the backup's file) at the start of the progress row.
  if (row != kProgressRow || col != kBannerCol) return;
  const std::string banner = ALLTRIM(text);
  if (!banner.empty()) progressLine(banner);
}

void StreamBackend::line(std::string_view text) { out_ << text << '\n' << std::flush; }

void StreamBackend::alerted(std::string_view text, const std::vector<std::string>& options) {
  errors_ << "vorn: " << alertAsOneLine(text);
  if (!options.empty()) errors_ << " [" << options.front() << "]";
  errors_ << '\n' << std::flush;
}

void StreamBackend::progressLine(const std::string& text) {
  errors_ << text << '\n' << std::flush;
  lastProgress_ = text;
  lastProgressMs_ = clock_.monotonicMs();
}

}  // namespace vorn
