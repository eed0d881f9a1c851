// Termination signals in the middle of a long phase: the record under work is
// finished, every table is written out and closed, the terminal is given back,
// and the program ends with status 2. With the terminal still there the
// interruption shows as after Escape; after SIGHUP nothing waits for a key.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "tests/faults/terminal_run.h"

namespace vorn::test {
namespace {

// Every table of the directory can be locked again: the program left no lock behind.
std::vector<std::string> heldTables(const DataDir& dir) {
  std::vector<std::string> held;
  for (const auto& [name, bytes] : dir.snapshot()) {
    platform::File f = platform::File::open(dir.file(name), platform::File::Mode::ReadWrite);
    if (!f.tryLockExclusive()) held.push_back(name);
  }
  return held;
}

class SignalInPhase : public ::testing::TestWithParam<int> {};

// Invariants 8 and 10 (docs/invariants.md).
TEST_P(SignalInPhase, EndsLikeEscapeWithTablesClosedAndStatus2) {
  const int signo = GetParam();
  DataDir dir;
  dir.writeSample(20000);
  const BranchState before = readBranchState(dir);

  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.startRemovalOfKInTheWriteOff(dir, [&] { vorn.signal(signo); })) << vorn.session().screenText();

  std::optional<int> status;
  if (signo == SIGHUP) {
    // Nobody is there to answer: the program ends without a key.
    status = vorn.session().waitExit();
  } else {
    ASSERT_TRUE(vorn.session().waitFor(kInterrupted)) << vorn.session().screenText();
    vorn.session().sendKeys({"Enter"});
    ASSERT_TRUE(vorn.session().waitFor(kReportPrompt)) << vorn.session().screenText();
    EXPECT_NE(vorn.session().screenText().find("CAUTION: The deletion program was interrupted by Escape key."),
              std::string::npos);
    status = vorn.finishReport();
  }
  EXPECT_EQ(status, 2);
  EXPECT_TRUE(terminalIsCooked(vorn.terminalSettings())) << vorn.terminalSettings();
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
  EXPECT_EQ(heldTables(dir), std::vector<std::string>{});

  // The run stopped in the merchandise phase: what it wrote off has its entries,
  // and nothing past that phase was touched.
  const BranchState after = readBranchState(dir);
  EXPECT_EQ(journalProblems(before, after, false, 0), std::vector<std::string>{});
  EXPECT_EQ(after.cjournal.size(), before.cjournal.size());
  EXPECT_EQ(dir.read("customer")[0].fields, before.customer[0].fields);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInPhase, ::testing::Values(SIGTERM, SIGHUP, SIGQUIT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM"
                                              : info.param == SIGHUP ? "SIGHUP"
                                                                     : "SIGQUIT");
                         });

// A signal while the program waits on the parameters screen ends it at once:
// nothing opened, nothing changed, status 2.
TEST(Signals, AtTheParametersScreenEndTheProgramAtOnce) {
  DataDir dir;
  dir.writeSample(200);
  const auto before = dir.snapshot();
  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.session().waitFor(kModePrompt));
  vorn.signal(SIGTERM);
  EXPECT_EQ(vorn.session().waitExit(), 2);
  EXPECT_TRUE(terminalIsCooked(vorn.terminalSettings())) << vorn.terminalSettings();
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// SIGPIPE is no request to stop: the program goes on as if none had come.
TEST(Signals, SigpipeDoesNotEndTheProgram) {
  DataDir dir;
  dir.writeSample(200);
  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.session().waitFor(kModePrompt));
  vorn.signal(SIGPIPE);
  vorn.session().sendKeys({"Escape"});
  EXPECT_EQ(vorn.session().waitExit(), 0);
}

// A signal while the report waits ends the program at once; the run itself was complete.
TEST(Signals, AtTheReportEndTheProgramAtOnce) {
  DataDir dir;
  dir.writeSample(300);
  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.startRemovalOfK());
  ASSERT_TRUE(vorn.session().waitFor(kReportPrompt, std::chrono::seconds(60)));
  vorn.signal(SIGTERM);
  EXPECT_EQ(vorn.session().waitExit(), 2);
  EXPECT_TRUE(terminalIsCooked(vorn.terminalSettings()));
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
