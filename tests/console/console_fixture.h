// A Runtime on the headless backend and a fake clock, in a fresh temporary
// directory that is the current directory while the test runs.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "runtime/console/console.h"
#include "tests/support/headless_backend.h"
#include "tests/support/screen_text.h"
#include "runtime/rt.h"
#include "tests/support/fake_clock.h"

namespace vorn::test {

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() /
           ("vorn-console-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    auto backend = std::make_unique<HeadlessBackend>(25, 80);
    auto clock = std::make_unique<FakeClock>();
    screen_ = backend.get();
    clock_ = clock.get();
    runtime_ = std::make_unique<Runtime>(std::move(backend), std::move(clock));
  }

  void TearDown() override {
    runtime_.reset();
    std::filesystem::current_path(home_);
    std::filesystem::remove_all(dir_);
  }

  // The program's grid row, trailing blanks removed.
  std::string row(int r) { return trimmedRow(runtime_->console().screen().text(r)); }

  Runtime& rt() { return *runtime_; }
  HeadlessBackend& screen() { return *screen_; }
  FakeClock& clock() { return *clock_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path home_;
  std::filesystem::path dir_;
  HeadlessBackend* screen_ = nullptr;
  FakeClock* clock_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::test
