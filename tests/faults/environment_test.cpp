// Faults of the environment: a read-only directory or table, a full disk in
// the middle of a run. A table held by another program is in held_table_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "tests/faults/fault_support.h"
#include "tests/support/tmux.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// A read-only mount over a path (root in a container can make one; others get
// a read-only directory of the ordinary kind). Undone when it goes.
class ReadOnly {
 public:
  explicit ReadOnly(std::string path, bool directory) : path_(std::move(path)) {
    if (::geteuid() != 0) {
      fs::permissions(path_, directory ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
      made_ = !platform::isDirectoryWritable(directory ? path_ : fs::path(path_).parent_path().string()) || !directory;
      chmodded_ = true;
      return;
    }
    const std::string q = shellQuote(path_);
    made_ = std::system(("mount --bind " + q + " " + q + " 2>/dev/null && mount -o remount,ro,bind " + q + " " + q +
                         " 2>/dev/null").c_str()) == 0;
    mounted_ = made_ || std::system(("mountpoint -q " + q + " 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnly() {
    if (mounted_) std::system(("umount " + shellQuote(path_) + " 2>/dev/null").c_str());
    if (chmodded_) fs::permissions(path_, fs::perms::owner_all);
  }
  bool made() const { return made_; }

 private:
  std::string path_;
  bool made_ = false;
  bool mounted_ = false;
  bool chmodded_ = false;
};

// ---------------------------------------------------------------- read-only

struct ReadOnlyCase {
  const char* name;
  const char* path;  // "" for the directory itself
  const char* table;
};

class ReadOnlyTest : public ::testing::TestWithParam<ReadOnlyCase> {};

// Invariant 9 (docs/invariants.md).
TEST_P(ReadOnlyTest, IsAClearErrorBeforeAnythingChanges) {
  const ReadOnlyCase& c = GetParam();
  DataDir dir;
  dir.writeSample(200);
  const auto before = dir.snapshot();
  const bool whole = std::string(c.path).empty();
  ReadOnly readOnly(whole ? dir.path() : dir.file(c.path), whole);
  if (!readOnly.made()) GTEST_SKIP() << "no read-only file or directory can be made here";

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  const std::string alert = out.screensShowing("Exit with LOG file");
  EXPECT_EQ(out.status, kExitErrorHandler);
  EXPECT_NE(alert.find(c.table), std::string::npos) << alert;
  EXPECT_NE(alert.find("ReadOnly"), std::string::npos) << alert;
  EXPECT_EQ(out.screensShowing("Unable to gain exclusive access"), "");
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyTest,
                         ::testing::Values(ReadOnlyCase{"Directory", "", "isub.dbf"},
                                           ReadOnlyCase{"Imerch", "imerch.dbf", "imerch.dbf"},
                                           ReadOnlyCase{"Isubcode", "isubcode.ntx", "isubcode.ntx"},
                                           // Opened only after the inventory phases have run: found before them.
                                           ReadOnlyCase{"Cjournal", "cjournal.dbf", "cjournal.dbf"},
                                           ReadOnlyCase{"Control", "control.dbf", "control.dbf"},
                                           ReadOnlyCase{"Repcus", "repcus.ntx", "repcus.ntx"},
                                           ReadOnlyCase{"Cinstall", "cinstall.dbf", "cinstall.dbf"}),
                         [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- full disk

// A full disk refuses new blocks; what is already on the disk can still be
// written over. A size-limited tmpfs mounted over the data directory is such a
// disk (where mounting is allowed); the files are copied onto it.
class SmallDisk {
 public:
  SmallDisk(DataDir& dir, uint64_t slack) : dir_(dir) {
    const auto files = dir.snapshot();
    uint64_t size = 0;
    for (const auto& [name, bytes] : files) size += (bytes.size() + 4095) / 4096 * 4096;
    const std::string q = shellQuote(dir.path());
    mounted_ = std::system(("mount -t tmpfs -o size=" + std::to_string(size + slack) + " tmpfs " + q +
                            " 2>/dev/null").c_str()) == 0;
    if (!mounted_) return;
    for (const auto& [name, bytes] : files) dir.setBytes(name, bytes);
  }
  ~SmallDisk() {
    if (mounted_) std::system(("umount " + shellQuote(dir_.path()) + " 2>/dev/null").c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  DataDir& dir_;
  bool mounted_ = false;
};

class DiskFullTest : public ::testing::TestWithParam<uint64_t> {};

// The write that finds the disk full is reported; the records before it are
// wholly done, each with its journal entry, and every table and index is sound.
// With room again, the next run completes the work.
// Invariants 1, 7 and 8 (docs/invariants.md).
TEST_P(DiskFullTest, ReportsTheFailingWriteAndLeavesEveryTableSound) {
  DataDir dir;
  dir.writeSample(3000, 3);
  const BranchState before = readBranchState(dir);
  std::map<std::string, std::string> stopped;
  {
    SmallDisk disk(dir, GetParam());
    if (!disk.mounted()) GTEST_SKIP() << "no size-limited file system can be mounted here";
    const HeadlessOutcome out = runRemovalOfKHeadless(dir);
    const std::string alert = out.screensShowing("Exit with LOG file");
    EXPECT_EQ(out.status, kExitErrorHandler) << alert;
    EXPECT_NE(alert.find("No space left on device"), std::string::npos) << alert;
    EXPECT_NE(alert.find("Retry"), std::string::npos) << alert;
    stopped = dir.snapshot();
  }
  // On a disk with room: completing what the redo file holds of the stopped
  // run may need room the full disk does not have.
  for (const auto& [name, bytes] : stopped) dir.setBytes(name, bytes);
  EXPECT_EQ(checkAfterKill(dir), std::vector<std::string>{});
  EXPECT_EQ(journalProblems(before, readBranchState(dir), false, 0), std::vector<std::string>{});
  const HeadlessOutcome again = runRemovalOfKHeadless(dir);
  EXPECT_EQ(again.status, kExitNormal);
  EXPECT_EQ(checkAfterKill(dir), std::vector<std::string>{});
  EXPECT_EQ(journalProblems(before, readBranchState(dir), true, 1), std::vector<std::string>{});
}

// Room for a few journal entries, for the merchandise phase, for more.
INSTANTIATE_TEST_SUITE_P(Faults, DiskFullTest, ::testing::Values(0, 4096, 8192, 16384, 24576),
                         [](const auto& info) { return "Room" + std::to_string(info.param) + "Bytes"; });

// The write budget of the platform layer: the very first write of the run
// fails. Not a byte of any file changes, the header dates included.
// Invariant 8 (docs/invariants.md).
TEST(DiskFull, TheFirstWriteOfTheRunFailsAndNothingChanges) {
  DataDir dir;
  dir.writeSample(300);
  const BranchState before = readBranchState(dir);
  const auto bytesBefore = dir.snapshot();
  platform::setWriteBudgetForTests(0);
  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(out.status, kExitErrorHandler);
  EXPECT_NE(out.screensShowing("No space left on device"), "");
  EXPECT_EQ(checkAfterKill(dir), std::vector<std::string>{});
  const BranchState after = readBranchState(dir);
  EXPECT_EQ(after.ijournal.size(), before.ijournal.size());
  EXPECT_EQ(journalProblems(before, after, false, 0), std::vector<std::string>{});
  EXPECT_EQ(remainingToWriteOff(before, after).items, remainingToWriteOff(before, before).items);
  EXPECT_EQ(changedFiles(bytesBefore, dir.snapshot()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
