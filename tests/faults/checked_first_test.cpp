// Files found wanting before the run changes anything: a table or index
// missing or damaged, a field missing or of another type, a field too narrow
// for the marker the run writes there. Each is the error handler's alert naming
// the file and the reason, with every file of the directory as it was, even
// when the file belongs to the last phase of the run.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
#include "runtime/platform/file.h"
#include "runtime/runtime.h"
#include "tests/faults/fault_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/headless_backend.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {
namespace {

using tools::talvikTable;

void putU16(DataDir& d, const std::string& file, size_t at, unsigned value) {
  std::string b = d.bytes(file);
  b[at] = static_cast<char>(value & 0xFF);
  b[at + 1] = static_cast<char>(value >> 8);
  d.setBytes(file, b);
}

unsigned u16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// A record as a row to write, but for the fields `keep` says no to.
Row rowOf(const Record& r, const std::function<bool(const std::string&)>& keep = {}) {
  Row row;
  for (const auto& [name, value] : r.fields)
    if (!keep || keep(name)) row.set(name, value);
  return r.deleted ? row.deleted() : row;
}

// The table's records rewritten, indexes and all, with `layout` in place of its
// own; the fields the new layout changes are left blank.
void rewrite(DataDir& d, const tools::TableSpec& layout, const std::vector<std::string>& blanked) {
  std::vector<Row> rows;
  for (const Record& r : d.read(layout.name)) {
    rows.push_back(rowOf(r, [&](const std::string& name) {
      bool blank = !layout.hasField(name);
      for (const std::string& b : blanked) blank = blank || name == b;
      return !blank;
    }));
  }
  d.write(layout, rows);
}

// One field of a table given another type or width.
std::function<void(DataDir&)> narrowed(const char* table, FieldDesc field) {
  return [=](DataDir& d) { rewrite(d, tools::withField(talvikTable(table), field), {field.name}); };
}

std::function<void(DataDir&)> without(const char* table, const char* field) {
  return [=](DataDir& d) { rewrite(d, tools::withoutField(talvikTable(table), field), {}); };
}

// The index as another directory's sample has it.
std::function<void(DataDir&)> fromAnotherDirectory(const char* index) {
  return [=](DataDir& d) {
    DataDir other;
    other.writeSample(400, 2);
    d.setBytes(index, other.bytes(index));
  };
}

// The table as it is, its index as it was before the last `lacking` records
// were appended (a program that appended them without their keys).
std::function<void(DataDir&)> indexLagging(const char* table, const char* index, size_t lacking) {
  return [=](DataDir& d) {
    std::vector<Row> rows;
    for (const Record& r : d.read(table)) rows.push_back(rowOf(r));
    d.write(table, std::vector<Row>(rows.begin(), rows.end() - static_cast<long>(lacking)));
    const std::string old = d.bytes(index);
    d.write(table, rows);
    d.setBytes(index, old);
  };
}

// A copy of a side record of a branch K customer appended to its table, its
// index left as it was: a record no seek by the customer's number finds.
std::function<void(DataDir&)> appendedWithoutItsKey(const char* table, const char* index) {
  return [=](DataDir& d) {
    std::set<double> ofK;
    for (const Record& r : d.read("customer"))
      if (!r.deleted && r.get("branch").c().starts_with("K")) ofK.insert(r.get("cus").n());
    std::vector<Row> rows;
    std::optional<Row> copy;
    for (const Record& r : d.read(table)) {
      rows.push_back(rowOf(r));
      if (!copy && !r.deleted && ofK.count(r.get("cus").n())) copy = rows.back();
    }
    ASSERT_TRUE(copy) << "no record of a branch K customer in " << table;
    const std::string old = d.bytes(index);
    rows.push_back(*copy);
    d.write(table, rows);
    d.setBytes(index, old);
  };
}

struct Refused {
  const char* name;
  std::function<void(DataDir&)> damage;
  std::vector<std::string> says;  // texts the alert shows: the file, the field, the reason
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class CheckedFirstTest : public ::testing::TestWithParam<Refused> {};

TEST_P(CheckedFirstTest, IsRefusedBeforeAnyFileChanges) {
  const Refused& c = GetParam();
  DataDir dir;
  dir.writeSample(400);  // at K: merchandise, stock, a customer with a balance, its repairs and appros
  c.damage(dir);
  const auto before = dir.snapshot();

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  std::vector<std::string> says = c.says;
  says.push_back("Nothing has been changed");
  EXPECT_TRUE(EndedInTheErrorAlertShowing(out, says));
  EXPECT_EQ(out.screensShowing("Expelling branch"), "") << "a phase began";
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, CheckedFirstTest,
    ::testing::Values(
        Refused{"MissingRepairs", [](DataDir& d) { d.removeFile("repairs.dbf"); }, {"repairs.dbf", "does not exist"}},
        Refused{"MissingCinstallIndex", [](DataDir& d) { d.removeFile("cinstall.ntx"); },
                {"cinstall.ntx", "does not exist"}},
        Refused{"EmptyControl", [](DataDir& d) { d.setBytes("control.dbf", ""); }, {"control.dbf", "(0 bytes)"}},
        Refused{"CustomerCountingMoreRecordsThanItHolds",
                [](DataDir& d) {
                  const std::string b = d.bytes("customer.dbf");
                  putU16(d, "customer.dbf", 4, u16(b, 4) + 1);
                },
                {"customer.dbf", "header counts"}},
        Refused{"IapproIndexSignatureBroken", [](DataDir& d) { putU16(d, "iappro.ntx", 0, 5); },
                {"iappro.ntx", "signature 5"}},
        Refused{"RepcusKeyExpressionRefused",
                [](DataDir& d) {
                  std::string b = d.bytes("repcus.ntx");
                  const std::string expr = "SOUNDEX(CUS)";
                  std::copy(expr.begin(), expr.end(), b.begin() + 22);
                  b[22 + expr.size()] = '\0';
                  d.setBytes("repcus.ntx", b);
                },
                {"repcus.ntx", "SOUNDEX(CUS)", "BadKey"}},
        Refused{"CjcusnumKeySizeNotItsExpressions",
                [](DataDir& d) {
                  const std::string b = d.bytes("cjcusnum.ntx");
                  putU16(d, "cjcusnum.ntx", 14, u16(b, 14) - 1);
                  putU16(d, "cjcusnum.ntx", 12, u16(b, 12) - 1);
                },
                {"cjcusnum.ntx", "gives 5 characters"}},
        // An index of another table with the same key expression: a seek in it
        // would find the other table's record numbers.
        Refused{"RepcusACopyOfTheAppros", [](DataDir& d) { d.setBytes("repcus.ntx", d.bytes("iappro.ntx")); },
                {"repcus.ntx", "is not the index of repairs.dbf"}},
        Refused{"CinstallIndexACopyOfRepcus", [](DataDir& d) { d.setBytes("cinstall.ntx", d.bytes("repcus.ntx")); },
                {"cinstall.ntx", "is not the index of cinstall.dbf"}},
        Refused{"IstockWithoutTheBranchQuantity", without("istock", "qty_K"), {"istock.dbf", "qty_K"}},
        Refused{"JournalCodeOfAnotherTypeThanTheItems", narrowed("ijournal", FieldDesc{"code", 'N', 8, 0, 0}),
                {"ijournal.dbf", "code", "WrongType"}},
        Refused{"ApprovalReturnedNotLogical", narrowed("iappro", FieldDesc{"returned", 'C', 1, 0, 0}),
                {"iappro.dbf", "returned", "WrongType"}},
        Refused{"InstalmentsWithoutPaid", without("cinstall", "paid"), {"cinstall.dbf", "paid"}},
        // Fields too narrow for the marker written into them.
        Refused{"ApprovalCommentOfSix", narrowed("iappro", FieldDesc{"comment", 'C', 6, 0, 0}),
                {"iappro.dbf", "comment", "holds 6", "Vornled!"}},
        Refused{"JournalMethodOfEleven", narrowed("cjournal", FieldDesc{"jmethod", 'C', 11, 0, 0}),
                {"cjournal.dbf", "jmethod", "holds 11", "BALANCE XFRD"}},
        Refused{"JournalDateTextOfSix", narrowed("cjournal", FieldDesc{"jdate", 'C', 6, 0, 0}),
                {"cjournal.dbf", "jdate", "holds 6", "01/04/25"}},
        Refused{"CashJournalSalesmanOfThree", narrowed("cjournal", FieldDesc{"slsmn", 'C', 3, 0, 0}),
                {"cjournal.dbf", "slsmn", "holds 3", "VORN"}},
        Refused{"InventoryReferenceOfThree", narrowed("ijournal", FieldDesc{"ref", 'C', 3, 0, 0}),
                {"ijournal.dbf", "ref", "holds 3", "VORN"}},
        Refused{"InventoryTypeOfOne", narrowed("ijournal", FieldDesc{"type", 'C', 1, 0, 0}),
                {"ijournal.dbf", "type", "holds 1", "EX"}},
        Refused{"ExpensedCustomerOfFourDigits", narrowed("imerch", FieldDesc{"customer", 'N', 4, 0, 0}),
                {"imerch.dbf", "customer", "10000"}},
        Refused{"CancelledRepairOfOneDigit", narrowed("repairs", FieldDesc{"inv_no", 'N', 1, 0, 0}),
                {"repairs.dbf", "inv_no", "-2"}}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// Every index the run opens must be its table's as it stands: one copied from
// another directory, or that lacks keys of its table's records, is refused
// before the balances add keys to it, or the sweep passes over a record it
// cannot find. Invariant 9 (docs/invariants.md).
INSTANTIATE_TEST_SUITE_P(
    IndexesOfTheirTables, CheckedFirstTest,
    ::testing::Values(
        Refused{"CjcusnumOfAnotherDirectory", fromAnotherDirectory("cjcusnum.ntx"),
                {"cjcusnum.ntx", "is not the index of cjournal.dbf"}},
        Refused{"CjcusnumThreeKeysShort", indexLagging("cjournal", "cjcusnum.ntx", 3),
                {"cjcusnum.ntx", "is not the index of cjournal.dbf"}},
        Refused{"IsubcodeOfAnotherDirectory", fromAnotherDirectory("isubcode.ntx"),
                {"isubcode.ntx", "is not the index of isub.dbf"}},
        Refused{"IsubcodeThreeKeysShort", indexLagging("isub", "isubcode.ntx", 3),
                {"isubcode.ntx", "is not the index of isub.dbf"}},
        Refused{"RepairWithoutItsRepcusKey", appendedWithoutItsKey("repairs", "repcus.ntx"),
                {"repcus.ntx", "is not the index of repairs.dbf", "is not under its key"}},
        Refused{"ApproWithoutItsKey", appendedWithoutItsKey("iappro", "iappro.ntx"),
                {"iappro.ntx", "is not the index of iappro.dbf", "is not under its key"}},
        Refused{"InstalmentWithoutItsKey", appendedWithoutItsKey("cinstall", "cinstall.ntx"),
                {"cinstall.ntx", "is not the index of cinstall.dbf", "is not under its key"}}),
    [](const ::testing::TestParamInfo<Refused>& info) { return std::string(info.param.name); });

// A character value copied from another table keeps the cut to the field's
// length: a cash journal whose cat is narrower than the customers' categories
// takes each cut, and the run ends normally.
TEST(CheckedFirst, ACopiedValueIsCutToItsFieldNotRefused) {
  DataDir dir;
  dir.write("customer", {Row{{"cus", 7}, {"branch", "K"}, {"cat", "WH"}, {"balance", 12.5}, {"bal_30", 12.5}}});
  dir.write(tools::withField(talvikTable("cjournal"), FieldDesc{"cat", 'C', 1, 0, 0}), {});
  dir.fillMissingTables();
  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  EXPECT_EQ(out.status, kExitNormal) << out.screensShowing("Exit with LOG file");
  const std::vector<Record> entries = dir.read("cjournal");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].get("cat").c(), "W");
  EXPECT_EQ(entries[0].get("jmethod").c(), "BALANCE XFRD");
}

// A table another program holds is not checked: its open meets it with its
// own reaction, here the sweep's alert and the rest of the run, even though
// the held table's index is missing.
TEST(CheckedFirst, AHeldTableIsLeftToItsOpen) {
  DataDir dir;
  dir.writeSample(400);
  dir.removeFile("repcus.ntx");
  platform::File holder = platform::File::open(dir.file("repairs.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  EXPECT_EQ(out.status, kExitSkipped);
  EXPECT_NE(out.screensShowing("Unable to gain exclusive access to repairs.dbf"), "");
  EXPECT_EQ(out.screensShowing("Exit with LOG file"), "");
  EXPECT_NE(out.screensShowing("DELETION REPORT"), "");
}

// The checks hold what they open from one check to the next, and the phases
// take the tables so held. A check's error lets every file go, so that what is
// mended while its alert waits is what the check tried again, and the phase
// after it, read: here repcus.ntx is held by another program as the checks
// open it, and meanwhile that program adds a repair of a branch K customer to
// repairs.dbf and its index. The retry finds the table and its index agreeing,
// and the sweep cancels the new repair as it does the one it copies.
TEST(CheckedFirst, ACheckTriedAgainReadsTheFilesAsTheyAreThen) {
  DataDir dir;
  dir.writeSample(400);
  std::set<double> ofK;
  for (const Record& r : dir.read("customer"))
    if (!r.deleted && r.get("branch").c().starts_with("K")) ofK.insert(r.get("cus").n());
  const std::vector<Record> before = dir.read("repairs");
  std::vector<Row> rows;
  std::optional<size_t> copied;
  for (const Record& r : before) {
    Row row;
    for (const auto& [name, value] : r.fields) row.set(name, value);
    if (!copied && !r.deleted && ofK.count(r.get("cus").n())) copied = rows.size();
    rows.push_back(r.deleted ? row.deleted() : row);
  }
  ASSERT_TRUE(copied);
  rows.push_back(rows[*copied]);

  auto holder =
      std::make_unique<platform::File>(platform::File::open(dir.file("repcus.ntx"), platform::File::Mode::ReadWrite));
  ASSERT_TRUE(holder->tryLockExclusive());
  auto backend = std::make_unique<HeadlessBackend>();
  for (int key : std::initializer_list<int>{K_ENTER, 'k', K_PGDN, 'Y', 'R'}) backend->answer(key);
  backend->answerTheRest(K_ENTER, 50);
  HeadlessBackend& screen = *backend;
  // The fifth wait is the error handler's alert naming the held index.
  backend->onWait(4, [&] {
    std::string shown;
    for (const std::string& row : screen.now().rows) shown += row;
    EXPECT_NE(shown.find("repcus.ntx"), std::string::npos) << shown;
    holder.reset();
    dir.write("repairs", rows);
  });
  int status = -1;
  {
    WorkingDirectory cwd(dir.path());
    Runtime runtime(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1)));
    status = runtime.run([] { ext::MAINWITH(RunOptions{}); });
  }
  EXPECT_EQ(status, kExitNormal);
  const std::vector<Record> after = dir.read("repairs");
  ASSERT_EQ(after.size(), rows.size());
  EXPECT_NE(after[*copied].fields, before[*copied].fields);  // cancelled
  EXPECT_EQ(after.back().fields, after[*copied].fields);
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
