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
  WorkingDirectory cwd(dir.path());
  auto backend = std::make_unique<HeadlessBackend>();
  // Negative mode N, branch K, bin and rate as they are, merchandise, stock
  // and customers N, repairs and appros as they are, confirmed.
  const int keys[] = {K_ENTER, 'k', K_ENTER, K_ENTER, 'N', 'N', 'N', K_ENTER, K_ENTER, 'Y'};
  for (int key : keys) backend->answer(key);
  HeadlessBackend& screen = *backend;
  backend->onWait(std::size(keys) - 1, [&screen] { screen.type(K_ESC); });
  backend->answerTheRest(K_ENTER, 20);
  Runtime runtime(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1)));
  const int status = runtime.run([] { MAINWITH(RunOptions{}); });

  EXPECT_EQ(status, kExitStopped);
  bool caution = false;
  for (const Screen& s : screen.screens()) caution = caution || s.contains("interrupted by Escape key");
  EXPECT_TRUE(caution) << "the report's Escape caution";
  EXPECT_EQ(dir.read("repairs")[0].get("inv_no").n(), 0) << "the sweep stopped at its first customer";
}

}  // namespace
}  // namespace vorn::test
