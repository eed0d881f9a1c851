// A small data directory for one phase (tests/support: Talvik tables written
// from rows, read back afterwards), made the working directory for the test; a
// fresh headless Runtime for every run of the phase, with keys typed ahead,
// answers for the program's waits, the screens it drew, and a clock of the test's
// choosing.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "tests/support/headless_backend.h"
#include "runtime/keys.h"
#include "runtime/platform/file.h"
#include "runtime/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fixture.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {

inline const Date kToday = Date::fromYmd(2024, 3, 5);

class PhaseTest : public ::testing::Test {
 protected:
  PhaseTest();
  ~PhaseTest() override;

  // ---- tables
  // Writes `table` with the rows (blank fields where a row names none) and its
  // index files; the rows whose positions are in `deleted` are marked deleted.
  void write(const tools::TableSpec& table, const std::vector<Row>& rows, const std::set<size_t>& deleted = {});
  void write(std::string_view table, const std::vector<Row>& rows, const std::set<size_t>& deleted = {}) {
    write(tools::talvikTable(table), rows, deleted);
  }

  std::string path(std::string_view file) const { return dir_.file(file); }
  std::vector<uint8_t> fileBytes(std::string_view file) const;
  uint32_t count(std::string_view table) const { return dir_.count(table); }
  Value get(std::string_view table, uint32_t recno, std::string_view field) const {
    return dir_.record(table, recno).get(field);
  }
  // Record bytes (deletion flag first) with the bytes of `except` blanked out,
  // to compare everything a phase must not touch.
  std::vector<uint8_t> recordExcept(std::string_view table, uint32_t recno,
                                    const std::vector<std::string_view>& except = {}) const;
  // Walks the index file and checks it against its table; returns its (key, recno) entries.
  std::vector<std::pair<std::string, uint32_t>> verifyIndex(std::string_view table, std::string_view index) const;

  // Holds a table as another program would: open and locked exclusively.
  platform::File hold(std::string_view file) const;

  // ---- running
  // Keys the operator types (they go to the type-ahead buffer as the program polls).
  void type(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  // Enter typed `n` times once the program waits: for alerts and the report's prompts.
  void answerEnters(int n) { answers_.insert(answers_.end(), static_cast<size_t>(n), K_ENTER); }
  void useClock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }
  // Runs `body` as the program, after the run-wide settings, in a fresh Runtime; the exit status.
  int runProgram(const std::function<void()>& body);
  int runPhase(void (*phase)(vorn::Run&)) {
    return runProgram([this, phase] { phase(run); });
  }
  // The screen as last drawn.
  std::string screenRow(int r) const { return backend_->row(r); }
  std::string screenText(int r, int col, int width) const {
    return backend_->row(r).substr(static_cast<size_t>(col), static_cast<size_t>(width));
  }
  // Whole screen, one line per row, trailing blanks removed (for messages of failed checks).
  std::string screen() const;
  // True when some row of the screen holds `text`.
  bool onScreen(std::string_view text) const { return backend_->now().contains(text); }
  // True when some drawing of the screen had `text` on one of its rows.
  bool drawn(std::string_view text) const;
  // True when the alert with this text (";" breaks lines) was on the screen at some drawing.
  bool alertShown(std::string_view text) const;

  // The run's parameters and statistics, kept from one runProgram to the next.
  vorn::Run run;
  // A new run record for branch `cBranch`, the other parameters at their start values.
  void newRun(const std::string& cBranch) {
    run = vorn::Run{};
    run.params.cBranch = cBranch;
  }

 private:
  DataDir dir_;
  WorkingDirectory cwd_{dir_.path()};
  std::vector<int> keys_;
  std::vector<int> answers_;
  std::unique_ptr<Clock> clock_;
  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::test
