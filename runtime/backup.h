// A backup of data files, made before a run changes them: each original is
// opened and held exclusively, its bytes copied into the backup directory and
// flushed to disk; once every file is copied, the directory is flushed and each
// copy read back from the disk and compared with its original, still held.
// Last, the manifest (runtime/backup_manifest.h) is written and flushed to disk:
// each file's size and CRC-32 as copied, the data directory and the run. Only
// then are the originals let go. A backup that fails or is dropped before it is
// done removes the copies it made (and the directory, when it made it).
//
//   Backup backup("backup", runId);  // made, or found empty
//   backup.copy("./imerch.dbf");      // held from here on
//   backup.finish();                  // flushed, verified, manifest written, originals let go
#pragma once

#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/table/storage/run_record.h"

namespace vorn {

class Backup {
 public:
  // Makes `dir` (with its parents) or takes it when it exists and is empty.
  // Throws RuntimeError (Open) naming the directory otherwise. The files are
  // those of the current directory (the data directory), for the run `runId`.
  Backup(std::string dir, std::string runId);
  // Not finished: the copies made so far are removed.
  ~Backup();
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  // Holds the file at `path` exclusively and copies it into the directory under
  // its own name, its CRC-32 worked out from the bytes as they are copied.
  // Throws RuntimeError naming the file: held by another program (Open), a read
  // or a write that failed (Io: a full disk, a read-only directory).
  void copy(const std::string& path);
  // Flushes the directory, compares every copy with its original, writes the
  // manifest and flushes it and the directory to disk, then lets every original
  // go. Throws RuntimeError naming the file whose copy differs, or the manifest.
  void finish();
  // Each file copied so far: its name, size and CRC-32, in the order copied.
  const std::vector<FileSum>& sums() const { return sums_; }

 private:
  void writeManifest();

  struct Copied {
    platform::File original;
    std::string copyPath;
  };
  std::string dir_;
  std::string runId_;
  bool madeDir_ = false;
  bool finished_ = false;
  std::vector<Copied> files_;
  std::vector<FileSum> sums_;
  bool manifestBegun_ = false;  // the manifest's file was made: it goes with the copies
};

}  // namespace vorn
