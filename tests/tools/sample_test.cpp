/*
 * Tests the generator of sample tables through its random source, its customer numbering and the
 * files it writes. One data set of 2000 items from seed 1 is written once and shared by the
 * SampleDirectory tests, which read it back through the table checker, raw headers, records and
 * index seeks. Expected values come partly from constants and partly from a second pass over the
 * same tables, so the tables are also tested against each other. The last test tallies named
 * cases, and each listed case has to turn up at least once.
 */
#include "tools/lib/sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "runtime/base/number_format.h"
#include "runtime/base/text.h"
#include "runtime/table/files/ntx_index.h"
#include "tests/support/fixture.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {
namespace {

using test::DataDir;
using test::Record;

// Rounds to the nearest cent, because a decimal amount is seldom exact in binary: 0.29 * 100 gives
// 28.999999999999996, which a plain cast would cut to 28. Whole cents can then be summed and
// compared exactly.
int64_t cents(const Value& v) { return std::llround(v.n() * 100); }

// Drops trailing blanks only, so a code stored with a leading blank does not compare equal to the
// bare code.
std::string trimmed(const Value& v) { return TRIM(v.c()); }

TEST(SampleRandom, IsSplitmix64) {
  // The published first outputs of splitmix64 from seed 1234567.
  SampleRandom r(1234567);
  // Each call advances the generator's state, so these three checks depend on their order.
  EXPECT_EQ(r.next(), 6457827717110365317ULL);
  EXPECT_EQ(r.next(), 3203168211198807973ULL);
  EXPECT_EQ(r.next(), 9817491932198370423ULL);
}

TEST(SampleCustomerNumber, SkipsTheExpensedMarkerAndStaysFiveDigits) {
  // The argument counts from 0 and the number from 1. From index 9999 on the result is one higher,
  // as 10000 is left out, so 99998 numbers exist and index 99998 starts again at 1.
  EXPECT_EQ(sampleCustomerNumber(0), 1);
  EXPECT_EQ(sampleCustomerNumber(9998), 9999);
  EXPECT_EQ(sampleCustomerNumber(9999), 10001);
  EXPECT_EQ(sampleCustomerNumber(99997), 99999);
  EXPECT_EQ(sampleCustomerNumber(99998), 1);
}

TEST(Sample, SameSeedSameBytesOtherSeedOtherData) {
  DataDir a, b, c;
  a.writeSample(500, 7);
  b.writeSample(500, 7);
  c.writeSample(500, 8);
  auto first = a.snapshot();
  // The file count is pinned before the comparison, so two empty or partial directories could not
  // pass as equal.
  EXPECT_EQ(first.size(), 15u);  // ten tables, five indexes
  EXPECT_EQ(first, b.snapshot());
  EXPECT_NE(first.at("imerch.dbf"), c.snapshot().at("imerch.dbf"));
}

// The tests of this suite share one directory and its summary, so they must only read: a test that
// changed a table would make the others depend on the order they run in.
class SampleDirectory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new DataDir;
    summary_ = dir_->writeSample(2000, 1);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static DataDir* dir_;
  static SampleSummary summary_;
};
DataDir* SampleDirectory::dir_ = nullptr;
SampleSummary SampleDirectory::summary_;

TEST_F(SampleDirectory, PassesTheChecker) { EXPECT_EQ(dir_->check(), std::vector<std::string>{}); }

TEST_F(SampleDirectory, TablesHaveTheirLayoutsAndSizes) {
  // The keys must match the schema's table names, since at() throws on a missing one: a table
  // added to the schema needs its count here.
  const std::map<std::string, uint64_t> counts = {
      {"imerch", 2000}, {"istock", 400},  {"customer", 400}, {"isub", 400},     {"repairs", 400},
      {"iappro", 400},  {"cinstall", 400}, {"control", 3},    {"cjournal", 200}, {"ijournal", 20},
  };
  for (const TableSpec& layout : talvikSchema()) {
    SCOPED_TRACE(layout.name);
    DbfReader reader(dir_->file(layout.name + ".dbf"));
    // A DBF header counts deleted records too, so these are physical record counts.
    EXPECT_EQ(reader.header().count, counts.at(layout.name));
    // Fatal on a mismatch, because the loop below indexes the header's fields by the layout's
    // size.
    ASSERT_EQ(reader.header().fields.size(), layout.fields.size());
    for (size_t i = 0; i < layout.fields.size(); ++i) {
      EXPECT_EQ(reader.header().fields[i].name, layout.fields[i].name);
      EXPECT_EQ(reader.header().fields[i].type, layout.fields[i].type);
      EXPECT_EQ(reader.header().fields[i].length, layout.fields[i].length);
      EXPECT_EQ(reader.header().fields[i].decimals, layout.fields[i].decimals);
    }
  }
  EXPECT_EQ(summary_.items, 2000u);
  EXPECT_EQ(summary_.customers, 400u);
}

TEST_F(SampleDirectory, ControlRecordTwoHoldsTheLiveCustomersAgedBalances) {
  int64_t b30 = 0, b60 = 0, b90 = 0, over = 0, total = 0;
  for (const Record& c : dir_->read("customer")) {
    // The aged totals cover live customers only; adding a deleted one's balance would break the
    // match with control.
    if (c.deleted) continue;
    b30 += cents(c.get("bal_30"));
    b60 += cents(c.get("bal_60"));
    b90 += cents(c.get("bal_90"));
    over += cents(c.get("bal_over"));
    total += cents(c.get("balance"));
  }
  std::vector<Record> control = dir_->read("control");
  // Guards the access to control[1], which is record two counted from 0.
  ASSERT_GE(control.size(), 2u);
  const Record& debtors = control[1];
  EXPECT_EQ(cents(debtors.get("bal_upto30")), b30);
  EXPECT_EQ(cents(debtors.get("bal_upto60")), b60);
  EXPECT_EQ(cents(debtors.get("bal_upto90")), b90);
  EXPECT_EQ(cents(debtors.get("bal_over90")), over);
  EXPECT_EQ(cents(debtors.get("bal_total")), total);
  // Rules out a match in which both sides are merely zero.
  EXPECT_NE(total, 0);
}

// STR() of a customer number as read from customer is the side tables' key:
// a seek with it finds exactly that customer's records, one after the other.
TEST_F(SampleDirectory, CustomerNumberTextFindsTheSideTableRecords) {
  std::vector<Record> customers = dir_->read("customer");
  for (const char* table : {"repairs", "iappro", "cinstall"}) {
    SCOPED_TRACE(table);
    const TableSpec& layout = talvikTable(table);
    // The expected answer, taken from a plain scan of the table without the index: customer number
    // to record numbers.
    std::multimap<int, uint32_t> byCustomer;
    for (const Record& r : dir_->read(table)) byCustomer.emplace(static_cast<int>(r.get("cus").n()), r.recno);
    auto index = NtxIndex::open(dir_->file(layout.indexes[0].name + ".ntx"), layout.fields, table);
    size_t customersWithRecords = 0;
    for (const Record& c : customers) {
      const Value& cus = c.get("cus");
      if (cus.n() <= 0) continue;
      const std::string key = STR(cus);
      // The walk below compares whole keys, so the text must have the index's full key width,
      // padding included.
      ASSERT_EQ(key.size(), index->keySize());
      std::set<uint32_t> found;
      // seek gives 0 when there is no match, and next moves on in key order, so the walk ends at
      // the first different key or at the end of the index.
      for (uint32_t recno = index->seek(key); recno != 0 && index->currentKey() == key; recno = index->next())
        found.insert(recno);
      std::set<uint32_t> expected;
      auto [from, to] = byCustomer.equal_range(static_cast<int>(cus.n()));
      for (auto it = from; it != to; ++it) expected.insert(it->second);
      // Customers without records are compared too: both sets must then be empty.
      EXPECT_EQ(found, expected) << "customer " << key;
      if (!expected.empty()) ++customersWithRecords;
    }
    // Keeps the test from passing on empty sets alone.
    EXPECT_GT(customersWithRecords, 100u);
    index->close();
  }
}

// The sample has the cases the utility must handle, at the demo branch K.
TEST_F(SampleDirectory, HoldsTheCasesOfARealBranch) {
  std::map<std::string, int> seen;
  // Adds to a tally only when the case holds; a case never met reads as 0 in the final check.
  auto count = [&](const std::string& what, bool yes) {
    if (yes) ++seen[what];
  };
  for (const Record& r : dir_->read("imerch")) {
    bool k = trimmed(r.get("loc")) == "K";
    count("item at K", k);
    count("deleted item", r.deleted);
    count("item of K in stock", k && r.get("in_stock").l());
    count("item of K out of stock", k && !r.get("in_stock").l());
    count("item of K in a bin", k && r.get("bin").n() != 0);
    count("item with dollar cost only", r.get("sup_cost").n() == 0 && r.get("doll_cost").n() > 0);
    count("item with cost components", r.get("sup_cost").n() == 0 && r.get("mfg_cost").n() != 0);
    count("item with dollar price only", r.get("price").n() == 0 && r.get("doll_price").n() > 0);
    // True for a lower-case code or one with a leading blank: "k" differs from "K". Trailing
    // blanks alone do not count, as both sides lose them.
    count("item loc not exactly a code", trimmed(r.get("loc")) != TRIM(ALLTRIM(UPPER(r.get("loc").c()))));
  }
  for (const Record& r : dir_->read("istock")) {
    count("stock line with qty_K", r.get("qty_K").n() != 0);
    count("negative qty_K", r.get("qty_K").n() < 0);
    // The lambda is called on the spot and stops at the first negative branch, so a stock line
    // counts once however many it has.
    count("negative branch quantity", [&] {
      for (char b : kBranchCodes)
        if (r.get(std::string("qty_") + b).n() < 0) return true;
      return false;
    }());
    count("stock line out of stock", !r.get("in_stock").l());
  }
  // Live customers of K. It has to be filled before the side tables are read, because their
  // records are assigned to K through the customer number.
  std::set<int> branchCustomers;
  for (const Record& r : dir_->read("customer")) {
    bool k = trimmed(r.get("branch")) == "K";
    count("customer at K", k);
    count("deleted customer", r.deleted);
    count("credit balance", r.get("balance").n() < 0);
    count("customer of K with a balance", k && r.get("balance").n() != 0);
    count("customer of K without a balance", k && r.get("balance").n() == 0);
    if (k && !r.deleted) branchCustomers.insert(static_cast<int>(r.get("cus").n()));
  }
  std::map<int, int> repairsPerCustomer;
  for (const Record& r : dir_->read("repairs")) {
    ++repairsPerCustomer[static_cast<int>(r.get("cus").n())];
    // The boundary belongs to the cancelled side: -2 counts here, -1 counts as open.
    count("repair cancelled or below", r.get("inv_no").n() <= -2);
    count("repair open", r.get("inv_no").n() > -2);
    count("repair of K", branchCustomers.count(static_cast<int>(r.get("cus").n())) > 0);
    count("deleted repair", r.deleted);
  }
  for (const auto& [cus, n] : repairsPerCustomer) count("customer with several repairs", n > 1);
  for (const Record& r : dir_->read("iappro")) {
    count("returned approval", r.get("returned").l());
    count("open approval", !r.get("returned").l());
    count("approval of K", branchCustomers.count(static_cast<int>(r.get("cus").n())) > 0);
  }
  for (const Record& r : dir_->read("cinstall")) {
    count("paid instalment", r.get("paid").l());
    count("unpaid instalment", !r.get("paid").l());
    count("instalment of K", branchCustomers.count(static_cast<int>(r.get("cus").n())) > 0);
  }
  for (const char* what :
       {"item at K", "deleted item", "item of K in stock", "item of K out of stock", "item of K in a bin",
        "item with dollar cost only", "item with cost components", "item with dollar price only",
        "item loc not exactly a code", "stock line with qty_K", "negative qty_K", "negative branch quantity", "stock line out of stock",
        "customer at K", "deleted customer", "credit balance", "customer of K with a balance",
        "customer of K without a balance", "repair cancelled or below", "repair open", "repair of K",
        "deleted repair", "customer with several repairs", "returned approval", "open approval", "approval of K",
        "paid instalment", "unpaid instalment", "instalment of K"})
    EXPECT_GT(seen[what], 0) << what;
  // About a twentieth at K.
  EXPECT_GT(seen["item at K"], 2000 / 40);
  // With the line above, this accepts 51 to 199 items, around the expected 100.
  EXPECT_LT(seen["item at K"], 2000 / 10);
  // The tally includes deleted items at K, so the summary's figure must include them as well.
  EXPECT_EQ(static_cast<uint64_t>(seen["item at K"]), summary_.branchItems);
}

}  // namespace
}  // namespace vorn::tools
