#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dbf_fixture.h"
#include "runtime/base/error.h"
#include "runtime/base/number_format.h"
#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/storage/redo_log.h"
#include "runtime/table/storage/redo_record.h"
#include "runtime/table/cursor/work_areas.h"
#include "tests/support/thrown.h"

namespace vorn {
namespace {

using test::headerCount;

// Whether a file's read-only permission keeps this process from writing it
// (it does not keep root out, nor wine's root).
bool readOnlyBinds(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  const fs::path probe = dir / "read-only-probe";
  std::ofstream(probe).put('x');
  fs::permissions(probe, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool binds = !std::ofstream(probe, std::ios::app);
  fs::permissions(probe, fs::perms::owner_all);
  fs::remove(probe);
  return binds;
}

// Every case runs on tables read and changed through a mapping, and on tables
// read and written through the file alone (a file system that cannot map them).
class WorkAreasTest : public test::TableDir, public ::testing::WithParamInterface<bool> {
 protected:
  Settings settings;
  FakeClock clock{Date::fromYmd(2024, 5, 17)};
  WorkAreas areas{settings, clock};

  bool mapped() const { return GetParam(); }

  void SetUp() override {
    TableDir::SetUp();
    platform::setMappingAllowedForTests(mapped());
  }
  void TearDown() override {
    platform::setWriteBudgetForTests(-1);
    areas.closeAll(true);
    platform::setMappingAllowedForTests(true);
    TableDir::TearDown();
  }

  // A journal like ijournal: code C(6), type C(2), value N(10,2), date D.
  void writeJournal(const std::string& name, int count = 0) {
    DbfWriter w(path(name), {{"code", 'C', 6}, {"type", 'C', 2}, {"value", 'N', 10, 2}, {"date", 'D', 8}});
    for (int i = 0; i < count; ++i) {
      w.append();
      w.set("code", "J" + std::to_string(i + 1));
    }
    w.finish();
  }

  void use(int area, const std::string& name, const std::string& alias = {}) {
    areas.select(area);
    ASSERT_TRUE(areas.use(path(name), alias)) << name;
  }

  double number(const char* field) { return areas.current().get(areas.current().fieldIndex(field)).n(); }

  // customer.dbf (two records) in area 1 and an empty journal in area 3, which is
  // current: an entry pending there, and meanwhile a customer's balance changed
  // through area 1, the state the journal's write order is about. The customer
  // table's bytes as written, before it was opened.
  std::vector<uint8_t> pendingEntryAndACustomerChange() {
    writeCustomers("customer.dbf", 2);
    writeJournal("ijournal.dbf");
    std::vector<uint8_t> written = bytes("customer.dbf");
    use(1, "customer");
    use(3, "ijournal");
    WorkArea& journal = areas.area(3);
    journal.append();
    journal.put(journal.fieldIndex("code"), Value("C1"));
    areas.area(1).put(areas.area(1).fieldIndex("balance"), Value(0));
    return written;
  }
};

TEST_P(WorkAreasTest, ReadsFieldsByNameAliasAndAreaNumber) {
  writeCustomers("customer.dbf", 3);
  writeJournal("ijournal.dbf", 2);
  use(1, "customer");
  use(3, "ijournal");
  EXPECT_EQ(areas.current().alias(), "ijournal");
  WorkArea& cus = areas.byAlias("CUSTOMER");
  EXPECT_EQ(cus.number(), 1);
  EXPECT_EQ(cus.get(cus.fieldIndex("CUS")).n(), 1);
  EXPECT_EQ(STR(cus.get(cus.fieldIndex("cus"))), "     1");
  EXPECT_EQ(areas.area(1).get(areas.area(1).fieldIndex("branch")).c(), "A");
  EXPECT_EQ(areas.current().get(areas.current().fieldIndex("code")).c(), "J1    ");
  EXPECT_EQ(areas.typeOf("customer->balance"), "N");
  EXPECT_EQ(areas.typeOf("(1)->since"), "D");
  EXPECT_EQ(areas.typeOf("code"), "C");
  EXPECT_EQ(areas.typeOf("cjournal->cat"), "U");
  EXPECT_EQ(areas.typeOf("customer->cat"), "U");
  EXPECT_EQ(areas.typeOf("(2)->code"), "U");
  EXPECT_EQ(test::thrown([&] { areas.current().fieldIndex("nosuch"); }).kind, ErrorKind::NoField);
}

TEST_P(WorkAreasTest, FindsTheFileIgnoringCase) {
  writeCustomers("CUSTOMER.DBF", 2);
  use(1, "customer");
  EXPECT_EQ(areas.current().fileName(), "CUSTOMER.DBF");
  EXPECT_EQ(areas.current().alias(), "customer");
  auto e = test::thrown([&] { areas.use(path("imerch"), ""); });
  EXPECT_EQ(e.kind, ErrorKind::NoFile);
  EXPECT_EQ(e.file, "imerch.dbf");
}

TEST_P(WorkAreasTest, NaturalOrderAndThePhantomRecord) {
  writeCustomers("customer.dbf", 3);
  use(1, "customer");
  WorkArea& a = areas.current();
  std::vector<double> seen;
  for (a.goTop(); !a.eof(); a.skip(1)) seen.push_back(number("cus"));
  EXPECT_EQ(seen, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(a.recno(), 4u);
  EXPECT_EQ(number("cus"), 0);
  EXPECT_EQ(a.get(a.fieldIndex("branch")).c(), " ");
  EXPECT_FALSE(a.get(a.fieldIndex("paid")).l());
  EXPECT_TRUE(a.get(a.fieldIndex("since")).d().empty());
  a.skip(1);
  EXPECT_TRUE(a.eof());
  auto e = test::thrown([&] { a.put(a.fieldIndex("cus"), Value(5)); });
  EXPECT_EQ(e.kind, ErrorKind::NoRecord);
  EXPECT_EQ(e.file, "customer.dbf");
  a.goTo(2);
  EXPECT_EQ(number("cus"), 2);
  a.goTo(99);
  EXPECT_TRUE(a.eof());
}

TEST_P(WorkAreasTest, EmptyTableIsAtEndOfFile) {
  writeJournal("ijournal.dbf");
  use(3, "ijournal");
  EXPECT_TRUE(areas.current().eof());
  EXPECT_EQ(areas.current().recno(), 1u);
  EXPECT_EQ(areas.current().lastRec(), 0u);
}

TEST_P(WorkAreasTest, DeletedRecordsHiddenWhenSetDeletedIsOn) {
  {
    DbfWriter w(path("customer.dbf"), {{"cus", 'N', 6}});
    for (int i = 1; i <= 6; ++i) {
      w.append();
      w.set("cus", i);
      if (i == 1 || i == 3 || i == 4 || i == 6) w.setDeleted();
    }
    w.finish();
  }
  settings.deleted = true;
  use(1, "customer");
  WorkArea& a = areas.current();
  EXPECT_EQ(number("cus"), 2);  // opening lands on the first visible record
  a.skip(1);
  EXPECT_EQ(number("cus"), 5);
  a.skip(1);
  EXPECT_TRUE(a.eof());
  a.goTo(3);  // a record number reaches a deleted record
  EXPECT_EQ(number("cus"), 3);
  EXPECT_TRUE(a.deleted());
  a.skip(-1);
  EXPECT_EQ(number("cus"), 2);

  settings.deleted = false;
  std::vector<double> seen;
  for (a.goTop(); !a.eof(); a.skip(1)) seen.push_back(number("cus"));
  EXPECT_EQ(seen.size(), 6u);
}

// Invariant 4 (docs/invariants.md).
TEST_P(WorkAreasTest, OpenAndCloseWithoutChangeKeepsEveryByte) {
  writeCustomers("customer.dbf", 5);
  std::vector<uint8_t> b = bytes("customer.dbf");
  for (int i = 12; i < 32; ++i) b[i] = static_cast<uint8_t>(i);  // reserved bytes
  b.push_back('x');                                               // leftovers after the end byte
  setBytes("customer.dbf", b);
  use(1, "customer");
  for (areas.current().goTop(); !areas.current().eof(); areas.current().skip(1)) number("balance");
  areas.current().goTo(3);
  areas.closeCurrent();
  EXPECT_EQ(bytes("customer.dbf"), b);
}

// Invariant 4 (docs/invariants.md).
TEST_P(WorkAreasTest, OnlyTheWrittenFieldsBytesChange) {
  writeCustomers("customer.dbf", 3);
  std::vector<uint8_t> b = bytes("customer.dbf");
  for (int i = 12; i < 32; ++i) b[i] = 0xA0 + i;  // reserved header bytes are kept
  setBytes("customer.dbf", b);
  use(1, "customer");
  WorkArea& a = areas.current();
  a.goTo(2);
  a.put(a.fieldIndex("balance"), Value(-1090.125));
  a.put(a.fieldIndex("paid"), Value(true));
  a.skip(1);
  areas.closeCurrent();
  std::vector<uint8_t> after = bytes("customer.dbf");
  ASSERT_EQ(after.size(), b.size());
  size_t rec2 = 193 + 27;
  std::vector<uint8_t> expected = b;
  std::string balance = "  -1090.13";
  std::copy(balance.begin(), balance.end(), expected.begin() + rec2 + 8);
  expected[rec2 + 18] = 'T';
  expected[1] = 124;  // update date 17 May 2024
  expected[2] = 5;
  expected[3] = 17;
  EXPECT_EQ(after, expected);
}

TEST_P(WorkAreasTest, TextAndNumberReadTheFieldsAsGetDoes) {
  writeCustomers("customer.dbf", 2);
  use(1, "customer");
  WorkArea& a = areas.current();
  const int branch = a.fieldIndex("branch"), balance = a.fieldIndex("balance"), paid = a.fieldIndex("paid");
  for (uint32_t r : {1u, 2u, 3u}) {  // 3: the phantom record at end of file
    a.goTo(r);
    EXPECT_EQ(std::string(a.text(branch)), a.get(branch).c()) << r;
    EXPECT_EQ(a.number(balance), a.get(balance).n()) << r;
  }
  a.goTo(2);
  a.put(balance, Value(-7.5));
  EXPECT_EQ(a.number(balance), -7.5);  // a later read gives the written value
  EXPECT_EQ(test::thrown([&] { a.text(balance); }).kind, ErrorKind::WrongType);
  EXPECT_EQ(test::thrown([&] { a.number(paid); }).kind, ErrorKind::WrongType);
  EXPECT_EQ(test::thrown([&] { a.number(99); }).kind, ErrorKind::NoField);
  a.rollBack();
}

// CHECKFIT's check keeps the number's text for the FIELDPUT of the same number;
// another number is encoded afresh, and a check that fails leaves nothing kept.
TEST_P(WorkAreasTest, ACheckedNumberIsStoredAsChecked) {
  writeCustomers("customer.dbf", 1);
  use(1, "customer");
  WorkArea& a = areas.current();
  const int balance = a.fieldIndex("balance");
  a.checkValue(balance, Value(12.345));
  a.put(balance, Value(12.345));
  EXPECT_EQ(STR(a.get(balance)), "     12.35");
  a.checkValue(balance, Value(1.5));
  a.put(balance, Value(-3.0));
  EXPECT_EQ(STR(a.get(balance)), "     -3.00");
  EXPECT_EQ(test::thrown([&] { a.checkValue(balance, Value(1e12)); }).kind, ErrorKind::NoFit);
  EXPECT_EQ(test::thrown([&] { a.put(balance, Value(1e12)); }).kind, ErrorKind::NoFit);
  EXPECT_EQ(STR(a.get(balance)), "     -3.00");
  a.rollBack();
}

// Invariant 5 (docs/invariants.md).
TEST_P(WorkAreasTest, ValueThatDoesNotFitIsRefusedNamingTableFieldAndValue) {
  writeJournal("ijournal.dbf", 1);
  std::vector<uint8_t> before = bytes("ijournal.dbf");
  use(3, "ijournal");
  WorkArea& a = areas.current();
  a.put(a.fieldIndex("code"), Value("R1"));
  auto e = test::thrown([&] { a.put(a.fieldIndex("value"), Value(12345678.9)); });
  EXPECT_EQ(e.kind, ErrorKind::NoFit);
  EXPECT_EQ(e.file, "ijournal.dbf");
  EXPECT_EQ(e.field, "value");
  EXPECT_EQ(e.value, "12345678.9");
  EXPECT_EQ(test::thrown([&] { a.put(a.fieldIndex("date"), Value("20240101")); }).kind, ErrorKind::WrongType);
  EXPECT_EQ(a.get(a.fieldIndex("value")).n(), 0);
  a.rollBack();
  areas.closeCurrent();
  EXPECT_EQ(bytes("ijournal.dbf"), before);
}

// Invariant 1 (docs/invariants.md).
// Invariant 4 (docs/invariants.md): a record's changed fields are staged, and
// logged in the redo file, each with the bytes it held, not the stretch between.
TEST_P(WorkAreasTest, OnlyTheChangedFieldsAreLoggedEachWithTheBytesItHeld) {
  // a C(4) at bytes 1-4, pad C(30), b C(4) at bytes 35-38; header 129 bytes, records of 39.
  DbfWriter w(path("wide.dbf"), {{"a", 'C', 4}, {"pad", 'C', 30}, {"b", 'C', 4}});
  for (int i = 0; i < 2; ++i) {
    w.append();
    w.set("a", "AAAA");
    w.set("pad", "p");
    w.set("b", "BBBB");
  }
  w.finish();
  use(1, "wide");
  WorkArea& a = areas.current();
  a.goTo(2);
  a.put(a.fieldIndex("a"), Value("AxAA"));
  a.put(a.fieldIndex("b"), Value("BByy"));
  areas.endUnit("record 2");
  areas.batch().flush();
  const RedoContents read = decodeRedoFile(bytes(kRedoFileName));
  ASSERT_EQ(read.batches.size(), 1u);
  ASSERT_EQ(read.batches[0].files.size(), 1u);
  std::vector<std::string> logged;
  for (const RedoChange& c : read.batches[0].files[0].changes)
    if (c.offset >= 129)  // past the header (its date)
      logged.push_back(std::to_string(c.offset - 129 - 39) + " " + std::string(c.after.begin(), c.after.end()) +
                       "|" + std::string(c.before.begin(), c.before.end()));
  EXPECT_EQ(logged, (std::vector<std::string>{"2 x|A", "37 yy|BB"}));
  EXPECT_TRUE(areas.closeAll(false).empty());
}

// A pass reads every record as staged: those changed in the batch, ahead of
// the cursor and behind it, in blocks of their own and beside read ones.
TEST_P(WorkAreasTest, APassReadsTheStagedChangesWhereverTheyLie) {
  writeCustomers("customer.dbf", 600);  // 27-byte records: four 4 KiB blocks and more
  use(1, "customer");
  WorkArea& a = areas.current();
  const int balance = a.fieldIndex("balance");
  const std::vector<uint32_t> changed{2, 151, 152, 300, 599};
  for (uint32_t r : changed) {
    a.goTo(r);
    a.put(balance, Value(-static_cast<double>(r)));
  }
  areas.endUnit("customers");
  a.goTo(450);
  a.put(balance, Value(-1));  // a unit taken back: its record reads as it was
  a.commit();
  areas.batch().undoUnit();
  a.reload();
  a.goTop();
  for (uint32_t r = 1; r <= 600; ++r, a.skip(1)) {
    ASSERT_EQ(a.recno(), r);
    const bool isChanged = std::find(changed.begin(), changed.end(), r) != changed.end();
    ASSERT_EQ(a.number(balance), isChanged ? -static_cast<double>(r) : r * 1.25) << "record " << r;
  }
  EXPECT_TRUE(a.eof());
  EXPECT_TRUE(areas.closeAll(false).empty());
}

// Invariant 12 (docs/invariants.md): a batch goes out when it is full or a
// quarter of a second after the last, the table's update date with it either way.
TEST_P(WorkAreasTest, ABatchGoesOutWhenFullOrAQuarterOfASecondOnWithTheTablesDate) {
  writeCustomers("customer.dbf", 3);
  const size_t rec1 = 193, rec2 = 193 + 27;
  auto balanceOnFile = [&](size_t at) {
    const std::vector<uint8_t> b = bytes("customer.dbf");
    return std::string(b.begin() + static_cast<long>(at + 8), b.begin() + static_cast<long>(at + 18));
  };
  auto dateOnFile = [&] {
    const std::vector<uint8_t> b = bytes("customer.dbf");
    return std::vector<int>{b[1], b[2], b[3]};
  };
  ASSERT_NE(dateOnFile(), (std::vector<int>{124, 5, 17}));
  use(1, "customer");
  WorkArea& a = areas.current();
  const int balance = a.fieldIndex("balance");
  areas.batch().setLimit(1);
  a.goTo(1);
  a.put(balance, Value(-5));
  areas.endUnit("customer 1");
  EXPECT_EQ(balanceOnFile(rec1), "     -5.00") << "a full batch goes out at the unit's end";
  EXPECT_EQ(dateOnFile(), (std::vector<int>{124, 5, 17})) << "with the table's date";

  areas.batch().setLimit(WriteBatch::kDefaultLimit);
  clock.setToday(Date::fromYmd(2024, 5, 18));
  a.goTo(2);
  a.put(balance, Value(-6));
  areas.endUnit("customer 2");
  EXPECT_NE(balanceOnFile(rec2), "     -6.00") << "a batch neither full nor a quarter of a second old stays";
  clock.advance(250);
  a.goTo(3);
  a.put(balance, Value(-7));
  areas.endUnit("customer 3");
  EXPECT_EQ(balanceOnFile(rec2), "     -6.00");
  EXPECT_EQ(dateOnFile(), (std::vector<int>{124, 5, 18}));
  EXPECT_TRUE(areas.closeAll(false).empty());
}

TEST_P(WorkAreasTest, AnAppendReachesItsFileAtTheFlush) {
  writeJournal("ijournal.dbf", 1);
  use(3, "ijournal");
  WorkArea& a = areas.current();
  a.append();
  EXPECT_EQ(a.recno(), 2u);
  EXPECT_FALSE(a.eof());
  a.put(a.fieldIndex("code"), Value("R100"));
  a.put(a.fieldIndex("type"), Value("EX"));
  a.put(a.fieldIndex("value"), Value(2.675));
  a.put(a.fieldIndex("date"), Value(Date::fromYmd(2024, 5, 17)));
  EXPECT_EQ(a.get(a.fieldIndex("type")).c(), "EX");
  areas.select(1);  // leaving the area stages it
  EXPECT_EQ(headerCount(bytes("ijournal.dbf")), 1u);
  EXPECT_FALSE(std::filesystem::exists(path(kRedoFileName)));
  areas.batch().flush();
  std::vector<uint8_t> b = bytes("ijournal.dbf");
  EXPECT_EQ(headerCount(b), 2u);
  size_t rec2 = 161 + 27;
  ASSERT_EQ(b.size(), rec2 + 27 + 1);
  EXPECT_EQ(std::string(b.begin() + rec2, b.begin() + rec2 + 27), " R100  EX      2.6820240517");
  EXPECT_EQ(b.back(), 0x1A);
  EXPECT_EQ(b[1], 124);
  EXPECT_EQ(b[2], 5);
  EXPECT_EQ(b[3], 17);
  // The batch stays in the redo file until the table is on disk and closed.
  EXPECT_TRUE(std::filesystem::exists(path(kRedoFileName)));
  EXPECT_TRUE(areas.closeAll(false).empty());
  EXPECT_FALSE(std::filesystem::exists(path(kRedoFileName)));
}

// Invariant 1 (docs/invariants.md).
TEST_P(WorkAreasTest, AFlushWhoseWriteFailsWritesNothingAndGoesOnWhenTriedAgain) {
  writeJournal("ijournal.dbf", 1);
  const std::vector<uint8_t> before = bytes("ijournal.dbf");
  use(3, "ijournal");
  WorkArea& a = areas.current();
  a.append();
  a.put(a.fieldIndex("code"), Value("R1"));
  areas.endUnit();
  platform::setWriteBudgetForTests(10);  // not even the redo file's batch fits
  EXPECT_EQ(test::thrown([&] { areas.batch().flush(); }).kind, ErrorKind::Io);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(bytes("ijournal.dbf"), before);
  areas.batch().flush();  // the error handler's Retry
  EXPECT_EQ(headerCount(bytes("ijournal.dbf")), 2u);
  EXPECT_EQ(a.lastRec(), 2u);
}

// Invariant 2 (docs/invariants.md).
// A unit whose flush fails after its journal entry reached the table, then
// Cancel: the redo file keeps the unit, and the next run's start completes it.
TEST_P(WorkAreasTest, AUnitReachesTheFilesWholeWhateverStopsItsFlush) {
  const std::vector<uint8_t> c0 = pendingEntryAndACustomerChange();
  const std::vector<uint8_t> j0 = bytes("ijournal.dbf");
  areas.endUnit();
  platform::setWriteBudgetForTests(27);  // no room for the redo file's batch
  EXPECT_EQ(test::thrown([&] { areas.batch().flush(); }).kind, ErrorKind::Io);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(bytes("customer.dbf"), c0);
  EXPECT_EQ(bytes("ijournal.dbf"), j0);

  // Now the customer's write goes out and the journal's fails: the change is
  // in its table without its entry, as a power cut could leave it too.
  platform::setWriteObserverForTests([](const std::string& written) {
    if (written.ends_with("customer.dbf")) platform::setWriteBudgetForTests(0);
  });
  EXPECT_EQ(test::thrown([&] { areas.batch().flush(); }).kind, ErrorKind::Io);
  platform::setWriteObserverForTests(nullptr);
  EXPECT_NE(bytes("customer.dbf"), c0);
  EXPECT_EQ(bytes("ijournal.dbf"), j0);
  // Cancel, the disk still full: the areas close and name the tables; the redo file stays.
  EXPECT_FALSE(areas.closeAll(true).empty());
  platform::setWriteBudgetForTests(-1);
  ASSERT_TRUE(std::filesystem::exists(path(kRedoFileName)));

  const std::optional<Recovery> recovery = finishUnfinishedRun(dirPath());
  ASSERT_TRUE(recovery);
  EXPECT_EQ(recovery->batches, 1u);
  EXPECT_FALSE(std::filesystem::exists(path(kRedoFileName)));
  EXPECT_EQ(headerCount(bytes("ijournal.dbf")), 1u);
  EXPECT_NE(bytes("customer.dbf"), c0);
  use(1, "customer");
  EXPECT_EQ(areas.current().get(areas.current().fieldIndex("balance")).n(), 0);
}

// Invariant 2 (docs/invariants.md).
// Closing every area when the journal's pending entry cannot be written: a
// change waiting in another area may be one that entry describes, so it is
// dropped as well, and both tables are named.
TEST_P(WorkAreasTest, CloseAllWritesNoChangeWhoseJournalEntryCouldNotBeWritten) {
  const std::vector<uint8_t> c0 = pendingEntryAndACustomerChange();
  platform::setWriteBudgetForTests(27);          // no room for the journal record
  std::vector<std::string> failed = areas.closeAll(false);
  platform::setWriteBudgetForTests(-1);
  std::sort(failed.begin(), failed.end());
  EXPECT_EQ(failed, (std::vector<std::string>{"customer.dbf", "ijournal.dbf"}));
  EXPECT_EQ(headerCount(bytes("ijournal.dbf")), 0u);
  EXPECT_EQ(bytes("customer.dbf"), c0);
}

// Invariant 8 (docs/invariants.md).
TEST_P(WorkAreasTest, RollBackDropsWhatIsNotWritten) {
  writeCustomers("customer.dbf", 2);
  writeJournal("ijournal.dbf", 1);
  std::vector<uint8_t> c0 = bytes("customer.dbf");
  std::vector<uint8_t> j0 = bytes("ijournal.dbf");
  use(1, "customer");
  use(3, "ijournal");
  areas.current().append();
  areas.current().put(areas.current().fieldIndex("code"), Value("X"));
  areas.area(1).put(areas.area(1).fieldIndex("cus"), Value(77));
  EXPECT_TRUE(areas.closeAll(true).empty());
  EXPECT_EQ(bytes("customer.dbf"), c0);
  EXPECT_EQ(bytes("ijournal.dbf"), j0);
}

// Invariant 8 (docs/invariants.md).
TEST_P(WorkAreasTest, CloseAllNamesTablesThatCouldNotBeWritten) {
  writeCustomers("customer.dbf", 2);
  writeJournal("ijournal.dbf", 1);
  std::vector<uint8_t> j0 = bytes("ijournal.dbf");
  use(1, "customer");
  use(3, "ijournal");
  areas.current().append();
  platform::setWriteBudgetForTests(0);
  std::vector<std::string> failed = areas.closeAll(false);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(failed, std::vector<std::string>{"ijournal.dbf"});
  EXPECT_FALSE(areas.area(1).used());
  EXPECT_FALSE(areas.area(3).used());
  EXPECT_EQ(headerCount(bytes("ijournal.dbf")), 1u);
  // The table is still valid and opens again.
  use(3, "ijournal");
  EXPECT_EQ(areas.current().lastRec(), 1u);
}

TEST_P(WorkAreasTest, SecondOpenOfAHeldTableIsANetError) {
  writeCustomers("customer.dbf", 2);
  use(1, "customer");
  areas.select(2);
  EXPECT_FALSE(areas.use(path("customer"), "other"));
  EXPECT_TRUE(areas.netErr());
  EXPECT_FALSE(areas.area(2).used());
  // Another owner of the work areas (another program) is refused the same way.
  WorkAreas others(settings, clock);
  EXPECT_FALSE(others.use(path("customer"), ""));
  EXPECT_TRUE(others.netErr());
  areas.select(1);
  areas.closeCurrent();
  EXPECT_TRUE(others.use(path("customer"), ""));
  EXPECT_FALSE(others.netErr());
}

TEST_P(WorkAreasTest, OpeningInAnAreaClosesItsTableFirst) {
  writeCustomers("customer.dbf", 2);
  writeJournal("ijournal.dbf");
  use(1, "customer");
  areas.current().put(areas.current().fieldIndex("cus"), Value(55));
  use(1, "ijournal");
  EXPECT_EQ(areas.current().alias(), "ijournal");
  use(2, "customer");  // released by the first area
  EXPECT_EQ(number("cus"), 55);
}

// Invariant 9 (docs/invariants.md).
TEST_P(WorkAreasTest, ReadOnlyTableIsRefusedClearly) {
  if (!readOnlyBinds(path(""))) GTEST_SKIP() << "permissions do not bind root";
  writeCustomers("customer.dbf", 2);
  namespace fs = std::filesystem;
  fs::permissions(path("customer.dbf"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  areas.select(1);
  auto e = test::thrown([&] { areas.use(path("customer"), ""); });
  EXPECT_EQ(e.kind, ErrorKind::ReadOnly);
  EXPECT_EQ(e.file, "customer.dbf");
  EXPECT_FALSE(areas.netErr());
  fs::permissions(path("customer.dbf"), fs::perms::owner_all);  // Windows removes no read-only file
}

TEST_P(WorkAreasTest, DescribeListsOpenAreas) {
  writeCustomers("customer.dbf", 20);
  use(2, "customer");
  areas.current().goTo(17);
  EXPECT_EQ(areas.describe(), std::vector<std::string>{"2: customer.dbf record 17 of 20"});
}

INSTANTIATE_TEST_SUITE_P(Paths, WorkAreasTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped" : "Unmapped"; });

}  // namespace
}  // namespace vorn
