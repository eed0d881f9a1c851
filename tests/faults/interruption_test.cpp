// The one place that decides what a termination request does, on a headless
// console: INKEY() gives Escape; a wait for a key before that ends the program
// (status 2); after it the waits go on, or answer at once when the terminal is
// gone; a run that a signal ended never ends with status 0.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/support/headless_backend.h"
#include "runtime/platform/signals.h"
#include "runtime/rt.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

class Interruption : public HeadlessTest {
 protected:
  Interruption() {
    platform::clearTerminationRequestsForTests();
    platform::installTerminationHandlers();
  }
  ~Interruption() override {
    platform::removeTerminationHandlers();
    platform::clearTerminationRequestsForTests();
  }
};

TEST_F(Interruption, InkeyGivesEscapeAndTheRunEndsWithStatus2) {
  type({K_RIGHT, K_ENTER});
  int first = -1, second = -1, chosen = -1;
  const int status = runProgram([&] {
    raise(SIGTERM);
    first = INKEY();
    second = INKEY();
    // The interruption shows as after Escape: the alert waits for its key as usual.
    chosen = ALERT("interrupted", {"No", "Yes"});
  });
  EXPECT_EQ(first, K_ESC);
  EXPECT_EQ(second, K_ESC);
  EXPECT_EQ(LASTKEY(), K_ESC);
  EXPECT_EQ(chosen, 2);  // the operator's answer
  EXPECT_EQ(backend().keysLeft(), 0u);
  EXPECT_EQ(status, kExitStopped);
}

TEST_F(Interruption, AWaitOutsideARecordLoopEndsTheProgramAtOnce) {
  type({K_ENTER});
  bool after = false;
  const int status = runProgram([&] {
    raise(SIGTERM);
    _WAIT("Press any key");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(status, kExitStopped);
  EXPECT_EQ(backend().keysLeft(), 1u);
}

TEST_F(Interruption, WithTheTerminalGoneNothingWaits) {
  // no keys at all: a wait would fail the test
  int chosen = -1;
  std::string typed = "?";
  const int status = runProgram([&] {
    raise(SIGHUP);
    ASSERT_EQ(INKEY(), K_ESC);
    chosen = ALERT("interrupted");
    typed = _ACCEPT("Return to quit");
    _WAIT("Press any key");
  });
  EXPECT_EQ(chosen, 0);
  EXPECT_EQ(typed, "");
  EXPECT_EQ(status, kExitStopped);
}

TEST_F(Interruption, ASecondSignalDuringTheInterruptionsAlertEndsTheProgram) {
  bool after = false;
  const int status = runProgram([&] {
    raise(SIGTERM);
    ASSERT_EQ(INKEY(), K_ESC);
    raise(SIGQUIT);
    ALERT("interrupted");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(status, kExitStopped);
}

// A signal while the error alert waits ends the program, and the record of the
// night gives it and the error as the reason: never a blank one.
TEST_F(Interruption, ASignalWhileTheErrorAlertWaitsIsTheRecordedReason) {
  dir_.writeSample(300, 7);
  dir_.removeFile("cinstall.ntx");
  DataDir work;
  RunOptions options;
  options.reportFile = work.path() + "/tonight.txt";
  for (int key : {int{K_ENTER}, int{'k'}, int{K_PGDN}, int{'Y'}}) backend().answer(key);
  // Raised as "Y" confirms the run: the next wait, the error alert's, meets it.
  backend().onWait(3, [] { raise(SIGTERM); });
  EXPECT_EQ(runProgram([&] { ext::MAINWITH(options); }), kExitStopped);
  const std::string kept = fileText(options.reportFile);
  EXPECT_NE(kept.find("\nEnded: refused before any change: a termination signal while the alert of the runtime "
                      "error \"Error NoFile: the index cinstall.ntx does not exist"),
            std::string::npos)
      << kept;
}

}  // namespace
}  // namespace vorn::test
