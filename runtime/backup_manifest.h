// The manifest of a backup (`vorn.manifest` in the backup's directory): which
// files the backup holds, each with its size and CRC-32 as it was copied, the
// data directory they were copied from and the run the backup was made for.
// It is written last, once every copy is on disk and checked: a backup
// directory without it is not a finished backup. Putting a backup back
// (runtime/restore.h) checks every file against it before the first copy.
//
// A text file, one item a line:
//
//   vorn backup 1                                  the format and its version
//   run 9f86d081884c7d659a2feaa0c55ad015           the run's id, 32 hex digits
//   directory /home/shop/talvik/data               the data directory's absolute path
//   file 1048576 1c291ca3 imerch.dbf               size in bytes, CRC-32 (8 hex digits), name
//   file 512 5f2e0a11 CUSTOMER.DBT                 ... one line for each file
//   end 2 6b1e4c07                                 the number of files, and the CRC-32 of
//                                                  every line above, each ended by LF
//
// The files are named as they are in the data directory, in the order they were
// copied. A byte below 0x20 and the percent sign in a path or a name are written
// as '%' and two hex digits ("%0A"). Lines end as the system's text files do
// (CR LF on Windows); a reader takes either. A manifest whose last line is not
// its `end` line (cut short), or whose CRC differs, is damaged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/storage/run_record.h"

namespace vorn {

inline constexpr const char* kManifestName = "vorn.manifest";

struct BackupManifest {
  std::string runId;      // 32 hex digits
  std::string directory;  // the data directory's absolute path
  std::vector<FileSum> files;

  // The manifest as its file holds it.
  std::string text() const;
  // Reads a manifest's text. Throws RuntimeError (Corrupt, naming vorn.manifest)
  // saying what is wrong: damaged, cut short, of another format, or naming a
  // file by a path rather than a name, or twice.
  static BackupManifest parse(std::string_view text);

  bool operator==(const BackupManifest&) const = default;
};

}  // namespace vorn
