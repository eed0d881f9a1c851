// A backup of data files, made before a run changes them: each original is
// opened and held exclusively, its bytes copied into the backup directory and
// flushed to disk; once every file is copied, the directory is flushed and each
// copy read back from the disk and compared with its original, still held.
// Only then are the originals let go. A backup that fails or is dropped before
// it is done removes the copies it made (and the directory, when it made it).
//
//   Backup backup("backup");       // made, or found empty
//   backup.copy("./imerch.dbf");    // held from here on
//   backup.finish();                // flushed, verified, originals let go
#pragma once

#include <string>
#include <vector>

#include "runtime/platform/file.h"

namespace vorn {

class Backup {
 public:
  // Makes `dir` (with its parents) or takes it when it exists and is empty.
  // Throws RuntimeError (Open) naming the directory otherwise.
  explicit Backup(std::string dir);
  // Not finished: the copies made so far are removed.
  ~Backup();
  Backup(const Backup&) = delete;
  Backup& operator=(const Backup&) = delete;

  // Holds the file at `path` exclusively and copies it into the directory under
  // its own name. Throws RuntimeError naming the file: held by another program
  // (Open), a read or a write that failed (Io: a full disk, a read-only directory).
  void copy(const std::string& path);
  // Flushes the directory, compares every copy with its original, then lets
  // every original go. Throws RuntimeError naming the file whose copy differs.
  void finish();

 private:
  struct Copied {
    platform::File original;
    std::string copyPath;
  };
  std::string dir_;
  bool madeDir_ = false;
  bool finished_ = false;
  std::vector<Copied> files_;
};

}  // namespace vorn
