// The customer sweep over repairs, approvals and instalments of small tables.
#include <set>
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// The balance is there to be left alone: the tests of the sweep compare the customer table byte
// for byte.
Row customer(double cus, const std::string& branch) {
  return {{"cus", cus}, {"name", "Name"}, {"branch", branch}, {"balance", 3}};
}
// The repair number is made from the invoice number, so repairs with different invoice numbers can
// be told apart even after inv_no was overwritten.
Row repair(double cus, double invNo) { return {{"rep_no", 100 + invNo}, {"cus", cus}, {"inv_no", invNo}, {"descrip", "clasp"}}; }
// A comment of its own lets a test see whether the sweep wrote to an approval or passed it by.
Row appro(double cus, bool returned, const std::string& comment) {
  return {{"cus", cus}, {"code", "R7"}, {"returned", returned}, {"comment", comment}, {"value", 12}};
}
Row instalment(double cus, bool paid) { return {{"cus", cus}, {"inv_no", 5}, {"paid", paid}, {"amount", 20}}; }

class CustomerSweepTest : public HeadlessTest {
 protected:
  CustomerSweepTest() { newRun("A"); }

  // Customers in natural order: branch A 1, 7 (the highest number, last in every
  // index), 0, -1, 4 (deleted), 5 (no side records); 2 of branch B; 6 of branch "a".
  void writeStandardTables() {
    // The last argument holds row indexes from 0: row 5 is customer 4.
    write("customer", {customer(1, "A"), customer(2, "B"), customer(7, "A"), customer(0, "A"), customer(-1, "A"),
                       customer(4, "A"), customer(5, "A"), customer(6, "a")},
          {5});
    // Customer 1 has each kind of invoice number: below -2, -2 itself, -1, 0 and a real invoice.
    // Row 8, its repair with invoice 8, is deleted and lies apart from the others, so the sweep
    // reaches them through the index and not as neighbours.
    write("repairs", {repair(1, -5), repair(1, -2), repair(1, -1), repair(1, 0), repair(1, 7), repair(2, 3),
                      repair(7, 11), repair(4, 12), repair(1, 8), repair(0, 5), repair(6, 13), repair(-1, 14)},
          {8});
    // Customer 1 has one open approval and one returned already, whose comment must survive.
    write("iappro", {appro(1, false, "out"), appro(1, true, "kept"), appro(2, false, "other"), appro(7, false, "")});
    // The instalment of customer 0 shows that a number below 1 is not swept even where side
    // records exist.
    write("cinstall", {instalment(1, false), instalment(1, true), instalment(2, false), instalment(7, false),
                       instalment(0, false)});
  }
  // Record images without the fields a sweep may change. Deleted records are included, so a change
  // to one would be seen.
  std::vector<std::vector<uint8_t>> records(std::string_view table, std::vector<std::string_view> except) {
    std::vector<std::vector<uint8_t>> out;
    for (uint32_t r = 1; r <= count(table); ++r) out.push_back(recordExcept(table, r, except));
    return out;
  }
  std::vector<double> numbers(std::string_view table, std::string_view field) {
    std::vector<double> out;
    for (uint32_t r = 1; r <= count(table); ++r) out.push_back(get(table, r, field).n());
    return out;
  }
  std::vector<bool> flags(std::string_view table, std::string_view field) {
    std::vector<bool> out;
    for (uint32_t r = 1; r <= count(table); ++r) out.push_back(get(table, r, field).l());
    return out;
  }
  // Joins the bytes of the tables and their indexes, so one comparison shows that nothing was
  // written to any of them.
  std::vector<uint8_t> allFiles() {
    std::vector<uint8_t> all;
    for (const char* f : {"customer.dbf", "repairs.dbf", "repcus.ntx", "iappro.dbf", "iappro.ntx", "cinstall.dbf",
                          "cinstall.ntx"}) {
      const std::vector<uint8_t> bytes = fileBytes(f);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }
};

TEST_F(CustomerSweepTest, BranchCustomersBusinessIsClosed) {
  writeStandardTables();
  const auto repairs = records("repairs", {"inv_no"});
  const auto appros = records("iappro", {"returned", "comment"});
  const auto instalments = records("cinstall", {"paid"});
  const std::vector<uint8_t> customers = fileBytes("customer.dbf");

  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);

  // Customer 5 is the last one swept, though it has no side records. Customer 6 comes later but is
  // never shown, as branch "a" is not "A".
  EXPECT_EQ(screenText(23, 1, 60), "Working on customer number     5...  (Escape will interrupt)");
  // -5 and -2 stay; -1, 0 and invoices become -2; other customers, the deleted
  // repair and the deleted customer's repair stay.
  EXPECT_EQ(numbers("repairs", "inv_no"), (std::vector<double>{-5, -2, -2, -2, -2, 3, -2, 12, 8, 5, 13, 14}));
  // Records 1 and 4 were open and are now returned. Record 2 was returned before, so the sweep
  // leaves its comment as it was.
  EXPECT_EQ(flags("iappro", "returned"), (std::vector<bool>{true, true, false, true}));
  EXPECT_EQ(TRIM(get("iappro", 1, "comment").c()), "Vornled!");
  EXPECT_EQ(TRIM(get("iappro", 2, "comment").c()), "kept");
  EXPECT_EQ(TRIM(get("iappro", 3, "comment").c()), "other");
  EXPECT_EQ(TRIM(get("iappro", 4, "comment").c()), "Vornled!");
  // Record 5 belongs to customer 0 and stays unpaid; record 3 belongs to branch B.
  EXPECT_EQ(flags("cinstall", "paid"), (std::vector<bool>{true, true, false, true, false}));

  EXPECT_EQ(records("repairs", {"inv_no"}), repairs);
  EXPECT_EQ(records("iappro", {"returned", "comment"}), appros);
  EXPECT_EQ(records("cinstall", {"paid"}), instalments);
  // The sweep only reads the customer table.
  EXPECT_EQ(fileBytes("customer.dbf"), customers);
  verifyIndex("repairs", "repcus");
  verifyIndex("iappro", "iappro");
  verifyIndex("cinstall", "cinstall");
  // With every table opened, no switch is turned off.
  EXPECT_TRUE(run.params.lRep && run.params.lAppro && run.params.lCus);
}

TEST_F(CustomerSweepTest, CustomersBelowOneAreNeitherShownNorSwept) {
  // Both are in the branch and have side records, so only their numbers keep them out.
  write("customer", {customer(0, "A"), customer(-1, "A")});
  write("repairs", {repair(0, 5), repair(-1, 6)});
  write("iappro", {appro(0, false, "")});
  write("cinstall", {instalment(-1, false)});
  const std::vector<uint8_t> before = allFiles();
  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);
  // The number starts at column 28, after the 27 characters of "Working on customer number ". The
  // dashes are still there because no customer was swept.
  EXPECT_EQ(screenText(23, 28, 5), "-----");
  EXPECT_EQ(allFiles(), before);
}

// Invariant 11 (docs/invariants.md).
TEST_F(CustomerSweepTest, SecondRunChangesNothing) {
  writeStandardTables();
  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);
  const std::vector<uint8_t> after = allFiles();
  // Repairs at -2, returned approvals and paid instalments are skipped, so a second run finds
  // nothing left to write.
  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);
  EXPECT_EQ(allFiles(), after);
}

TEST_F(CustomerSweepTest, HeldSideTableDropsOnlyItsOwnKind) {
  struct Case {
    const char* file;
    const char* alert;
    // A pointer to the member of RunParameters that must go off when this file is held.
    bool RunParameters::*flag;
  };
  const std::vector<Case> cases{
      {"repairs.dbf", "Unable to gain exclusive access to repairs.dbf;IMPORTANT: Try deleting repairs later.",
       &RunParameters::lRep},
      {"iappro.dbf", "Unable to gain exclusive access to iappro.dbf;IMPORTANT: Try deleting appros later.",
       &RunParameters::lAppro},
      {"cinstall.dbf",
       "Unable to gain exclusive access to cinstall.dbf;IMPORTANT: Run 'klarin' utility with CINSTALL to clean out "
       "orphaned records.",
       &RunParameters::lCus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Written anew for each case, since the case before has swept the other two tables.
    writeStandardTables();
    const std::vector<uint8_t> held = fileBytes(c.file);
    newRun("A");
    // The one alert for the held table; the sweep then goes on without it.
    answerEnters(1);
    {
      const platform::File file = hold(c.file);
      EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);
    }
    EXPECT_TRUE(alertShown(c.alert));
    EXPECT_FALSE(run.params.*c.flag);
    EXPECT_EQ(fileBytes(c.file), held);
    // Each bool counts as 1, so 2 means that the other two switches are still on.
    EXPECT_EQ(run.params.lRep + run.params.lAppro + run.params.lCus, 2);
    // The kinds that were not held must have been swept: repair 3 had -1, approval 1 was out and
    // instalment 1 unpaid.
    if (run.params.lRep) {
      EXPECT_EQ(get("repairs", 3, "inv_no").n(), -2);
    }
    if (run.params.lAppro) {
      EXPECT_TRUE(get("iappro", 1, "returned").l());
    }
    if (run.params.lCus) {
      EXPECT_TRUE(get("cinstall", 1, "paid").l());
    }
  }
}

// The parameter tells how the sweep comes to have nothing to do: true when all three side tables
// fail to open, false when the switches are off from the start.
class CustomerSweepNoSwitchTest : public CustomerSweepTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CustomerSweepNoSwitchTest, NoSwitchLeftOpensNoCustomerAndClosesAll) {
  const bool openFailures = GetParam();
  writeStandardTables();
  write("cjournal", {});
  const std::vector<uint8_t> before = allFiles();
  newRun("A");
  run.params.lCus = false;  // the balance phase only opens cjournal
  // Keeps the holds alive past the if, until clear() below.
  std::vector<platform::File> held;
  if (openFailures) {
    for (const char* f : {"repairs.dbf", "iappro.dbf", "cinstall.dbf"}) held.push_back(hold(f));
    // One alert for each side table.
    answerEnters(3);
  } else {
    run.params.lRep = run.params.lAppro = false;
  }
  held.push_back(hold("customer.dbf"));  // never opened, so never missed
  std::string journal = "?";
  EXPECT_EQ(runAfterSettings([&] {
              CUSTOMERBALANCES(run);  // with lCus false: leaves cjournal open
              // Back on after the balance phase, so that the sweep tries cinstall and turns the
              // switch off itself when the open fails.
              if (openFailures) run.params.lCus = true;
              CUSTOMERSWEEP(run);
              // "U" shows that the sweep closed the journal the balance phase had left open,
              // although it had no work of its own.
              journal = TYPE("cjournal->jcus");
            }),
            kExitNormal);
  // Releases the files before allFiles() reads them again.
  held.clear();
  EXPECT_EQ(journal, "U");
  EXPECT_FALSE(run.params.lRep || run.params.lAppro || run.params.lCus);
  EXPECT_FALSE(alertShown("Unable to gain exclusive access to customer.dbf;try again later"));
  EXPECT_EQ(allFiles(), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, CustomerSweepNoSwitchTest, ::testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "AllThreeOpensFailed" : "AllSwitchesOff");
});

TEST_F(CustomerSweepTest, HeldCustomerTableEndsTheSweepWithEverySwitchOff) {
  writeStandardTables();
  const std::vector<uint8_t> before = allFiles();
  answerEnters(1);
  // A value no count can give, so the test fails if the sweep does not return to the lambda.
  int opened = -1;
  {
    const platform::File held = hold("customer.dbf");
    EXPECT_EQ(runAfterSettings([&] {
                CUSTOMERSWEEP(run);
                // Counts the side tables still open after the sweep. They can be opened here, only
                // customer is held, so 0 means that the sweep closed them again.
                opened = (TYPE("repairs->cus") != "U") + (TYPE("iappro->cus") != "U") + (TYPE("cinstall->cus") != "U");
              }),
              kExitNormal);
  }
  EXPECT_TRUE(alertShown("Unable to gain exclusive access to customer.dbf;try again later"));
  EXPECT_FALSE(run.params.lRep || run.params.lAppro || run.params.lCus);
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(allFiles(), before);
}

// Invariant 10 (docs/invariants.md).
TEST_F(CustomerSweepTest, EscapeFinishesTheCustomerUnderWork) {
  writeStandardTables();
  type({'x', K_ESC});
  int lastKey = 0;
  EXPECT_EQ(runAfterSettings([&] {
              CUSTOMERSWEEP(run);
              // The sweep returns as usual after an Escape, so the last key is how its caller can
              // tell. It is read inside the run, before anything else can take a key.
              lastKey = LASTKEY();
            }),
            kExitNormal);
  EXPECT_EQ(lastKey, K_ESC);
  // Customer 1 is done in every table; customer 7, after the Escape, in none.
  EXPECT_EQ(numbers("repairs", "inv_no"), (std::vector<double>{-5, -2, -2, -2, -2, 3, 11, 12, 8, 5, 13, 14}));
  EXPECT_EQ(flags("iappro", "returned"), (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(flags("cinstall", "paid"), (std::vector<bool>{true, true, false, false, false}));
}

struct WidthCase {
  int customerWidth;
  int sideWidth;  // cus in repairs, iappro and cinstall: their keys STR(CUS) as wide
};

// Equal widths, then each side wider than the other by one and by two, so keys have to be both
// lengthened and shortened.
const WidthCase kWidthCases[] = {{5, 5}, {6, 5}, {4, 5}, {5, 6}, {6, 4}, {4, 6}};

class CustomerSweepWidthTest : public CustomerSweepTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(CustomerSweepWidthTest, SeeksFindTheCustomerWhateverTheWidthsOfCusAndTheKeys) {
  const WidthCase& c = GetParam();
  // Tells by the length of the number's text if a field can hold it: 12345 fits a width of 5 but
  // not of 4.
  auto fits = [](double cus, int width) { return std::to_string(static_cast<long>(cus)).size() <= size_t(width); };
  // Branch A: 7, 12 and 123456; of branch B: 1, 127 (keys a cut or short key
  // would land on) and 12345.
  std::vector<Row> customers;
  std::set<double> branchA;
  std::vector<double> sideNumbers;
  for (auto [cus, branch] : std::vector<std::pair<double, std::string>>{
           {7, "A"}, {1, "B"}, {12, "A"}, {127, "B"}, {12345, "B"}, {123456, "A"}}) {
    // A number too wide for a table is left out of it. With widths 4 and 6 the side tables have
    // 123456 but customer does not, so that record must stay unswept. With 6 and 5 it is the other
    // way round, and a key cut to five characters would hit 12345 of branch B.
    if (fits(cus, c.customerWidth)) {
      customers.push_back(customer(cus, branch));
      if (branch == "A") branchA.insert(cus);
    }
    if (fits(cus, c.sideWidth)) sideNumbers.push_back(cus);
  }
  std::vector<Row> repairs, appros, instalments;
  for (double cus : sideNumbers) {
    repairs.push_back(repair(cus, 3));
    appros.push_back(appro(cus, false, "out"));
    instalments.push_back(instalment(cus, false));
  }
  const FieldDesc sideCus{"cus", 'N', static_cast<uint32_t>(c.sideWidth), 0, 0};
  const FieldDesc customerCus{"cus", 'N', static_cast<uint32_t>(c.customerWidth), 0, 0};
  write(tools::withField(tools::talvikTable("customer"), customerCus), customers);
  write(tools::withField(tools::talvikTable("repairs"), sideCus), repairs);
  write(tools::withField(tools::talvikTable("iappro"), sideCus), appros);
  write(tools::withField(tools::talvikTable("cinstall"), sideCus), instalments);
  newRun("A");

  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);

  // Side record r was written from sideNumbers[r - 1], the same for all three tables.
  for (uint32_t r = 1; r <= sideNumbers.size(); ++r) {
    const double cus = sideNumbers[r - 1];
    // The set has only branch A numbers that fitted into the customer table, so other side records
    // are expected unchanged.
    const bool swept = branchA.contains(cus);
    SCOPED_TRACE("customer " + std::to_string(static_cast<long>(cus)));
    EXPECT_EQ(get("repairs", r, "inv_no").n(), swept ? -2 : 3);
    EXPECT_EQ(get("iappro", r, "returned").l(), swept);
    EXPECT_EQ(get("cinstall", r, "paid").l(), swept);
  }
  verifyIndex("repairs", "repcus");
}

INSTANTIATE_TEST_SUITE_P(Widths, CustomerSweepWidthTest, ::testing::ValuesIn(kWidthCases), [](const auto& info) {
  return "Customer" + std::to_string(info.param.customerWidth) + "Side" + std::to_string(info.param.sideWidth);
});

struct DecimalsCase {
  FieldDesc customerCus, sideCus;
};

// Length and decimals vary separately: the same shape on both sides, decimals on one side only,
// and two decimals against one. The last case has both a shorter key and fewer decimals in the
// side tables.
const DecimalsCase kDecimalsCases[] = {
    {{"cus", 'N', 7, 1, 0}, {"cus", 'N', 8, 1, 0}},
    {{"cus", 'N', 7, 1, 0}, {"cus", 'N', 7, 1, 0}},
    {{"cus", 'N', 5, 0, 0}, {"cus", 'N', 8, 1, 0}},
    {{"cus", 'N', 7, 1, 0}, {"cus", 'N', 5, 0, 0}},
    {{"cus", 'N', 7, 2, 0}, {"cus", 'N', 6, 1, 0}},
};

class CustomerSweepDecimalsTest : public CustomerSweepTest, public ::testing::WithParamInterface<DecimalsCase> {};

// A customer number with decimals: the side tables' keys STR(CUS) read
// "    12.0" for an N(8,1) cus, and the search key must read so too.
TEST_P(CustomerSweepDecimalsTest, SeeksFindTheCustomerWhateverTheDecimalsOfCus) {
  const DecimalsCase& c = GetParam();
  // 1 and 127 belong to branch B and share their first digits with 12, so a search key of the
  // wrong form could land on them.
  const std::vector<std::pair<double, std::string>> numbers{{7, "A"}, {1, "B"}, {12, "A"}, {127, "B"}};
  std::vector<Row> customers, repairs, appros, instalments;
  for (const auto& [cus, branch] : numbers) {
    customers.push_back(customer(cus, branch));
    repairs.push_back(repair(cus, 3));
    appros.push_back(appro(cus, false, "out"));
    instalments.push_back(instalment(cus, false));
  }
  write(tools::withField(tools::talvikTable("customer"), c.customerCus), customers);
  write(tools::withField(tools::talvikTable("repairs"), c.sideCus), repairs);
  write(tools::withField(tools::talvikTable("iappro"), c.sideCus), appros);
  write(tools::withField(tools::talvikTable("cinstall"), c.sideCus), instalments);
  newRun("A");

  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitNormal);

  for (uint32_t r = 1; r <= numbers.size(); ++r) {
    const bool swept = numbers[r - 1].second == "A";
    SCOPED_TRACE("customer " + std::to_string(static_cast<long>(numbers[r - 1].first)));
    EXPECT_EQ(get("repairs", r, "inv_no").n(), swept ? -2 : 3);
    EXPECT_EQ(get("iappro", r, "returned").l(), swept);
    EXPECT_EQ(get("cinstall", r, "paid").l(), swept);
  }
}

// "Customer7_1Side8_1": the length and decimals of cus in customer, then in the side tables.
INSTANTIATE_TEST_SUITE_P(Decimals, CustomerSweepDecimalsTest, ::testing::ValuesIn(kDecimalsCases),
                         [](const auto& info) {
                           const auto shape = [](const FieldDesc& f) {
                             return std::to_string(f.length) + "_" + std::to_string(f.decimals);
                           };
                           return "Customer" + shape(info.param.customerCus) + "Side" + shape(info.param.sideCus);
                         });

// Invariant 5 (docs/invariants.md).
TEST_F(CustomerSweepTest, MarkerThatDoesNotFitStopsBeforeAnyChange) {
  writeStandardTables();
  // An invoice number one character wide cannot hold -2.
  write(tools::withField(tools::talvikTable("repairs"), FieldDesc{"inv_no", 'N', 1, 0, 0}),
        {repair(1, 0), repair(1, 7)});
  // Taken after repairs was replaced, so it holds the narrow table.
  const std::vector<uint8_t> before = allFiles();
  answerEnters(1);  // Cancel
  EXPECT_EQ(runPhase(CUSTOMERSWEEP), kExitErrorHandler);
  // The error screen names the field that is too narrow.
  EXPECT_TRUE(drawn("inv_no"));
  // Covers all the side tables: the stop comes before the first repair is marked, and approvals
  // and instalments of customer 1 stay open as well.
  EXPECT_EQ(allFiles(), before);
}

}  // namespace
}  // namespace vorn::test
