// A headless Runtime for the tests of MAIN, the parameters screen and the
// report: scripted keys, and the screen as it stood each time the program
// waited for a key (so a form can be read as the operator saw it before
// typing, and an alert while it was up).
#pragma once

#include <gtest/gtest.h>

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
#include "tests/support/headless_backend.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fixture.h"
#include "tests/support/screen_text.h"

namespace vorn::test {

constexpr int kRows = 25;
constexpr int kCols = 80;

// A row of the screen built from texts at their columns.
inline std::string ScreenRow(std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string row(kCols, ' ');
  for (const auto& [col, text] : parts) row.replace(static_cast<size_t>(col), text.size(), text);
  return row;
}
inline const std::string kBlankRow(kCols, ' ');

// A fresh data directory as the current directory, with a headless Runtime on a
// clock that stands at 5 March 2024. The three tables the parameters screen
// looks for are there as empty files: nothing in these tests may open them.
class AppTest : public ::testing::Test {
 protected:
  AppTest() {
    for (const char* file : {"customer.dbf", "imerch.dbf", "istock.dbf"}) Touch(file);
    auto backend = std::make_unique<HeadlessBackend>(kRows, kCols);
    backend_ = backend.get();
    backend_->open();
    runtime_ = std::make_unique<Runtime>(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2024, 3, 5)));
  }
  ~AppTest() override { runtime_.reset(); }

  static void Touch(const std::string& file) { std::ofstream(file, std::ios::binary); }

  void Type(std::initializer_list<int> keys) { backend_->type(keys); }
  size_t KeysLeft() { return backend_->keysLeft(); }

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

  DataDir dir_;
  WorkingDirectory cwd_{dir_.path()};
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::test
