// The deletion report: layout, number formats, the "Other data removed: "
// line, the Escape caution, the bell and the two prompts; and the report as
// AbortWithReport shows it.
#include <string>
#include <vector>

#include "runtime/rt.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

// Holds the SHOWSTATS arguments, zero or false unless a test sets them, so a test names just the
// figures it is about. The fields are grouped by meaning and not in call order, so pass them by
// name as report() does.
struct Figures {
  double nMerchCost = 0, nMerchValue = 0, nMerchItems = 0;
  double nStockCost = 0, nStockValue = 0, nStockQty = 0;
  double nCusBalance = 0;
  bool lEscaped = false;
  std::string cBranch = "K";
  // lCus is the switch behind the word "Instalments" in the printed line, lRep behind "Repairs"
  // and lAppro behind "Appros".
  bool lCus = false, lRep = false, lAppro = false;
};

// The worked example: a normal end on 5 March 2024 for branch K.
Figures WorkedExample() {
  // The inventory totals follow from these figures: 7 + 5 = 12 items, 645.60 + 120.25 = 765.85
  // cost and 890.00 + 99.50 = 989.50 value. The customer balance of 312.40 stays out of them.
  Figures f;
  f.nMerchItems = 7;
  f.nMerchCost = 645.6;
  f.nMerchValue = 890;
  f.nStockQty = 5;
  f.nStockCost = 120.25;
  f.nStockValue = 99.5;
  f.nCusBalance = 312.4;
  f.lCus = true;
  f.lRep = true;
  return f;
}

// Adds one helper that runs the whole report with its two prompts already answered, so a test has
// just to check rows afterwards.
class ShowStatsTest : public HeadlessTest {
 protected:
  // The report as the program shows it, answered with Enter and one key.
  int report(const Figures& f) {
    // The keys must be queued before the program runs, because the report blocks on them: Enter
    // ends the line prompt and x answers the wait for a key. A test that needs other keys has to
    // call runProgram itself.
    type({K_ENTER, 'x'});
    return runProgram([&f] {
      // The heading prints the date in this format, so without the setting the expected 05/03/24
      // would depend on the default.
      SET(kSetDateFormat, "dd/mm/yy");
      // Cost and value come before the count in both groups. All seven figures are doubles, so the
      // compiler would not notice a swap.
      SHOWSTATS(f.nMerchCost, f.nMerchValue, f.nMerchItems, f.nStockCost, f.nStockValue, f.nStockQty, f.nCusBalance,
                f.lEscaped, f.cBranch, f.lCus, f.lRep, f.lAppro);
    });
  }
};

// Pins the complete layout, so a change to a heading, a column width or a blank line shows up here
// first.
TEST_F(ShowStatsTest, WorkedExampleCharacterForCharacter) {
  EXPECT_EQ(report(WorkedExample()), kExitNormal);
  // The index in this list is the screen row. Row 0 stays blank because the report's first line
  // starts on row 1, and that line is blank too.
  const std::vector<std::string> expected = {
      "",
      "",
      " DELETION REPORT    05/03/24",
      "",
      " Note: The following data HAS been deleted from branch: K",
      "",
      " Customers total balances:      312.40",
      " -------------------------------------",
      "",
      " Inventory:    No.Items          Cost         Value",
      "               ~~~~~~~~          ~~~~         ~~~~~",
      " Merchandise:         7        645.60        890.00",
      "   Std Stock:         5        120.25         99.50",
      "                  -----   -----------   -----------",
      "       Total:        12        765.85        989.50",
      "                  -----   -----------   -----------",
      "",
      "Other data removed: Repairs Instalments",
      "",
      "",
  };
  // The screen while the report waits for Enter.
  ASSERT_EQ(screens().size(), 2u);
  // One screen is recorded for each wait, so index 0 is the report before Enter and index 1 the
  // screen at the key prompt.
  const Screen& atAccept = screenAt(0);
  // Trimming removes just the trailing blanks, so the leading blanks and the column positions are
  // still compared.
  for (int r = 0; r < 20; ++r) EXPECT_EQ(trimmedRow(atAccept.rows[r]), expected[r]) << "row " << r;
  // One entry means one bell. It rings with the cursor on row 19, the row above the line prompt.
  EXPECT_EQ(backend().bellRows(), std::vector<int>{19});
  // These rows are read after the run. The key prompt appears once Enter has ended the line, so it
  // could not be checked on the first screen.
  EXPECT_EQ(trimmedScreenRow(20), " Print screen for hard copy, or transcribe manually. (Press Return to quit)");
  EXPECT_EQ(trimmedScreenRow(21), "Press any key to continue...");
  EXPECT_EQ(keysLeft(), 0u);
}

// The caution fills row 19 and a blank row follows it, so the bell and both prompts come one row
// lower than in a normal end: 20, 21 and 22 in place of 19, 20 and 21.
TEST_F(ShowStatsTest, EscapeCautionTakesRow19AndMovesTheBell) {
  Figures f = WorkedExample();
  f.lEscaped = true;
  report(f);
  EXPECT_EQ(trimmedScreenRow(17), "Other data removed: Repairs Instalments");
  EXPECT_EQ(trimmedScreenRow(18), "");
  EXPECT_EQ(trimmedScreenRow(19), " CAUTION: The deletion program was interrupted by Escape key.");
  EXPECT_EQ(trimmedScreenRow(20), "");
  EXPECT_EQ(backend().bellRows(), std::vector<int>{20});
  EXPECT_EQ(trimmedScreenRow(21), " Print screen for hard copy, or transcribe manually. (Press Return to quit)");
  EXPECT_EQ(trimmedScreenRow(22), "Press any key to continue...");
}

// Zero figures are printed as 0 and 0.00 and not left blank, and with no switch set the list reads
// "None".
TEST_F(ShowStatsTest, AllZero) {
  report(Figures{});
  // The lengths follow from the columns: a 26-character label and a 12-character balance make 38
  // here, and 13 + 10 + 14 + 14 make 51 in the inventory rows.
  EXPECT_EQ(screenRow(6).substr(0, 38), " Customers total balances:        0.00");
  EXPECT_EQ(screenRow(11).substr(0, 51), " Merchandise:         0          0.00          0.00");
  EXPECT_EQ(screenRow(12).substr(0, 51), "   Std Stock:         0          0.00          0.00");
  EXPECT_EQ(screenRow(14).substr(0, 51), "       Total:         0          0.00          0.00");
  EXPECT_EQ(trimmedScreenRow(17), "Other data removed: None");
}

TEST_F(ShowStatsTest, NegativeTotalsOfTheNegativeStockMode) {
  Figures f;
  // With no merchandise the total row must repeat the stock row, sign included. A minus takes a
  // position inside the column, so the row keeps its width.
  f.nStockQty = -3;
  f.nStockCost = -90;
  f.nStockValue = -120.125;  // half away from zero
  report(f);
  EXPECT_EQ(trimmedScreenRow(12), "   Std Stock:        -3        -90.00       -120.13");
  EXPECT_EQ(trimmedScreenRow(14), "       Total:        -3        -90.00       -120.13");
}

// 2.675 is stored as a double slightly below that value, so rounding the binary number would print
// 2.67. Rounding its shortest decimal form gives 2.68. The other two are exact ties, which
// rounding to even would turn into 1090.12 and -0.12.
TEST_F(ShowStatsTest, HalfAwayFromZeroOnTheShortestDecimalForm) {
  Figures f;
  f.nMerchCost = 1090.125;
  f.nMerchValue = 2.675;
  f.nCusBalance = -0.125;
  report(f);
  EXPECT_EQ(trimmedScreenRow(6), " Customers total balances:       -0.13");
  EXPECT_EQ(trimmedScreenRow(11), " Merchandise:         0       1090.13          2.68");
}

// Digits are not cut and neighbouring columns may touch, since a wrong-looking figure in the
// report would be worse than a crooked row. The value of 1 keeps its 14 characters and simply
// starts further right.
TEST_F(ShowStatsTest, AValueTooWideForItsColumnPrintsInFullAndPushesTheRowRight) {
  Figures f;
  f.nMerchItems = 12345678901.0;         // 11 digits in a 10-character count
  f.nMerchCost = 1234567890123.5;        // 16 characters in a 14-character amount
  f.nMerchValue = 1;
  f.nCusBalance = -123456789012.0;       // 16 characters in a 12-character balance
  report(f);
  EXPECT_EQ(trimmedScreenRow(6), " Customers total balances:-123456789012.00");
  EXPECT_EQ(trimmedScreenRow(11), " Merchandise:12345678901" "1234567890123.50" "          1.00");
  EXPECT_EQ(trimmedScreenRow(14), "       Total:12345678901" "1234567890123.50" "          1.00");
  EXPECT_EQ(screenRow(11).find('*'), std::string::npos);
}

// The switches stand in the order their words are printed, which differs from the SHOWSTATS order.
// The initialisers below are positional, so a reordering here changes their meaning.
struct Removed {
  bool lRep, lAppro, lCus;
  const char* line;
};

class OtherDataRemoved : public ShowStatsTest, public ::testing::WithParamInterface<Removed> {};

// The figures stay zero while the switches vary, which shows that the line depends on the switches
// and not on whether anything was counted.
TEST_P(OtherDataRemoved, NamesTheSwitchesAsPassed) {
  Figures f;
  f.lRep = GetParam().lRep;
  f.lAppro = GetParam().lAppro;
  f.lCus = GetParam().lCus;
  report(f);
  EXPECT_EQ(trimmedScreenRow(17), GetParam().line);
}

// Three switches give 2 x 2 x 2 = 8 cases, and each has its own line, so the generated test names
// are unique as the framework requires.
INSTANTIATE_TEST_SUITE_P(AllEight, OtherDataRemoved,
                         ::testing::Values(Removed{false, false, false, "Other data removed: None"},
                                           Removed{true, false, false, "Other data removed: Repairs"},
                                           Removed{false, true, false, "Other data removed: Appros"},
                                           Removed{false, false, true, "Other data removed: Instalments"},
                                           Removed{true, true, false, "Other data removed: Repairs Appros"},
                                           Removed{true, false, true, "Other data removed: Repairs Instalments"},
                                           Removed{false, true, true, "Other data removed: Appros Instalments"},
                                           Removed{true, true, true,
                                                   "Other data removed: Repairs Appros Instalments"}),
                         [](const auto& info) {
                           // Named after what the line lists: "None", "Repairs_Instalments" ...
                           std::string name;
                           // "Other data removed: " is 20 characters long, so what remains is the
                           // list of words.
                           std::string words = std::string(info.param.line).substr(20);
                           // A test name may hold letters, digits and underscores but no blanks,
                           // so "Repairs Appros" becomes "Repairs_Appros".
                           for (char c : words) name += c == ' ' ? '_' : c;
                           while (!name.empty() && name.back() == '_') name.pop_back();
                           return name;
                         });

TEST_F(ShowStatsTest, TheBranchIsPrintedAsPassed) {
  Figures f;
  // A letter other than the default K, so a fixed branch in the text would fail.
  f.cBranch = "W";
  report(f);
  EXPECT_EQ(trimmedScreenRow(4), " Note: The following data HAS been deleted from branch: W");
}

TEST_F(ShowStatsTest, WaitsForALineAndThenForOneKey) {
  // Calls SHOWSTATS directly because report() would queue its own two keys. The extra q shows
  // where reading stops.
  type({'o', 'k', K_ENTER, 'z', 'q'});
  const Figures f;
  EXPECT_EQ(runProgram([&f] {
              SHOWSTATS(f.nMerchCost, f.nMerchValue, f.nMerchItems, f.nStockCost, f.nStockValue, f.nStockQty,
                        f.nCusBalance, f.lEscaped, f.cBranch, f.lCus, f.lRep, f.lAppro);
            }),
            kExitNormal);
  EXPECT_EQ(keysLeft(), 1u) << "the line took o, k and Enter; the wait took z; q is left";
  // The typed text is echoed straight after the prompt and stays on the screen.
  EXPECT_EQ(trimmedScreenRow(20), " Print screen for hard copy, or transcribe manually. (Press Return to quit)ok");
}

// --report keeps the lines once the operator can read them: the screen shows
// the whole report when they are handed over, and they are the screen's rows.
TEST_F(ShowStatsTest, TheReportIsOnTheScreenWhenItIsKept) {
  type({K_ENTER, 'x'});
  const Figures f = WorkedExample();
  std::vector<std::string> kept;
  Screen shownThen;
  ReportNotes notes;
  // The callback copies the lines and the screen at the same moment. A screen taken after the run
  // would show the report too, but would not prove that it was visible when the lines were handed
  // over.
  notes.shown = [&](const std::vector<std::string>& lines) {
    kept = lines;
    shownThen = finalScreen();
  };
  EXPECT_EQ(runProgram([&] {
              SET(kSetDateFormat, "dd/mm/yy");
              SHOWSTATS(f.nMerchCost, f.nMerchValue, f.nMerchItems, f.nStockCost, f.nStockValue, f.nStockQty,
                        f.nCusBalance, f.lEscaped, f.cBranch, f.lCus, f.lRep, f.lAppro, notes);
            }),
            kExitNormal);
  // With no lines the loop below would compare nothing and pass.
  ASSERT_FALSE(kept.empty());
  // The first line is the blank one QOUT starts on row 1.
  for (size_t i = 0; i < kept.size(); ++i)
    EXPECT_EQ(test::trimmedRow(shownThen.rows.at(i + 1)), test::trimmedRow(kept[i])) << "row " << i + 1;
}

// ------------------------------------------------------------ AbortWithReport

class AbortTest : public HeadlessTest {};

TEST_F(AbortTest, InterruptionAlertThenTheReportWithTheFlagThenStop) {
  // One key for each wait: the alert, the report's line prompt and its key prompt.
  type({K_ENTER, K_ENTER, 'x'});
  bool returned = false;
  const int status = runProgram([&returned] {
    SET(kSetDateFormat, "dd/mm/yy");
    vorn::Run run;
    run.params.cBranch = "K";
    // Just lRep is switched off. The other two keep the defaults of a new Run, which is why row 17
    // lists Appros and Instalments.
    run.params.lRep = false;
    run.stats.nMerchItems = 2;
    run.stats.nMerchCost = 10;
    run.stats.nMerchValue = 25.5;
    AbortWithReport(run, true);
    // Reached only if AbortWithReport returns. It has to end the program instead, with the stopped
    // status.
    returned = true;
  });
  EXPECT_EQ(status, kExitStopped);
  EXPECT_FALSE(returned);
  EXPECT_EQ(keysLeft(), 0u);
  ASSERT_EQ(screens().size(), 3u);
  expectAlert(screenAt(0),
              "vorn program interrupted.  You may restart this program again and it will continue data removal "
              "from where it left off.;Press enter to display this run's statistics.");
  const Screen& report = screenAt(1);
  EXPECT_EQ(report.rows[11].substr(0, 51), " Merchandise:         2         10.00         25.50");
  // The text is 38 characters long, and the two blanks after it show that nothing follows.
  EXPECT_EQ(report.rows[17].substr(0, 40), "Other data removed: Appros Instalments  ");
  EXPECT_EQ(report.rows[19].substr(0, 61), " CAUTION: The deletion program was interrupted by Escape key.");
}

// An operator who presses Escape again and again to stop the run answers the
// interruption alert with the first; the others must not skip the report,
// whose line input ends only at Enter.
TEST_F(AbortTest, EscapesPressedAfterTheInterruptionLeaveTheReportWaitingForEnter) {
  // The first Escape answers the alert. The next two reach the line prompt, which takes them and
  // goes on waiting, until Enter ends it and x answers the last wait.
  type({K_ESC, K_ESC, K_ESC, K_ENTER, 'x'});
  const int status = runProgram([] {
    vorn::Run run;
    run.params.cBranch = "K";
    AbortWithReport(run, true);
  });
  EXPECT_EQ(status, kExitStopped);
  EXPECT_EQ(keysLeft(), 0u) << "the report ended before the operator's Enter and key";
  ASSERT_EQ(screens().size(), 5u);
  // Waits 1 to 3 belong to the line prompt: one for each spare Escape and one for Enter. The key
  // prompt must not show yet.
  for (size_t wait = 1; wait <= 3; ++wait) {
    EXPECT_TRUE(screenAt(wait).contains("(Press Return to quit)")) << "wait " << wait;
    EXPECT_FALSE(screenAt(wait).contains("Press any key to continue...")) << "wait " << wait;
  }
  EXPECT_TRUE(screenAt(4).contains("Press any key to continue..."));
}

TEST_F(AbortTest, TheFlagReplacesTheRecordedEscape) {
  type({K_ENTER, K_ENTER, 'x'});
  const int status = runProgram([] {
    vorn::Run run;
    // The run has recorded an Escape but the argument says false. The argument wins, so the report
    // has no caution and the bell stays on row 19.
    run.stats.lEscaped = true;
    AbortWithReport(run, false);
  });
  EXPECT_EQ(status, kExitStopped);
  ASSERT_EQ(screens().size(), 3u);
  EXPECT_FALSE(screenAt(1).contains("CAUTION"));
  EXPECT_EQ(backend().bellRows(), std::vector<int>{19});
}

}  // namespace
}  // namespace vorn::test
