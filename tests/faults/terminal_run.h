// Runs of the real binary for the fault tests: vorn on a terminal of its own
// (tmux), with its process id known so that the test can signal or kill it, and
// the terminal's settings as the shell finds them after the program ended.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/faults/fault_support.h"
#include "tests/support/fixture.h"
#include "tests/support/tmux.h"

namespace vorn::test {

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
  // The same up to the confirmation, left waiting for its answer.
  bool reachConfirmationOfK();
  // startRemovalOfK, then `inTheWriteOff` while the program is in the middle of
  // the write-off: held (ptrace) at its first journal entry, so that a signal
  // sent there reaches it there however busy the machine is; where the program
  // cannot be traced, as soon as the write-off's banner shows. False when a
  // prompt, the entry or the banner did not come.
  bool startRemovalOfKInTheWriteOff(const DataDir& dir, const std::function<void()>& inTheWriteOff);
  // startRemovalOfK, then `inTheMerchandise` while the merchandise phase is under
  // way: held (ptrace) as it redraws its progress line for the first time after
  // the phase's banner (an item of the branch written off, the item under work
  // shown; the phase's own poll of the keyboard comes next). Where the program
  // cannot be traced, as soon as the banner shows. False when a prompt did not
  // come, or the phase ended first.
  bool startRemovalOfKInTheMerchandise(const std::function<void()>& inTheMerchandise);
  // Waits until what was typed has reached the program's terminal, for it to
  // read (the program held meanwhile); false after a few seconds without.
  bool typedKeysArrived();
  // `type` while the program is held (ptrace), then lets it read all of it and
  // holds it again as it waits for a key with nothing more to read (twice in a
  // row), and lets it go. False when it
  // ended first. Where it cannot be traced, until its terminal holds nothing
  // more for it to read.
  bool typeAndLetItRead(const std::function<void()>& type);
  // Answers the report's two prompts; the exit status.
  std::optional<int> finishReport();
  // "stty -a" as the shell saw the terminal after the program ended.
  std::string terminalSettings() const;

 private:
  std::string work_;
  std::unique_ptr<TmuxSession> session_;
  int pid_ = 0;
};

// The terminal is as a shell leaves it: canonical input with echo.
bool terminalIsCooked(const std::string& sttyOutput);

}  // namespace vorn::test
