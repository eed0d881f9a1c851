// The changes of every open table and index, gathered in memory and written in
// batches of whole units of work.
//
// A unit is what one record of a run changes together: a journal entry, the
// record it describes, their index keys, a control total. Its changes are staged
// in the files' StagedFile as they are made; endUnit() makes it whole, and
// undoUnit() takes back a unit stopped half way (a runtime error). A flush
// writes every whole unit staged so far, in three steps:
//
//   1. the batch is appended to the redo file and flushed to disk (RedoLog);
//   2. each file is checked against what this program last left there, right
//      before it is written (another program's change: the Corrupt error, the
//      batch taken out of the redo file again, nothing of it written, and
//      nothing written any more from then on);
//   3. each file's changes are written, each run of blocks in one write.
//
// A stop after step 1 leaves the batch in the redo file, which the next run
// writes into the tables before anything else; a stop before it leaves the
// tables without any of the batch. Either way no unit is ever half in the files.
// The redo file goes once every file it speaks of is flushed to disk and closed.
// A preview writes no redo file: its private copies go when it ends, however it ends.
#pragma once

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "runtime/table/storage/redo_log.h"
#include "runtime/table/storage/staged_file.h"

namespace vorn {

// When a batch goes out is its owner's choice (WorkAreas: a full batch, a
// quarter of a second's work, a close, the way out; the tables' dates staged
// with it); the batch says when it is full and when the redo file is past its
// limit.
class WriteBatch {
 public:
  // Full once the staged blocks (with the copies kept of them as they were)
  // hold this much memory.
  static constexpr size_t kDefaultLimit = 16u << 20;
  // Past this size the redo file may go (every open file flushed to disk first).
  static constexpr uint64_t kRedoLimit = 64u << 20;

  explicit WriteBatch(std::string directory = ".") : directory_(directory), log_(std::move(directory)) {}
  WriteBatch(const WriteBatch&) = delete;
  WriteBatch& operator=(const WriteBatch&) = delete;

  void add(StagedFile& file);
  void remove(StagedFile& file);  // its changes flushed, before it closes

  // The open unit is whole.
  void endUnit();
  // The staged blocks hold the batch's limit of memory: it should go out now.
  bool full() const;
  // Takes back the open unit's changes in every file.
  void undoUnit();
  // Writes every staged change (see above). Throws RuntimeError: Corrupt (another
  // program's change; the batch is dropped), Io (a write failed; tried again,
  // the flush goes on where it stopped).
  void flush();
  // Gives up a flush that failed: what is staged is dropped. When the batch was
  // already in the redo file, the file stays for the next run to complete.
  void abandon();
  // Whether another program's change stopped every flush (already reported as the error).
  bool refused() const { return refused_ != nullptr; }
  // Every file it held is closed: the redo file goes when they are all flushed
  // to disk (`flushed`) and no batch was kept; else it is let go as it is, for
  // the next run to complete.
  void finish(bool flushed);
  // The redo file is past its limit, and every batch in it is in the tables.
  bool redoPastLimit() const { return log_.size() >= redoLimit_ && !logged_ && !kept_ && unflushed_.empty(); }
  // A file whose flush to disk failed as it closed (the system drops what it
  // could not write): the redo file stays to the end of the run, whatever was
  // chosen at the error, and the end names the file.
  void noteUnflushed(std::string name) { unflushed_.push_back(std::move(name)); }
  const std::vector<std::string>& unflushed() const { return unflushed_; }
  // Flushes every open file to disk, then removes the redo file: for when it is
  // past its limit and every file closed so far is flushed to disk.
  void letRedoGo();

  void setLimit(size_t bytes) { limit_ = bytes; }

  // The run the redo file names: made when first asked for.
  RunRecord& run();
  const std::string& runId() { return run().id; }
  // The backup made for this run, named in the redo file.
  void setBackup(std::string dir, std::vector<FileSum> sums) {
    run().backupDir = std::move(dir);
    run().backup = std::move(sums);
  }
  // The run's totals with the unit now ending counted: the batch that writes
  // the unit carries them.
  void setUnitTotals(std::string totals) { unitTotals_ = std::move(totals); }
  // The totals of the last batch that reached the redo file (a preview: the
  // private copies), checked against other programs' writes.
  const std::string& reachedTotals() const { return reachedTotals_; }
  // Whether whole units were given up (abandon) before they reached the redo file.
  bool droppedUnits() const { return dropped_; }

 private:
  std::string directory_;
  std::vector<StagedFile*> files_;
  BlockHeap heap_;  // the staged blocks of every file of the batch
  RedoLog log_;
  size_t limit_ = kDefaultLimit;
  uint64_t redoLimit_ = kRedoLimit;
  bool logged_ = false;  // the staged batch is in the redo file, not yet all written
  bool kept_ = false;    // a logged batch was given up: the redo file stays
  std::vector<std::string> unflushed_;
  std::exception_ptr refused_;  // another program's change: no batch is written any more
  std::string unitTotals_, reachedTotals_;
  bool dropped_ = false;
};

}  // namespace vorn
