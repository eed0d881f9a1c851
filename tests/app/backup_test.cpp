// A backup that cannot be made stops the run before anything changes, with an
// alert naming the file and the reason.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/backup_manifest.h"
#include "tests/support/headless_backend.h"
#include "runtime/base/error.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/rt.h"
#include "tests/support/fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::changedFiles;
using test::DataDir;

// The screens at every wait for a key, joined.
std::string ScreensAtWaits(const HeadlessBackend& backend) {
  std::string all;
  // Each row ends in a newline, so a search in the joined text finds only what stands within one
  // screen row; a phrase that wraps onto the next row is not matched.
  for (size_t i = 0; i < backend.waits(); ++i)
    for (const std::string& row : backend.screenAtWait(i)) all += row + "\n";
  return all;
}

// A file system mounted over `dir` while it lives (tmpfs, with the options).
class Mount {
 public:
  Mount(const std::string& dir, const std::string& options) : dir_(dir) {
    fs::create_directories(dir);
    // The options do double duty: tmpfs reads them, and a leading "ro" also sets MS_RDONLY. So
    // "ro" gives a read-only mount, while "size=64k" passes flags 0 and stays writable. A refused
    // mount does not throw; it only leaves mounted_ false for the caller to ask about.
    mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", options.find("ro") == 0 ? MS_RDONLY : 0,
                       options.c_str()) == 0;
  }
  ~Mount() {
    // Only a mount this object made is undone; after a failed one the directory is an ordinary
    // one.
    if (mounted_) ::umount(dir_.c_str());
  }
  bool mounted() const { return mounted_; }

 private:
  std::string dir_;
  bool mounted_ = false;
};

// One way a backup can fail. prepare returns an empty string when the lock or mount it depends on
// could not be had, and the test is then skipped rather than failed.
struct Refusal {
  const char* name;
  // Prepares the place of the backup (under `work`) and returns the directory to give.
  std::function<std::string(const std::string& work, const DataDir& data, std::vector<std::unique_ptr<Mount>>&,
                            platform::File& holder)>
      prepare;
  // Matched as a fragment, so ".dbf" will do where the case does not fix which table runs out of
  // room.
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
  // Declared after work, so the mounts are destroyed first and unmounted while the directory
  // beneath them still exists.
  std::vector<std::unique_ptr<Mount>> mounts;
  // Lives out here so that a lock taken inside prepare is still held during the run.
  platform::File holder;
  const std::string backupDir = c.prepare(work.path(), dir, mounts, holder);
  // This return passes by the write budget reset further down. That holds because the one case
  // that sets a budget never returns an empty string; a new case that does both would leave its
  // budget in force for later tests.
  if (backupDir.empty()) GTEST_SKIP() << "no tmpfs can be mounted here (needs root), so no full or read-only directory";
  const auto before = dir.snapshot();

  RunOptions options;
  options.backupDir = backupDir;
  int status = -1;
  std::string screens;
  {
    test::HeadlessRun session(dir);
    // The keys are queued before the run, since run() comes back only once the program has ended.
    session.backend().type({K_ENTER, 'k', K_PGDN, 'Y', K_ENTER});
    status = session.run([&options] { ext::MAINWITH(options); });
    // Copied out here because the backend belongs to the session, which ends with this block.
    screens = ScreensAtWaits(session.backend());
  }
  // The budget set in prepare belongs to no object of this test, so no destructor puts it back. It
  // is reset before the first check, in every case, so that later tests can write.
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(status, kExitStopped);
  EXPECT_NE(screens.find("The backup could not be made, nothing has been changed."), std::string::npos) << screens;
  EXPECT_NE(screens.find(c.file), std::string::npos) << screens;
  EXPECT_NE(screens.find(c.reason), std::string::npos) << screens;
  if (c.copying) {
    // With the file "imerch.dbf" the text looked for is " Backing up imerch.dbf into ", which ties
    // the failure to the copying of that very table.
    EXPECT_NE(screens.find(" Backing up " + std::string(c.file) + " into "), std::string::npos) << screens;
  }
  EXPECT_EQ(screens.find("DELETION REPORT"), std::string::npos) << "no report: nothing was done";
  holder.close();
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
  // What was copied before the failure is taken away again.
  std::error_code ec;
  if (fs::is_directory(backupDir, ec) && c.file != std::string("not a directory")) {
    // Reached only when the place is a directory. In FullFileSystem that is the mount point
    // itself, which was there before the run and must be empty again after it.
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
                  // The budget is tied to the 300-row sample: whatever is copied ahead of
                  // imerch.dbf must fit into 40000 and imerch.dbf must not. A change of sample
                  // size or copying order can make the alert name another file.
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
                  // The path returned lies below the read-only mount and does not exist yet, so it
                  // is the making of "backup" that fails.
                  mounts.push_back(std::make_unique<Mount>(work + "/ro", "ro"));
                  return mounts.back()->mounted() ? work + "/ro/backup" : std::string();
                },
                "backup", "Read-only file system"},
        Refusal{"NotADirectory",
                [](const std::string& work, const DataDir&, auto&, platform::File&) {
                  // Opened only to create the file; the handle is dropped at once, and the path
                  // then names a regular file.
                  platform::File::open(work + "/file", platform::File::Mode::CreateTruncate);
                  return work + "/file";
                },
                "file", "not a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The switches chosen, and the files the backup must hold for them: every table
// and index the chosen phases open, a memo file beside a table it holds, nothing
// of a table the switches leave out.
// The manifest names every file of the backup once, with the size and CRC-32
// of its bytes as they were before the run, the data directory and the run.
void ExpectTheManifestListsItsFiles(const std::string& backupDir, const std::string& dataDir,
                                    const std::map<std::string, std::string>& before) {
  const BackupManifest manifest = BackupManifest::parse(test::fileText(backupDir + "/" + kManifestName));
  // The manifest must hold the resolved path, so the expected one has its symbolic links resolved
  // too.
  EXPECT_EQ(fs::path(manifest.directory), fs::canonical(dataDir));
  EXPECT_EQ(manifest.runId.size(), 32u) << manifest.runId;
  std::vector<std::string> listed;
  for (const FileSum& f : manifest.files) {
    listed.push_back(f.name);
    const std::string bytes = test::fileText(backupDir + "/" + f.name);
    // at() throws for a name the directory did not hold before the run, so an invented entry fails
    // the test as well.
    EXPECT_EQ(bytes, before.at(f.name)) << f.name;
    EXPECT_EQ(f.size, bytes.size()) << f.name;
    EXPECT_EQ(f.crc, crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) << f.name;
  }
  std::vector<std::string> inDir;
  for (const auto& entry : fs::directory_iterator(backupDir))
    if (entry.path().filename() != kManifestName) inDir.push_back(entry.path().filename().string());
  std::sort(listed.begin(), listed.end());
  std::sort(inDir.begin(), inDir.end());
  // Sorted lists are compared rather than sets, so a file listed twice is a difference too. The
  // manifest is left out of inDir because it does not list itself.
  EXPECT_EQ(listed, inDir);
}

struct Chosen {
  const char* name;
  // Filled by position, and all are bool, so two switched values still compile: in StockAlone the
  // second one, true, is lStock.
  bool lMerch, lStock, lNegs, lCus, lRep, lAppro;
  // The order is by bytes, as std::sort gives it: capitals come first, so "CUSTOMER.DBT" stands
  // before "cinstall.dbf".
  std::vector<std::string> backedUp;  // sorted
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Chosen;
// without it a failing case is printed as raw bytes.
void PrintTo(const Chosen& c, std::ostream* os) { *os << c.name; }

class BackupOfTheChosenPhases : public ::testing::TestWithParam<Chosen> {};

TEST_P(BackupOfTheChosenPhases, HoldsEveryFileTheRunChangesAndRestoresTheDirectory) {
  const Chosen& c = GetParam();
  DataDir dir;
  dir.writeSample(300);
  dir.setBytes("imerch.dbt", std::string(512, 'i'));
  // In capitals beside a lower-case customer.dbf: the memo file must be found whatever its case,
  // and copied under its own spelling.
  dir.setBytes("CUSTOMER.DBT", std::string(512, 'c'));
  const auto before = dir.snapshot();
  DataDir work;
  const std::string backupDir = work.path() + "/backup";

  // Qualified because testing::Test has a member named Run, which the bare name would find first.
  vorn::Run run;
  run.params.cBranch = "K";
  run.params.lOk = true;
  run.params.lMerch = c.lMerch;
  run.params.lStock = c.lStock;
  run.params.lNegs = c.lNegs;
  run.params.lCus = c.lCus;
  run.params.lRep = c.lRep;
  run.params.lAppro = c.lAppro;
  int status = -1;
  {
    test::HeadlessRun session(dir);
    status = session.run([&run, &backupDir] {
      APPLYENVIRONMENT();
      CHECKFILES(run.params);
      // Must come before the phases, since the copies are compared with the files as they stood
      // before the run. All four phases are called in every case, whatever the switches.
      BACKUPTABLES(run.params, backupDir);
      MERCHANDISE(run);
      STANDARDSTOCK(run);
      CUSTOMERBALANCES(run);
      CUSTOMERSWEEP(run);
      DBCLOSEALL();
    });
  }
  ASSERT_EQ(status, 0);

  std::vector<std::string> copied;
  for (const auto& entry : fs::directory_iterator(backupDir))
    if (entry.path().filename() != kManifestName) copied.push_back(entry.path().filename().string());
  std::sort(copied.begin(), copied.end());
  EXPECT_EQ(copied, c.backedUp);
  ExpectTheManifestListsItsFiles(backupDir, dir.path(), before);
  // Guards the other direction from the fixed list: a phase that starts to change a further file
  // fails here until the backup takes that file in.
  for (const std::string& changed : changedFiles(before, dir.snapshot()))
    EXPECT_NE(std::find(copied.begin(), copied.end(), changed), copied.end()) << changed << " changed, not backed up";
  // Puts the copies back over the changed tables; without overwrite_existing, copy_file fails on a
  // target that exists.
  for (const std::string& name : copied)
    fs::copy_file(backupDir + "/" + name, dir.file(name), fs::copy_options::overwrite_existing);
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

// The list of EveryPhase is the union of the other six. cjournal.dbf and cjcusnum.ntx are in every
// list, so a phase that opens a new table needs it added both to its own case and to EveryPhase.
INSTANTIATE_TEST_SUITE_P(
    Backup, BackupOfTheChosenPhases,
    ::testing::Values(
        Chosen{"EveryPhase", true, true, false, true, true, true,
               {"CUSTOMER.DBT", "cinstall.dbf", "cinstall.ntx", "cjcusnum.ntx", "cjournal.dbf", "control.dbf",
                "customer.dbf", "iappro.dbf", "iappro.ntx", "ijournal.dbf", "imerch.dbf", "imerch.dbt", "istock.dbf",
                "isub.dbf", "isubcode.ntx", "repairs.dbf", "repcus.ntx"}},
        Chosen{"MerchandiseAlone", true, false, false, false, false, false,
               {"cjcusnum.ntx", "cjournal.dbf", "ijournal.dbf", "imerch.dbf", "imerch.dbt", "isub.dbf",
                "isubcode.ntx"}},
        Chosen{"StockAlone", false, true, false, false, false, false,
               {"cjcusnum.ntx", "cjournal.dbf", "ijournal.dbf", "istock.dbf"}},
        Chosen{"NegativeStockAlone", false, false, true, false, false, false,
               {"cjcusnum.ntx", "cjournal.dbf", "ijournal.dbf", "istock.dbf"}},
        Chosen{"BalancesAlone", false, false, false, true, false, false,
               {"CUSTOMER.DBT", "cinstall.dbf", "cinstall.ntx", "cjcusnum.ntx", "cjournal.dbf", "control.dbf",
                "customer.dbf"}},
        Chosen{"RepairsAlone", false, false, false, false, true, false,
               {"CUSTOMER.DBT", "cjcusnum.ntx", "cjournal.dbf", "customer.dbf", "repairs.dbf", "repcus.ntx"}},
        Chosen{"ApprovalsAlone", false, false, false, false, false, true,
               {"CUSTOMER.DBT", "cjcusnum.ntx", "cjournal.dbf", "customer.dbf", "iappro.dbf", "iappro.ntx"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A copy is never open to more people than its original: customer balances in
// a table only its owner may read stay so in the backup.
TEST(Backup, ACopyKeepsThePermissionsOfItsOriginal) {
  DataDir dir;
  dir.writeSample(50);
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  // Mode 0660 beside the 0600 above: one fixed mode for all copies cannot satisfy both. Group
  // write also shows up a copy left to the umask, as under 022 a file created with 0660 ends up
  // 0640.
  const fs::perms group = ownerOnly | fs::perms::group_read | fs::perms::group_write;
  fs::permissions(dir.file("customer.dbf"), ownerOnly);
  fs::permissions(dir.file("cjournal.dbf"), group);
  DataDir work;
  const std::string backupDir = work.path() + "/backup";
  // Only the branch is set; the checks below rely on the default switches taking in both
  // customer.dbf and cjournal.dbf.
  RunParameters params;
  params.cBranch = "K";
  {
    test::HeadlessRun session(dir);
    ASSERT_EQ(session.run([&] {
      APPLYENVIRONMENT();
      BACKUPTABLES(params, backupDir);
    }),
              0);
  }
  EXPECT_EQ(fs::status(backupDir + "/customer.dbf").permissions(), ownerOnly);
  EXPECT_EQ(fs::status(backupDir + "/cjournal.dbf").permissions(), group);
}

}  // namespace
}  // namespace vorn
