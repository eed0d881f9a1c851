/*
 * Drives the program through a terminal session by waiting for a text before each key, so that no
 * key reaches a screen it was not meant for. The first text that fails to appear ends the sequence
 * with a failure that quotes the screen.
 */
#include "tests/support/operator.h"

namespace vorn::test {

namespace {

::testing::AssertionResult NotShown(const TmuxSession& vorn, std::string_view text) {
  return ::testing::AssertionFailure() << "\"" << text << "\" did not appear; the screen:\n" << vorn.screenText();
}

}  // namespace

::testing::AssertionResult ReachConfirmation(TmuxSession& vorn, std::string_view branch) {
  if (!vorn.waitFor(kModePrompt)) return NotShown(vorn, kModePrompt);
  vorn.sendKeys({"Enter"});
  if (!vorn.waitFor("This WAS a donor branch")) return NotShown(vorn, "This WAS a donor branch");
  vorn.type(branch);
  vorn.sendKeys({"PageDown"});
  if (!vorn.waitFor("All right to proceed?")) return NotShown(vorn, "All right to proceed?");
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult StartFullRun(TmuxSession& vorn, std::string_view branch) {
  ::testing::AssertionResult reached = ReachConfirmation(vorn, branch);
  // The confirmation is answered only when it was reached; nothing here waits for what follows.
  if (reached) vorn.type("Y");
  return reached;
}

::testing::AssertionResult LeaveReport(TmuxSession& vorn, std::chrono::milliseconds timeout) {
  // The caller's timeout covers only this wait, which includes the work before the report; the
  // second prompt gets waitFor()'s default.
  if (!vorn.waitFor("(Press Return to quit)", timeout)) return NotShown(vorn, "(Press Return to quit)");
  vorn.sendKeys({"Enter"});
  if (!vorn.waitFor("Press any key to continue...")) return NotShown(vorn, "Press any key to continue...");
  vorn.sendKeys({"x"});
  return ::testing::AssertionSuccess();
}

}  // namespace vorn::test
