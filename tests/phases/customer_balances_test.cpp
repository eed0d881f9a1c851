// The customer balance phase on small customer, control and cjournal tables.
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/case_name.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// Character fields come back filled with blanks to their width; this drops them for comparison.
std::string text(const Value& v) { return TRIM(v.c()); }

// The amounts after the total are the aged parts, and those left out are 0. So customer(8, "A ",
// 9, 0, 9) owes 9 in all, the whole of it in bal_60.
Row customer(double cus, const std::string& branch, double balance, double b30 = 0, double b60 = 0, double b90 = 0,
             double over = 0) {
  return {{"cus", cus},    {"name", "Name " + std::to_string(static_cast<int>(cus))},
          {"branch", branch}, {"cat", "R1"}, {"balance", balance}, {"bal_30", b30}, {"bal_60", b60},
          {"bal_90", b90}, {"bal_over", over}, {"cr_limit", 500}, {"slsmn", "ANNA"}};
}

// Record 1 has totals fields too, with values of its own, so a phase that wrote its totals to the
// wrong record would be noticed.
const Row kControl1{{"descrip", "INVOICES"}, {"next_inv", 5001}, {"bal_upto30", 1}, {"bal_total", 2}};
// The debtor totals sit in record 2. The four aged ones add up to bal_total, 10000.
const Row kControl2{{"descrip", "DEBTORS"}, {"bal_upto30", 1000}, {"bal_upto60", 2000}, {"bal_upto90", 3000},
                    {"bal_over90", 4000}, {"bal_total", 10000}};

// The fields the phase fills in a new journal entry; the tests expect the rest of the record to
// hold no data.
const std::vector<std::string_view> kEntryFields{"jref",  "jcus",  "jdate", "slsmn", "jpaid",
                                                 "jmethod", "jtype", "jbranch", "cat", "cbranch"};
// The customer fields the phase may set to zero. Comparing records without them shows that nothing
// else in the record moved.
const std::vector<std::string_view> kBalances{"balance", "bal_30", "bal_60", "bal_90", "bal_over"};
const std::vector<std::string_view> kTotals{"bal_upto30", "bal_upto60", "bal_upto90", "bal_over90", "bal_total"};

const char* const kInterrupted =
    "vorn program interrupted.  You may restart this program again and it will continue data removal from where it "
    "left off.;Press enter to display this run's statistics.";

class CustomerBalancesTest : public HeadlessTest {
 protected:
  CustomerBalancesTest() { newRun("A"); }
  // Two journal entries exist from the start, so the phase's first new one is record 3. The
  // deleted set holds row indexes from 0, not record or customer numbers. Another table shape can
  // stand in for cjournal.
  void writeTables(const std::vector<Row>& customers, const std::set<size_t>& deleted = {},
                   const tools::TableSpec& cjournal = tools::talvikTable("cjournal")) {
    write(cjournal, {{{"jref", 17}, {"jcus", 3}, {"jdate", "01/02/24"}, {"jpaid", 12.5}},
                     {{"jref", 18}, {"jcus", 1}, {"jdate", "02/02/24"}, {"jpaid", 7}}});
    write("control", {kControl1, kControl2});
    write("customer", customers, deleted);
  }
  // Takes the amounts that should have been subtracted from record 2 of control. A removed credit
  // counts as negative and so raises the total: for -25 alone, 1000 becomes 1025.
  void expectTotals(double n30, double n60, double n90, double nOvr, double nBal) {
    EXPECT_DOUBLE_EQ(get("control", 2, "bal_upto30").n(), 1000 - n30);
    EXPECT_DOUBLE_EQ(get("control", 2, "bal_upto60").n(), 2000 - n60);
    EXPECT_DOUBLE_EQ(get("control", 2, "bal_upto90").n(), 3000 - n90);
    EXPECT_DOUBLE_EQ(get("control", 2, "bal_over90").n(), 4000 - nOvr);
    EXPECT_DOUBLE_EQ(get("control", 2, "bal_total").n(), 10000 - nBal);
  }
};

TEST_F(CustomerBalancesTest, BranchCustomersWithABalanceAreRemoved) {
  const std::vector<Row> customers{
      customer(1, "A", 100, 40, 30, 20, 10),  // removed
      customer(2, "A", -25, -25),             // a credit: removed
      customer(3, "A", 0, 5, 6, 7, 8),        // no total balance: skipped
      customer(4, "B", 50, 50),               // other branch
      customer(5, "a", 50, 50),               // lower case
      customer(6, " A", 50, 50),              // leading blank
      customer(0, "A", 7, 7),                 // not a real customer, but its balance goes
      customer(8, "A ", 9, 0, 9),             // trailing blank: removed
      customer(9, "A", 11, 11),               // deleted
  };
  // Row index 8 is customer 9.
  writeTables(customers, {8});
  std::vector<std::vector<uint8_t>> before;
  // Images of all records, deleted one included, taken before the run without the fields that may
  // change.
  for (uint32_t r = 1; r <= customers.size(); ++r) before.push_back(recordExcept("customer", r, kBalances));
  const std::vector<uint8_t> control1 = recordExcept("control", 1);
  const std::vector<uint8_t> control2 = recordExcept("control", 2, kTotals);

  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);

  EXPECT_EQ(TRIM(screenText(23, 1, 60)), "Removing balances for customers marked as branch A.");
  // The last number shown is 8, so the deleted record 9 is passed over before it reaches the
  // screen.
  EXPECT_EQ(screenText(23, 67, 11), "Cust#     8");

  struct Entry {
    double jcus, jpaid;
  };
  // One entry for each removed balance, in table order. Customer 3 gets none: its aged amounts are
  // not zero, but the total decides.
  const std::vector<Entry> entries{{1, 100}, {2, -25}, {0, 7}, {8, 9}};
  ASSERT_EQ(count("cjournal"), 2 + entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    // The new entries follow the two written by writeTables.
    const uint32_t rec = static_cast<uint32_t>(3 + i);
    SCOPED_TRACE("entry " + std::to_string(rec));
    EXPECT_EQ(get("cjournal", rec, "jref").n(), 0);
    EXPECT_EQ(get("cjournal", rec, "jcus").n(), entries[i].jcus);
    EXPECT_EQ(get("cjournal", rec, "jdate").c(), "05/03/24");
    EXPECT_EQ(text(get("cjournal", rec, "slsmn")), "VORN");
    EXPECT_DOUBLE_EQ(get("cjournal", rec, "jpaid").n(), entries[i].jpaid);
    EXPECT_EQ(get("cjournal", rec, "jmethod").c(), "BALANCE XFRD");
    EXPECT_EQ(get("cjournal", rec, "jtype").c(), "B");
    EXPECT_EQ(get("cjournal", rec, "jbranch").c(), "A");
    EXPECT_EQ(get("cjournal", rec, "cat").c(), "R1");
    // The customer's branch keeps the two characters of its field, while jbranch is a single one.
    EXPECT_EQ(get("cjournal", rec, "cbranch").c(), "A ");
    for (uint8_t b : recordExcept("cjournal", rec, kEntryFields)) EXPECT_TRUE(b == '#' || b == ' ');
  }
  verifyIndex("cjournal", "cjcusnum");

  // The total and all the aged amounts go to zero together.
  for (uint32_t r : {1u, 2u, 7u, 8u})
    for (std::string_view f : kBalances) EXPECT_EQ(get("customer", r, f).n(), 0) << r << " " << f;
  // A skipped customer keeps its aged amounts even where the total is 0.
  EXPECT_EQ(get("customer", 3, "bal_30").n(), 5);
  EXPECT_EQ(get("customer", 4, "balance").n(), 50);
  EXPECT_EQ(get("customer", 5, "balance").n(), 50);
  EXPECT_EQ(get("customer", 6, "balance").n(), 50);
  EXPECT_EQ(get("customer", 9, "balance").n(), 11);
  for (uint32_t r = 1; r <= customers.size(); ++r) EXPECT_EQ(recordExcept("customer", r, kBalances), before[r - 1]);

  // bal_30 gives 40 - 25 + 7 = 22, so bal_upto30 ends at 978. The four aged sums 22, 39, 20 and 10
  // add up to 91, the same as the sum of the balances.
  expectTotals(40 - 25 + 7, 30 + 9, 20, 10, 100 - 25 + 7 + 9);
  EXPECT_EQ(recordExcept("control", 1), control1);
  EXPECT_EQ(recordExcept("control", 2, kTotals), control2);
  // The statistic is the net amount, with the credit of 25 taken off, not a count of customers.
  EXPECT_DOUBLE_EQ(run.stats.nCusBalance, 91);
}

struct NearMiss {
  const char* name;
  const char* branch;
};

const NearMiss kNearMisses[] = {{"LowerCase", "a"}, {"LeadingBlank", " A"}, {"OtherBranch", "B"}, {"TwoLetters", "AA"}};

class CustomerBalancesNearMissTest : public CustomerBalancesTest, public ::testing::WithParamInterface<NearMiss> {};

TEST_P(CustomerBalancesNearMissTest, NearMissBranchIsShownButUntouched) {
  const char* branch = GetParam().branch;
  // Customer 1 is in the branch but has a total of 0, so with the near miss beside it the run has
  // nothing to remove and the files must stay the same to the byte.
  writeTables({customer(1, "A", 0, 4), customer(35, branch, 50, 50)});
  const std::vector<uint8_t> customers = fileBytes("customer.dbf");
  const std::vector<uint8_t> control = fileBytes("control.dbf");
  newRun("A");
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  // The number is drawn for each customer the phase reads, whether or not the branch matches.
  EXPECT_EQ(screenText(23, 67, 11), "Cust#    35");
  EXPECT_EQ(fileBytes("customer.dbf"), customers);
  EXPECT_EQ(fileBytes("control.dbf"), control);
  EXPECT_EQ(count("cjournal"), 2u);
}

INSTANTIATE_TEST_SUITE_P(NearMisses, CustomerBalancesNearMissTest, ::testing::ValuesIn(kNearMisses),
                         [](const auto& info) { return std::string(info.param.name); });

// The cases differ in the cat field of cjournal; written tells if the customer's category should
// reach the entry.
struct CatCase {
  const char* what;
  tools::TableSpec cjournal;
  bool written;
};

std::vector<CatCase> catCases() {
  const tools::TableSpec& cjournal = tools::talvikTable("cjournal");
  return {
      {"character cat", cjournal, true},
      {"no cat", tools::withoutField(cjournal, "cat"), false},
      {"numeric cat", tools::withField(cjournal, FieldDesc{"cat", 'N', 2, 0, 0}), false},
  };
}

class CustomerBalancesCatTest : public CustomerBalancesTest, public ::testing::WithParamInterface<CatCase> {};

TEST_P(CustomerBalancesCatTest, CategoryOnlyIntoACharacterCat) {
  const CatCase& c = GetParam();
  writeTables({customer(1, "A", 100, 100)}, {}, c.cjournal);
  newRun("A");
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  ASSERT_EQ(count("cjournal"), 3u);
  // cbranch follows the same condition as cat: without a character cat it stays blank, although
  // the field itself exists in all three shapes.
  EXPECT_EQ(get("cjournal", 3, "cbranch").c(), c.written ? "A " : "  ");
  // One of the shapes has no cat field, so it is read only where it was written.
  if (c.written) {
    EXPECT_EQ(get("cjournal", 3, "cat").c(), "R1");
  }
  // what is a char pointer; the std::string makes this a comparison of text and not of addresses.
  if (c.what == std::string("numeric cat")) {
    EXPECT_EQ(recordExcept("cjournal", 3)[c.cjournal.field("cat").offset], ' ');
  }
}

// The case texts contain blanks, which a test name may not, so caseName turns them into names.
INSTANTIATE_TEST_SUITE_P(Cat, CustomerBalancesCatTest, ::testing::ValuesIn(catCases()),
                         [](const auto& info) { return caseName(info.param.what); });

TEST_F(CustomerBalancesTest, WideCustomerNumberIsShownInFull) {
  write("cjournal", {});
  write("control", {kControl1, kControl2});
  write(tools::withField(tools::talvikTable("customer"), FieldDesc{"cus", 'N', 7, 0, 0}),
        {customer(1234567, "B", 10, 10)});
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  // The usual text is 11 characters, "Cust# " and five for the number. With a seven-digit cus it
  // takes 13, and a fixed width of five would cut the number or fail to show it.
  EXPECT_EQ(screenText(23, 67, 13), "Cust# 1234567");
}

TEST_F(CustomerBalancesTest, EscapeAfterTwoCustomers) {
  writeTables({customer(1, "A", 100, 100), customer(2, "A", 30, 0, 30), customer(3, "A", 5, 5), customer(4, "A", 6, 6)});
  // The phase reads one key per customer: the two x's let customers 1 and 2 through, and the
  // Escape stops it before the balance of customer 3 is touched.
  type({'x', 'x', K_ESC});
  // One Enter for the interruption alert and two for the prompts of the report.
  answerEnters(3);

  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitStopped);

  EXPECT_EQ(count("cjournal"), 4u);
  EXPECT_EQ(get("customer", 2, "balance").n(), 0);
  EXPECT_EQ(get("customer", 3, "balance").n(), 5);
  expectTotals(100, 30, 0, 0, 130);
  EXPECT_TRUE(alertShown(kInterrupted));
  EXPECT_TRUE(onScreen(" Customers total balances:" + STR(130, 12, 2))) << screen();
  // This line belongs to a stop by Escape; the tests that stop on a failed open check that it is
  // absent.
  EXPECT_TRUE(onScreen(" CAUTION: The deletion program was interrupted by Escape key.")) << screen();
  verifyIndex("cjournal", "cjcusnum");
}

// Invariant 11 (docs/invariants.md).
TEST_F(CustomerBalancesTest, SecondRunChangesNothing) {
  // Has a debit and a credit in the branch, so both signs must be settled for good by the first
  // run.
  writeTables({customer(1, "A", 100, 100), customer(2, "B", 30, 30), customer(3, "A", -4, -4)});
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  const std::vector<std::string> files{"cjournal.dbf", "cjcusnum.ntx", "control.dbf", "customer.dbf"};
  std::vector<std::vector<uint8_t>> after;
  for (const std::string& f : files) after.push_back(fileBytes(f));

  // The statistics are cleared so that the 0 expected below is the second run's own amount and not
  // what the first one left.
  run.stats = RunStatistics{};
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  EXPECT_EQ(run.stats.nCusBalance, 0);
  for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(fileBytes(files[i]), after[i]) << files[i];
}

TEST_F(CustomerBalancesTest, WithoutCustomersOnlyTheJournalIsOpened) {
  writeTables({customer(1, "A", 100, 100)});
  // Switches customer balances off.
  run.params.lCus = false;
  const platform::File control = hold("control.dbf");  // not needed, so not missed
  std::string journal;
  EXPECT_EQ(runAfterSettings([&] {
              CUSTOMERBALANCES(run);
              // The type has to be asked for inside the run, while its tables are open. "N" means
              // that the numeric field can be reached, thus that cjournal is open; a closed table
              // gives "U".
              journal = TYPE("cjournal->jcus");
            }),
            kExitNormal);
  EXPECT_EQ(journal, "N");
  EXPECT_EQ(get("customer", 1, "balance").n(), 100);
  EXPECT_EQ(count("cjournal"), 2u);
}

TEST_F(CustomerBalancesTest, HeldJournalMattersOnlyWithCustomers) {
  writeTables({customer(1, "A", 100, 100)});
  const std::vector<uint8_t> customers = fileBytes("customer.dbf");
  {
    const platform::File held = hold("cjournal.dbf");
    // With customers switched off the run ends normally and needs no key, although the journal
    // cannot be opened.
    run.params.lCus = false;
    EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);

    newRun("A");
    // Enters for the open failure, the interruption alert and the two report prompts.
    answerEnters(4);
    EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitStopped);
  }
  EXPECT_TRUE(alertShown("Unable to gain exclusive access to cjournal.dbf;try again later"));
  EXPECT_TRUE(alertShown(kInterrupted));
  EXPECT_FALSE(onScreen("CAUTION"));
  // The journal is needed before a balance may go, so without it no customer record is changed.
  EXPECT_EQ(fileBytes("customer.dbf"), customers);
}

struct HeldTableCase {
  const char* what;
  const char* held;  // or nullptr: control has one record only
  const char* alert;
};

std::vector<HeldTableCase> heldTableCases() {
  return {
      {"control held", "control.dbf", "Unable to gain exclusive access to control.dbf;try again later"},
      {"customer held", "customer.dbf", "Unable to gain exclusive access to customer.dbf;try again later"},
      {"control without record 2", nullptr,
       "control.dbf has no record 2 of debtor totals;customer balances were not removed"},
  };
}

class CustomerBalancesHeldTableTest : public CustomerBalancesTest,
                                      public ::testing::WithParamInterface<HeldTableCase> {};

TEST_P(CustomerBalancesHeldTableTest, HeldOrIncompleteTableStopsBeforeAnyCustomer) {
  const HeldTableCase& c = GetParam();
  writeTables({customer(1, "A", 100, 100)});
  // Leaves control with one record. It holds the debtor totals, but as record 1, and the phase
  // must not take them from there.
  if (!c.held) write("control", {kControl2});
  const std::vector<uint8_t> customers = fileBytes("customer.dbf");
  const std::vector<uint8_t> control = fileBytes("control.dbf");
  newRun("A");
  // Stands for work of an earlier phase, which the report must still show after this phase has
  // stopped.
  run.stats.nMerchItems = 4;
  answerEnters(4);  // the alert, the interruption alert, the report's two prompts
  {
    // Declared outside the if so that the hold lasts through the run and ends with the block,
    // before the files are read again.
    platform::File held;
    if (c.held) held = hold(c.held);
    EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitStopped);
  }
  EXPECT_TRUE(alertShown(c.alert));
  EXPECT_TRUE(alertShown(kInterrupted));
  EXPECT_TRUE(onScreen(" Customers total balances:" + STR(0, 12, 2))) << screen();
  EXPECT_TRUE(onScreen(" Merchandise:" + STR(4, 10))) << screen();
  EXPECT_FALSE(onScreen("CAUTION"));
  EXPECT_EQ(fileBytes("customer.dbf"), customers);
  EXPECT_EQ(fileBytes("control.dbf"), control);
  EXPECT_EQ(count("cjournal"), 2u);
}

INSTANTIATE_TEST_SUITE_P(Held, CustomerBalancesHeldTableTest, ::testing::ValuesIn(heldTableCases()),
                         [](const auto& info) { return caseName(info.param.what); });

// Table shapes in which one number field is too narrow for the second customer's change; field is
// the one the error must name.
struct NoFitCase {
  const char* what;
  tools::TableSpec cjournal;
  tools::TableSpec control;
  Row control2;
  const char* field;
};

std::vector<NoFitCase> noFitCases() {
  const tools::TableSpec& cjournal = tools::talvikTable("cjournal");
  const tools::TableSpec& control = tools::talvikTable("control");
  Row small = kControl2;
  // 999.99 is the largest amount a field of six characters with two decimals can hold.
  small["bal_total"] = 999.99;
  return {
      {"journal amount", tools::withField(cjournal, FieldDesc{"jpaid", 'N', 5, 2, 0}), control, kControl2, "jpaid"},
      {"control total", cjournal, tools::withField(control, FieldDesc{"bal_total", 'N', 6, 2, 0}), small,
       "bal_total"},
  };
}

class CustomerBalancesNoFitTest : public CustomerBalancesTest, public ::testing::WithParamInterface<NoFitCase> {};

// Invariant 5 (docs/invariants.md).
TEST_P(CustomerBalancesNoFitTest, ChangeThatDoesNotFitStopsBeforeTheEntry) {
  const NoFitCase& c = GetParam();
  write(c.cjournal, {});
  write(c.control, {kControl1, c.control2});
  // The first customer fits either way; the second (a credit of 500) does not.
  write("customer", {customer(1, "A", 10, 10), customer(2, "A", -500, -500), customer(3, "A", 1, 1)});
  newRun("A");
  answerEnters(1);  // Cancel
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitErrorHandler);
  // The first customer's entry stands, and the second has none: every amount must be checked for
  // fit before the entry is added.
  ASSERT_EQ(count("cjournal"), 1u);
  EXPECT_EQ(get("cjournal", 1, "jcus").n(), 1);
  EXPECT_EQ(get("customer", 1, "balance").n(), 0);
  EXPECT_EQ(get("customer", 2, "balance").n(), -500);
  EXPECT_EQ(get("customer", 2, "bal_30").n(), -500);
  // 1000 - 10. Had the credit of the second customer been applied before the stop, this would read
  // 1490.
  EXPECT_DOUBLE_EQ(get("control", 2, "bal_upto30").n(), 990);
  EXPECT_TRUE(drawn("customer 2"));
  EXPECT_TRUE(drawn(c.field));
  // The index must still match the journal after a stop in the middle of the table.
  verifyIndex("cjournal", "cjcusnum");
}

INSTANTIATE_TEST_SUITE_P(NoFit, CustomerBalancesNoFitTest, ::testing::ValuesIn(noFitCases()),
                         [](const auto& info) { return caseName(info.param.what); });

TEST_F(CustomerBalancesTest, EntriesAfterMidnightCarryTheNewDate) {
  writeTables({customer(1, "A", 10, 10), customer(2, "A", 20, 20)});
  // The clock moves on while the phase runs, so a date read once at the start would give both
  // entries the same day.
  useClock(std::make_unique<SteppingClock>(kToday));
  EXPECT_EQ(runPhase(CUSTOMERBALANCES), kExitNormal);
  ASSERT_EQ(count("cjournal"), 4u);
  EXPECT_NE(get("cjournal", 3, "jdate").c(), get("cjournal", 4, "jdate").c());
}

}  // namespace
}  // namespace vorn::test
