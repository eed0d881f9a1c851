#include "tests/phases/phase_fixture.h"

#include <fstream>
#include <iterator>
#include <random>

#include "runtime/console/alert.h"
#include "runtime/rt.h"
#include "runtime/table/field.h"
#include "runtime/table/ntx_index.h"
#include "tools/lib/dbf_files.h"

namespace vorn::phasetest {

namespace fs = std::filesystem;

PhaseTest::PhaseTest() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "-" + info->name();
  for (char& c : name)
    if (c == '/') c = '-';
  std::random_device random;
  dir_ = fs::temp_directory_path() / ("vorn-phase-" + name + "-" + std::to_string(random()));
  fs::create_directories(dir_);
  oldCwd_ = fs::current_path();
  fs::current_path(dir_);
}

PhaseTest::~PhaseTest() {
  runtime_.reset();
  std::error_code ignored;
  fs::current_path(oldCwd_, ignored);
  fs::remove_all(dir_, ignored);
}

void PhaseTest::write(const tools::TableSpec& spec, const std::vector<Row>& rows, const std::set<size_t>& deleted) {
  tools::TableOutput out(dir_.string(), spec, Date::fromYmd(2024, 1, 2));
  tools::RecordBuffer record(spec);
  for (size_t i = 0; i < rows.size(); ++i) {
    record.clear();
    for (const auto& [field, value] : rows[i]) record.set(field, value);
    record.setDeleted(deleted.count(i) > 0);
    out.append(record);
  }
  out.finish();
  written_.insert(spec.name);
}

void PhaseTest::writeMissingTablesEmpty() {
  for (const tools::TableSpec& spec : tools::talvikSchema())
    if (!written_.count(spec.name)) write(spec, {});
}

std::vector<uint8_t> PhaseTest::fileBytes(std::string_view file) const {
  std::ifstream in(path(file), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t PhaseTest::count(std::string_view table) const {
  return tools::DbfReader(path(std::string(table) + ".dbf")).header().count;
}

Value PhaseTest::get(std::string_view table, uint32_t recno, std::string_view field) const {
  tools::DbfReader reader(path(std::string(table) + ".dbf"));
  const std::vector<FieldDesc>& fields = reader.header().fields;
  const int i = findField(fields, field);
  if (i < 0) throw std::runtime_error("no field " + std::string(field) + " in " + std::string(table));
  const std::vector<uint8_t> record = reader.record(recno);
  return decodeField(fields[static_cast<size_t>(i)], record.data());
}

std::vector<uint8_t> PhaseTest::recordExcept(std::string_view table, uint32_t recno,
                                             const std::vector<std::string_view>& except) const {
  tools::DbfReader reader(path(std::string(table) + ".dbf"));
  std::vector<uint8_t> record = reader.record(recno);
  for (std::string_view name : except) {
    const int i = findField(reader.header().fields, name);
    if (i < 0) throw std::runtime_error("no field " + std::string(name) + " in " + std::string(table));
    const FieldDesc& f = reader.header().fields[static_cast<size_t>(i)];
    std::fill_n(record.begin() + f.offset, f.length, static_cast<uint8_t>('#'));
  }
  return record;
}

std::vector<std::pair<std::string, uint32_t>> PhaseTest::verifyIndex(std::string_view table,
                                                                    std::string_view index) const {
  tools::DbfReader reader(path(std::string(table) + ".dbf"));
  const uint32_t records = reader.header().count;
  auto ntx = NtxIndex::open(path(std::string(index) + ".ntx"), reader.header().fields, table);
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const NtxIndex::Entry& e : ntx->verify(records)) {
    EXPECT_EQ(e.key, ntx->keyOf(reader.record(e.recno).data())) << "record " << e.recno;
    entries.emplace_back(e.key, e.recno);
  }
  ntx->close();
  EXPECT_EQ(entries.size(), records) << index << " must hold one key per record of " << table;
  return entries;
}

platform::File PhaseTest::hold(std::string_view file) const {
  platform::File f = platform::File::open(path(file), platform::File::Mode::ReadWrite);
  if (!f.tryLockExclusive()) throw std::runtime_error("could not hold " + std::string(file));
  return f;
}

int PhaseTest::runProgram(const std::function<void()>& body) {
  runtime_.reset();
  auto backend = std::make_unique<RecordingBackend>();
  backend_ = backend.get();
  for (int key : keys_) backend->headless().type(key);
  for (int key : answers_) backend->answer(key);
  keys_.clear();
  answers_.clear();
  if (auto reason = backend->open()) throw std::runtime_error(*reason);
  std::unique_ptr<Clock> clock = clock_ ? std::move(clock_) : std::make_unique<FakeClock>(kToday);
  runtime_ = std::make_unique<Runtime>(std::move(backend), std::move(clock));
  try {
    return runtime_->run([&body] {
    // The run-wide settings MAIN makes before the phases.
    SET(kSetDateFormat, "dd/mm/yy");
    SET(kSetEpoch, 1950);
    SET(kSetExclusive, false);
    SET(kSetDeleted, true);
    SETCANCEL(false);
    SET(kSetTypeahead, 52);
    body();
    });
  } catch (const HeadlessOutOfKeys&) {
    std::string last;
    if (!backend_->drawings().empty())
      for (const std::string& row : backend_->drawings().back()) last += TRIM(row) + "\n";
    ADD_FAILURE() << "the program waited for a key; the screen:\n" << last;
    return -1;
  }
}

std::string PhaseTest::screen() const {
  std::string out;
  for (int r = 0; r < backend_->rows(); ++r) out += backend_->headless().trimmedRow(r) + "\n";
  return out;
}

bool PhaseTest::onScreen(std::string_view text) const {
  for (int r = 0; r < backend_->rows(); ++r)
    if (backend_->headless().row(r).find(text) != std::string::npos) return true;
  return false;
}

bool PhaseTest::drawn(std::string_view text) const {
  for (const std::vector<std::string>& rows : backend_->drawings())
    for (const std::string& row : rows)
      if (row.find(text) != std::string::npos) return true;
  return false;
}

bool PhaseTest::alertShown(std::string_view text) const {
  const AlertLayout layout = layoutAlert(text, {}, backend_->rows(), backend_->cols());
  for (const std::vector<std::string>& rows : backend_->drawings()) {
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

}  // namespace vorn::phasetest
