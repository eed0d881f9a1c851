// Who a redo file belongs to: the run that made it and the data directory it
// ran in, with what the run was asked and the backup made for it. The first
// record of every redo file holds one (redo_log.h); a backup's manifest names
// the same run (runtime/backup.h), so that putting the backup back can remove
// that run's redo file and a run that finds the backup's files back in place
// knows not to write the stopped run's changes onto them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorn {

// One file of a backup as it was copied: its name in the data directory, its
// size and the CRC-32 of its bytes.
struct FileSum {
  std::string name;
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const FileSum&) const = default;
};

struct RunRecord {
  std::string id;             // 32 hex digits, random, made when the run starts
  int64_t started = 0;        // seconds since 1970, UTC
  std::string directory;      // the data directory's absolute path
  uint64_t device = 0;        // the directory's identity on its volume; 0 where unknown
  uint64_t inode = 0;
  std::string answers;        // the run's answers as the operator reads them
  std::string backupDir;      // where the backup of this run was made; empty: none
  std::vector<FileSum> backup;
};

// CRC-32 (the zlib polynomial) of n bytes, continuing `crc` (0 to start).
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc = 0);

}  // namespace vorn
