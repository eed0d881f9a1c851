// The console control handler, with each event delivered as the console
// delivers it: Ctrl+Break, the window closed (and logoff and shutdown, which
// the handler treats alike) are termination requests that the program answers
// by finishing its work and ending with status 2, the close also while Windows
// waits for the handler; a Ctrl+C event ends nothing on the screen (the console
// reads Ctrl+C as a key), and is a request in a run without a screen.
#include <gtest/gtest.h>

#include <string>

#include "windows/process.h"

namespace vorn::test {
namespace {

const std::string kProbe = binaryDirectory() + "vorn-probe.exe";

TEST(ConsoleControl, BreakAndCloseAreTerminationRequestsCtrlCIsNot) {
  struct Case {
    const char* event;
    int status;
    const char* report;
  };
  const Case cases[] = {
      {"break", 2, "requests 1 gone 0"},
      {"close", 2, "requests 1 gone 1"},
      {"c", 0, "requests 0 gone 0"},
      {"c-without-screen", 2, "requests 1 gone 0"},
  };
  for (const Case& c : cases) {
    ChildProcess probe(kProbe, std::string("control ") + c.event);
    EXPECT_EQ(probe.wait(), c.status) << c.event;
    EXPECT_NE(probe.readRest().find(c.report), std::string::npos) << c.event << ": " << probe.output();
  }
}

}  // namespace
}  // namespace vorn::test
