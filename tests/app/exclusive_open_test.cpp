// ExclusiveOpen: the area selected, the table opened exclusively, the index as
// the controlling order; a table held elsewhere reported, the area left empty.
#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "runtime/platform/file.h"
#include "runtime/rt.h"
#include "tests/support/fixture.h"

namespace vorn::test {
namespace {

class ExclusiveOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("repairs", {Row{{"cus", 30}, {"inv_no", 1}}, Row{{"cus", 12}, {"inv_no", 2}},
                           Row{{"cus", 12}, {"inv_no", 3}}});
    dir_.fillMissingTables();
  }
  DataDir dir_;
};

TEST_F(ExclusiveOpenTest, OpensInTheAreaWithTheIndexAsControllingOrder) {
  HeadlessRun session(dir_);
  bool opened = false;
  double firstInvoice = 0;
  uint32_t area = 0;
  const int status = session.run([&] {
    opened = ExclusiveOpen(kAreaSecond, "repairs", "repcus");
    area = static_cast<uint32_t>(SELECT());
    DBGOTOP();
    firstInvoice = FIELDGET("inv_no").n();  // customer 12 comes first in index order
  });
  EXPECT_EQ(status, kExitNormal);
  EXPECT_TRUE(opened);
  EXPECT_EQ(area, 2u);
  EXPECT_EQ(firstInvoice, 2);
}

TEST_F(ExclusiveOpenTest, WithoutAnIndexTheOrderIsNatural) {
  HeadlessRun session(dir_);
  double firstInvoice = 0;
  session.run([&] {
    ASSERT_TRUE(ExclusiveOpen(kAreaMain, "repairs"));
    firstInvoice = FIELDGET("inv_no").n();
  });
  EXPECT_EQ(firstInvoice, 1);
}

TEST_F(ExclusiveOpenTest, ATableHeldElsewhereIsReportedAndTheAreaStaysEmpty) {
  const auto before = dir_.snapshot();
  platform::File holder = platform::File::open(dir_.file("repairs.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());

  HeadlessRun session(dir_);
  bool opened = true;
  std::string type;
  const int status = session.run([&] {
    opened = ExclusiveOpen(kAreaSecond, "repairs", "repcus");
    type = TYPE("repairs->inv_no");
  });
  EXPECT_EQ(status, kExitNormal);
  EXPECT_FALSE(opened);
  EXPECT_EQ(type, "U") << "nothing is open under that alias";
  holder.close();  // on Windows nobody reads a file while another open holds it
  EXPECT_EQ(changedFiles(before, dir_.snapshot()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
