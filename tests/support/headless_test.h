// The fixture of the tests that run the program, or a part of it, without a
// terminal: a fresh data directory made the working directory (Talvik tables
// written from rows, read back afterwards), and for every run a fresh
// HeadlessRun (tests/support/fixture.h) with the keys typed ahead, answers for
// the program's waits and a clock at 5 March 2024 unless the test gives its own.
// The screens of the last run are read afterwards: as the operator saw them at
// each wait, after every drawing, and as last drawn.
//
//   class ParametersTest : public HeadlessTest {};
//   TEST_F(ParametersTest, EscapeAtTheFirstQuestion) {
//     type({K_ESC});
//     EXPECT_EQ(runProgram([] { MAIN(); }), kExitNormal);
//     EXPECT_TRUE(screenAt(0).contains(kModePrompt));
//   }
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
#include "runtime/base/keys.h"
#include "runtime/platform/file.h"
#include "runtime/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fixture.h"
#include "tests/support/headless_backend.h"
#include "tests/support/screen_text.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {

inline const Date kToday = Date::fromYmd(2024, 3, 5);

constexpr int kRows = 25;
constexpr int kCols = 80;

// A row of the screen built from texts at their columns.
inline std::string ScreenRow(std::initializer_list<std::pair<int, std::string_view>> parts) {
  std::string row(kCols, ' ');
  for (const auto& [col, text] : parts) row.replace(static_cast<size_t>(col), text.size(), text);
  return row;
}
inline const std::string kBlankRow(kCols, ' ');

class HeadlessTest : public ::testing::Test {
 protected:
  HeadlessTest();
  ~HeadlessTest() override;

  // ---- the data directory
  // An empty file: a table that is there but must not be opened.
  void touch(std::string_view file) const;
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

  // ---- before a run
  // Keys the operator types (they go to the type-ahead buffer as the program polls).
  void type(std::initializer_list<int> keys) { keys_.insert(keys_.end(), keys); }
  // Enter typed `n` times once the program waits: for alerts and the report's prompts.
  void answerEnters(int n) { answers_.insert(answers_.end(), static_cast<size_t>(n), K_ENTER); }
  // The clock of the next run.
  void useClock(std::unique_ptr<Clock> clock) { clock_ = std::move(clock); }

  // ---- running
  // Runs `body` as the program in the next run's Runtime; its exit status. A wait
  // for a key when none is left fails the test, with the screen (-1).
  int runProgram(const std::function<void()>& body);
  // The same after the run-wide settings, as MAIN makes them before the phases.
  int runAfterSettings(const std::function<void()>& body) {
    return runProgram([&body] {
      APPLYENVIRONMENT();
      body();
    });
  }
  int runPhase(void (*phase)(vorn::Run&)) {
    return runAfterSettings([this, phase] { phase(run); });
  }

  // The backend and the settings of the next run before it, of the last run after it.
  HeadlessBackend& backend() { return current().backend(); }
  Settings& settings() { return current().runtime().settings(); }
  // Keys typed and not read by the last run.
  size_t keysLeft() { return backend().keysLeft(); }

  // ---- the screens of the last run
  // As the operator saw them each time the program waited for a key.
  const std::vector<Screen>& screens() { return backend().screens(); }
  const Screen& screenAt(size_t wait) { return backend().screens().at(wait); }
  // As last drawn.
  Screen finalScreen() { return backend().now(); }
  std::string screenRow(int r) { return backend().row(r); }
  std::string trimmedScreenRow(int r) { return backend().trimmedRow(r); }
  std::string screenText(int r, int col, int width) {
    return backend().row(r).substr(static_cast<size_t>(col), static_cast<size_t>(width));
  }
  // Whole screen, one line per row, trailing blanks removed (for messages of failed checks).
  std::string screen();
  // True when some row of the screen holds `text`.
  bool onScreen(std::string_view text) { return backend().now().contains(text); }
  // True when some drawing of the screen had `text` on one of its rows.
  bool drawn(std::string_view text);
  // True when the alert with this text (";" breaks lines) was on the screen at some drawing.
  bool alertShown(std::string_view text);
  // Every line of the alert box for this text shows somewhere on the screen.
  static void expectAlert(const Screen& screen, std::string_view text, const std::vector<std::string>& options = {});
  static bool anyAlert(const std::vector<Screen>& screens, std::string_view fragment);

  // The run's parameters and statistics, kept from one run to the next.
  vorn::Run run;
  // A new run record for branch `cBranch`, the other parameters at their start values.
  void newRun(const std::string& cBranch) {
    run = vorn::Run{};
    run.params.cBranch = cBranch;
  }

  DataDir dir_;

 private:
  // The next run's session before it runs, the last run's after it.
  HeadlessRun& current();

  WorkingDirectory cwd_{dir_.path()};
  std::vector<int> keys_;
  std::vector<int> answers_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<HeadlessRun> next_;
  std::unique_ptr<HeadlessRun> last_;
};

}  // namespace vorn::test
