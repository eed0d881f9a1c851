// A headless Runtime for the tests of MAIN, the parameters screen and the
// report: scripted keys, and the screen as it stood each time the program
// waited for a key (so a form can be read as the operator saw it before
// typing, and an alert while it was up).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run.h"
#include "runtime/console/alert.h"
#include "runtime/console/headless_backend.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"

namespace vorn::testing {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Screen {
  std::vector<std::string> rows;  // each kCols wide
  int cursorRow = 0;
  int cursorCol = 0;

  bool contains(std::string_view text) const {
    for (const std::string& r : rows) {
      if (r.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

// A row of the screen built from texts at their columns.
inline std::string Row(std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string row(kCols, ' ');
  for (const auto& [col, text] : parts) row.replace(static_cast<size_t>(col), text.size(), text);
  return row;
}
inline const std::string kBlankRow(kCols, ' ');

inline std::string Trimmed(const std::string& row) {
  const size_t end = row.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : row.substr(0, end + 1);
}

// The headless backend, recording the screen at every wait for a key and the
// cursor row at every bell.
class RecordingBackend final : public Backend {
 public:
  HeadlessBackend& headless() { return inner_; }
  const std::vector<Screen>& screens() const { return screens_; }
  const std::vector<int>& bellRows() const { return bellRows_; }

  Screen now() const {
    Screen s;
    for (int r = 0; r < inner_.rows(); ++r) s.rows.push_back(inner_.row(r));
    s.cursorRow = inner_.cursorRow();
    s.cursorCol = inner_.cursorCol();
    return s;
  }

  std::optional<std::string> open() override { return inner_.open(); }
  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void present(ScreenGrid& grid) override { inner_.present(grid); }
  std::vector<int> pollKeys() override { return inner_.pollKeys(); }
  int waitKey() override {
    screens_.push_back(now());
    if (onWait_ && screens_.size() - 1 == onWaitIndex_) onWait_();
    return inner_.waitKey();
  }
  // Runs `action` when the program waits for a key for the n-th time (from 0),
  // as if the operator did something else meanwhile.
  void onWait(size_t n, std::function<void()> action) {
    onWaitIndex_ = n;
    onWait_ = std::move(action);
  }
  // The console draws the screen before it rings, so the cursor is where the bell was written.
  void bell() override {
    bellRows_.push_back(inner_.cursorRow());
    inner_.bell();
  }

 private:
  HeadlessBackend inner_{kRows, kCols};
  std::vector<Screen> screens_;
  std::vector<int> bellRows_;
  size_t onWaitIndex_ = 0;
  std::function<void()> onWait_;
};

// A fresh data directory as the current directory, with a headless Runtime on a
// clock that stands at 5 March 2024. The three tables the parameters screen
// looks for are there as empty files: nothing in these tests may open them.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "-" + info->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    dir_ = std::filesystem::temp_directory_path() / ("vorn-app-" + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    previousDir_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    for (const char* file : {"customer.dbf", "imerch.dbf", "istock.dbf"}) Touch(file);

    auto backend = std::make_unique<RecordingBackend>();
    backend_ = backend.get();
    backend_->open();
    runtime_ = std::make_unique<Runtime>(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2024, 3, 5)));
  }
  ~AppTest() override {
    runtime_.reset();
    std::filesystem::current_path(previousDir_);
    std::filesystem::remove_all(dir_);
  }

  static void Touch(const std::string& file) { std::ofstream(file, std::ios::binary); }

  void Type(std::initializer_list<int> keys) { backend_->headless().type(keys); }
  size_t KeysLeft() { return backend_->headless().keysLeft(); }

  // Runs f as the program; returns its exit status.
  int RunProgram(const std::function<void()>& f) { return runtime_->run(f); }

  const std::vector<Screen>& Screens() const { return backend_->screens(); }
  const Screen& ScreenAt(size_t wait) const { return backend_->screens().at(wait); }
  Screen Final() const { return backend_->now(); }
  Settings& RuntimeSettings() { return runtime_->settings(); }

  // Every line of the alert box for this text shows somewhere on the screen.
  static void ExpectAlert(const Screen& screen, std::string_view text, const std::vector<std::string>& options = {}) {
    const AlertLayout layout = layoutAlert(text, options, kRows, kCols);
    for (const std::string& line : layout.lines) EXPECT_TRUE(screen.contains(line)) << "alert line: " << line;
  }
  static bool AnyAlert(const std::vector<Screen>& screens, std::string_view fragment) {
    for (const Screen& s : screens) {
      if (s.contains(fragment)) return true;
    }
    return false;
  }

  std::filesystem::path dir_;
  std::filesystem::path previousDir_;
  RecordingBackend* backend_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::testing
