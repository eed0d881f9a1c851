// What the operator and a script calling vorn are told: how a run ended, in
// its exit status.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/run.h"
#include "runtime/exit_status.h"
#include "runtime/keys.h"
#include "runtime/runtime.h"
#include "tests/support/fake_clock.h"
#include "tests/support/headless_backend.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

// Branch K with only repairs and appros chosen, Escape typed as the run is
// confirmed: the sweep's first poll of the keyboard finds it.
TEST(ExitStatus, AnEscapeInTheCustomerSweepIsAnInterruptedRun) {
  DataDir dir;
  dir.write("customer", {Row{{"cus", 7}, {"branch", "K"}}, Row{{"cus", 8}, {"branch", "K"}}});
  dir.write("repairs", {Row{{"cus", 7}, {"inv_no", 0}}, Row{{"cus", 8}, {"inv_no", 0}}});
  dir.fillMissingTables();
  const HeadlessOutcome out = runSweepOfKEscapedHeadless(dir);
  const int status = out.status;
  EXPECT_EQ(status, kExitStopped);
  EXPECT_NE(out.screensShowing("interrupted by Escape key"), "") << "the report's Escape caution";
  EXPECT_EQ(dir.read("repairs")[0].get("inv_no").n(), 0) << "the sweep stopped at its first customer";
}

}  // namespace
}  // namespace vorn::test
