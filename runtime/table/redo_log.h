// The redo file: the changes of each batch, logged and flushed to disk before
// the first of them is written into a table or an index, so that a run stopped
// at any moment (a killed process, a power cut, a write that failed) leaves
// every batch either wholly in the tables or wholly in this file. The next run
// writes what the file holds into the tables again (each change is the bytes a
// place must hold, so writing it twice is writing it once), then removes it.
//
// It lies in the tables' directory, under kRedoFileName, only while a run is
// under way or after one that did not finish. The retail system never reads it.
//
// A batch record:
//
//   offset  size  what
//        0     8  "VORNREDO"
//        8     4  payload length P
//       12     4  CRC-32 of the payload
//       16     P  payload:
//                   4  the batch's number in the run
//                   2  number of files F, then F times:
//                        1  name length L, L bytes the file's name ("imerch.dbf")
//                        8  the file's size after the batch
//                        4  number of changes C, then C times:
//                             8  offset, 4  length N, N bytes
//
// All integers little-endian. A record cut short or with a wrong CRC (the
// process died while writing it) ends the file: nothing of its batch was
// written into the tables yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/table/staged_file.h"

namespace vorn {

inline constexpr const char* kRedoFileName = "vorn.redo";

class RedoLog {
 public:
  // Made in the directory of the first file of its first batch (the data directory).
  explicit RedoLog(std::string directory) : directory_(std::move(directory)) {}
  RedoLog(const RedoLog&) = delete;
  RedoLog& operator=(const RedoLog&) = delete;

  // Appends the staged changes of `files` as one batch and flushes the file to
  // disk (made on the first batch, its directory flushed too). Throws Io naming
  // the redo file; the batch is then not in it.
  void append(const std::vector<StagedFile*>& files);
  uint64_t size() const { return size_; }
  // Every batch it holds is on disk in the tables: the file goes.
  void remove();
  // Lets the file go, left as it is, for the next run to complete.
  void release();

 private:
  std::string directory_;
  platform::File file_;
  uint64_t size_ = 0;
  uint32_t batches_ = 0;
  std::vector<uint8_t> record_;
};

// One file's changes in a batch, as decoded (RedoLog::append encodes them).
struct RedoChange {
  uint64_t offset;
  std::vector<uint8_t> bytes;
};
struct RedoFileChanges {
  std::string name;
  uint64_t size = 0;
  std::vector<RedoChange> changes;
};
struct RedoBatch {
  uint32_t number = 0;
  std::vector<RedoFileChanges> files;
};
// The whole batches of a redo file's bytes, in order; `torn` tells whether bytes
// after the last whole one were left (a batch that never reached the tables).
struct RedoContents {
  std::vector<RedoBatch> batches;
  bool torn = false;
};
RedoContents decodeRedoFile(const std::vector<uint8_t>& bytes);

// What the start of a run found of an earlier run that did not finish.
struct Recovery {
  size_t batches = 0;              // whole batches written into the tables again
  bool dropped = false;            // a batch cut short, which had not reached them, was dropped
  std::vector<std::string> files;  // the tables and indexes written
};
// Finishes what a redo file in `directory` holds: each of its files opened and
// locked exclusively (held by another program: the Open error naming it), its
// size checked (grown past what the batches leave: another program wrote to it
// since, the Corrupt error, nothing written), every batch written into it, each
// flushed to disk; then the redo file goes. In a preview the changes go into the
// private copies and the redo file stays. nullopt when there is no redo file, or
// when the run that writes it is under way (it holds the file locked).
std::optional<Recovery> finishUnfinishedRun(const std::string& directory);
// The redo file of `directory`, when one is there: its path.
std::optional<std::string> redoFileIn(const std::string& directory);

}  // namespace vorn
