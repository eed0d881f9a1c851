// Work areas navigating through an NTX order: seek, skip, hidden deleted records,
// and the index kept up to date by appends and key changes.
#include <gtest/gtest.h>

#include <filesystem>

#include <functional>

#include "dbf_fixture.h"
#include "runtime/base/error.h"
#include "runtime/base/number_format.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/storage/redo_log.h"
#include "runtime/table/cursor/work_areas.h"
#include "tests/support/case_name.h"
#include "tests/support/thrown.h"
#include "tools/lib/ntx_builder.h"

namespace vorn {
namespace {

class IndexedAreasTest : public test::AreasDir {
 protected:
  // repairs: cus N(6), inv_no N(6), indexed by STR(cus) in repcus.ntx. `rows`: (cus, inv_no, deleted).
  struct Row {
    int cus;
    int inv;
    bool deleted = false;
  };
  void writeRepairs(const std::vector<Row>& rows) {
    DbfWriter w(path("repairs.dbf"), {{"cus", 'N', 6}, {"inv_no", 'N', 6}});
    NtxBuilder index(path("repcus.ntx"), "STR(cus)", w.fields());
    uint32_t recno = 0;
    for (const Row& r : rows) {
      w.append();
      w.set("cus", r.cus);
      w.set("inv_no", r.inv);
      w.setDeleted(r.deleted);
      index.add(w.record(), ++recno);
    }
    w.finish();
    index.finish();
  }

  void open() {
    areas.select(4);
    ASSERT_TRUE(areas.use(path("repairs"), ""));
    areas.addOrder(path("repcus"));
  }

  // Customers 10 and 20 with invoices 1 and 2, opened as above: the area.
  WorkArea& openTwoRepairs() {
    writeRepairs({{10, 1}, {20, 2}});
    open();
    return areas.current();
  }

  double field(const char* name) { return areas.current().get(areas.current().fieldIndex(name)).n(); }

  // inv_no of the records of customer `cus`, in index order from a seek.
  std::vector<double> invoicesOf(int cus) {
    WorkArea& a = areas.current();
    std::vector<double> out;
    if (!a.seek(Value(STR(Value::fieldNumber(cus, 6, 0))))) return out;
    while (!a.eof() && field("cus") == cus) {
      out.push_back(field("inv_no"));
      a.skip(1);
    }
    return out;
  }
};

TEST_F(IndexedAreasTest, SeekFindsTheFirstKeyAndSkipFollowsIndexOrder) {
  writeRepairs({{30, 1}, {10, 2}, {20, 3}, {10, 4}, {30, 5}});
  open();
  EXPECT_EQ(invoicesOf(10), (std::vector<double>{2, 4}));
  EXPECT_EQ(invoicesOf(30), (std::vector<double>{1, 5}));
  EXPECT_TRUE(areas.current().eof());
  WorkArea& a = areas.current();
  EXPECT_FALSE(a.seek(Value("    15")));
  EXPECT_FALSE(a.found());
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(field("cus"), 0);
  std::vector<double> order;
  for (a.goTop(); !a.eof(); a.skip(1)) order.push_back(field("inv_no"));
  EXPECT_EQ(order, (std::vector<double>{2, 4, 3, 1, 5}));
}

TEST_F(IndexedAreasTest, DeletedRecordsAreSkippedAndASeekOfOnlyDeletedOnesFails) {
  writeRepairs({{10, 1, true}, {10, 2}, {20, 3, true}, {30, 4}, {20, 5, true}});
  settings.deleted = true;
  open();
  EXPECT_EQ(invoicesOf(10), (std::vector<double>{2}));
  EXPECT_EQ(invoicesOf(20), (std::vector<double>{}));
  EXPECT_FALSE(areas.current().found());
  EXPECT_TRUE(areas.current().eof());
  std::vector<double> order;
  WorkArea& a = areas.current();
  for (a.goTop(); !a.eof(); a.skip(1)) order.push_back(field("inv_no"));
  EXPECT_EQ(order, (std::vector<double>{2, 4}));
}

TEST_F(IndexedAreasTest, WritesThatDoNotTouchTheKeyKeepTheWalk) {
  writeRepairs({{10, 1}, {20, 2}, {10, 3}, {10, 4}});
  open();
  WorkArea& a = areas.current();
  ASSERT_TRUE(a.seek(Value("    10")));
  int changed = 0;
  while (!a.eof() && field("cus") == 10) {
    a.put(a.fieldIndex("inv_no"), Value(-2));
    ++changed;
    a.skip(1);
  }
  EXPECT_EQ(changed, 3);
  EXPECT_EQ(invoicesOf(10), (std::vector<double>{-2, -2, -2}));
  EXPECT_EQ(invoicesOf(20), (std::vector<double>{2}));
}

// Invariant 3 (docs/invariants.md).
TEST_F(IndexedAreasTest, AppendsAndKeyChangesUpdateTheIndex) {
  WorkArea& a = openTwoRepairs();
  a.append();
  a.put(a.fieldIndex("cus"), Value(15));
  a.put(a.fieldIndex("inv_no"), Value(3));
  a.commit();
  a.goTo(1);
  a.put(a.fieldIndex("cus"), Value(25));
  a.skip(1);  // written: the key moves from 10 to 25
  EXPECT_TRUE(a.eof());
  EXPECT_EQ(invoicesOf(15), (std::vector<double>{3}));
  EXPECT_EQ(invoicesOf(10), (std::vector<double>{}));
  EXPECT_EQ(invoicesOf(25), (std::vector<double>{1}));
  EXPECT_TRUE(areas.closeAll(false).empty());

  auto index = NtxIndex::open(path("repcus.ntx"), {[] {
                                FieldDesc f;
                                f.name = "cus";
                                f.type = 'N';
                                f.length = 6;
                                f.offset = 1;
                                return f;
                              }()},
                              "");
  std::vector<std::pair<std::string, uint32_t>> entries;
  for (const auto& e : index->verify(3)) entries.emplace_back(e.key, e.recno);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, uint32_t>>{{"    15", 3}, {"    20", 2}, {"    25", 1}}));
  index->close();
}

struct RetryCase {
  const char* name;
  std::function<void(WorkArea&)> change;
  std::vector<std::pair<int, std::vector<double>>> invoices;  // by customer, afterwards
};

std::vector<RetryCase> retryCases() {
  return {
      {"an append",
       [](WorkArea& a) {
         a.append();
         a.put(a.fieldIndex("cus"), Value(15));
         a.put(a.fieldIndex("inv_no"), Value(3));
       },
       {{10, {1}}, {15, {3}}, {20, {2}}}},
      {"a changed key",
       [](WorkArea& a) {
         a.goTo(1);
         a.put(a.fieldIndex("cus"), Value(25));
       },
       {{10, {}}, {20, {2}}, {25, {1}}}},
  };
}

class IndexedAreasRetryTest : public IndexedAreasTest, public ::testing::WithParamInterface<RetryCase> {};

// The batch is in the redo file and the table, and its index write fails (the
// disk full as the index grows): the record is not written twice, and the flush
// tried again (the error handler's Retry) puts its key in.
// Invariant 3 (docs/invariants.md).
TEST_P(IndexedAreasRetryTest, AKeyWhoseWriteFailedGoesInWhenTheOperationIsTriedAgain) {
  const RetryCase& c = GetParam();
  WorkArea& a = openTwoRepairs();
  c.change(a);
  const uint32_t records = a.lastRec();
  // The table's write goes out; then the disk is full.
  platform::setWriteObserverForTests([](const std::string& written) {
    if (written.ends_with("repairs.dbf")) platform::setWriteBudgetForTests(0);
  });
  const RuntimeError e = test::thrown([&] {
    a.commit();
    areas.batch().flush();
  });
  platform::setWriteObserverForTests(nullptr);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(e.kind, ErrorKind::Io) << e.message();
  EXPECT_EQ(e.file, "repcus.ntx");
  areas.batch().flush();
  EXPECT_EQ(a.lastRec(), records);
  for (const auto& [cus, invoices] : c.invoices) EXPECT_EQ(invoicesOf(cus), invoices) << "customer " << cus;
  EXPECT_TRUE(areas.closeAll(false).empty());
  EXPECT_EQ(test::headerCount(bytes("repairs.dbf")), records);
}

INSTANTIATE_TEST_SUITE_P(Changes, IndexedAreasRetryTest, ::testing::ValuesIn(retryCases()),
                         [](const auto& info) { return test::caseName(info.param.name); });

struct ForeignChangeCase {
  const char* name;
  const char* file;  // the one the other program changes, and the error names
  std::function<void(platform::File&)> change;
};

std::vector<ForeignChangeCase> foreignChangeCases() {
  return {
      // record 1's cus (after the 97 bytes of header and its deletion flag) changed
      // in place: the record the batch changes too
      {"changes the staged record in place", "repairs.dbf",
       [](platform::File& f) { f.writeAt("    99", 6, 97 + 1); }},
      {"appends to the table", "repairs.dbf",
       [](platform::File& f) { f.writeAt("             ", 13, f.size() - 1); }},
      // a rebuilt index: another version, another root
      {"rewrites the index", "repcus.ntx", [](platform::File& f) { f.writeAt("\x07\x00", 2, 2); }},
  };
}

class IndexedAreasForeignChangeTest : public IndexedAreasTest,
                                      public ::testing::WithParamInterface<ForeignChangeCase> {};

// Another program that ignores the lock changes a file while a batch is staged
// for it: the flush finds it before it writes anything, and writes nothing of
// the batch to any file, the other program's bytes kept.
// Invariant 6 (docs/invariants.md).
TEST_P(IndexedAreasForeignChangeTest, AnotherProgramsChangeFoundAtTheFlushWritesNothingOfTheBatch) {
  const ForeignChangeCase& c = GetParam();
  WorkArea& a = openTwoRepairs();
  a.goTo(1);
  a.put(a.fieldIndex("inv_no"), Value(-2));
  a.append();
  a.put(a.fieldIndex("cus"), Value(15));
  areas.endUnit();
  {
    platform::File other = platform::File::open(path(c.file), platform::File::Mode::ReadWrite);
    c.change(other);
  }
  const std::vector<uint8_t> table = bytes("repairs.dbf"), index = bytes("repcus.ntx");
  const RuntimeError e = test::thrown([&] { areas.batch().flush(); });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt) << e.message();
  EXPECT_EQ(e.file, c.file);
  EXPECT_NE(e.description.find("another program changed the"), std::string::npos) << e.description;
  EXPECT_EQ(test::thrown([&] { areas.batch().flush(); }).kind, ErrorKind::Corrupt) << "and every flush after it";
  areas.closeAll(true);
  EXPECT_EQ(bytes("repairs.dbf"), table);
  EXPECT_EQ(bytes("repcus.ntx"), index);
  EXPECT_FALSE(std::filesystem::exists(path(kRedoFileName)));
}

INSTANTIATE_TEST_SUITE_P(Foreign, IndexedAreasForeignChangeTest, ::testing::ValuesIn(foreignChangeCases()),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(IndexedAreasTest, AnIndexHeldByAnotherOpenIsRefused) {
  writeRepairs({{10, 1}});
  setBytes("copy.dbf", bytes("repairs.dbf"));
  open();
  WorkAreas others(settings, clock);
  ASSERT_TRUE(others.use(path("copy"), ""));
  EXPECT_THROW(others.addOrder(path("repcus")), RuntimeError);
  EXPECT_TRUE(others.current().used());
  others.closeAll(false);
}

// A run killed between appending a record and indexing it: the index lacks the
// last record's key. The next append through the index puts that key back
// first; an open with no append leaves the index as it is found, for an index
// of a table this program does not append to belongs to the program that does.
// Invariant 3 (docs/invariants.md).
TEST_F(IndexedAreasTest, TheKeyOfTheLastRecordAppendedIsRestoredByTheNextAppendOnly) {
  writeRepairs({{30, 1}, {10, 2}});
  std::vector<FieldDesc> fields;
  {
    DbfWriter w(path("repairs.dbf"), {{"cus", 'N', 6}, {"inv_no", 'N', 6}});
    for (auto [cus, inv] : {std::pair{30, 1}, {10, 2}, {20, 3}}) {
      w.append();
      w.set("cus", cus);
      w.set("inv_no", inv);
    }
    fields = w.fields();
    w.finish();
  }
  const std::vector<uint8_t> lacking = bytes("repcus.ntx");
  open();
  EXPECT_EQ(invoicesOf(20), (std::vector<double>{}));
  EXPECT_EQ(invoicesOf(10), (std::vector<double>{2}));
  areas.closeAll(false);
  EXPECT_EQ(bytes("repcus.ntx"), lacking);

  open();
  areas.current().append();
  areas.current().put(areas.current().fieldIndex("cus"), 15);
  areas.current().put(areas.current().fieldIndex("inv_no"), 4);
  areas.current().commit();
  EXPECT_EQ(invoicesOf(20), (std::vector<double>{3}));
  areas.closeAll(false);
  auto index = NtxIndex::open(path("repcus.ntx"), fields, "repairs");
  std::vector<uint32_t> records;
  for (const NtxIndex::Entry& e : index->verify(4)) records.push_back(e.recno);
  EXPECT_EQ(records, (std::vector<uint32_t>{2, 4, 3, 1}));

  // An index that holds every key is left byte for byte as it was by an append's check.
  index->close();
  const std::vector<uint8_t> before = bytes("repcus.ntx");
  open();
  areas.current().append();
  areas.current().rollBack();
  areas.closeAll(false);
  EXPECT_EQ(bytes("repcus.ntx"), before);
}

// Another program that ignores the lock cuts the table shorter, taking the last
// record's page from under the mapping, before the first append: the key that
// append would put back stems from zeros, and goes nowhere.
// Invariants 3 and 9 (docs/invariants.md).
TEST_F(IndexedAreasTest, AnIndexIsLeftAsItIsWhenItsTableWasCutShorterUnderIt) {
  std::vector<Row> rows;
  for (int i = 1; i <= 600; ++i) rows.push_back({10 + i % 50, i});  // three pages
  writeRepairs(rows);
  const std::vector<uint8_t> index = bytes("repcus.ntx");
  open();
  platform::File::open(path("repairs.dbf"), platform::File::Mode::ReadWrite).truncate(200);
  WorkArea& a = areas.current();
  const RuntimeError e = test::thrown([&] {
    a.append();
    a.put(a.fieldIndex("cus"), Value(15));
    a.commit();
  });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt) << e.message();
  EXPECT_EQ(e.file, "repairs.dbf");
  areas.closeAll(true);
  EXPECT_EQ(bytes("repcus.ntx"), index);
}

}  // namespace
}  // namespace vorn
