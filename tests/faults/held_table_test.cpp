// A table held by another program at each open: the run meets it with that
// open's reaction, writes nothing to it, and leaves every table sound. A side
// table of the sweep held skips its kind, and the run ends with the status of
// a kind skipped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "runtime/platform/file.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

struct HeldCase {
  const char* table;
  const char* alert;
  int status;
  bool report;
};

class HeldTableTest : public ::testing::TestWithParam<HeldCase> {};

TEST_P(HeldTableTest, MeetsTheReactionForItsOpen) {
  const HeldCase& c = GetParam();
  DataDir dir;
  dir.writeSample(300);
  const auto before = dir.snapshot();
  platform::File holder = platform::File::open(dir.file(c.table), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  EXPECT_EQ(out.status, c.status);
  EXPECT_NE(out.screensShowing(c.alert), "") << c.alert;
  EXPECT_EQ(out.screensShowing("Exit with LOG file"), "");
  EXPECT_EQ(out.screensShowing("DELETION REPORT") != "", c.report);
  // Read once the holder let go: while it holds the table, Windows lets no other
  // open of it succeed, this test's own included.
  holder.close();
  EXPECT_EQ(before.at(c.table), dir.bytes(c.table));
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, HeldTableTest,
    ::testing::Values(
        HeldCase{"isub.dbf", "Unable to gain exclusive access to isub.dbf", kExitStopped, false},
        HeldCase{"ijournal.dbf", "Unable to gain exclusive access to ijournal.dbf", kExitStopped, false},
        HeldCase{"imerch.dbf", "Unable to gain exclusive access to imerch.dbf", kExitStopped, false},
        HeldCase{"istock.dbf", "Unable to gain exclusive access to istock.dbf", kExitStopped, true},
        HeldCase{"cjournal.dbf", "Unable to gain exclusive access to cjournal.dbf", kExitStopped, true},
        HeldCase{"control.dbf", "Unable to gain exclusive access to control.dbf", kExitStopped, true},
        HeldCase{"customer.dbf", "Unable to gain exclusive access to customer.dbf", kExitStopped, true},
        HeldCase{"repairs.dbf", "Unable to gain exclusive access to repairs.dbf", kExitSkipped, true},
        HeldCase{"iappro.dbf", "Unable to gain exclusive access to iappro.dbf", kExitSkipped, true},
        HeldCase{"cinstall.dbf", "Unable to gain exclusive access to cinstall.dbf", kExitSkipped, true}),
    [](const ::testing::TestParamInfo<HeldCase>& info) {
      std::string name = info.param.table;
      return name.substr(0, name.find('.'));
    });

}  // namespace
}  // namespace vorn::test
