// A backend without a terminal, for tests: keys are scripted in, the screen is
// read out row by row as it was last drawn, bells are counted. With
// failOpen(reason) it plays a missing or too small terminal. The benchmarks run
// the phases on it too (bench/vorn.cpp, bench/profile.cpp), with the system's
// clock. RecordingBackend (recording_backend.h) adds a record of every screen.
#pragma once

#include <deque>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/backend.h"
#include "runtime/console/screen.h"
#include "tests/support/screen_text.h"

namespace vorn {

// Thrown when the program waits for a key and the script has none left: a test
// that forgot a key fails instead of hanging.
struct HeadlessOutOfKeys : std::runtime_error {
  HeadlessOutOfKeys() : std::runtime_error("the program waits for a key and the script has none left") {}
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    drawn_.assign(rows, std::string(cols, ' '));
    drawnAttrs_.assign(rows, std::vector<uint8_t>(cols, 0));
  }

  // ---- the script
  // Keys the operator types; they reach the program in order.
  void type(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  void type(std::string_view text) {
    for (unsigned char c : text) keys_.push_back(c);
  }
  void type(int key) { keys_.push_back(key); }
  size_t keysLeft() const { return keys_.size(); }
  void failOpen(std::string reason) { openFailure_ = std::move(reason); }

  // ---- what was drawn
  const std::string& row(int r) const { return drawn_[r]; }
  // The row with trailing blanks removed.
  std::string trimmedRow(int r) const { return test::trimmedRow(drawn_[r]); }
  Attr attr(int r, int c) const { return static_cast<Attr>(drawnAttrs_[r][c]); }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The screen as drawn when the program waited for its n-th key (from 0) of the script.
  const std::vector<std::string>& screenAtWait(size_t n) const { return screensAtWait_.at(n); }
  size_t waits() const { return screensAtWait_.size(); }
  int bells() const { return bells_; }
  int presents() const { return presents_; }
  int polls() const { return polls_; }
  bool opened() const { return opened_; }

  // ---- Backend
  std::optional<std::string> open() override {
    if (openFailure_) return openFailure_;
    opened_ = true;
    return std::nullopt;
  }
  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  void present(ScreenGrid& grid) override {
    ++presents_;
    for (int r = 0; r < rows_ && r < grid.rows(); ++r) {
      if (!grid.rowChanged(r)) continue;
      drawn_[r] = grid.text(r);
      drawnAttrs_[r] = grid.attrs(r);
    }
    cursorRow_ = grid.row();
    cursorCol_ = grid.col();
    cursorVisible_ = grid.cursorVisible();
    grid.markDrawn();
  }
  std::vector<int> pollKeys() override {
    ++polls_;
    std::vector<int> keys(keys_.begin(), keys_.end());
    keys_.clear();
    return keys;
  }
  int waitKey() override {
    screensAtWait_.push_back(drawn_);
    if (keys_.empty()) throw HeadlessOutOfKeys();
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  void bell() override { ++bells_; }

 private:
  int rows_;
  int cols_;
  std::deque<int> keys_;
  std::optional<std::string> openFailure_;
  std::vector<std::string> drawn_;
  std::vector<std::vector<uint8_t>> drawnAttrs_;
  std::vector<std::vector<std::string>> screensAtWait_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
  int bells_ = 0;
  int presents_ = 0;
  int polls_ = 0;
  bool opened_ = false;
};

}  // namespace vorn
