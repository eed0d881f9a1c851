// Keys that begin with an escape byte but are not Escape: Alt+X (ESC x), and
// Home as a terminal sends it that the terminal description does not name
// (ESC [ 1 ~ while TERM says xterm, whose Home is ESC O H, as under tmux).
// Neither leaves the parameters screen nor interrupts a run: only an escape
// byte alone is Escape.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/faults/terminal_run.h"

namespace vorn::test {
namespace {

void typeAltXAndForeignHome(TmuxSession& vorn) {
  vorn.sendKeys({"M-x"});
  vorn.sendBytes("1b5b317e");
}

TEST(Keys, AltLetterAndAnUnknownSequenceNeitherLeaveNorInterrupt) {
  DataDir dir;
  dir.writeSample(2000);
  VornOnTerminal vorn(dir, {}, "TERM=xterm");
  ASSERT_TRUE(vorn.session().waitFor(kModePrompt)) << vorn.session().screenText();
  // Read, and the next key waited for on the same screen.
  EXPECT_TRUE(vorn.typeAndLetItRead([&] { typeAltXAndForeignHome(vorn.session()); }))
      << "the parameters screen was left";
  EXPECT_EQ(vorn.session().exitStatus(), std::nullopt) << "the parameters screen was left";
  EXPECT_TRUE(vorn.session().waitFor(kModePrompt)) << vorn.session().screenText();

  // During the write-off: the keys wait for the record loop's next poll.
  ASSERT_TRUE(vorn.startRemovalOfKInTheWriteOff(dir, [&] {
    typeAltXAndForeignHome(vorn.session());
    EXPECT_TRUE(vorn.typedKeysArrived());
  })) << vorn.session().screenText();
  ASSERT_TRUE(vorn.session().waitFor(kReportPrompt, std::chrono::seconds(60))) << vorn.session().screenText();
  const std::string report = vorn.session().screenText();
  EXPECT_EQ(report.find("interrupted by Escape key"), std::string::npos) << report;
  EXPECT_EQ(vorn.finishReport(), 0);
}

}  // namespace
}  // namespace vorn::test
