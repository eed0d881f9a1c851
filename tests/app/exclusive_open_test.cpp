// ExclusiveOpen: the area selected, the table opened exclusively, the index as
// the controlling order; a table held elsewhere reported, the area left empty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "app/run.h"
#include "tests/support/headless_backend.h"
#include "runtime/base/keys.h"
#include "runtime/platform/file.h"
#include "runtime/rt.h"
#include "tests/support/case_name.h"
#include "tests/support/headless_test.h"

namespace vorn::test {
namespace {

class ExclusiveOpenTest : public HeadlessTest {
 protected:
  void SetUp() override {
    dir_.write("repairs", {Row{{"cus", 30}, {"inv_no", 1}}, Row{{"cus", 12}, {"inv_no", 2}},
                           Row{{"cus", 12}, {"inv_no", 3}}});
    dir_.fillMissingTables();
  }
};

TEST_F(ExclusiveOpenTest, OpensInTheAreaWithTheIndexAsControllingOrder) {
  bool opened = false;
  double firstInvoice = 0;
  uint32_t area = 0;
  const int status = runProgram([&] {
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
  double firstInvoice = 0;
  runProgram([&] {
    ASSERT_TRUE(ExclusiveOpen(kAreaMain, "repairs"));
    firstInvoice = FIELDGET("inv_no").n();
  });
  EXPECT_EQ(firstInvoice, 1);
}

TEST_F(ExclusiveOpenTest, ATableHeldElsewhereIsReportedAndTheAreaStaysEmpty) {
  const auto before = dir_.snapshot();
  platform::File holder = platform::File::open(dir_.file("repairs.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());

  bool opened = true;
  std::string type;
  const int status = runProgram([&] {
    opened = ExclusiveOpen(kAreaSecond, "repairs", "repcus");
    type = TYPE("repairs->inv_no");
  });
  EXPECT_EQ(status, kExitNormal);
  EXPECT_FALSE(opened);
  EXPECT_EQ(type, "U") << "nothing is open under that alias";
  holder.close();  // on Windows nobody reads a file while another open holds it
  EXPECT_EQ(changedFiles(before, dir_.snapshot()), std::vector<std::string>{});
}

// A lock that another process takes on a file and holds while this object lives.
class LockedElsewhere {
 public:
  LockedElsewhere(const std::string& path, int (*lock)(int fd)) {
    int ready[2];
    int release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      const char ok = fd >= 0 && lock(fd) == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      char c;
      (void)!::read(release[0], &c, 1);  // until the test lets go
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char ok = 'n';
    if (pid_ > 0 && ::read(ready[0], &ok, 1) == 1) locked_ = ok == 'y';
    ::close(ready[0]);
  }
  ~LockedElsewhere() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

struct LockCase {
  const char* name;
  const char* file;
  int (*lock)(int fd);
  bool tableHeld;  // NETERR(); an index held is the error naming it
};

std::vector<LockCase> lockCases() {
  return {
      {"flock on the table", "repairs.dbf", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }, true},
      {"lockf on the table", "repairs.dbf", [](int fd) { return ::lockf(fd, F_TLOCK, 0); }, true},
      {"flock on the index", "repcus.ntx", [](int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }, false},
  };
}

class ExclusiveOpenLockTest : public ExclusiveOpenTest, public ::testing::WithParamInterface<LockCase> {};

// Other programs lock in one of two ways that do not meet on Linux: flock() (the
// flock command, many scripts) and the fcntl record lock (lockf(), dBASE-style
// programs). Either one, on the table or on its index, keeps the run out.
TEST_P(ExclusiveOpenLockTest, EitherKindOfLockOfAnotherProgramIsSeen) {
  const LockCase& c = GetParam();
  LockedElsewhere holder(dir_.file(c.file), c.lock);
  ASSERT_TRUE(holder.locked());
  const auto before = dir_.snapshot();

  type({K_ESC});  // the index's error alert: Cancel
  bool opened = false;
  bool netErr = false;
  const int status = runProgram([&] {
    opened = ExclusiveOpen(kAreaSecond, "repairs", "repcus");
    netErr = NETERR();
  });
  if (c.tableHeld) {
    EXPECT_EQ(status, kExitNormal);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(netErr);
  } else {
    EXPECT_EQ(status, kExitErrorHandler);
    ASSERT_EQ(backend().waits(), 1u);
    std::string alert;
    for (const std::string& row : backend().screenAtWait(0)) alert += row;
    EXPECT_NE(alert.find("repcus.ntx"), std::string::npos) << alert;
  }
  EXPECT_EQ(changedFiles(before, dir_.snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Locks, ExclusiveOpenLockTest, ::testing::ValuesIn(lockCases()),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace vorn::test
