// A backup that cannot be made stops the run before anything changes, with an
// alert naming the file and the reason.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "tests/support/headless_backend.h"
#include "runtime/error.h"
#include "runtime/exit_status.h"
#include "runtime/keys.h"
#include "runtime/platform/file.h"
#include "tests/support/fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::changedFiles;
using test::DataDir;

// The screens at every wait for a key, joined.
std::string ScreensAtWaits(const HeadlessBackend& backend) {
  std::string all;
  for (size_t i = 0; i < backend.waits(); ++i)
    for (const std::string& row : backend.screenAtWait(i)) all += row + "\n";
  return all;
}

// A file system mounted over `dir` while it lives (tmpfs, with the options).
class Mount {
 public:
  Mount(const std::string& dir, const std::string& options) : dir_(dir) {
    fs::create_directories(dir);
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", options.find("ro") == 0 ? MS_RDONLY : 0,
                       options.c_str()) == 0;
  }
  ~Mount() {
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

struct Refusal {
  const char* name;
  // Prepares the place of the backup (under `work`) and returns the directory to give.
  std::function<std::string(const std::string& work, const DataDir& data, std::vector<std::unique_ptr<Mount>>&,
                            platform::File& holder)>
      prepare;
  const char* file;      // named in the alert
  const char* reason;    // the reason in the alert
  bool copying = false;  // it failed while copying `file`: row 23 still names it
};

class BackupRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(BackupRefused, StopsBeforeAnyChangeNamingTheFileAndTheReason) {
  const Refusal& c = GetParam();
  DataDir dir;
  dir.writeSample(300);
  DataDir work;
  std::vector<std::unique_ptr<Mount>> mounts;
  platform::File holder;
  const std::string backupDir = c.prepare(work.path(), dir, mounts, holder);
  if (backupDir.empty()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root), so no full or read-only directory";
  const auto before = dir.snapshot();

  RunOptions options;
  options.backupDir = backupDir;
  int status = -1;
  std::string screens;
  {
    test::HeadlessRun session(dir);
    session.backend().type({K_ENTER, 'k', K_PGDN, 'Y', K_ENTER});
    status = session.run([&options] { MAINWITH(options); });
    screens = ScreensAtWaits(session.backend());
  }
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(status, kExitStopped);
  EXPECT_NE(screens.find("The backup could not be made, nothing has been changed."), std::string::npos) << screens;
  EXPECT_NE(screens.find(c.file), std::string::npos) << screens;
  EXPECT_NE(screens.find(c.reason), std::string::npos) << screens;
  if (c.copying) {
    EXPECT_NE(screens.find(" Backing up " + std::string(c.file) + " into "), std::string::npos) << screens;
  }
  EXPECT_EQ(screens.find("DELETION REPORT"), std::string::npos) << "no report: nothing was done";
  holder.close();
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  // What was copied before the failure is taken away again.
  std::error_code ec;
  if (fs::is_directory(backupDir, ec) && c.file != std::string("not a directory")) {
    EXPECT_TRUE(fs::is_empty(backupDir, ec)) << backupDir;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Backup, BackupRefused,
    ::testing::Values(
        Refusal{"TableHeldByAnotherProgram",
                [](const std::string& work, const DataDir& data, auto&, platform::File& holder) {
                  holder = platform::File::open(data.file("imerch.dbf"), platform::File::Mode::ReadWrite);
                  return holder.tryLockExclusive() ? work + "/backup" : std::string();
                },
                "imerch.dbf", "held by another program", true},
        Refusal{"DiskFullWhileCopying",
                [](const std::string& work, const DataDir&, auto&, platform::File&) {
                  platform::setWriteBudgetForTests(40000);
                  return work + "/backup";
                },
                "imerch.dbf", "No space left on device", true},
        Refusal{"FullFileSystem",
                [](const std::string& work, const DataDir&, auto& mounts, platform::File&) {
                  mounts.push_back(std::make_unique<Mount>(work + "/small", "size=64k"));
                  return mounts.back()->mounted() ? work + "/small" : std::string();
                },
                ".dbf", "No space left on device"},
        Refusal{"ReadOnlyFileSystem",
                [](const std::string& work, const DataDir&, auto& mounts, platform::File&) {
                  mounts.push_back(std::make_unique<Mount>(work + "/ro", "ro"));
                  return mounts.back()->mounted() ? work + "/ro/backup" : std::string();
                },
                "backup", "Read-only file system"},
        Refusal{"NotADirectory",
                [](const std::string& work, const DataDir&, auto&, platform::File&) {
                  platform::File::open(work + "/file", platform::File::Mode::CreateTruncate);
                  return work + "/file";
                },
                "file", "not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vorn
