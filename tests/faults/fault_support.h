// What the fault tests share: the run of branch K in-process on a screen
// without a terminal, the texts the program shows, and the checks of the
// tables after a run (the journal against the records written off, what is
// left to do, the tables and indexes after a kill). The runs of the real binary
// on a terminal of its own are in terminal_run.h.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/support/fixture.h"

namespace vorn {
class Runtime;
}

namespace vorn::test {

inline constexpr const char* kModePrompt = "Only un-expense negative standard stock from one branch:";
inline constexpr const char* kInterrupted = "vorn program interrupted.";
inline constexpr const char* kReportPrompt = "(Press Return to quit)";
inline constexpr const char* kLastPrompt = "Press any key to continue...";

// The progress-line banners of the four phases for branch K.
inline const std::vector<std::string>& phaseBanners() {
  static const std::vector<std::string> banners{
      "Expelling branch K merchandise.", "Expelling branch K standard stock.",
      "Removing balances for customers marked as branch K.", "Working on customer number"};
  return banners;
}

// MAIN in-process on a screen without a terminal, over the directory: branch K,
// every switch on, confirmed. Every later wait for a key (alerts, the report) is
// answered with Enter, and no key ever reaches a record loop.
struct HeadlessOutcome {
  int status = -1;
  std::vector<std::string> screensAtWaits;  // the screen (rows joined) at each wait for a key
  // The screens at the waits that show `text`, joined.
  std::string screensShowing(const std::string& text) const;
};
// The run ended in the error handler (status 1) after its alert, and the alert
// shows each of `texts` (the file, the field, the reason).
::testing::AssertionResult EndedInTheErrorAlertShowing(const HeadlessOutcome& out,
                                                       const std::vector<std::string>& texts);
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir);
// The same on another day (the clock's date; the default is 1 April 2025).
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today);
// The same with the command line's options (and a day).
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, const RunOptions& options);
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today, const RunOptions& options);
// The same on the default day, with `setUp` called on the runtime before MAIN
// (to size the write batches), and the first wait after the screen answered
// with `restKey` (K_ENTER: the alerts' first option, "Cancel" in the error
// handler's; 'E': "Exit with LOG file"), every later one with Enter.
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, const std::function<void(Runtime&)>& setUp, int restKey);

// MAIN in-process, headless, over the directory: branch K with only repairs
// and appros chosen, and Escape typed as the run is confirmed, so that the
// customer sweep's first poll of the keyboard finds it. Every later wait is Enter.
HeadlessOutcome runSweepOfKEscapedHeadless(const DataDir& dir, const RunOptions& options = {});

// Tables of a data directory, read for the journal checks.
struct BranchState {
  std::vector<Record> imerch, istock, customer, ijournal, cjournal;
};
BranchState readBranchState(const DataDir& dir);

// Problems with "no record changed without its journal entry": every item,
// stock line or customer of branch K that `before` had to write off and `now`
// shows written off has a journal entry appended since `before`. With `complete`,
// every one of them is written off too, and the journal holds at most
// `extraAllowed` entries more than the records written off. Empty when sound.
std::vector<std::string> journalProblems(const BranchState& before, const BranchState& now, bool complete,
                                         int extraAllowed);

// Records of branch K that `before` had to write off and `now` has not yet.
struct Remaining {
  int items = 0, stockLines = 0, customers = 0;
};
Remaining remainingToWriteOff(const BranchState& before, const BranchState& now);

// Problems of dir.check() after a kill, once the redo file the run left (when it
// left one) is completed, as the next run's start completes it.
std::vector<std::string> checkAfterKill(const DataDir& dir);


}  // namespace vorn::test
