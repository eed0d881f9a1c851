// What the operator and a script calling vorn are told: how a run ended, in
// its exit status; a preview without room for its copies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/run.h"
#include "runtime/rt.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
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

// A preview that needs more room for its private copies than any place has is
// refused at once, naming the room needed, with nothing changed. (A header
// that counts four billion items stands for a directory too big for the disks.)
TEST(PreviewRoom, APreviewWithoutRoomForItsCopiesIsRefusedAtOnce) {
  DataDir dir;
  dir.write("imerch", {Row{{"code", "R100"}, {"loc", "K"}, {"in_stock", true}}});
  dir.fillMissingTables();
  std::string imerch = dir.bytes("imerch.dbf");
  for (int i = 4; i < 8; ++i) imerch[i] = '\xf0';
  dir.setBytes("imerch.dbf", imerch);
  const auto before = dir.snapshot();
  RunOptions options;
  options.preview = true;
  const HeadlessOutcome out = runRemovalOfKHeadless(dir, options);
  EXPECT_EQ(out.status, kExitStopped);
  const std::string alert = out.screensShowing("The preview needs about");
  EXPECT_NE(alert.find("private copies"), std::string::npos) << alert;
  EXPECT_NE(alert.find("Nothing has been changed."), std::string::npos) << alert;
  EXPECT_EQ(out.screensShowing("Exit with LOG file"), "") << "refused before any check or copy";
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

TEST(PreviewRoom, IsFoundWhereThereIsRoom) {
  DataDir dir;
  WorkingDirectory cwd(dir.path());
  Runtime runtime(std::make_unique<HeadlessBackend>(), std::make_unique<FakeClock>());
  EXPECT_EQ(ext::PREVIEWROOM(1 << 20), std::nullopt);
  const std::optional<std::string> refused = ext::PREVIEWROOM(uint64_t(1) << 62);
  ASSERT_TRUE(refused.has_value());
  EXPECT_NE(refused->find("no place has that much room"), std::string::npos) << *refused;
}

}  // namespace
}  // namespace vorn::test
