// A small data directory for one phase: Talvik tables written from rows given
// as field -> value maps, a headless Runtime with scripted keys to run the phase
// in, and the tables read back afterwards.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/run.h"
#include "runtime/console/headless_backend.h"
#include "runtime/keys.h"
#include "runtime/platform/file.h"
#include "runtime/runtime.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::phasetest {

using Row = std::map<std::string, Value, std::less<>>;

// A clock that moves on one day at every reading of the date, so two entries
// written one after the other lie on both sides of a midnight.
class SteppingClock final : public Clock {
 public:
  explicit SteppingClock(Date first) : next_(first) {}
  Date today() override {
    const Date d = next_;
    next_ = Date::fromJulian(next_.julian() + 1);
    return d;
  }
  int64_t monotonicMs() override { return ms_ += 5; }

 private:
  Date next_;
  int64_t ms_ = 1'000'000;
};

inline const Date kToday = Date::fromYmd(2024, 3, 5);

// The headless backend, keeping a copy of the screen every time it is drawn, so
// that alerts and other boxes can be looked for after they have closed.
class RecordingBackend final : public Backend {
 public:
  HeadlessBackend& headless() { return inner_; }
  const HeadlessBackend& headless() const { return inner_; }
  const std::vector<std::vector<std::string>>& drawings() const { return drawings_; }
  // Keys typed only once the program waits for one (an alert, a prompt), never
  // seen by a poll of the keyboard between records.
  void answer(int key) { answers_.push_back(key); }

  std::optional<std::string> open() override { return inner_.open(); }
  int rows() const override { return inner_.rows(); }
  int cols() const override { return inner_.cols(); }
  void present(ScreenGrid& grid) override {
    inner_.present(grid);
    std::vector<std::string> rows;
    for (int r = 0; r < inner_.rows(); ++r) rows.push_back(inner_.row(r));
    drawings_.push_back(std::move(rows));
  }
  std::vector<int> pollKeys() override { return inner_.pollKeys(); }
  int waitKey() override {
    if (answers_.empty()) return inner_.waitKey();
    const int key = answers_.front();
    answers_.pop_front();
    return key;
  }
  void bell() override { inner_.bell(); }

 private:
  HeadlessBackend inner_;
  std::deque<int> answers_;
  std::vector<std::vector<std::string>> drawings_;
};

class PhaseTest : public ::testing::Test {
 protected:
  PhaseTest();
  ~PhaseTest() override;

  // ---- tables
  // Writes `spec` with the rows (blank fields where a row names none) and its
  // index files; the rows whose positions are in `deleted` are marked deleted.
  void write(const tools::TableSpec& spec, const std::vector<Row>& rows, const std::set<size_t>& deleted = {});
  void write(std::string_view table, const std::vector<Row>& rows, const std::set<size_t>& deleted = {}) {
    write(tools::talvikTable(table), rows, deleted);
  }
  // Every Talvik table, empty, except those already written.
  void writeMissingTablesEmpty();

  std::string path(std::string_view file) const { return (dir_ / std::string(file)).string(); }
  std::vector<uint8_t> fileBytes(std::string_view file) const;
  uint32_t count(std::string_view table) const;
  Value get(std::string_view table, uint32_t recno, std::string_view field) const;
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
  std::string screenRow(int r) const { return backend_->headless().row(r); }
  std::string screenText(int r, int col, int width) const {
    return backend_->headless().row(r).substr(static_cast<size_t>(col), static_cast<size_t>(width));
  }
  // Whole screen, one line per row, trailing blanks removed (for messages of failed checks).
  std::string screen() const;
  // True when some row of the screen holds `text`.
  bool onScreen(std::string_view text) const;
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
  std::filesystem::path dir_;
  std::filesystem::path oldCwd_;
  std::set<std::string> written_;
  std::vector<int> keys_;
  std::vector<int> answers_;
  std::unique_ptr<Clock> clock_;
  RecordingBackend* backend_ = nullptr;
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::phasetest
