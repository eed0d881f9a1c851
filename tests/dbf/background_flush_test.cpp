#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "dbf_fixture.h"
#include "runtime/base/error.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/files/flush_queue.h"
#include "runtime/table/cursor/work_areas.h"

namespace vorn {
namespace {

// A job that waits until it is let go, then fails or not.
class HeldJob final : public FlushQueue::Job {
 public:
  HeldJob(std::string path, std::atomic<bool>& release, std::vector<std::string>& log, bool fails)
      : paths_{std::move(path)}, name_(paths_.front()), release_(release), log_(log), fails_(fails) {}
  const std::vector<std::string>& paths() const override { return paths_; }
  const std::string& fileName() const override { return name_; }
  void run() override {
    while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    log_.push_back(name_);
    if (fails_) throw RuntimeError(ErrorKind::Io, "fsync failed").retryable();
  }

 private:
  std::vector<std::string> paths_;
  std::string name_;
  std::atomic<bool>& release_;
  std::vector<std::string>& log_;
  bool fails_;
};

TEST(FlushQueueTest, JobsRunInOrderAndAFailureIsToldOnce) {
  std::atomic<bool> release{false};
  std::vector<std::string> log;
  FlushQueue queue;
  queue.submit(std::make_unique<HeldJob>("imerch.dbf", release, log, true));
  queue.submit(std::make_unique<HeldJob>("istock.dbf", release, log, false));
  queue.rethrowFailure();  // nothing has failed yet: no error
  release = true;
  queue.waitFor("istock.dbf");
  EXPECT_EQ(log, (std::vector<std::string>{"imerch.dbf", "istock.dbf"}));
  try {
    queue.rethrowFailure();
    ADD_FAILURE() << "the failed flush was not told";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind, ErrorKind::Io);
    EXPECT_EQ(e.file, "imerch.dbf");
    // The file is closed by then: a Retry would only drop the failure unreported.
    EXPECT_FALSE(e.canRetry);
    EXPECT_FALSE(e.canIgnore);
  }
  queue.rethrowFailure();  // told once
  EXPECT_TRUE(queue.waitAll().empty());
}

TEST(FlushQueueTest, WaitAllGivesTheFailuresAndTheDestructorWaits) {
  std::atomic<bool> release{false};
  std::vector<std::string> log;
  std::thread later;
  {
    FlushQueue queue;
    queue.submit(std::make_unique<HeldJob>("customer.dbf", release, log, true));
    release = true;
    std::vector<RuntimeError> failures = queue.waitAll();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].file, "customer.dbf");
    release = false;
    queue.submit(std::make_unique<HeldJob>("control.dbf", release, log, false));
    later = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      release = true;
    });
  }  // waits for control.dbf's job
  later.join();
  EXPECT_EQ(log, (std::vector<std::string>{"customer.dbf", "control.dbf"}));
}

class BackgroundFlushTest : public test::AreasDir {
 protected:
  void SetUp() override {
    AreasDir::SetUp();
    areas.setBackgroundFlush(true);
  }
};

TEST_F(BackgroundFlushTest, AClosedTableCanBeOpenedAgainAndEveryLockIsGoneAfterCloseAll) {
  writeCustomers("customer.dbf", 3);
  areas.select(1);
  ASSERT_TRUE(areas.use(path("customer.dbf"), {}));
  WorkArea& a = areas.current();
  a.goTo(2);
  a.put(a.fieldIndex("balance"), Value(-12.5));
  areas.closeCurrent();

  // Another area opens it at once: the open waits for the flush that holds its lock.
  areas.select(2);
  ASSERT_TRUE(areas.use(path("customer.dbf"), {}));
  WorkArea& b = areas.current();
  b.goTo(2);
  EXPECT_EQ(b.get(b.fieldIndex("balance")).n(), -12.5);
  b.put(b.fieldIndex("paid"), Value(true));
  EXPECT_TRUE(areas.closeAll(false).empty());

  // Flushed and released: another open takes the lock, and sees both changes and the date.
  // (The bytes are read before the open: on Windows no second open of a held file succeeds.)
  const std::vector<uint8_t> file = bytes("customer.dbf");
  auto table = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(table);
  ASSERT_GE(file.size(), 4u);
  EXPECT_EQ(file[1], 124);  // 2024
  EXPECT_EQ(file[2], 5);
  EXPECT_EQ(file[3], 17);
  const uint8_t* record = table->read(2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record) + 8, 10), "    -12.50");
  EXPECT_EQ(record[18], 'T');
}

TEST_F(BackgroundFlushTest, AnUnchangedTableIsClosedAtOnce) {
  writeCustomers("customer.dbf", 2);
  const std::vector<uint8_t> before = bytes("customer.dbf");
  areas.select(1);
  ASSERT_TRUE(areas.use(path("customer.dbf"), {}));
  areas.closeCurrent();
  EXPECT_TRUE(DbfTable::open(path("customer.dbf")));  // the lock is gone already
  EXPECT_EQ(bytes("customer.dbf"), before);
}

}  // namespace
}  // namespace vorn
