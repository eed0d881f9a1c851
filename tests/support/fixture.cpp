/*
 * Gives tests a scratch directory whose tables are written from rows and decoded back into values,
 * and a Runtime that works inside it without a real screen. Rows go through one record buffer into
 * the table writer, while each read opens the file anew and so shows what is on disk at that
 * moment. Snapshots copy whole files into memory, and the comparison functions work on those
 * copies alone. The working directory belongs to the whole process, so objects that change it must
 * be destroyed in the reverse order of their making.
 */
#include "tests/support/fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "runtime/console/console.h"
#include "tests/support/headless_backend.h"
#include "runtime/console/screen.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "runtime/table/format/field.h"
#include "runtime/base/text.h"
#include "tests/support/fake_clock.h"
#include "tools/lib/check.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/ntx_builder.h"

namespace fs = std::filesystem;

namespace vorn::test {

namespace {

bool sameName(std::string_view a, std::string_view b) { return UPPER(a) == UPPER(b); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file is an error here, unlike in fileText(), which returns an empty text for it.
  if (!in) throw RuntimeError(ErrorKind::NoFile, "cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes start at the deletion flag, and decodeField() gets that same start for every field,
// because the descriptor's offset counts from the beginning of the record.
Record decodeRecord(const std::vector<FieldDesc>& fields, uint32_t recno, const uint8_t* bytes) {
  Record r;
  r.recno = recno;
  r.deleted = bytes[0] == '*';
  r.fields.reserve(fields.size());
  for (const FieldDesc& f : fields) r.fields.emplace_back(f.name, decodeField(f, bytes));
  return r;
}

}  // namespace

// ------------------------------------------------------------------ Record

const Value& Record::get(std::string_view field) const {
  for (const auto& [name, value] : fields)
    if (sameName(name, field)) return value;
  RuntimeError e(ErrorKind::NoField, "record " + std::to_string(recno) + " has no field " + std::string(field));
  e.field = std::string(field);
  throw e;
}

bool Record::has(std::string_view field) const {
  for (const auto& entry : fields)
    if (sameName(entry.first, field)) return true;
  return false;
}

// ------------------------------------------------------------------ DataDir

DataDir::DataDir() {
  std::random_device device;
  const fs::path base = fs::temp_directory_path();
  // create_directory() returns false when the directory is already there, so a taken name leads to
  // another try; other failures throw and end the loop. The attempt number changes the name even
  // if the device repeats a value.
  for (int attempt = 0;; ++attempt) {
    fs::path candidate = base / ("vorn-test-" + std::to_string(device()) + std::to_string(attempt));
    if (fs::create_directory(candidate)) {
      path_ = candidate.generic_string();  // forward slashes on every system, as the program names its files
      return;
    }
  }
}

DataDir::~DataDir() {
  // With an error code a failed removal is ignored instead of throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string DataDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

bool DataDir::exists(std::string_view name) const { return fs::exists(file(name)); }

void DataDir::write(std::string_view table, const std::vector<Row>& rows, const WriteOptions& options) {
  write(tools::talvikTable(table), rows, options);
}

void DataDir::write(const tools::TableSpec& layout, const std::vector<Row>& rows, const WriteOptions& options) {
  // A copy, so that dropping the indexes leaves the caller's layout as it was. The writer and the
  // record buffer are both made from this copy and so agree on the fields.
  tools::TableSpec written = layout;
  if (!options.indexes) written.indexes.clear();
  tools::TableOutput out(path_, written, options.updated, options.version);
  tools::RecordBuffer record(written);
  for (const Row& row : rows) {
    // One buffer serves all rows. Without the clearing, a field that this row does not name would
    // keep the value of the row before.
    record.clear();
    record.setDeleted(row.isDeleted());
    for (const auto& [field, value] : row.values()) record.set(field, value);
    out.append(record);
  }
  out.finish();
}

void DataDir::fillMissingTables() {
  for (const tools::TableSpec& table : tools::talvikSchema()) {
    // Only the .dbf file decides: a table the test has written itself is left alone, whatever
    // index files it has.
    if (exists(table.name + ".dbf")) continue;
    if (table.name == "control") {
      // The order fixes the record numbers: NUMBERS is record 1 and DEBTORS record 2. The balances
      // of DEBTORS are written as zeros, while fields not named here stay blank.
      write(table, {Row{{"descrip", "NUMBERS"}},
                    Row{{"descrip", "DEBTORS"}, {"bal_upto30", 0}, {"bal_upto60", 0}, {"bal_upto90", 0},
                        {"bal_over90", 0}, {"bal_total", 0}}});
    } else {
      write(table, {});
    }
  }
}

tools::SampleSummary DataDir::writeSample(uint64_t items, uint64_t seed) {
  return tools::writeSample(path_, tools::SampleOptions{items, seed});
}

std::vector<Record> DataDir::read(std::string_view table) const {
  tools::DbfReader reader(file(std::string(table) + ".dbf"));
  std::vector<Record> records;
  // next() returns null after the last record. recno() is read after the step, so it is the number
  // of the record just returned.
  while (const uint8_t* bytes = reader.next())
    records.push_back(decodeRecord(reader.header().fields, reader.recno(), bytes));
  return records;
}

Record DataDir::record(std::string_view table, uint32_t recno) const {
  tools::DbfReader reader(file(std::string(table) + ".dbf"));
  // The decoding is done within this one expression, so the bytes are still alive even if record()
  // returns a temporary.
  return decodeRecord(reader.header().fields, recno, reader.record(recno).data());
}

uint32_t DataDir::count(std::string_view table) const {
  // Taken from the header without walking the records, so those marked deleted are counted too.
  return tools::DbfReader(file(std::string(table) + ".dbf")).header().count;
}

std::vector<FieldDesc> DataDir::fields(std::string_view table) const {
  return tools::DbfReader(file(std::string(table) + ".dbf")).header().fields;
}

std::vector<uint8_t> DataDir::rawRecord(std::string_view table, uint32_t recno) const {
  return tools::DbfReader(file(std::string(table) + ".dbf")).record(recno);
}

std::string DataDir::bytes(std::string_view name) const { return readFile(file(name)); }

void DataDir::setBytes(std::string_view name, const std::string& bytes) {
  std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw RuntimeError(ErrorKind::Io, "cannot write " + file(name));
}

std::map<std::string, std::string> DataDir::snapshot() const {
  std::map<std::string, std::string> files;
  // Subdirectories are skipped. The keys are bare file names, so snapshots of two different
  // directories can be compared with each other.
  for (const auto& entry : fs::directory_iterator(path_))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path().string());
  return files;
}

void DataDir::removeFile(std::string_view name) { fs::remove(file(name)); }

// Reads the field layout from the table's own header, then passes each record the reader returns
// to the builder with its number. finish() has to follow the last add().
void DataDir::writeIndex(std::string_view table, std::string_view index, std::string_view expression) const {
  tools::DbfReader reader(file(std::string(table) + ".dbf"));
  NtxBuilder builder(file(index), std::string(expression), reader.header().fields, table);
  while (const uint8_t* record = reader.next()) builder.add(record, reader.recno());
  builder.finish();
}

std::vector<std::string> DataDir::check() const { return tools::checkDirectory(path_); }

std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after) {
  // The first loop finds files that were changed or removed, the second those that were added, so
  // no name is listed twice. Added names land at the end, hence the sort: a changed "b" and a new
  // "a" come out as "a", "b".
  std::vector<std::string> changed;
  for (const auto& [name, bytes] : before) {
    auto it = after.find(name);
    if (it == after.end() || it->second != bytes) changed.push_back(name);
  }
  for (const auto& entry : after)
    if (!before.count(entry.first)) changed.push_back(entry.first);
  std::sort(changed.begin(), changed.end());
  return changed;
}

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // A line end at the close of the text does not give an extra empty line: "a\r\nb\n" becomes "a"
  // and "b", and an empty text gives no lines.
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // Windows line ends
    lines.push_back(line);
  }
  return lines;
}

// ------------------------------------------------------------------ WorkingDirectory, HeadlessRun

WorkingDirectory::WorkingDirectory(const std::string& dir) : previous_(fs::current_path().string()) {
  // The old directory was stored by the initializer before this change. If the change throws, the
  // destructor does not run and there is nothing to restore.
  fs::current_path(dir);
}

WorkingDirectory::~WorkingDirectory() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

HeadlessRun::HeadlessRun(const DataDir& dir, Date today) : HeadlessRun(dir, std::make_unique<FakeClock>(today)) {}

// cwd_ is the first member, so the directory is set before the Runtime is made. The backend is
// opened before its ownership passes to the Runtime; backend_ stays as a plain pointer, valid as
// long as the Runtime keeps it. A value returned by open() is the reason it failed.
HeadlessRun::HeadlessRun(const DataDir& dir, std::unique_ptr<Clock> clock) : cwd_(dir.path()) {
  auto backend = std::make_unique<HeadlessBackend>(25, 80);
  backend_ = backend.get();
  if (auto reason = backend_->open()) throw std::runtime_error(*reason);
  runtime_ = std::make_unique<Runtime>(std::move(backend), std::move(clock));
}

// The runtime closes its tables while the working directory is still the data directory.
HeadlessRun::~HeadlessRun() { runtime_.reset(); }

int HeadlessRun::run(const std::function<void()>& procedure) { return runtime_->run(procedure); }

std::vector<std::string> HeadlessRun::screen() const {
  std::vector<std::string> rows;
  ScreenGrid& grid = runtime_->console().screen();
  for (int r = 0; r < grid.rows(); ++r) rows.push_back(grid.text(r));
  return rows;
}

std::string HeadlessRun::screenRow(int row) const { return runtime_->console().screen().text(row); }

// Walks only the wanted snapshot, so a file found in got alone is not reported.
std::vector<std::string> differingTables(const std::map<std::string, std::string>& got,
                                         const std::map<std::string, std::string>& want) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : want) {
    // The length test keeps the subtraction from wrapping around on short names. The match is
    // exact, so a name ending in ".DBF" is passed over.
    const bool table = name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0;
    const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, ".ntx") == 0;
    if (!table && !index) continue;
    auto it = got.find(name);
    if (it == got.end()) {
      out.push_back(name + ": missing");
      continue;
    }
    std::string a = it->second, b = bytes;
    if (table && a.size() > 4 && b.size() > 4) {
      // Bytes 1 to 3 of a .dbf header are the year, month and day of the last update. Blanking
      // them in both copies makes 03 7C 03 05 and 03 7D 04 01 equal, while the version byte 03 in
      // front is still compared.
      a.replace(1, 3, "   ");
      b.replace(1, 3, "   ");
    }
    if (a != b) out.push_back(name + ": differs");
  }
  return out;
}

}  // namespace vorn::test
