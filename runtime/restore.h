// Putting a backup made by Backup (runtime/backup.h) back into the data
// directory it was made from, in three steps:
//
//   Restore restore("/backups/k", ".");      // the backup checked whole against its manifest
//   if (auto held = restore.hold()) ...      // every original held exclusively, or the one another program has
//   restore.putBack(progress);               // each file replaced in one step, flushed to disk
//   RedoFile redo = restore.dropRedoOfTheRun();
//
// Nothing is copied before the whole backup is found sound: its manifest read,
// every file of it there with its size and CRC-32, made for this data
// directory. Each file then goes to a temporary file of the data directory
// (its name and kTemporarySuffix), is flushed to disk, given its original's
// permissions and owner and renamed over it; the directory is flushed. So a
// stop at any moment leaves each file either as it was or as the backup holds
// it, and a restore run again after a stop finishes the job (a temporary file
// left by the stop is written anew).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/backup_manifest.h"
#include "runtime/platform/file.h"

namespace vorn {

inline constexpr const char* kTemporarySuffix = ".vorn-restore";

// What became of the redo file of the data directory.
struct RedoFile {
  enum class Fate {
    None,       // there was none
    Removed,    // it was the run's the backup was made for: removed
    OtherRun,   // it names another run (`runId`): kept
    Unreadable  // it cannot be read as a redo file: kept
  };
  Fate fate = Fate::None;
  std::string runId;  // OtherRun: the run it names
};

class Restore {
 public:
  // Reads the manifest of the backup in `backupDir` and checks every file of it
  // against it, for the data directory `dataDir`. Throws RuntimeError saying
  // what is wrong (nothing is copied): no backup directory or manifest (NoFile),
  // a damaged manifest, a file of another size or CRC-32 (Corrupt), a missing
  // file (NoFile), a manifest made for another data directory (Argument,
  // naming the directory it was made for).
  Restore(std::string backupDir, std::string dataDir);

  const BackupManifest& manifest() const { return manifest_; }

  // Opens and locks exclusively every file of the manifest that the data
  // directory holds. The name of one another program holds (then none is held),
  // nullopt when all are held. Throws RuntimeError naming a file that cannot be
  // opened for writing.
  std::optional<std::string> hold();
  // Puts every file of the backup in place, in the manifest's order, each
  // checked again against its CRC-32 as it is copied; `progress` is told each
  // file once it is in place. Throws RuntimeError naming the file (Io: a full
  // disk; Corrupt: the backup's file changed since it was checked); the files
  // before it are the backup's, the others as they were.
  void putBack(const std::function<void(const FileSum& file)>& progress);
  // Once every file is back: removes the data directory's redo file when it is
  // the one of the run the backup was made for, and flushes the directory.
  RedoFile dropRedoOfTheRun();

 private:
  void putBackOne(const FileSum& listed, const std::string& target, platform::File held);

  std::string backupDir_;
  std::string dataDir_;
  BackupManifest manifest_;
  // One for each file of the manifest, in its order, while held: the original
  // (not open where there is none) and its path.
  std::vector<platform::File> held_;
  std::vector<std::string> targets_;
};

}  // namespace vorn
