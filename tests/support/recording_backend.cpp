/*
 * Wraps the headless backend and copies its screen after each drawing and before each wait,
 * passing on to it the calls that the script here does not answer.
 */
#include "tests/support/recording_backend.h"

#include <utility>

namespace vorn::test {

bool Screen::contains(std::string_view text) const {
  for (const std::string& row : rows)
    if (row.find(text) != std::string::npos) return true;
  return false;
}

Screen RecordingBackend::now() const {
  Screen s;
  for (int r = 0; r < inner_.rows(); ++r) s.rows.push_back(inner_.row(r));
  s.cursorRow = inner_.cursorRow();
  s.cursorCol = inner_.cursorCol();
  return s;
}

void RecordingBackend::onWait(size_t n, std::function<void()> action) {
  onWaitIndex_ = n;
  onWait_ = std::move(action);
}

void RecordingBackend::present(ScreenGrid& grid) {
  inner_.present(grid);
  drawings_.push_back(now());
}

int RecordingBackend::waitKey() {
  screens_.push_back(now());
  // The current screen is already stored, so the first wait has size 1 and index 0. The action
  // runs before a key is chosen and may still queue the answer to this very wait.
  if (onWait_ && screens_.size() - 1 == onWaitIndex_) onWait_();
  if (answers_.empty()) {
    if (restLeft_ == 0) return inner_.waitKey();
    --restLeft_;
    return restKey_;
  }
  const int key = answers_.front();
  answers_.pop_front();
  return key;
}

void RecordingBackend::bell() {
  bellRows_.push_back(inner_.cursorRow());
  inner_.bell();
}

}  // namespace vorn::test
