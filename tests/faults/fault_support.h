// Runs of the real binary for the fault tests: vorn on a terminal of its own
// (tmux), with its process id known so that the test can signal or kill it, and
// the terminal's settings as the shell finds them after the program ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/options.h"
#include "tests/support/fixture.h"
#include "tests/support/tmux.h"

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

class VornOnTerminal {
 public:
  // `args`: the command line's options, quoted for sh; `env`: assignments such as
  // "TMPDIR=/x" the program starts with.
  explicit VornOnTerminal(const DataDir& dir, const std::string& args = {}, const std::string& env = {});
  ~VornOnTerminal();
  VornOnTerminal(const VornOnTerminal&) = delete;
  VornOnTerminal& operator=(const VornOnTerminal&) = delete;

  TmuxSession& session() { return *session_; }
  // The program's process id, once it has started (0 when it never did).
  int pid();
  // Sends a signal to the program.
  void signal(int signo);
  // Answers the parameters screen: branch K, every switch on, confirmed.
  // False when a prompt did not come.
  bool startRemovalOfK();
  // Answers the report's two prompts; the exit status.
  std::optional<int> finishReport();
  // "stty -a" as the shell saw the terminal after the program ended.
  std::string terminalSettings() const;

 private:
  std::string work_;
  std::unique_ptr<TmuxSession> session_;
  int pid_ = 0;
};

// MAIN in-process on a screen without a terminal, over the directory: branch K,
// every switch on, confirmed. Every later wait for a key (alerts, the report) is
// answered with Escape, and no key ever reaches a record loop.
struct HeadlessOutcome {
  int status = -1;
  std::vector<std::string> screensAtWaits;  // the screen (rows joined) at each wait for a key
  // The screens at the waits that show `text`, joined.
  std::string screensShowing(const std::string& text) const;
};
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir);
// The same on another day (the clock's date; the default is 1 April 2025).
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today);
// The same with the command line's options (and a day).
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, const RunOptions& options);
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today, const RunOptions& options);

// The terminal is as a shell leaves it: canonical input with echo.
bool terminalIsCooked(const std::string& sttyOutput);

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

// Problems of dir.check(), without the one the crash-safety rules allow after a
// kill: the key of the record appended last to a journal missing from its index.
std::vector<std::string> checkAfterKill(const DataDir& dir);

}  // namespace vorn::test
