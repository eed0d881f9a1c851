// The merchandise phase on small imerch tables: which items are expensed, what
// their journal entries hold, and how the phase ends.
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/case_name.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// Character fields come back padded with blanks to the field's length, so they are trimmed before
// they are compared with a literal.
std::string text(const Value& v) { return TRIM(v.c()); }

// The defaults describe an item the phase expenses when branch A is closed: in stock, bin 0,
// customer 0. Since sup_cost 10 and price 25 are not 0, the journal gets 10 and 25 whatever the
// exchange rate is. A test that wants dollar amounts or components to count has to set these two
// to 0 first.
Row item(const std::string& code, const std::string& loc, bool inStock = true, double bin = 0) {
  return {{"code", code}, {"descrip", "ring " + code}, {"loc", loc}, {"in_stock", inStock}, {"bin", bin},
          {"sup_cost", 10}, {"price", 25}, {"ctdiamond", 0.25}, {"grgold", 3.5}, {"consignmnt", true},
          {"supplr", "SUP1"}, {"customer", 0}, {"karat", 18}, {"style", "classic"}};
}

// These are the fields whose contents the journal entry test checks one by one. recordExcept masks
// them, and the rest of the record must then be blank. If the phase begins to fill another field,
// it needs a place here as well as an expectation of its own.
const std::vector<std::string_view> kJournalFields{"code",  "type", "cus",   "date",     "value",
                                                   "tt_sale", "slsmn", "qty", "branch",   "ref",
                                                   "ct_dimnd", "duty", "mass", "consignmnt", "supplier"};

class MerchandiseTest : public HeadlessTest {
 protected:
  // A rate of 7 sets a converted amount well apart from the plain one: a doll_cost of 50 must
  // appear as 350.
  MerchandiseTest() {
    run.params.cBranch = "A";
    run.params.nXchnge = 7;
  }
  // Starts from an empty journal each time, so a test can call it again for a second scenario. The
  // positions in deleted count from 0, while get() and recordExcept() count records from 1: {0}
  // marks record 1.
  void writeTables(const std::vector<Row>& items, const std::set<size_t>& deleted = {}) {
    write("isub", {{{"code", "M1"}, {"sub", "001"}}});
    write("ijournal", {});
    write("imerch", items, deleted);
  }
  // Enter for the interruption alert, then the report's two prompts.
  void answerReport() { answerEnters(3); }
};

// Cost is sup_cost unless that is 0, then doll_cost times the rate if it is positive, then the sum
// of the four components. Value goes the same way through price and doll_price, and ends at 0. In
// case 1, 50 * 7 = 350 and 10 * 7 = 70; in case 4, the -5 is passed over and 100 + 200 + 0 + 30 =
// 330.
TEST_F(MerchandiseTest, CostAndValueFollowTheirRules) {
  struct Case {
    double sup, doll, gold, diamd, other, mfg, price, dollPrice, cost, value;
  };
  const std::vector<Case> cases{
      {120, 50, 0, 0, 0, 0, 40, 0, 120, 40},     // doll_cost counts only when sup_cost is 0
      {0, 50, 100, 200, 0, 30, 0, 10, 350, 70},  // dollars replace the components
      {0, 0, 100, 200, 0, 30, 0, 0, 330, 0},     // components summed; no price at all
      {-20, 50, 100, 0, 0, 0, -5, 10, -20, -5},  // negative figures are taken as they are
      {0, -5, 100, 200, 0, 30, 40, 10, 330, 40}, // a negative doll_cost does not count
      {0, 0, 0, 0, 0, 0, 0, -3, 0, 0},           // a negative doll_price does not count
  };
  std::vector<Row> items;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Row r = item("C" + std::to_string(i), "A");
    r["sup_cost"] = c.sup;
    r["doll_cost"] = c.doll;
    r["gold_cost"] = c.gold;
    r["diamd_cost"] = c.diamd;
    r["other_cost"] = c.other;
    r["mfg_cost"] = c.mfg;
    r["price"] = c.price;
    r["doll_price"] = c.dollPrice;
    items.push_back(r);
  }
  writeTables(items);

  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);

  ASSERT_EQ(count("ijournal"), cases.size());
  double cost = 0, value = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    // Records count from 1 and cases from 0. The codes C0, C1 and so on prove that the entries
    // were added in the order of the items.
    const uint32_t rec = static_cast<uint32_t>(i + 1);
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(text(get("ijournal", rec, "code")), "C" + std::to_string(i));
    EXPECT_DOUBLE_EQ(get("ijournal", rec, "value").n(), cases[i].cost);
    EXPECT_DOUBLE_EQ(get("ijournal", rec, "tt_sale").n(), cases[i].value);
    cost += cases[i].cost;
    value += cases[i].value;
  }
  // Negative amounts lower the totals: the cost is 120 + 350 + 330 - 20 + 330 + 0 = 1110, the
  // value 40 + 70 + 0 - 5 + 40 + 0 = 145.
  EXPECT_DOUBLE_EQ(run.stats.nMerchCost, cost);
  EXPECT_DOUBLE_EQ(run.stats.nMerchValue, value);
  EXPECT_EQ(run.stats.nMerchItems, static_cast<double>(cases.size()));
}

TEST_F(MerchandiseTest, DollarAmountsAtTheRateRoundAsMoney) {
  // 1.15 * 1.5 and 2.05 * 1.5 are 1.725 and 3.075 as money, a hair below in binary.
  run.params.nXchnge = 1.5;
  Row r = item("D1", "A");
  // sup_cost and price must be 0 here, or the 10 and 25 from item() would win over the dollar
  // amounts.
  r["sup_cost"] = 0;
  r["doll_cost"] = 1.15;
  r["price"] = 0;
  r["doll_price"] = 2.05;
  writeTables({r});

  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);

  ASSERT_EQ(count("ijournal"), 1u);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "value").n(), 1.73);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "tt_sale").n(), 3.08);
  // The totals are compared in the 14-wide, two-decimal form that the report prints, where an
  // unrounded 1.725 could show as 1.72.
  EXPECT_EQ(STR(run.stats.nMerchCost, 14, 2), "          1.73");
  EXPECT_EQ(STR(run.stats.nMerchValue, 14, 2), "          3.08");
}

TEST_F(MerchandiseTest, JournalEntryHoldsTheItemAndNothingElse) {
  writeTables({item("M1", "A")});
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);

  ASSERT_EQ(count("ijournal"), 1u);
  EXPECT_EQ(text(get("ijournal", 1, "code")), "M1");
  EXPECT_EQ(text(get("ijournal", 1, "type")), "EX");
  EXPECT_EQ(get("ijournal", 1, "cus").n(), 0);
  // Without a clock of the test's own, runProgram installs one that stands at kToday.
  EXPECT_EQ(get("ijournal", 1, "date").d(), kToday);
  EXPECT_EQ(get("ijournal", 1, "value").n(), 10);
  EXPECT_EQ(get("ijournal", 1, "tt_sale").n(), 25);
  EXPECT_EQ(text(get("ijournal", 1, "slsmn")), "VORN");
  EXPECT_EQ(get("ijournal", 1, "qty").n(), 1);
  EXPECT_EQ(text(get("ijournal", 1, "branch")), "A");
  EXPECT_EQ(text(get("ijournal", 1, "ref")), "VORN");
  // Some values change their field name on the way: ctdiamond goes to ct_dimnd, grgold to mass and
  // supplr to supplier.
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "ct_dimnd").n(), 0.25);
  EXPECT_EQ(get("ijournal", 1, "duty").n(), 0);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "mass").n(), 3.5);
  EXPECT_TRUE(get("ijournal", 1, "consignmnt").l());
  EXPECT_EQ(text(get("ijournal", 1, "supplier")), "SUP1");
  // Every other byte of the new record is blank, its deletion flag too.
  for (uint8_t b : recordExcept("ijournal", 1, kJournalFields)) EXPECT_TRUE(b == '#' || b == ' ');
}

// shown tells whether the item's code reaches the "Working on" message, which takes the right
// branch; expensed tells whether the item is also journalled and taken out of stock. An item can
// be shown and still be left alone, because it is in the kept bin or out of stock.
struct ItemCase {
  const char* what;
  Row item;
  double nBin2Keep;
  bool shown;
  bool expensed;
};

// A bin is kept when nBin2Keep is not 0 and equals the item's bin. With nBin2Keep 0 nothing is
// kept, so even an item in bin 0 is expensed. The branch must match exactly apart from trailing
// blanks: "A " belongs to A, " A" and "a" do not.
std::vector<ItemCase> itemCases() {
  // Customer 10000 is what the phase writes into an expensed item. This item has it already but is
  // still in stock, and in_stock is what decides.
  Row expensedBefore = item("X10000", "A");
  expensedBefore["customer"] = 10000;
  return {
      {"branch item, no bin", item("M1", "A"), 0, true, true},
      {"bin 5 kept when nothing is kept", item("M1", "A", true, 5), 0, true, true},
      {"bin 0 with bin 5 kept", item("M1", "A", true, 0), 5, true, true},
      {"bin 5 kept", item("M1", "A", true, 5), 5, true, false},
      {"bin 3 with bin 5 kept", item("M1", "A", true, 3), 5, true, true},
      {"other branch", item("M1", "B"), 0, false, false},
      {"trailing blank", item("M1", "A "), 0, true, true},
      {"leading blank", item("M1", " A"), 0, false, false},
      {"lower case", item("M1", "a"), 0, false, false},
      {"out of stock", item("M1", "A", false), 0, true, false},
      {"customer 10000 but in stock", expensedBefore, 0, true, true},
  };
}

class MerchandiseItemTest : public MerchandiseTest, public ::testing::WithParamInterface<ItemCase> {};

TEST_P(MerchandiseItemTest, WhichItemsAreExpensed) {
  const ItemCase& c = GetParam();
  writeTables({c.item});
  // Both copies have to be taken before the run. The first masks the two fields that expensing
  // changes, so it proves the rest of the record untouched; the second has no mask and serves the
  // items that must not change at all.
  const std::vector<uint8_t> before = recordExcept("imerch", 1, {"in_stock", "customer"});
  const std::vector<uint8_t> whole = recordExcept("imerch", 1);
  newRun("A");
  run.params.nBin2Keep = c.nBin2Keep;

  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);

  const std::string code = text(c.item.values().at("code"));
  EXPECT_EQ(screenText(23, 1, 31), "Expelling branch A merchandise.");
  // The dashes stay in the message when no item of the branch was met.
  EXPECT_EQ(TRIM(screenText(23, 39, 20)), "Working on " + (c.shown ? code : std::string("-----")));
  EXPECT_EQ(count("ijournal"), c.expensed ? 1u : 0u);
  EXPECT_EQ(run.stats.nMerchItems, c.expensed ? 1 : 0);
  if (c.expensed) {
    EXPECT_FALSE(get("imerch", 1, "in_stock").l());
    EXPECT_EQ(get("imerch", 1, "customer").n(), 10000);
    EXPECT_EQ(recordExcept("imerch", 1, {"in_stock", "customer"}), before);
  } else {
    EXPECT_EQ(recordExcept("imerch", 1), whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, MerchandiseItemTest, ::testing::ValuesIn(itemCases()),
                         [](const auto& info) { return caseName(info.param.what); });

TEST_F(MerchandiseTest, DeletedItemsAndEmptyTable) {
  // Record 1 is marked deleted and must be passed over, so M2 supplies the first journal entry.
  writeTables({item("M1", "A"), item("M2", "A")}, {0});
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  ASSERT_EQ(count("ijournal"), 1u);
  EXPECT_EQ(text(get("ijournal", 1, "code")), "M2");
  EXPECT_TRUE(get("imerch", 1, "in_stock").l());

  // With no records the phase still ends normally, and the message keeps its dashes.
  writeTables({});
  newRun("A");
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  EXPECT_EQ(count("ijournal"), 0u);
  EXPECT_EQ(TRIM(screenText(23, 39, 20)), "Working on -----");
}

// Invariant 10 (docs/invariants.md).
TEST_F(MerchandiseTest, EscapeAfterTwoItemsReportsThem) {
  writeTables({item("M1", "A"), item("M2", "A"), item("M3", "A"), item("M4", "A")});
  // One waiting key is used up per item: the two x keys let M1 and M2 through, and Escape is met
  // before M3 is touched. M3 must therefore have neither its stock flag nor its customer changed.
  type({'x', 'x', K_ESC});
  answerReport();

  EXPECT_EQ(runPhase(MERCHANDISE), kExitStopped);

  EXPECT_EQ(count("ijournal"), 2u);
  EXPECT_FALSE(get("imerch", 2, "in_stock").l());
  EXPECT_TRUE(get("imerch", 3, "in_stock").l());
  EXPECT_EQ(get("imerch", 3, "customer").n(), 0);
  EXPECT_TRUE(alertShown("vorn program interrupted.  You may restart this program again and it will continue data "
                         "removal from where it left off.;Press enter to display this run's statistics."));
  // Two items at 10 and 25 make 20 of cost and 50 of value; the report has to count the work done
  // before the interruption.
  EXPECT_TRUE(onScreen(" Merchandise:" + STR(2, 10) + STR(20, 14, 2) + STR(50, 14, 2))) << screen();
  EXPECT_TRUE(onScreen(" CAUTION: The deletion program was interrupted by Escape key.")) << screen();

  // A second run continues with the items left.
  newRun("A");
  // M1 and M2 are out of stock by now, so this run begins at M3. The journal grows to four
  // entries, while the statistics count just the two of this run.
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  EXPECT_EQ(count("ijournal"), 4u);
  EXPECT_EQ(run.stats.nMerchItems, 2);
  EXPECT_EQ(text(get("ijournal", 3, "code")), "M3");
}

// Here the two x keys are spent on the only two items, so Escape is still unread when the
// merchandise loop ends. It must not be lost: the stock loop finds it and stops before it changes
// qty_A.
TEST_F(MerchandiseTest, EscapeDuringTheLastItemEndsTheNextLoop) {
  writeTables({item("M1", "A"), item("M2", "A")});
  write("istock", {{{"code", "S1"}, {"qty_A", 3}, {"on_hand", 3}, {"in_stock", true}}});
  type({'x', 'x', K_ESC});
  answerReport();

  // Both phases run inside one program, so that a key the first leaves unread is still waiting for
  // the second.
  EXPECT_EQ(runAfterSettings([this] {
              MERCHANDISE(run);
              STANDARDSTOCK(run);
            }),
            kExitStopped);

  EXPECT_EQ(run.stats.nMerchItems, 2);
  EXPECT_EQ(count("ijournal"), 2u);
  EXPECT_EQ(get("istock", 1, "qty_A").n(), 3);
  EXPECT_TRUE(onScreen(" CAUTION: The deletion program was interrupted by Escape key.")) << screen();
}

// Invariant 11 (docs/invariants.md).
TEST_F(MerchandiseTest, SecondRunChangesNothing) {
  // Each item stands for one outcome: M1 is expensed, M2 is in the kept bin and M3 belongs to
  // another branch.
  writeTables({item("M1", "A"), item("M2", "A", true, 5), item("M3", "B")});
  run.params.nBin2Keep = 5;
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  const std::vector<uint8_t> imerch = fileBytes("imerch.dbf");
  const std::vector<uint8_t> ijournal = fileBytes("ijournal.dbf");

  // Just the statistics start again. The parameters stay, since M2 would be expensed if bin 5 were
  // no longer kept.
  run.stats = RunStatistics{};
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  EXPECT_EQ(run.stats.nMerchItems, 0);
  EXPECT_EQ(run.stats.nMerchCost, 0);
  EXPECT_EQ(fileBytes("imerch.dbf"), imerch);
  EXPECT_EQ(fileBytes("ijournal.dbf"), ijournal);
}

// Proves that the date is read for each entry; one date read at the start of the phase would make
// both entries equal.
TEST_F(MerchandiseTest, EntriesOnBothSidesOfMidnightGetTheirOwnDates) {
  writeTables({item("M1", "A"), item("M2", "A")});
  useClock(std::make_unique<SteppingClock>(kToday));
  EXPECT_EQ(runPhase(MERCHANDISE), kExitNormal);
  ASSERT_EQ(count("ijournal"), 2u);
  EXPECT_LT(get("ijournal", 1, "date").d(), get("ijournal", 2, "date").d());
}

TEST_F(MerchandiseTest, OnlyTheJournalIsOpenedWithoutMerchandise) {
  writeTables({item("M1", "A")});
  run.params.lMerch = false;
  platform::File held = hold("imerch.dbf");  // not opened, so not missed
  int area = 0;
  EXPECT_EQ(runAfterSettings([&] {
              MERCHANDISE(run);
              area = SELECT();
              // TYPE gives "C" for a character field of an open table and "U" for a name it cannot
              // resolve, so isub was not opened.
              EXPECT_EQ(TYPE("ijournal->code"), "C");
              EXPECT_EQ(TYPE("isub->code"), "U");
            }),
            kExitNormal);
  EXPECT_EQ(area, 1);
  held.close();  // on Windows nobody reads a file while another open holds it
  EXPECT_TRUE(get("imerch", 1, "in_stock").l());
}

struct HeldCase {
  const char* file;
  const char* alert;
};

// The semicolon in an alert's text begins a new line in the box; alertShown looks for the
// resulting lines.
const HeldCase kHeldCases[] = {
    {"isub.dbf", "Unable to gain exclusive access to isub.dbf;try again later"},
    {"ijournal.dbf", "Unable to gain exclusive access to ijournal.dbf;try again later"},
    {"imerch.dbf", "Unable to gain exclusive access to imerch.dbf;try again later"},
};

class MerchandiseHeldTableTest : public MerchandiseTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(MerchandiseHeldTableTest, HeldTableStopsBeforeAnyChange) {
  const HeldCase& c = GetParam();
  writeTables({item("M1", "A")});
  const std::vector<uint8_t> imerch = fileBytes("imerch.dbf");
  newRun("A");
  // One Enter closes the alert. No report follows, so no further answers are needed.
  answerEnters(1);
  {
    // The inner block releases the lock before the tables are read again below. The copy of imerch
    // is taken before the lock for the same reason.
    const platform::File held = hold(c.file);
    EXPECT_EQ(runPhase(MERCHANDISE), kExitStopped);
  }
  EXPECT_TRUE(alertShown(c.alert));
  EXPECT_FALSE(onScreen("DELETION REPORT"));
  EXPECT_EQ(count("ijournal"), 0u);
  EXPECT_EQ(fileBytes("imerch.dbf"), imerch);
}

INSTANTIATE_TEST_SUITE_P(Held, MerchandiseHeldTableTest, ::testing::ValuesIn(kHeldCases),
                         [](const auto& info) { return caseName(info.param.file); });

// Invariant 5 (docs/invariants.md).
TEST_F(MerchandiseTest, ValueThatDoesNotFitStopsBeforeTheJournalEntry) {
  // A journal whose value field holds at most 99.99.
  write("isub", {});
  // M1's cost of 10.00 fits into five characters with two decimals; M2's 500.00 needs six.
  write(tools::withField(tools::talvikTable("ijournal"), FieldDesc{"value", 'N', 5, 2, 0}), {});
  Row big = item("M2", "A");
  big["sup_cost"] = 500;
  write("imerch", {item("M1", "A"), big, item("M3", "A")});
  answerEnters(1);  // Cancel in the error alert

  EXPECT_EQ(runPhase(MERCHANDISE), kExitErrorHandler);

  // The failing item leaves no trace: no record is appended for it and its stock flag and customer
  // stay. M1 remains finished, and M3 is not reached.
  ASSERT_EQ(count("ijournal"), 1u);
  EXPECT_EQ(text(get("ijournal", 1, "code")), "M1");
  EXPECT_FALSE(get("imerch", 1, "in_stock").l());
  EXPECT_TRUE(get("imerch", 2, "in_stock").l());
  EXPECT_EQ(get("imerch", 2, "customer").n(), 0);
  EXPECT_TRUE(get("imerch", 3, "in_stock").l());
  EXPECT_TRUE(drawn("item M2"));
  EXPECT_TRUE(drawn("ijournal"));
}

// Each case alters one of the two tables, and field is the name the error message must show.
struct WrongTableCase {
  const char* what;
  tools::TableSpec imerch;
  tools::TableSpec ijournal;
  const char* field;
};

// Besides missing fields, the cases cover types: bin must be numeric, and supplier must have the
// type of the supplr that is copied into it.
std::vector<WrongTableCase> wrongTableCases() {
  const tools::TableSpec& imerch = tools::talvikTable("imerch");
  const tools::TableSpec& ijournal = tools::talvikTable("ijournal");
  return {
      {"imerch without customer", tools::withoutField(imerch, "customer"), ijournal, "customer"},
      {"character bin", tools::withField(imerch, FieldDesc{"bin", 'C', 3, 0, 0}), ijournal, "bin"},
      {"ijournal without mass", imerch, tools::withoutField(ijournal, "mass"), "mass"},
      {"numeric supplier for a character supplr", imerch,
       tools::withField(ijournal, FieldDesc{"supplier", 'N', 6, 0, 0}), "supplier"},
  };
}

class MerchandiseWrongTableTest : public MerchandiseTest, public ::testing::WithParamInterface<WrongTableCase> {};

// Invariant 9 (docs/invariants.md).
TEST_P(MerchandiseWrongTableTest, WrongTableIsRefusedBeforeTheFirstChange) {
  const WrongTableCase& c = GetParam();
  write("isub", {});
  write(c.ijournal, {});
  // The row sets no field that a case removes or retypes, so it can be written to every variant of
  // imerch. With correct tables this item would be expensed, so unchanged bytes show that the
  // check came first.
  write(c.imerch, {{{"code", "M1"}, {"loc", "A"}, {"in_stock", true}}});
  const std::vector<uint8_t> before = fileBytes("imerch.dbf");
  newRun("A");
  answerEnters(1);

  EXPECT_EQ(runPhase(MERCHANDISE), kExitErrorHandler);

  EXPECT_EQ(count("ijournal"), 0u);
  EXPECT_EQ(fileBytes("imerch.dbf"), before);
  EXPECT_TRUE(drawn(c.field));
}

INSTANTIATE_TEST_SUITE_P(Wrong, MerchandiseWrongTableTest, ::testing::ValuesIn(wrongTableCases()),
                         [](const auto& info) { return caseName(info.param.what); });

}  // namespace
}  // namespace vorn::test
