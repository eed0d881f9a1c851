// A report file that cannot be written is an alert; the run is not lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/storage/redo_log.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

// Runs the branch K removal headless with a report file named in RunOptions, then compares what
// that file holds, line for line, with text built by hand. The first test aims at a path that
// cannot be opened and expects an alert while the removal still completes. The fixture tests share
// one small branch, whose figures reappear in the expected report, and a second directory for the
// file. Heading, ReportOf and a closing block are joined into the whole expected entry, so a
// changed word, space or blank line in the report fails these tests. Runs that end early must
// still leave an entry giving the reason.
TEST(ReportFile, ThatCannotBeWrittenIsAnAlertAndTheRunGoesOnToItsEnd) {
  DataDir dir;
  dir.writeSample(300);
  const BranchState before = readBranchState(dir);
  RunOptions options;
  options.reportFile = dir.path() + "/no/such/directory/report.txt";
  const HeadlessOutcome out = runRemovalOfKHeadless(dir, options);
  EXPECT_EQ(out.status, kExitNormal);
  const std::string alert = out.screensShowing("The report could not be written to");
  EXPECT_NE(alert.find("the file cannot be opened for writing"), std::string::npos) << alert;
  EXPECT_NE(alert.find(" DELETION REPORT"), std::string::npos) << "the alert stands over the report";
  EXPECT_NE(out.screensShowing(kReportPrompt), "") << "the report waits as always after the alert";
  // The alert costs none of the work: the state read before the run and the one read now must
  // agree with a completed removal.
  EXPECT_EQ(journalProblems(before, readBranchState(dir), true, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test

namespace vorn::test {
namespace {

// Branch K: two items, a stock line, a customer with a balance and a repair.
void WriteBranch(DataDir& d) {
  // Merchandise sums to 2 items, cost 10 + 30 = 40.00 and value 20 + 60 = 80.00.
  d.write("imerch", {Row{{"code", "R100"}, {"loc", "K"}, {"in_stock", true}, {"sup_cost", 10}, {"price", 20}},
                     Row{{"code", "R200"}, {"loc", "K"}, {"in_stock", true}, {"sup_cost", 30}, {"price", 60}}});
  // The report counts the branch's qty_K, not on_hand: 2 pieces cost 2 x 3 = 6.00 and are worth 2
  // x 4 = 8.00. With the merchandise that makes the total 4, 46.00 and 88.00.
  d.write("istock", {Row{{"code", "S100"}, {"on_hand", 5}, {"qty_K", 2}, {"sup_cost", 3}, {"price", 4}}});
  d.write("customer", {Row{{"cus", 7}, {"branch", "K"}, {"balance", 12.5}, {"bal_30", 12.5}}});
  d.write("control", {Row{}, Row{{"bal_upto30", 100}, {"bal_total", 100}}});
  d.write("repairs", {Row{{"cus", 7}, {"inv_no", 0}}});
  d.fillMissingTables();
}

// The report's lines of WriteBranch's run as far as it got.
std::vector<std::string> ReportOf(const std::string& merchandise, const std::string& stock, const std::string& total,
                                  const std::string& balances, const std::string& other) {
  // The arguments carry their own padding, since the columns are right-aligned: a zero balance is
  // passed as " 0.00" to take the width of "12.50". The date is day first here, unlike in the
  // heading.
  return {" DELETION REPORT    01/04/25",
          "",
          " Note: The following data HAS been deleted from branch: K",
          "",
          " Customers total balances:       " + balances,
          " -------------------------------------",
          "",
          " Inventory:    No.Items          Cost         Value",
          "               ~~~~~~~~          ~~~~         ~~~~~",
          " Merchandise:" + merchandise,
          "   Std Stock:" + stock,
          "                  -----   -----------   -----------",
          "       Total:" + total,
          "                  -----   -----------   -----------",
          "",
          "Other data removed: " + other};
}

std::vector<std::string> Heading(const DataDir& dir, const std::string& answers) {
  // The directory is expected in canonical form, so a temporary path that goes through a symbolic
  // link still matches.
  return {"==== vorn run, 2025-04-01 14:30:00 ====",
          "Data directory: " + std::filesystem::canonical(dir.path()).string(),
          "Mode: run, remove the whole branch",
          "Answers: branch K, bin to keep 0, exchange rate 1.000, " + answers,
          "Version: vorn " VORN_VERSION,
          "Backup: none asked",
          ""};
}

std::vector<std::string> Joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

const std::string kEveryPhase = "merchandise Y, standard stock Y, customers Y, repairs Y, appros Y";
// The run's duration counts from its confirmation, not from the program's start.
const std::string kTimes =
    "Started: 2025-04-01 14:30:00, confirmed: 2025-04-01 14:30:00, ended: 2025-04-01 14:30:00, 0 s from the "
    "confirmation";

// What became of each kind of data, in the order merchandise, standard stock,
// negative standard stock, customer balances, repairs, appros, instalments.
std::vector<std::string> Kinds(const std::vector<std::string>& outcomes) {
  static const char* const names[] = {"merchandise",       "standard stock", "negative standard stock",
                                      "customer balances", "repairs",        "appros",
                                      "instalments"};
  std::vector<std::string> lines{"", "Each kind of data:"};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    std::string name = names[i];
    name.resize(25, ' ');
    lines.push_back("  " + name + outcomes[i]);
  }
  lines.push_back("");
  return lines;
}
const std::string kNotChosen = "skipped: not chosen";
const std::string kNotReached = "not reached: the run stopped before it";

class ReportFileEntry : public ::testing::Test {
 protected:
  ReportFileEntry() {
    WriteBranch(dir);
    options.reportFile = work.path() + "/tonight.txt";
  }
  std::vector<std::string> Kept() const { return textLines(fileText(options.reportFile)); }
  DataDir dir;
  DataDir work;  // the report file's, outside the data directory
  RunOptions options;
};

TEST_F(ReportFileEntry, OfAWholeRun) {
  EXPECT_EQ(runRemovalOfKHeadless(dir, options).status, kExitNormal);
  EXPECT_EQ(Kept(), Joined({Heading(dir, kEveryPhase),
                            ReportOf("         2         40.00         80.00", "         2          6.00          8.00",
                                     "         4         46.00         88.00", "12.50", "Repairs Appros Instalments"),
                            Kinds({"done: 2 items", "done: 1 stock line, 2 units", kNotChosen, "done: 1 customer",
                                   "done: 1 repair", "done: 0 appros", "done: 0 instalments"}),
                            {"Interrupted: no", kTimes, "Ended: normal end (exit status 0)", ""}}));
}

TEST_F(ReportFileEntry, OfARunInterruptedInTheSweep) {
  EXPECT_EQ(runSweepOfKEscapedHeadless(dir, options).status, kExitStopped);
  EXPECT_EQ(Kept(),
            Joined({Heading(dir, "merchandise N, standard stock N, customers N, repairs Y, appros Y"),
                    ReportOf("         0          0.00          0.00", "         0          0.00          0.00",
                             "         0          0.00          0.00", " 0.00", "Repairs Appros "),
                    {"", " CAUTION: The deletion program was interrupted by Escape key."},
                    Kinds({kNotChosen, kNotChosen, kNotChosen, kNotChosen,
                           "stopped part way: 0 repairs; run vorn again to finish it",
                           "stopped part way: 0 appros; run vorn again to finish it", kNotChosen}),
                    {"Interrupted: yes", "Stopped in: the customer sweep phase", kTimes,
                     "Ended: stopped by Escape in the customer sweep (exit status 2); run vorn again to continue",
                     ""}}));
}

// The disk fills up at the second item: the error handler's Cancel ends the
// run after the first was written off, before any report.
TEST_F(ReportFileEntry, OfARunTheErrorHandlerEndedAfterChanges) {
  // Once the batch's first write to ijournal is made (its entries), the disk is
  // full: the write of its header fails, and the redo file keeps the batch (both
  // items) for the next run.
  platform::setWriteObserverForTests([](const std::string& path) {
    if (path.ends_with("ijournal.dbf")) platform::setWriteBudgetForTests(0);
  });
  const HeadlessOutcome out = runRemovalOfKHeadless(dir, options);
  platform::setWriteObserverForTests(nullptr);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(out.status, kExitErrorHandler);
  const std::vector<std::string> kept = Kept();
  ASSERT_FALSE(kept.empty());
  const std::string ended = kept[kept.size() - 2];
  EXPECT_EQ(kept, Joined({Heading(dir, kEveryPhase),
                          {"The run stopped before its report. Changed up to the stop:"},
                          ReportOf("         2         40.00         80.00", "         0          0.00          0.00",
                                   "         2         40.00         80.00", " 0.00",
                                   "none, the customer sweep did not begin"),
                          Kinds({"stopped part way: 2 items; run vorn again to finish it", kNotReached, kNotChosen,
                                 kNotReached, kNotReached, kNotReached, kNotReached}),
                          {"Interrupted: yes", "Stopped in: the merchandise phase", kTimes, ended, ""}}));
  EXPECT_EQ(ended.rfind("Ended: stopped before the report: the runtime error \"Error Io: ", 0), 0u) << ended;
  EXPECT_NE(ended.find("\", answered Cancel (exit status 1)"), std::string::npos) << ended;
}

// The disk full as the batch goes to the redo file: the batch is given up at
// Cancel, and the entry counts none of its units, which the next run removes
// and counts.
TEST_F(ReportFileEntry, CountsOnlyTheUnitsThatReachedTheRedoFileOrTheTables) {
  platform::setWriteObserverForTests([](const std::string& path) {
    if (path.ends_with(kRedoFileName)) platform::setWriteBudgetForTests(0);  // after the run record
  });
  const HeadlessOutcome out = runRemovalOfKHeadless(dir, options);
  platform::setWriteObserverForTests(nullptr);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(out.status, kExitErrorHandler);
  std::vector<std::string> kept = Kept();
  EXPECT_NE(std::find(kept.begin(), kept.end(), " Merchandise:         0          0.00          0.00"), kept.end());
  EXPECT_NE(std::find(kept.begin(), kept.end(), "The run stopped before its first change. Nothing was changed:"),
            kept.end());
  EXPECT_EQ(kept[kept.size() - 2].rfind("Ended: stopped before any change reached the files: the runtime error ", 0),
            0u)
      << kept[kept.size() - 2];

  EXPECT_EQ(runRemovalOfKHeadless(dir, options).status, kExitNormal);
  kept = Kept();
  EXPECT_NE(std::find(kept.begin(), kept.end(), " Merchandise:         2         40.00         80.00"), kept.end());
}

// Stopped before the first change: the entry says it was refused and why, not
// interrupted, with nothing changed and no kind reached.
TEST_F(ReportFileEntry, OfARunRefusedBeforeTheFirstChange) {
  dir.removeFile("cinstall.ntx");
  EXPECT_EQ(runRemovalOfKHeadless(dir, options).status, kExitErrorHandler);
  const std::vector<std::string> kept = Kept();
  ASSERT_GE(kept.size(), 14u);
  EXPECT_EQ(std::vector<std::string>(kept.end() - 14, kept.end() - 4),
            Kinds({kNotReached, kNotReached, kNotChosen, kNotReached, kNotReached, kNotReached, kNotReached}));
  EXPECT_EQ(kept[kept.size() - 4], "Interrupted: no");
  EXPECT_EQ(kept[kept.size() - 3], kTimes);
  const std::string ended = kept[kept.size() - 2];
  EXPECT_EQ(ended.rfind("Ended: refused before any change: the runtime error ", 0), 0u) << ended;
  EXPECT_NE(ended.find("the index cinstall.ntx does not exist"), std::string::npos) << ended;
  EXPECT_NE(ended.find("Nothing has been changed"), std::string::npos) << ended;
}

// A held imerch stops the run with its alert before any change: the entry
// says so, with nothing changed.
TEST_F(ReportFileEntry, OfARunStoppedByAHeldTable) {
  platform::File holder = platform::File::open(dir.file("imerch.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());
  EXPECT_EQ(runRemovalOfKHeadless(dir, options).status, kExitStopped);
  const std::vector<std::string> kept = Kept();
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept[kept.size() - 2],
            "Ended: refused before any change: Unable to gain exclusive access to imerch.dbf try again later "
            "(exit status 2)");
}

}  // namespace
}  // namespace vorn::test
