/*
 * Runs a phase as a headless program over tables in a data directory and lets a test look at the
 * outcome. Tables are written first, runProgram then builds a new runtime with the waiting keys
 * and answers, and the other methods read the files or the recorded screens. backend_ points into
 * the runtime, so the screen methods need a run before them and show the latest one. Keys, answers
 * and a clock set by the test serve a single run.
 */
#include "tests/phases/phase_fixture.h"

#include <algorithm>
#include <stdexcept>

#include "app/run.h"
#include "runtime/console/alert.h"
#include "runtime/rt.h"
#include "runtime/table/field.h"
#include "runtime/table/ntx_index.h"
#include "tests/support/screen_text.h"

namespace vorn::test {

PhaseTest::PhaseTest() = default;

// The runtime closes its tables while the working directory is still the data directory.
PhaseTest::~PhaseTest() { runtime_.reset(); }

// Deletion marks go on a copy of the rows; positions past the end are ignored.
void PhaseTest::write(const tools::TableSpec& table, const std::vector<Row>& rows, const std::set<size_t>& deleted) {
  std::vector<Row> marked = rows;
  for (size_t i : deleted)
    if (i < marked.size()) marked[i] = marked[i].deleted();
  WriteOptions options;
  // A fixed date keeps the written files the same on whatever day the tests run.
  options.updated = Date::fromYmd(2024, 1, 2);
  dir_.write(table, marked, options);
}

std::vector<uint8_t> PhaseTest::fileBytes(std::string_view file) const {
  const std::string bytes = dir_.bytes(file);
  return {bytes.begin(), bytes.end()};
}

// Masks the named fields with '#' so that two copies of a record can be compared on everything
// else, the deletion flag included. An unknown name throws, as a misspelt one would otherwise mask
// nothing.
std::vector<uint8_t> PhaseTest::recordExcept(std::string_view table, uint32_t recno,
                                             const std::vector<std::string_view>& except) const {
  const std::vector<FieldDesc> fields = dir_.fields(table);
  std::vector<uint8_t> record = dir_.rawRecord(table, recno);
  for (std::string_view name : except) {
    const int i = findField(fields, name);
    if (i < 0) throw std::runtime_error("no field " + std::string(name) + " in " + std::string(table));
    const FieldDesc& f = fields[static_cast<size_t>(i)];
    std::fill_n(record.begin() + f.offset, f.length, static_cast<uint8_t>('#'));
  }
  return record;
}

// Recomputes each entry's key from the raw record, then checks that there are as many entries as
// records. The entries are returned for the caller to check further.
std::vector<std::pair<std::string, uint32_t>> PhaseTest::verifyIndex(std::string_view table,
                                                                    std::string_view index) const {
  const uint32_t records = dir_.count(table);
  auto ntx = NtxIndex::open(path(std::string(index) + ".ntx"), dir_.fields(table), table);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const NtxIndex::Entry& e : ntx->verify(records)) {
    EXPECT_EQ(e.key, ntx->keyOf(dir_.rawRecord(table, e.recno).data())) << "record " << e.recno;
    entries.emplace_back(e.key, e.recno);
  }
  ntx->close();
  EXPECT_EQ(entries.size(), records) << index << " must hold one key per record of " << table;
  return entries;
}

// The lock lasts as long as the returned File, so the caller must keep it.
platform::File PhaseTest::hold(std::string_view file) const {
  platform::File f = platform::File::open(path(file), platform::File::Mode::ReadWrite);
  if (!f.tryLockExclusive()) throw std::runtime_error("could not hold " + std::string(file));
  return f;
}

int PhaseTest::runProgram(const std::function<void()>& body) {
  runtime_.reset();
  auto backend = std::make_unique<HeadlessBackend>();
  // The pointer is taken now because the backend itself moves into the runtime below.
  backend_ = backend.get();
  backend->recordDrawings();
  for (int key : keys_) backend->type(key);
  for (int key : answers_) backend->answer(key);
  keys_.clear();
  answers_.clear();
  if (auto reason = backend->open()) throw std::runtime_error(*reason);
  // Moving clock_ out leaves it null, so the next run is back at kToday unless the test sets
  // another clock.
  std::unique_ptr<Clock> clock = clock_ ? std::move(clock_) : std::make_unique<FakeClock>(kToday);
  runtime_ = std::make_unique<Runtime>(std::move(backend), std::move(clock));
  try {
    return runtime_->run([&body] {
      APPLYENVIRONMENT();  // as MAIN does before the phases
      body();
    });
  } catch (const HeadlessOutOfKeys&) {
    std::string last;
    if (!backend_->drawings().empty())
      for (const std::string& row : backend_->drawings().back().rows) last += trimmedRow(row) + "\n";
    ADD_FAILURE() << "the program waited for a key; the screen:\n" << last;
    return -1;
  }
}

std::string PhaseTest::screen() const {
  std::string out;
  for (int r = 0; r < backend_->rows(); ++r) out += backend_->trimmedRow(r) + "\n";
  return out;
}

// Searches every recorded drawing, since a message may be gone from the final screen.
bool PhaseTest::drawn(std::string_view text) const {
  for (const Screen& drawing : backend_->drawings())
    if (drawing.contains(text)) return true;
  return false;
}

bool PhaseTest::alertShown(std::string_view text) const {
  // Laying the text out for the same screen size breaks the lines as the program does.
  const AlertLayout layout = layoutAlert(text, {}, backend_->rows(), backend_->cols());
  for (const Screen& drawing : backend_->drawings()) {
    const std::vector<std::string>& rows = drawing.rows;
    // Every line of the box, each on a row below the one before.
    size_t r = 0;
    bool all = true;
    // The row only moves forward: if the first line is found on row 10, the search for the second
    // starts at row 11.
    for (const std::string& line : layout.lines) {
      while (r < rows.size() && rows[r].find(line) == std::string::npos) ++r;
      if (r == rows.size()) {
        all = false;
        break;
      }
      ++r;
    }
    if (all) return true;
  }
  return false;
}

}  // namespace vorn::test
