// The standard stock phase on small istock tables, in normal and negative mode.
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/case_name.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// Strips the trailing blanks, so that a comparison does not depend on the width of the field.
std::string text(const Value& v) { return TRIM(v.c()); }

// A line with a cost of 15 and a price of 40, so the expected sums can be worked out in the head:
// 4 pieces make 60 at cost and 160 at sale. qty_B is 7 throughout, as a check that another
// branch's quantity is left alone, and in_stock starts in agreement with onHand.
Row line(const std::string& code, double qtyA, double onHand, double bin = 0) {
  return {{"code", code}, {"descrip", "chain " + code}, {"bin", bin},  {"sup_cost", 15},   {"price", 40},
          {"qty_A", qtyA}, {"qty_B", 7},                 {"on_hand", onHand}, {"in_stock", onHand > 0},
          {"consignmnt", false}, {"supplr", "SUP2"}, {"reorder", 12}};
}

class StandardStockTest : public HeadlessTest {
 protected:
  StandardStockTest() { resetRun(); }
  // Replaces the whole run record, so the statistics start from zero again as well as the
  // parameters.
  void resetRun() {
    newRun("A");
    run.params.lMerch = false;  // ijournal is opened by the first steps of the merchandise phase
  }
  // Positions in `deleted` count from 0 while record numbers count from 1: {2} marks record 3. The
  // journal starts empty, so the first entry of a run is its record 1.
  void writeTables(const std::vector<Row>& lines, const std::set<size_t>& deleted = {}) {
    write("ijournal", {});
    write("istock", lines, deleted);
  }
  // The order matters: MERCHANDISE opens the journal that STANDARDSTOCK then adds its entries to,
  // and both run inside one program run so that the open table is still there.
  int runStock() {
    return runAfterSettings([this] {
      MERCHANDISE(run);
      STANDARDSTOCK(run);
    });
  }
};

// One istock line, the parameters it runs under and what must come of it. `what` also becomes the
// name of the case, so its letters and digits must differ from those of the other cases.
struct StockLineCase {
  const char* what;
  Row line;
  bool lNegs;
  double nBin2Keep;
  // When false, the fields from qty to inStock are not compared: the test checks instead that the
  // record kept every byte.
  bool expensed;
  // the entry and the line after it, when expensed
  double qty, value, ttSale, ctDimnd, mass, onHand;
  bool inStock;
};

std::vector<StockLineCase> stockLineCases() {
  // Works on its own copy of the row; a field named here replaces the one from line() or is added
  // to it.
  auto with = [](Row r, std::initializer_list<std::pair<const std::string, Value>> changes) {
    for (const auto& [k, v] : changes) r[k] = v;
    return r;
  };
  // Amounts are the quantity times the unit figure: -3 pieces with ctdiamond 0.5 and grgold 2 give
  // -1.5 and -6. A zero sup_cost or price falls back on the dollar figure times the exchange rate
  // of 7, so 3 x 2 x 7 = 42, and the gold_cost of 99 plays no part. The total drops by the
  // quantity: 10 - 4 = 6, and 5 - (-3) = 8. A bin to keep of 0 means that no bin is kept, and
  // negative mode takes negative quantities only, whatever their bin.
  return {
      {"part of the total", line("S1", 4, 10), false, 0, true, 4, 60, 160, 0, 0, 6, true},
      {"the whole total", line("S1", 4, 4), false, 0, true, 4, 60, 160, 0, 0, 0, false},
      {"more than the total", line("S1", 3, 1), false, 0, true, 3, 45, 120, 0, 0, -2, false},
      {"out of stock line back in stock", with(line("S1", 2, 5), {{"in_stock", false}}), false, 0, true, 2, 30, 80,
       0, 0, 3, true},
      {"negative quantity in normal mode", line("S1", -2, 5), false, 0, true, -2, -30, -80, 0, 0, 7, true},
      {"bin kept", line("S1", 4, 10, 5), false, 5, false, 0, 0, 0, 0, 0, 10, true},
      {"other bin with a bin kept", line("S1", 4, 10, 3), false, 5, true, 4, 60, 160, 0, 0, 6, true},
      {"bin 0 with a bin kept", line("S1", 4, 10, 0), false, 5, true, 4, 60, 160, 0, 0, 6, true},
      {"no bin kept", line("S1", 4, 10, 5), false, 0, true, 4, 60, 160, 0, 0, 6, true},
      {"quantity 0", line("S1", 0, 10), false, 0, false, 0, 0, 0, 0, 0, 10, true},
      {"negative mode",
       with(line("S1", -3, 5), {{"sup_cost", 10}, {"price", 25}, {"ctdiamond", 0.5}, {"grgold", 2}}), true, 0, true,
       -3, -30, -75, -1.5, -6, 8, true},
      {"negative mode, positive quantity", line("S1", 4, 10), true, 0, false, 0, 0, 0, 0, 0, 10, true},
      {"negative mode ignores the bin kept", line("S1", -1, 10, 5), true, 5, true, -1, -15, -40, 0, 0, 11, true},
      {"negative mode, quantity 0", line("S1", 0, 10), true, 0, false, 0, 0, 0, 0, 0, 10, true},
      {"dollar cost", with(line("S1", 3, 10), {{"sup_cost", 0}, {"doll_cost", 2}, {"gold_cost", 99}}), false, 0,
       true, 3, 42, 120, 0, 0, 7, true},
      {"no price", with(line("S1", 3, 10), {{"price", 0}, {"doll_price", 0}}), false, 0, true, 3, 45, 0, 0, 0, 7,
       true},
      {"dollar price", with(line("S1", 3, 10), {{"price", 0}, {"doll_price", 2}}), false, 0, true, 3, 45, 42, 0, 0, 7,
       true},
  };
}

class StandardStockLineTest : public StandardStockTest, public ::testing::WithParamInterface<StockLineCase> {};

TEST_P(StandardStockLineTest, LinesAndTheirEntries) {
  const StockLineCase& c = GetParam();
  writeTables({c.line});
  // Both copies must be taken before the run. This one blanks the three fields an expensed line
  // may change; the next keeps them, for lines that must not change at all.
  const std::vector<uint8_t> untouched = recordExcept("istock", 1, {"on_hand", "in_stock", "qty_A"});
  const std::vector<uint8_t> whole = recordExcept("istock", 1);
  resetRun();
  run.params.nXchnge = 7;
  run.params.nBin2Keep = c.nBin2Keep;
  if (c.lNegs) {
    // Every phase switch is off here, lStock included, yet the negative cases still expect
    // entries: lNegs alone sets the phase to work. The new parameters wipe out the rate and the
    // bin set above, so both are set again.
    run.params = RunParameters{};
    run.params.cBranch = "A";
    run.params.lNegs = true;
    run.params.lMerch = run.params.lStock = run.params.lCus = run.params.lRep = run.params.lAppro = false;
    run.params.nXchnge = 7;
    run.params.nBin2Keep = c.nBin2Keep;
  }

  EXPECT_EQ(runStock(), kExitNormal);

  EXPECT_EQ(screenText(23, 1, 34), "Expelling branch A standard stock.");
  // Checked before the cases part, because a line that is passed over is announced on the screen
  // too.
  EXPECT_EQ(TRIM(screenText(23, 39, 20)), "Working on S1");
  // An ASSERT, since the checks below read journal record 1, which must exist.
  ASSERT_EQ(count("ijournal"), c.expensed ? 1u : 0u);
  if (!c.expensed) {
    EXPECT_EQ(recordExcept("istock", 1), whole);
    EXPECT_EQ(run.stats.nStockQty, 0);
    return;
  }
  EXPECT_EQ(text(get("ijournal", 1, "code")), "S1");
  EXPECT_EQ(text(get("ijournal", 1, "type")), "EX");
  EXPECT_EQ(get("ijournal", 1, "qty").n(), c.qty);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "value").n(), c.value);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "tt_sale").n(), c.ttSale);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "ct_dimnd").n(), c.ctDimnd);
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "mass").n(), c.mass);
  EXPECT_EQ(text(get("ijournal", 1, "branch")), "A");
  EXPECT_EQ(text(get("ijournal", 1, "supplier")), "SUP2");
  EXPECT_EQ(get("istock", 1, "on_hand").n(), c.onHand);
  EXPECT_EQ(get("istock", 1, "in_stock").l(), c.inStock);
  // The emptied branch quantity is what keeps a later run from expensing the line twice.
  EXPECT_EQ(get("istock", 1, "qty_A").n(), 0);
  EXPECT_EQ(get("istock", 1, "qty_B").n(), 7);  // the other branches' quantities stay
  EXPECT_EQ(recordExcept("istock", 1, {"on_hand", "in_stock", "qty_A"}), untouched);
  // With a single line, the run's totals equal the amounts of its entry.
  EXPECT_DOUBLE_EQ(run.stats.nStockCost, c.value);
  EXPECT_DOUBLE_EQ(run.stats.nStockValue, c.ttSale);
  EXPECT_EQ(run.stats.nStockQty, c.qty);
}

// caseName drops blanks and punctuation, so "negative mode, quantity 0" runs as
// NegativeModeQuantity0.
INSTANTIATE_TEST_SUITE_P(Lines, StandardStockLineTest, ::testing::ValuesIn(stockLineCases()),
                         [](const auto& info) { return caseName(info.param.what); });

TEST_F(StandardStockTest, TotalsOfSeveralLinesAndDeletedLines) {
  writeTables({line("S1", 4, 10), line("S2", -2, 5), line("S3", 9, 9), line("S4", 0, 3)}, {2});
  EXPECT_EQ(runStock(), kExitNormal);
  // Only S1 and S2 get entries: S3 is deleted and S4 has nothing to expense.
  ASSERT_EQ(count("ijournal"), 2u);
  EXPECT_EQ(get("istock", 3, "qty_A").n(), 9);  // deleted: not visited
  // Totals are signed, so S2 takes away from S1: 4 - 2 = 2 pieces, 60 - 30 = 30 at cost and 160 -
  // 80 = 80 at sale.
  EXPECT_EQ(run.stats.nStockQty, 2);
  EXPECT_DOUBLE_EQ(run.stats.nStockCost, 30);
  EXPECT_DOUBLE_EQ(run.stats.nStockValue, 80);
  // Both tables are closed; area 1 is selected.
  int area = 0;
  std::string journal;
  runAfterSettings([&] {
    area = SELECT();
    // TYPE answers "U" when the alias is not open, where reading the field itself would raise an
    // error; for a character field of an open table it answers "C".
    journal = TYPE("ijournal->code");
  });
  EXPECT_EQ(area, 1);
  EXPECT_EQ(journal, "U");
}

TEST_F(StandardStockTest, EmptyTableClosesBothTablesAndGoesOn) {
  writeTables({});
  // Neither start value is an answer TYPE gives here, so a run that ended before reaching the two
  // TYPE calls would fail the checks.
  std::string journal = "?", stock = "?";
  EXPECT_EQ(runAfterSettings([&] {
              MERCHANDISE(run);
              STANDARDSTOCK(run);
              journal = TYPE("ijournal->code");
              stock = TYPE("istock->code");
            }),
            kExitNormal);
  EXPECT_EQ(journal, "U");
  EXPECT_EQ(stock, "U");
  EXPECT_EQ(count("ijournal"), 0u);
}

TEST_F(StandardStockTest, NothingToDoLeavesTheJournalOpen) {
  writeTables({line("S1", 4, 10)});
  // With lMerch on, the merchandise phase does its own work, so its tables are provided, without
  // records.
  write("imerch", {});
  write("isub", {});
  run.params.lMerch = true;
  run.params.lStock = false;
  std::string journal;
  EXPECT_EQ(runAfterSettings([&] {
              MERCHANDISE(run);
              STANDARDSTOCK(run);
              journal = TYPE("ijournal->code");
            }),
            kExitNormal);
  EXPECT_EQ(journal, "C");
  EXPECT_EQ(get("istock", 1, "qty_A").n(), 4);
}

TEST_F(StandardStockTest, EscapeAfterTwoLines) {
  writeTables({line("S1", 4, 10), line("S2", 1, 10), line("S3", 2, 10), line("S4", 3, 10)});
  run.stats.nMerchItems = 3;  // as if the merchandise phase had expensed three items
  run.stats.nMerchCost = 30;
  // The x keys do not stop the run. Escape behind them does, once S1 and S2 are finished and
  // before S3 is changed.
  type({'x', 'x', K_ESC});
  answerEnters(3);

  EXPECT_EQ(runStock(), kExitStopped);

  EXPECT_EQ(count("ijournal"), 2u);
  EXPECT_EQ(get("istock", 2, "qty_A").n(), 0);
  EXPECT_EQ(get("istock", 3, "qty_A").n(), 2);
  EXPECT_TRUE(onScreen(" Merchandise:" + STR(3, 10) + STR(30, 14, 2) + STR(0, 14, 2))) << screen();
  // Two finished lines: 4 + 1 = 5 pieces, 5 x 15 = 75 at cost and 5 x 40 = 200 at sale. The
  // merchandise figures set above must appear beside them, as the report covers the whole run
  // record.
  EXPECT_TRUE(onScreen("   Std Stock:" + STR(5, 10) + STR(75, 14, 2) + STR(200, 14, 2))) << screen();
  EXPECT_TRUE(onScreen(" CAUTION: The deletion program was interrupted by Escape key.")) << screen();
}

class StandardStockRerunTest : public StandardStockTest, public ::testing::WithParamInterface<bool> {};

// Invariant 11 (docs/invariants.md).
TEST_P(StandardStockRerunTest, SecondRunChangesNothing) {
  const bool lNegs = GetParam();
  // In normal mode S1 stays because its bin is kept, and S2 and S3 are expensed; in negative mode
  // only S2 is. Either way a line remains that the second run must again pass over.
  writeTables({line("S1", 4, 10, 5), line("S2", -2, 5), line("S3", 3, 3)});
  resetRun();
  run.params.nBin2Keep = 5;
  run.params.lNegs = lNegs;
  EXPECT_EQ(runStock(), kExitNormal);
  const std::vector<uint8_t> istock = fileBytes("istock.dbf");
  const std::vector<uint8_t> ijournal = fileBytes("ijournal.dbf");

  // Statistics carry over from one run to the next. Without this the first run's quantity, -2 + 3
  // = 1 in normal mode, would still be there and hide whether the second run added anything.
  run.stats = RunStatistics{};
  EXPECT_EQ(runStock(), kExitNormal);
  EXPECT_EQ(run.stats.nStockQty, 0);
  EXPECT_EQ(fileBytes("istock.dbf"), istock);
  EXPECT_EQ(fileBytes("ijournal.dbf"), ijournal);
}

INSTANTIATE_TEST_SUITE_P(Modes, StandardStockRerunTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "NegativeMode" : "NormalMode"); });

TEST_F(StandardStockTest, HeldStockTableStopsWithTheReport) {
  writeTables({line("S1", 4, 10)});
  const std::vector<uint8_t> istock = fileBytes("istock.dbf");
  run.stats.nMerchItems = 2;
  answerEnters(4);  // the istock alert, the interruption alert, the report's two prompts
  {
    // The inner block ends the hold before the table's bytes are read back below.
    const platform::File held = hold("istock.dbf");
    EXPECT_EQ(runStock(), kExitStopped);
  }
  // Looks through all the drawings, because the report has taken over the screen by the time the
  // run ends.
  EXPECT_TRUE(drawn(" Expelling branch A standard stock."));
  EXPECT_TRUE(alertShown("Unable to gain exclusive access to istock.dbf;try again later"));
  EXPECT_TRUE(alertShown("vorn program interrupted.  You may restart this program again and it will continue data "
                         "removal from where it left off.;Press enter to display this run's statistics."));
  EXPECT_TRUE(onScreen(" Merchandise:" + STR(2, 10))) << screen();
  // The caution line belongs to a stop by Escape, not to a table that cannot be opened.
  EXPECT_FALSE(onScreen("CAUTION"));
  EXPECT_EQ(fileBytes("istock.dbf"), istock);
  EXPECT_EQ(count("ijournal"), 0u);
}

// Invariant 9 (docs/invariants.md).
TEST_F(StandardStockTest, MissingBranchQuantityFieldIsReportedBeforeAnyLine) {
  // Two layouts the phase cannot work with: one without qty_A, and one where it is a character
  // field. Each turn writes both tables afresh and resets the run, so the second does not depend
  // on the first.
  for (const tools::TableSpec& table :
       {tools::withoutField(tools::talvikTable("istock"), "qty_A"),
        tools::withField(tools::talvikTable("istock"), FieldDesc{"qty_A", 'C', 5, 0, 0})}) {
    write("ijournal", {});
    write(table, {{{"code", "S1"}, {"on_hand", 3}}});
    const std::vector<uint8_t> before = fileBytes("istock.dbf");
    resetRun();
    answerEnters(1);  // Cancel
    EXPECT_EQ(runStock(), kExitErrorHandler);
    EXPECT_TRUE(drawn("qty_A"));
    EXPECT_FALSE(drawn("Working on S1"));  // no line was read
    EXPECT_EQ(fileBytes("istock.dbf"), before);
    EXPECT_EQ(count("ijournal"), 0u);
  }
}

TEST_F(StandardStockTest, InStockFollowsTheTotalAsItIsWritten) {
  // A branch quantity with decimals against a whole-number total: 1 - 0.6 is
  // written as 0, so the line goes out of stock although 0.4 is above 0.
  write("ijournal", {});
  write(tools::withField(tools::talvikTable("istock"), FieldDesc{"qty_A", 'N', 6, 1, 0}),
        {{{"code", "S1"}, {"qty_A", 0.6}, {"on_hand", 1}, {"in_stock", true}, {"sup_cost", 15}}});
  EXPECT_EQ(runStock(), kExitNormal);
  EXPECT_EQ(get("istock", 1, "on_hand").n(), 0);
  EXPECT_FALSE(get("istock", 1, "in_stock").l());
  // The 0.6 is rounded up to 1 here, just as the remaining 0.4 is rounded down to 0 in on_hand.
  EXPECT_DOUBLE_EQ(get("ijournal", 1, "qty").n(), 1);  // the journal's qty has no decimals
}

// Invariant 5 (docs/invariants.md).
TEST_F(StandardStockTest, LineChangeThatDoesNotFitStopsBeforeItsEntry) {
  // on_hand holds six characters: 999999 + 5 does not fit.
  writeTables({line("S1", 4, 10), line("S2", -5, 999999), line("S3", 1, 10)});
  answerEnters(1);  // Cancel
  EXPECT_EQ(runStock(), kExitErrorHandler);
  // S2 has no entry because its change failed first. In the other order the journal would hold an
  // entry for a line whose quantity is still -5, and the next run would expense it again.
  ASSERT_EQ(count("ijournal"), 1u);
  EXPECT_EQ(text(get("ijournal", 1, "code")), "S1");
  EXPECT_EQ(get("istock", 1, "qty_A").n(), 0);
  EXPECT_EQ(get("istock", 2, "qty_A").n(), -5);
  EXPECT_EQ(get("istock", 2, "on_hand").n(), 999999);
  EXPECT_TRUE(drawn("item S2"));
  EXPECT_TRUE(drawn("on_hand"));
}

}  // namespace
}  // namespace vorn::test
