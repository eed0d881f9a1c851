// vorn --restore DIR: a backup made by --backup put back into its data
// directory. It checks the backup whole before the first copy, holds every
// original while it replaces it, replaces each file in one step (a stop at any
// moment leaves each file either as it was or as the backup holds it; run again
// it finishes the job), and removes the redo file of the backup's run.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/restore.h"
#include "app/run.h"
#include "runtime/backup_manifest.h"
#include "runtime/platform/file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/restore.h"
#include "runtime/rt.h"
#include "runtime/table/storage/redo_log.h"
#include "runtime/table/storage/redo_record.h"
#include "tests/support/fixture.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::changedFiles;
using test::DataDir;
using Snapshot = std::map<std::string, std::string>;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A data directory backed up by a run that then changed it: `original` as the
// backup holds it, `changed` as the run left it.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.writeSample(300);
    original_ = dir_.snapshot();
    backupDir_ = work_.path() + "/backup";
    vorn::Run run;
    run.params.cBranch = "K";
    run.params.lOk = true;
    {
      test::HeadlessRun session(dir_);
      ASSERT_EQ(session.run([&run, this] {
        APPLYENVIRONMENT();
        CHECKFILES(run.params);
        BACKUPTABLES(run.params, backupDir_);
        MERCHANDISE(run);
        STANDARDSTOCK(run);
        CUSTOMERBALANCES(run);
        CUSTOMERSWEEP(run);
        DBCLOSEALL();
      }),
                0);
    }
    manifest_ = BackupManifest::parse(test::fileText(backupDir_ + "/" + kManifestName));
    changed_ = dir_.snapshot();
    ASSERT_NE(changedFiles(original_, changed_), std::vector<std::string>{});
  }

  Outcome RestoreIt() const {
    test::WorkingDirectory in(dir_.path());
    std::ostringstream out, err;
    const int status = RESTOREBACKUP(backupDir_, out, err);
    return {status, out.str(), err.str()};
  }

  // A redo file as a stopped run of `runId` leaves it (its run record).
  void WriteRedoFile(const std::string& runId) {
    RunRecord run;
    run.id = runId;
    run.directory = manifest_.directory;
    const std::vector<uint8_t> bytes = encodeRunRecord(run, 1);
    dir_.setBytes(kRedoFileName, std::string(bytes.begin(), bytes.end()));
  }

  // The data directory as `snapshot` has it, and nothing else.
  void PutDirectory(const Snapshot& snapshot) {
    for (const auto& [name, bytes] : dir_.snapshot())
      if (!snapshot.count(name)) dir_.removeFile(name);
    for (const auto& [name, bytes] : snapshot) dir_.setBytes(name, bytes);
  }

  std::string InBackup(const std::string& name) const { return backupDir_ + "/" + name; }

  DataDir dir_;
  DataDir work_;  // the backup's place, outside the data directory
  std::string backupDir_;
  Snapshot original_;
  Snapshot changed_;
  BackupManifest manifest_;
};

// What becomes of a redo file in the data directory.
struct RedoCase {
  const char* name;
  std::function<std::optional<std::string>(const BackupManifest&)> runId;  // nullopt: no redo file
  bool removed;
  const char* told;  // the line of the output about it
};

void PrintTo(const RedoCase& c, std::ostream* os) { *os << c.name; }

class RestoreRedo : public RestoreTest, public ::testing::WithParamInterface<RedoCase> {};

TEST_P(RestoreRedo, PutsBackExactlyTheBackupsBytesAndRemovesOnlyTheRedoFileOfItsRun) {
  const RedoCase& c = GetParam();
  const std::optional<std::string> runId = c.runId(manifest_);
  if (runId) WriteRedoFile(*runId);
  const Snapshot before = dir_.snapshot();
#ifndef _WIN32
  // Each file takes its original's permissions, whatever the backup's copy has.
  const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
  fs::permissions(dir_.file("customer.dbf"), ownerOnly);
  fs::permissions(InBackup("imerch.dbf"), ownerOnly);
  const fs::perms imerchPerms = fs::status(dir_.file("imerch.dbf")).permissions();
#endif

  const Outcome outcome = RestoreIt();
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  Snapshot want = original_;
  if (runId && !c.removed) want[kRedoFileName] = before.at(kRedoFileName);
  EXPECT_EQ(changedFiles(want, dir_.snapshot()), std::vector<std::string>{});
  for (const FileSum& f : manifest_.files)
    EXPECT_NE(outcome.out.find("put back " + f.name + " ("), std::string::npos) << outcome.out;
  EXPECT_NE(outcome.out.find(c.told), std::string::npos) << outcome.out;
#ifndef _WIN32
  EXPECT_EQ(fs::status(dir_.file("customer.dbf")).permissions(), ownerOnly);
  EXPECT_EQ(fs::status(dir_.file("imerch.dbf")).permissions(), imerchPerms);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Restore, RestoreRedo,
    ::testing::Values(
        RedoCase{"RedoFileOfTheBackupsRun", [](const BackupManifest& m) { return std::optional(m.runId); }, true,
                 "Removed vorn.redo, the redo file of the run the backup was made for"},
        RedoCase{"RedoFileOfAnotherRun",
                 [](const BackupManifest&) { return std::optional<std::string>("0123456789abcdef0123456789abcdef"); },
                 false, "Kept vorn.redo: it belongs to another run (0123456789abcdef0123456789abcdef)"},
        RedoCase{"NoRedoFile", [](const BackupManifest&) { return std::optional<std::string>(); }, false,
                 "No redo file (vorn.redo) was in the data directory."}),
    [](const auto& info) { return std::string(info.param.name); });

// What is wrong with a backup, or with the data directory, that refuses the
// restore before its first copy.
struct Refusal {
  const char* name;
  // Spoils the backup (or holds a file); returns what must keep holding it.
  std::function<std::optional<platform::File>(const std::string& backupDir, const DataDir& data,
                                              BackupManifest manifest)>
      spoil;
  int status;
  std::vector<const char*> told;  // in the one line on standard error
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class RestoreRefused : public RestoreTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RestoreRefused, CopiesNothingAndSaysWhy) {
  const Refusal& c = GetParam();
  WriteRedoFile(manifest_.runId);
  const Snapshot before = dir_.snapshot();
  std::optional<platform::File> holder = c.spoil(backupDir_, dir_, manifest_);

  const Outcome outcome = RestoreIt();
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, "");
  ASSERT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find("was not restored, nothing was copied: "), std::string::npos) << outcome.err;
  for (const char* text : c.told) EXPECT_NE(outcome.err.find(text), std::string::npos) << outcome.err;
  holder.reset();
  EXPECT_EQ(changedFiles(before, dir_.snapshot()), std::vector<std::string>{}) << "a file was copied";
}

std::optional<platform::File> none() { return std::nullopt; }

void Overwrite(const std::string& path, const std::string& bytes) {
  platform::File file = platform::File::open(path, platform::File::Mode::CreateTruncate);
  file.writeAt(bytes.data(), bytes.size(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Restore, RestoreRefused,
    ::testing::Values(
        Refusal{"AByteOfABackupFileChanged",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  std::string bytes = test::fileText(backup + "/imerch.dbf");
                  bytes[bytes.size() / 2] ^= 0x01;
                  Overwrite(backup + "/imerch.dbf", bytes);
                  return none();
                },
                1, {"imerch.dbf: ", "CRC-32"}},
        Refusal{"ABackupFileOfAnotherSize",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  Overwrite(backup + "/cjcusnum.ntx", test::fileText(backup + "/cjcusnum.ntx") + "x");
                  return none();
                },
                1, {"cjcusnum.ntx: ", "bytes, the manifest says"}},
        Refusal{"ABackupFileMissing",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  fs::remove(backup + "/istock.dbf");
                  return none();
                },
                1, {"istock.dbf: ", "the backup does not hold it"}},
        Refusal{"AManifestOfAnotherDataDirectory",
                [](const std::string& backup, const DataDir&, BackupManifest m) {
                  m.directory = "/srv/talvik/other-shop";
                  Overwrite(backup + "/" + kManifestName, m.text());
                  return none();
                },
                1, {"made for the data directory /srv/talvik/other-shop, not for this one"}},
        Refusal{"ADamagedManifest",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  std::string text = test::fileText(backup + "/" + kManifestName);
                  text[text.find("file ") + 5] ^= 0x01;  // a size's first digit
                  Overwrite(backup + "/" + kManifestName, text);
                  return none();
                },
                1, {"vorn.manifest: ", "damaged"}},
        Refusal{"AManifestCutShort",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  const std::string text = test::fileText(backup + "/" + kManifestName);
                  Overwrite(backup + "/" + kManifestName, text.substr(0, text.rfind("file ")));
                  return none();
                },
                1, {"vorn.manifest: ", "cut short"}},
        Refusal{"NoManifest",
                [](const std::string& backup, const DataDir&, BackupManifest) {
                  fs::remove(backup + "/" + kManifestName);
                  return none();
                },
                1, {"vorn.manifest: ", "not a finished backup"}},
        Refusal{"AnOriginalHeldByAnotherProgram",
                [](const std::string&, const DataDir& data, BackupManifest) {
                  std::optional<platform::File> holder =
                      platform::File::open(data.file("customer.dbf"), platform::File::Mode::ReadWrite);
                  EXPECT_TRUE(holder->tryLockExclusive());
                  return holder;
                },
                2, {"customer.dbf is held by another program"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stops the process at its k-th file event (each a moment it could be killed
// at), once, while it lives.
struct Stopped {};
class StopAtEvent {
 public:
  explicit StopAtEvent(int k) {
    platform::setFileEventObserverForTests([this, k](const platform::FileEvent&) {
      if (++events_ == k && !fired_) {
        fired_ = true;
        throw Stopped{};
      }
    });
  }
  ~StopAtEvent() { platform::setFileEventObserverForTests(nullptr); }
  StopAtEvent(const StopAtEvent&) = delete;
  StopAtEvent& operator=(const StopAtEvent&) = delete;
  int events() const { return events_; }
  bool fired() const { return fired_; }

 private:
  int events_ = 0;
  bool fired_ = false;
};

// A restore stopped at any of its moments leaves each file either as it was or
// as the backup holds it; run again (a temporary file of a killed restore left
// behind) it puts back every file and removes the run's redo file.
TEST_F(RestoreTest, StoppedAtAnyMomentThenRunAgainItFinishesTheJob) {
  WriteRedoFile(manifest_.runId);
  const Snapshot start = dir_.snapshot();
  int moments = 0;
  {
    StopAtEvent count(0);
    ASSERT_EQ(RestoreIt().status, 0);
    moments = count.events();
  }
  ASSERT_GE(moments, static_cast<int>(manifest_.files.size()));  // on Windows, the copies' writes alone
  for (int k = 1; k <= moments; ++k) {
    SCOPED_TRACE("stopped at file event " + std::to_string(k) + " of " + std::to_string(moments));
    PutDirectory(start);
    {
      StopAtEvent stop(k);
      EXPECT_THROW(RestoreIt(), Stopped);
      ASSERT_TRUE(stop.fired());
    }
    const Snapshot stopped = dir_.snapshot();
    for (const FileSum& f : manifest_.files) {
      const std::string& now = stopped.at(f.name);
      EXPECT_TRUE(now == original_.at(f.name) || now == start.at(f.name)) << f.name << " is neither";
    }
    for (const FileSum& f : manifest_.files) dir_.setBytes(f.name + kTemporarySuffix, "left by a killed restore");
    const Outcome again = RestoreIt();
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(changedFiles(original_, dir_.snapshot()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vorn
