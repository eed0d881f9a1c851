// A backend without a terminal, for tests: keys are scripted in, the screen is
// read out row by row as it was last drawn, and the screen is kept as the
// operator saw it every time the program waited for a key; bells are counted.
// With failOpen(reason) it plays a missing or too small terminal. The
// benchmarks run the phases on it too (bench/vorn.cpp, bench/profile.cpp),
// with the system's clock.
//
//   auto backend = std::make_unique<vorn::HeadlessBackend>();
//   backend->type({'K', vorn::K_ENTER});  // polled between records too
//   backend->answer(vorn::K_ENTER);       // only for an alert or a prompt
//   backend->answerTheRest(vorn::K_ESC, 50);  // every later wait, up to 50 times
//   backend->recordDrawings();            // the screen after every drawing as well
//   ... run ...
//   EXPECT_TRUE(backend->screens().at(0).contains("Branch"));
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// The screen as it stood at one moment.
struct Screen {
  std::vector<std::string> rows;  // each as wide as the screen
  int cursorRow = 0;
  int cursorCol = 0;

  // True when some row holds `text`.
  bool contains(std::string_view text) const {
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
    return false;
  }
};

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(int rows = 25, int cols = 80) : rows_(rows), cols_(cols) {
    drawn_.assign(rows, std::string(cols, ' '));
    drawnAttrs_.assign(rows, std::vector<uint8_t>(cols, 0));
  }

  // ---- the script
  // Keys the operator types; they reach the program in order, at a wait for a
  // key or at a poll of the keyboard between records.
  void type(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  void type(std::string_view text) {
    for (unsigned char c : text) keys_.push_back(c);
  }
  void type(int key) { keys_.push_back(key); }
  size_t keysLeft() const { return keys_.size(); }
  // A key typed only once the program waits for one (an alert, a prompt), never
  // seen by a poll of the keyboard between records. Answers come before the
  // typed keys.
  void answer(int key) { answers_.push_back(key); }
  // Once the answers are used up, `key` for every wait, at most `times` times;
  // a program that asks for more gets the typed keys and then fails for want of one.
  void answerTheRest(int key, size_t times) {
    restKey_ = key;
    restLeft_ = times;
  }
  // Runs `action` when the program waits for a key for the n-th time (from 0),
  // as if the operator did something else meanwhile.
  void onWait(size_t n, std::function<void()> action) {
    onWaitIndex_ = n;
    onWait_ = std::move(action);
  }
  void failOpen(std::string reason) { openFailure_ = std::move(reason); }
  // Keeps the screen after every drawing (drawings()), so that alerts and other
  // boxes can be looked for after they have closed.
  void recordDrawings() { recordDrawings_ = true; }

  // ---- what was drawn
  const std::string& row(int r) const { return drawn_[r]; }
  // The row with trailing blanks removed.
  std::string trimmedRow(int r) const { return test::trimmedRow(drawn_[r]); }
  Attr attr(int r, int c) const { return static_cast<Attr>(drawnAttrs_[r][c]); }
  int cursorRow() const { return cursorRow_; }
  int cursorCol() const { return cursorCol_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The screen now.
  Screen now() const { return Screen{drawn_, cursorRow_, cursorCol_}; }
  // The screen every time the program waited for a key, before it got one: a
  // form as the operator saw it before typing, an alert while it was up.
  const std::vector<Screen>& screens() const { return screens_; }
  // The rows as drawn when the program waited for its n-th key (from 0).
  const std::vector<std::string>& screenAtWait(size_t n) const { return screens_.at(n).rows; }
  size_t waits() const { return screens_.size(); }
  // The screen after every drawing, once recordDrawings() was called.
  const std::vector<Screen>& drawings() const { return drawings_; }
  // The cursor row at every bell: the console draws the screen before it rings,
  // so that is where the bell was written.
  const std::vector<int>& bellRows() const { return bellRows_; }
  int bells() const { return static_cast<int>(bellRows_.size()); }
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
    if (recordDrawings_) drawings_.push_back(now());
  }
  std::vector<int> pollKeys() override {
    ++polls_;
    std::vector<int> keys(keys_.begin(), keys_.end());
    keys_.clear();
    return keys;
  }
  int waitKey() override {
    screens_.push_back(now());
    if (onWait_ && screens_.size() - 1 == onWaitIndex_) onWait_();
    if (!answers_.empty()) return take(answers_);
    if (restLeft_ > 0) {
      --restLeft_;
      return restKey_;
    }
    if (keys_.empty()) throw HeadlessOutOfKeys();
    return take(keys_);
  }
  void bell() override { bellRows_.push_back(cursorRow_); }
  bool closesWithProgram() const override { return closesWithProgram_; }
  // Plays a console window of the program's own, which closes as it ends.
  void closeWithProgram() { closesWithProgram_ = true; }

 private:
  static int take(std::deque<int>& keys) {
    const int key = keys.front();
    keys.pop_front();
    return key;
  }

  int rows_;
  int cols_;
  std::deque<int> keys_;
  std::deque<int> answers_;
  int restKey_ = 0;
  size_t restLeft_ = 0;
  size_t onWaitIndex_ = 0;
  std::function<void()> onWait_;
  std::optional<std::string> openFailure_;
  bool recordDrawings_ = false;
  bool closesWithProgram_ = false;
  std::vector<std::string> drawn_;
  std::vector<std::vector<uint8_t>> drawnAttrs_;
  std::vector<Screen> screens_;
  std::vector<Screen> drawings_;
  std::vector<int> bellRows_;
  int cursorRow_ = 0;
  int cursorCol_ = 0;
  bool cursorVisible_ = true;
  int presents_ = 0;
  int polls_ = 0;
  bool opened_ = false;
};

}  // namespace vorn
