/*
 * Carries a test through script, run and reading back: gathered keys and answers go to a session's
 * headless backend, the body runs in that session, and its recorded screens are searched
 * afterwards. The session sits in next_ until it runs and in last_ from then on. The other methods
 * write tables into the data directory and check records and index files.
 */
#include "tests/support/headless_test.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "runtime/console/alert.h"
#include "runtime/table/format/field.h"
#include "runtime/table/files/ntx_index.h"

namespace vorn::test {

HeadlessTest::HeadlessTest() = default;

// The runs' runtimes close their tables while the working directory is still the data directory.
HeadlessTest::~HeadlessTest() {
  next_.reset();
  last_.reset();
}

void HeadlessTest::touch(std::string_view file) const { std::ofstream(path(file), std::ios::binary); }

// The marks go on a copy, so the caller's rows stay as they were; positions in `deleted` past the
// last row are ignored.
void HeadlessTest::write(const tools::TableSpec& table, const std::vector<Row>& rows, const std::set<size_t>& deleted) {
  std::vector<Row> marked = rows;
  for (size_t i : deleted)
    if (i < marked.size()) marked[i] = marked[i].deleted();
  WriteOptions options;
  options.updated = Date::fromYmd(2024, 1, 2);
  dir_.write(table, marked, options);
}

std::vector<uint8_t> HeadlessTest::fileBytes(std::string_view file) const {
  const std::string bytes = dir_.bytes(file);
  return {bytes.begin(), bytes.end()};
}

// Excepted fields are filled with '#' whatever they held, so two records read this way can differ
// only in the other bytes. An unknown name throws, or a misspelled field would stay in the
// comparison.
std::vector<uint8_t> HeadlessTest::recordExcept(std::string_view table, uint32_t recno,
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

std::vector<std::pair<std::string, uint32_t>> HeadlessTest::verifyIndex(std::string_view table,
                                                                        std::string_view index) const {
  const uint32_t records = dir_.count(table);
  auto ntx = NtxIndex::open(path(std::string(index) + ".ntx"), dir_.fields(table), table);
  std::vector<std::pair<std::string, uint32_t>> entries;
  // The key is computed again from the record the entry points to, which shows a stale key; the
  // count below shows missing or surplus ones.
  for (const NtxIndex::Entry& e : ntx->verify(records)) {
    EXPECT_EQ(e.key, ntx->keyOf(dir_.rawRecord(table, e.recno).data())) << "record " << e.recno;
    entries.emplace_back(e.key, e.recno);
  }
  ntx->close();
  EXPECT_EQ(entries.size(), records) << index << " must hold one key per record of " << table;
  return entries;
}

platform::File HeadlessTest::hold(std::string_view file) const {
  platform::File f = platform::File::open(path(file), platform::File::Mode::ReadWrite);
  if (!f.tryLockExclusive()) throw std::runtime_error("could not hold " + std::string(file));
  return f;
}

// Moving clock_ out leaves it null, so a test's clock serves one run, and it must be set before
// that run's session is made here.
HeadlessRun& HeadlessTest::current() {
  if (next_) return *next_;
  if (last_) return *last_;
  next_ = std::make_unique<HeadlessRun>(dir_, clock_ ? std::move(clock_) : std::make_unique<FakeClock>(kToday));
  next_->backend().recordDrawings();
  return *next_;
}

int HeadlessTest::runProgram(const std::function<void()>& body) {
  if (!next_) {
    // The finished session must go first, or current() would hand it back instead of making a new
    // one.
    last_.reset();
    current();
  }
  HeadlessRun& session = *next_;
  for (int key : keys_) session.backend().type(key);
  for (int key : answers_) session.backend().answer(key);
  keys_.clear();
  answers_.clear();
  // Moved before the body runs, so that backend() finds this session during the run and after a
  // failed one; `session` stays valid, as only the pointer changes hands.
  last_ = std::move(next_);
  try {
    return session.run(body);
  } catch (const HeadlessOutOfKeys&) {
    std::string last;
    if (!session.backend().drawings().empty())
      for (const std::string& row : session.backend().drawings().back().rows) last += trimmedRow(row) + "\n";
    ADD_FAILURE() << "the program waited for a key; the screen:\n" << last;
    return -1;
  }
}

std::string HeadlessTest::screen() {
  std::string out;
  for (int r = 0; r < backend().rows(); ++r) out += backend().trimmedRow(r) + "\n";
  return out;
}

bool HeadlessTest::drawn(std::string_view text) {
  for (const Screen& drawing : backend().drawings())
    if (drawing.contains(text)) return true;
  return false;
}

// Searches from the top down: a line found on row 10 sends the search for the next to row 11, so
// two equal lines need two rows. Other rows may lie between them.
bool HeadlessTest::alertShown(std::string_view text) {
  const AlertLayout layout = layoutAlert(text, {}, backend().rows(), backend().cols());
  for (const Screen& drawing : backend().drawings()) {
    const std::vector<std::string>& rows = drawing.rows;
    // Every line of the box, each on a row below the one before.
    size_t r = 0;
    bool all = true;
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

// Takes the lines in any order, and uses kRows and kCols because a static method has no backend to
// ask.
void HeadlessTest::expectAlert(const Screen& screen, std::string_view text, const std::vector<std::string>& options) {
  const AlertLayout layout = layoutAlert(text, options, kRows, kCols);
  for (const std::string& line : layout.lines) EXPECT_TRUE(screen.contains(line)) << "alert line: " << line;
}

bool HeadlessTest::anyAlert(const std::vector<Screen>& screens, std::string_view fragment) {
  for (const Screen& s : screens) {
    if (s.contains(fragment)) return true;
  }
  return false;
}

}  // namespace vorn::test
