// The real binary on a terminal (tmux) in a generated sample directory: the
// operator leaving at once, and a run with every switch off.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "tests/support/fixture.h"
#include "tests/support/operator.h"
#include "tests/support/screen_text.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

// Invariant 4 (docs/invariants.md).
TEST(Run, EscapeAtTheFirstQuestionLeavesEveryFileByteIdentical) {
  DataDir dir;
  dir.writeSample(300);
  const auto before = dir.snapshot();

  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(vorn.waitFor(kModePrompt));
  vorn.sendKeys({"Escape"});
  EXPECT_EQ(vorn.waitExit(), 0);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(vorn.screenText().find("DELETION REPORT"), std::string::npos);
}

// With every switch off the run opens only cjournal (the customer balance
// phase opens it in every run) and closes it again. Every other table is
// replaced by bytes no table reader accepts: opening one would end in the
// error handler's alert instead of the report.
TEST(Run, AllFiveSwitchesOffOpensOnlyCjournalAndReportsZeros) {
  DataDir dir;
  dir.writeSample(300);
  for (const auto& [name, bytes] : dir.snapshot()) {
    if (name.rfind("cjournal.", 0) == 0 || name.rfind("cjcusnum.", 0) == 0) continue;
    dir.setBytes(name, std::string(bytes.size(), '\x7f'));
  }
  const auto before = dir.snapshot();

  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(vorn.waitFor(kModePrompt));
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("This WAS a donor branch"));
  vorn.type("k");
  vorn.sendKeys({"Enter", "Enter"});
  vorn.type("nnnnn");
  ASSERT_TRUE(vorn.waitFor("All right to proceed?"));
  vorn.type("Y");
  ASSERT_TRUE(vorn.waitFor("(Press Return to quit)")) << vorn.screenText();

  const std::vector<std::string> rows = vorn.screen();
  EXPECT_EQ(trimmedRow(rows[4]), " Note: The following data HAS been deleted from branch: K");
  EXPECT_EQ(trimmedRow(rows[6]), " Customers total balances:        0.00");
  EXPECT_EQ(trimmedRow(rows[11]), " Merchandise:         0          0.00          0.00");
  EXPECT_EQ(trimmedRow(rows[12]), "   Std Stock:         0          0.00          0.00");
  EXPECT_EQ(trimmedRow(rows[14]), "       Total:         0          0.00          0.00");
  EXPECT_EQ(trimmedRow(rows[17]), "Other data removed: None");
  EXPECT_EQ(trimmedRow(rows[19]), "");

  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 0);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

TEST(Run, NAtTheConfirmationEndsWithNothingChanged) {
  DataDir dir;
  dir.writeSample(300);
  const auto before = dir.snapshot();

  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(vorn.waitFor(kModePrompt));
  vorn.type("Y");
  ASSERT_TRUE(vorn.waitFor("Enter the branch to un-expense the negateve stock from:"));
  vorn.type("k");
  ASSERT_TRUE(vorn.waitFor("All right to proceed?"));
  vorn.type("N");
  EXPECT_EQ(vorn.waitExit(), 0);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

TEST(Run, AMissingDataFileStopsTheProgram) {
  DataDir dir;
  dir.writeSample(50);
  dir.removeFile("imerch.dbf");
  const auto before = dir.snapshot();

  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(vorn.waitFor("This program must be executed")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  EXPECT_EQ(vorn.waitExit(), 2);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  // The program has ended; its last screen is still on the terminal.
  EXPECT_EQ(vorn.screen()[5].substr(20, 18), "Operation aborted!") << vorn.screenText();
}

// The report is the last thing a run shows: once the program has ended, the
// terminal still shows it, totals and all.
TEST(Run, TheReportStaysOnTheTerminalAfterTheProgramEnds) {
  DataDir dir;
  dir.writeSample(50);
  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(StartFullRun(vorn, "k"));
  ASSERT_TRUE(vorn.waitFor("(Press Return to quit)", std::chrono::seconds(60))) << vorn.screenText();
  const std::vector<std::string> report = vorn.screen();
  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 0);

  const std::vector<std::string> after = vorn.screen();
  EXPECT_EQ(trimmedRow(after[2]).substr(0, 20), " DELETION REPORT    ") << vorn.screenText();
  for (int r = 0; r <= 17; ++r) EXPECT_EQ(after[r], report[r]) << "row " << r;
  EXPECT_EQ(trimmedRow(after[14]).substr(0, 13), "       Total:");
}

// Left on the parameters screen (Escape, or N at the confirmation), vorn says
// on the terminal, once its screen has closed, that nothing was changed.
TEST(Run, ARunLeftOnTheScreenSaysOnTheTerminalThatNothingWasChanged) {
  DataDir dir;
  dir.writeSample(50);
  const auto before = dir.snapshot();
  const struct {
    const char* name;
    std::vector<std::string> keys;
    const char* line;
  } cases[] = {
      {"Escape", {"Escape"}, "Nothing was changed: Escape left the parameters screen."},
      {"N", {"Enter", "k", "PageDown", "n"},
       "Nothing was changed: the run was not confirmed (N at \"All right to proceed?\")."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
    ASSERT_TRUE(vorn.waitFor("Only un-expense negative standard stock")) << vorn.screenText();
    for (const std::string& key : c.keys) {
      if (key.size() == 1) {
        vorn.type(key);
      } else {
        vorn.sendKeys({key});
      }
    }
    EXPECT_EQ(vorn.waitExit(), 0);
    EXPECT_NE(vorn.screenText().find(c.line), std::string::npos) << vorn.screenText();
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// A terminal vorn cannot draw on: one line on standard error saying why, exit status 3.
TEST(Run, ATerminalWithoutAKnownScreenCannotStart) {
  DataDir dir;
  dir.writeSample(20);
  const auto before = dir.snapshot();
  DataDir elsewhere;
  const std::string errors = elsewhere.file("stderr.txt");
  for (const char* environment : {"env -u TERM", "env TERM=", "env TERM=dumb", "env TERM=no-such-terminal"}) {
    SCOPED_TRACE(environment);
    TmuxSession vorn(std::string(environment) + " " + shellQuote(VORN_BINARY) + " 2>" + shellQuote(errors),
                     dir.path());
    EXPECT_EQ(vorn.waitExit(), 3);
    const std::string text = fileText(errors);
    EXPECT_EQ(text.rfind("vorn: cannot start: ", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("TERM"), std::string::npos) << text;
  }
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// A whole run for branch K with every switch on, then the same run again: the
// second finds nothing left to write off. The directory is sound after each.
// Invariant 11 (docs/invariants.md).
TEST(Run, AFullRunAndARerunThatFindsNothingLeft) {
  DataDir dir;
  dir.writeSample(400);
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first run" : "second run");
    TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
    ASSERT_TRUE(StartFullRun(vorn, "k"));
    ASSERT_TRUE(vorn.waitFor("(Press Return to quit)", std::chrono::seconds(60))) << vorn.screenText();

    const std::vector<std::string> rows = vorn.screen();
    EXPECT_EQ(trimmedRow(rows[2]).substr(0, 20), " DELETION REPORT    ");
    EXPECT_EQ(trimmedRow(rows[17]), "Other data removed: Repairs Appros Instalments");
    EXPECT_EQ(trimmedRow(rows[19]), "");
    const std::string zeros = "         0          0.00          0.00";
    if (pass == 0) {
      EXPECT_NE(rows[11].substr(13, 38), zeros) << "the sample has merchandise at K";
    } else {
      EXPECT_EQ(trimmedRow(rows[6]), " Customers total balances:        0.00");
      EXPECT_EQ(rows[11].substr(13, 38), zeros);
      EXPECT_EQ(rows[12].substr(13, 38), zeros);
    }
    ASSERT_TRUE(LeaveReport(vorn));
    EXPECT_EQ(vorn.waitExit(), 0);
    EXPECT_EQ(dir.check(), std::vector<std::string>{});
  }
}

// control held by another program once the inventory phases have run: its
// alert, the interruption alert, the report with the inventory totals and
// customer total 0, no Escape caution; the program stops with status 2.
TEST(Run, AHeldControlTableStopsThroughTheReport) {
  DataDir dir;
  dir.writeSample(400);
  platform::File holder = platform::File::open(dir.file("control.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());

  TmuxSession vorn(shellQuote(VORN_BINARY), dir.path());
  ASSERT_TRUE(StartFullRun(vorn, "k"));
  ASSERT_TRUE(vorn.waitFor("Unable to gain exclusive access to control.dbf")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("vorn program interrupted.")) << vorn.screenText();
  vorn.sendKeys({"Enter"});
  ASSERT_TRUE(vorn.waitFor("(Press Return to quit)")) << vorn.screenText();

  const std::vector<std::string> rows = vorn.screen();
  EXPECT_EQ(trimmedRow(rows[6]), " Customers total balances:        0.00");
  EXPECT_NE(rows[11].substr(13, 38), "         0          0.00          0.00");
  EXPECT_EQ(trimmedRow(rows[17]), "Other data removed: Repairs Appros Instalments");
  EXPECT_EQ(trimmedRow(rows[19]), "") << "no Escape caution";
  ASSERT_TRUE(LeaveReport(vorn));
  EXPECT_EQ(vorn.waitExit(), 2);
  holder.close();
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
