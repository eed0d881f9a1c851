// Test data directories: a temporary directory that tests fill with Talvik
// tables of their own rows, read back afterwards and compare byte for byte.
//
//   vorn::test::DataDir dir;
//   dir.write("repairs", {Row{{"cus", 12}, {"inv_no", 0}}, Row{{"cus", 12}, {"inv_no", -5}}.deleted()});
//   dir.fillMissingTables();                  // every other table, empty (control: two records)
//   auto before = dir.snapshot();
//   ... run ...
//   EXPECT_EQ(dir.read("repairs")[0].get("inv_no").n(), -2);
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/base/value.h"
#include "runtime/table/format/field.h"
#include "tools/lib/sample.h"
#include "tools/lib/talvik_schema.h"

namespace vorn {
class Runtime;
class HeadlessBackend;
class FakeClock;
class Clock;
}  // namespace vorn

namespace vorn::test {

// One row to write: field name (any case) -> value; fields not named stay blank.
class Row {
 public:
  Row() = default;
  Row(std::initializer_list<std::pair<const std::string, Value>> values) : values_(values) {}

  // The same row, marked deleted.
  Row deleted() const {
    Row r = *this;
    r.deleted_ = true;
    return r;
  }
  Row& set(std::string field, Value value) {
    values_[std::move(field)] = std::move(value);
    return *this;
  }
  Value& operator[](const std::string& field) { return values_[field]; }
  bool isDeleted() const { return deleted_; }
  const std::map<std::string, Value>& values() const { return values_; }

 private:
  std::map<std::string, Value> values_;
  bool deleted_ = false;
};

// One record as read back.
struct Record {
  uint32_t recno = 0;
  bool deleted = false;
  std::vector<std::pair<std::string, Value>> fields;  // in table order, names as stored

  // The value of a field (case ignored); throws RuntimeError NoField when absent.
  const Value& get(std::string_view field) const;
  bool has(std::string_view field) const;
};

struct WriteOptions {
  bool indexes = true;     // write the layout's index files
  uint8_t version = 0x03;  // the header's version byte
  Date updated = tools::sampleDate();
};

class DataDir {
 public:
  // A new, empty directory under the system's temporary directory.
  DataDir();
  // Removes the directory and everything in it.
  ~DataDir();
  DataDir(const DataDir&) = delete;
  DataDir& operator=(const DataDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a file in the directory ("imerch.dbf").
  std::string file(std::string_view name) const;
  bool exists(std::string_view name) const;

  // Writes a Talvik table (and its index files) with these rows, replacing it.
  void write(std::string_view table, const std::vector<Row>& rows, const WriteOptions& options = {});
  // The same with a layout of the test's own (talvik_schema.h: withoutField, withField ...).
  void write(const tools::TableSpec& layout, const std::vector<Row>& rows, const WriteOptions& options = {});
  // Writes every Talvik table not in the directory yet, without records, except
  // control, which gets its two records with zero totals.
  void fillMissingTables();
  // A generated sample directory (vorn-sample) in place of whatever is there.
  tools::SampleSummary writeSample(uint64_t items, uint64_t seed = 1);

  // Every record of a table in natural order, deleted ones included.
  std::vector<Record> read(std::string_view table) const;
  // Record n (from 1) of a table.
  Record record(std::string_view table, uint32_t recno) const;
  // The record count in the table's header.
  uint32_t count(std::string_view table) const;
  // The table's fields as its header has them, with their offsets in a record.
  std::vector<FieldDesc> fields(std::string_view table) const;
  // The bytes of record n (from 1), deletion flag first.
  std::vector<uint8_t> rawRecord(std::string_view table, uint32_t recno) const;

  // The bytes of one file.
  std::string bytes(std::string_view name) const;
  void setBytes(std::string_view name, const std::string& bytes);
  // File name -> bytes, for every file in the directory.
  std::map<std::string, std::string> snapshot() const;
  void removeFile(std::string_view name);
  // Writes the index file `file` over the table as it stands, keyed on
  // `expression`: an index of the retail system's own, which vorn does not open.
  void writeIndex(std::string_view table, std::string_view file, std::string_view expression) const;

  // The directory checker's problems (tools/lib/check.h); empty when sound.
  std::vector<std::string> check() const;

 private:
  std::string path_;
};

// Lists the files whose bytes differ between two snapshots (added and removed
// files too), for EXPECT_EQ(changedFiles(before, after), (std::vector<std::string>{"imerch.dbf"})).
std::vector<std::string> changedFiles(const std::map<std::string, std::string>& before,
                                      const std::map<std::string, std::string>& after);
// The tables (.dbf) and indexes (.ntx) of snapshot `got` missing or differing
// from `want`'s: a table other than in its header's date of last update (a
// table a rerun had nothing left to change in keeps the date it had), an
// index in any byte (its change counter included).
std::vector<std::string> differingTables(const std::map<std::string, std::string>& got,
                                         const std::map<std::string, std::string>& want);

// The bytes of the file at `path` as text ("" when there is no such file), for
// the program's report, error log and output files.
std::string fileText(const std::string& path);
// A text's lines, without their line ends ("\n" or "\r\n").
std::vector<std::string> textLines(const std::string& text);

// The working directory set to `dir` while it lives, restored afterwards.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir);
  ~WorkingDirectory();
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::string previous_;
};

// A Runtime on the headless backend (25 rows of 80 characters), with the working
// directory set to a data directory while it lives (restored afterwards). Keys
// are typed into the backend before run(); the screen is read from it afterwards.
// Tests that run in one data directory of their own use the fixture built on it
// (tests/support/headless_test.h).
//
//   HeadlessRun session(dir);
//   session.backend().type({'K', vorn::K_ENTER});
//   int status = session.run([] { vorn::MAIN(); });
//   EXPECT_EQ(session.screenRow(23).substr(1, 16), "Expelling branch");
class HeadlessRun {
 public:
  explicit HeadlessRun(const DataDir& dir, Date today = Date::fromYmd(2025, 4, 1));
  HeadlessRun(const DataDir& dir, std::unique_ptr<Clock> clock);
  ~HeadlessRun();
  HeadlessRun(const HeadlessRun&) = delete;
  HeadlessRun& operator=(const HeadlessRun&) = delete;

  HeadlessBackend& backend() { return *backend_; }
  Runtime& runtime() { return *runtime_; }

  // Runs the procedure as the program (Runtime::run): its exit status.
  int run(const std::function<void()>& procedure);

  // The screen as last drawn: 25 rows of 80 characters.
  std::vector<std::string> screen() const;
  std::string screenRow(int row) const;

 private:
  WorkingDirectory cwd_;
  HeadlessBackend* backend_ = nullptr;  // owned by the runtime
  std::unique_ptr<Runtime> runtime_;
};

}  // namespace vorn::test
