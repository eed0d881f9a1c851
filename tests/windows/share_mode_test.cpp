// Two Windows processes and one table: the open that takes a table shares it
// with nobody, so a second process neither gets a table vorn holds nor lets
// vorn have one it holds; the refused open is the net-error case.
#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "runtime/rt.h"
#include "tests/support/fixture.h"
#include "windows/process.h"

namespace vorn::test {
namespace {

const std::string kProbe = binaryDirectory() + "vorn-probe.exe";

class ShareModeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repairs", {Row{{"cus", 30}, {"inv_no", 1}}, Row{{"cus", 12}, {"inv_no", 2}}});
    dir_.fillMissingTables();
  }
  int probeTry(const std::string& file) {
    ChildProcess probe(kProbe, "try \"" + dir_.file(file) + "\"");
    return probe.wait();
  }
  DataDir dir_;
};

TEST_F(ShareModeTest, ATableAnotherProcessHoldsIsANetErrorAndTheAreaStaysEmpty) {
  const auto before = dir_.snapshot();
  bool opened = true;
  bool netErr = false;
  std::string type;
  {
    ChildProcess holder(kProbe, "hold \"" + dir_.file("repairs.dbf") + "\"");
    ASSERT_TRUE(holder.waitForOutput("held")) << holder.output();
    HeadlessRun session(dir_);
    const int status = session.run([&] {
      opened = ExclusiveOpen(kAreaSecond, "repairs", "repcus");
      netErr = NETERR();
      type = TYPE("repairs->inv_no");
    });
    EXPECT_EQ(status, kExitNormal);
    holder.closeInput();
    EXPECT_EQ(holder.wait(), 0);
  }
  EXPECT_FALSE(opened);
  EXPECT_TRUE(netErr);
  EXPECT_EQ(type, "U") << "nothing is open under that alias";
  EXPECT_EQ(changedFiles(before, dir_.snapshot()), std::vector<std::string>{});
}

TEST_F(ShareModeTest, NoOtherProcessOpensATableOrIndexWhileVornHoldsThem) {
  int tableWhileHeld = -1;
  int indexWhileHeld = -1;
  HeadlessRun session(dir_);
  session.run([&] {
    ASSERT_TRUE(ExclusiveOpen(kAreaSecond, "repairs", "repcus"));
    tableWhileHeld = probeTry("repairs.dbf");
    indexWhileHeld = probeTry("repcus.ntx");
    DBCLOSEALL();
  });
  EXPECT_EQ(tableWhileHeld, 2);
  EXPECT_EQ(indexWhileHeld, 2);
  EXPECT_EQ(probeTry("repairs.dbf"), 0) << "closed tables are free again";
  EXPECT_EQ(probeTry("repcus.ntx"), 0);
}

}  // namespace
}  // namespace vorn::test
