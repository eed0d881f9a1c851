// A report file that cannot be written is an alert; the run is not lost.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/exit_status.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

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
  EXPECT_EQ(journalProblems(before, readBranchState(dir), true, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
