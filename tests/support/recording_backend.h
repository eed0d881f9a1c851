// The headless backend with a record of what the operator saw: the screen at
// every drawing and at every wait for a key, the cursor row at every bell; and
// keys that come only once the program waits for one.
//
//   auto backend = std::make_unique<vorn::test::RecordingBackend>();
//   backend->headless().type({'K', vorn::K_ENTER});  // polled between records too
//   backend->answer(vorn::K_ENTER);                  // only for an alert or a prompt
//   backend->answerTheRest(vorn::K_ESC, 50);         // every later wait, up to 50 times
//   ... run ...
//   EXPECT_TRUE(backend->screens().at(0).contains("Branch"));
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/console/backend.h"
#include "tests/support/headless_backend.h"

namespace vorn::test {

// The screen as it stood at one moment.
struct Screen {
  std::vector<std::string> rows;  // each as wide as the screen
  int cursorRow = 0;
  int cursorCol = 0;

  // True when some row holds `text`.
  bool contains(std::string_view text) const;
};

class RecordingBackend final : public Backend {
 public:
  explicit RecordingBackend(int rows = 25, int cols = 80) : inner_(rows, cols) {}

  HeadlessBackend& headless() { return inner_; }
  const HeadlessBackend& headless() const { return inner_; }

  // The screen now.
  Screen now() const;
  // The screen after every drawing, so that alerts and other boxes can be looked
  // for after they have closed.
  const std::vector<Screen>& drawings() const { return drawings_; }
  // The screen every time the program waited for a key, before it got one: a
  // form as the operator saw it before typing, an alert while it was up.
  const std::vector<Screen>& screens() const { return screens_; }
  // The cursor row at every bell: the console draws the screen before it rings,
  // so that is where the bell was written.
  const std::vector<int>& bellRows() const { return bellRows_; }

  // A key typed only once the program waits for one (an alert, a prompt), never
  // seen by a poll of the keyboard between records. Answers come before the keys
  // typed into the headless backend.
  void answer(int key) { answers_.push_back(key); }
  // Once the answers are used up, `key` for every wait, at most `times` times;
  // a program that asks for more gets the typed keys and then fails for want of one.
  void answerTheRest(int key, size_t times) {
    restKey_ = key;
    restLeft_ = times;
  }
  // Runs `action` when the program waits for a key for the n-th time (from 0),
  // as if the operator did something else meanwhile.
  void onWait(size_t n, std::function<void()> action);

  std::optional<std::string> open() override { return inner_.open(); }
  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void present(ScreenGrid& grid) override;
  std::vector<int> pollKeys() override { return inner_.pollKeys(); }
  int waitKey() override;
  void bell() override;

 private:
  HeadlessBackend inner_;
  std::deque<int> answers_;
  int restKey_ = 0;
  size_t restLeft_ = 0;
  std::vector<Screen> drawings_;
  std::vector<Screen> screens_;
  std::vector<int> bellRows_;
  size_t onWaitIndex_ = 0;
  std::function<void()> onWait_;
};

}  // namespace vorn::test
