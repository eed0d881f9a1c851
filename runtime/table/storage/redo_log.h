// The redo file: the changes of each batch, logged and flushed to disk before
// the first of them is written into a table or an index, so that a run stopped
// at any moment (a killed process, a power cut, a write that failed) leaves
// every batch either wholly in the tables or wholly in this file. The next run
// writes what the file holds into the tables again, then removes it.
//
// The file proves that it belongs to the tables it is written onto: its first
// record names the run and the data directory, and each batch holds, beside
// the bytes it leaves, the bytes it found there. Before a byte is written back,
// every place the batches change must hold what one of them found or left
// there (a write cut short leaves a mix of the two); anything else (another
// program wrote since, a backup was put back and used, the file is from
// elsewhere) is refused, naming the file and the record, and the file kept.
// The records' bytes are in redo_record.h.
//
// It lies in the tables' directory, under kRedoFileName, only while a run is
// under way or after one that did not finish. The retail system never reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/table/storage/redo_record.h"
#include "runtime/table/storage/run_record.h"
#include "runtime/table/storage/staged_file.h"

namespace vorn {

inline constexpr const char* kRedoFileName = "vorn.redo";

class RedoLog {
 public:
  // Made in the directory of the first file of its first batch (the data directory).
  explicit RedoLog(std::string directory);
  RedoLog(const RedoLog&) = delete;
  RedoLog& operator=(const RedoLog&) = delete;

  // The run the file names; its backup is set once it is made.
  RunRecord& run() { return run_; }
  // The running totals every batch record carries from now on.
  void setTotals(std::string totals) { totals_ = std::move(totals); }

  // Appends the staged changes of `files` as one batch and flushes the file to
  // disk (made on the first batch with the run record first, its directory
  // flushed too). Throws Io naming the redo file; the batch is then not in it.
  void append(const std::vector<StagedFile*>& files);
  // Takes the last batch out again (it was not written into any table).
  void dropLast();
  uint64_t size() const { return size_; }
  // Every batch it holds is on disk in the tables: the file goes.
  void remove();
  // Lets the file go, left as it is, for the next run to complete.
  void release();

 private:
  std::string directory_;
  RunRecord run_;
  std::string totals_;
  platform::File file_;
  uint64_t size_ = 0;
  uint64_t lastAt_ = 0;  // where the last batch's record starts
  uint32_t batches_ = 0;
  uint32_t generation_ = 0;
  bool made_ = false;  // made, its directory entry not yet flushed to disk
  std::vector<uint8_t> record_;
};

// What the start of a run found of an earlier run that did not finish.
struct Recovery {
  RunRecord run;                   // the stopped run
  size_t batches = 0;              // whole batches written into the tables again
  bool droppedTail = false;        // a last batch cut short, found not to have reached them, was dropped
  bool backupPutBack = false;      // the files were the backup's: nothing written, the file removed
  std::string totals;              // the stopped run's totals after its last whole batch
  std::vector<std::string> files;  // the tables and indexes written
};

// The run a redo file in `directory` names, read without writing anything:
// nullopt when there is none, or it cannot be read as one.
std::optional<RunRecord> redoRunIn(const std::string& directory);

// Finishes what a redo file in `directory` holds. Refuses (Corrupt, naming the
// file, nothing written, the redo file kept) a redo file that is damaged, of an
// earlier version, of another directory, or whose batches do not follow from
// the tables as they are; a file of it held by another program is the Open
// error naming it. When the tables are exactly the backup made for that run,
// writes nothing and removes the redo file. Otherwise writes every batch into
// its files, flushes each to disk, then removes the redo file. In a preview the
// changes go into the private copies and the redo file stays. nullopt when
// there is no redo file, or when the run that writes it is under way (it holds
// the file locked).
std::optional<Recovery> finishUnfinishedRun(const std::string& directory);
// Why the next run would refuse the redo file of `directory` (the file and
// what it holds that no batch found or left, as the refusal says it), found
// without writing or locking anything; nullopt when it would complete it, or
// there is none.
std::optional<std::string> redoRefusalIn(const std::string& directory);
// Whether a redo file in `directory` is held by a run of vorn under way there
// (that run holds its tables as well).
bool redoHeldElsewhere(const std::string& directory);
// The redo file of `directory`, when one is there: its path.
std::optional<std::string> redoFileIn(const std::string& directory);

// The identity of this run in `directory`: a fresh id, the time, the directory's
// absolute path and its device and inode.
RunRecord newRunRecord(const std::string& directory, int64_t now);

}  // namespace vorn
