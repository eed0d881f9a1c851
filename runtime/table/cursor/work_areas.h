// The numbered work areas 1 to 5 (each a WorkArea, work_area.h), the one
// selected, and the write batch and flush queue they share.
//
// A unit of work (endUnit) is what one record of a run changes together; the
// batch writes whole units only, so a journal entry and the change of the
// record it describes reach their files together or not at all. After a
// runtime error, closeAll(true) takes back the open unit and writes the whole
// ones before it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/base/settings.h"
#include "runtime/table/files/flush_queue.h"
#include "runtime/table/files/table_check.h"
#include "runtime/table/cursor/work_area.h"
#include "runtime/table/storage/write_batch.h"

namespace vorn {

class WorkAreas {
 public:
  static constexpr int kCount = 5;

  WorkAreas(const Settings& settings, Clock& clock);
  ~WorkAreas();
  WorkAreas(const WorkAreas&) = delete;
  WorkAreas& operator=(const WorkAreas&) = delete;

  // Selects an area (1 to 5), staging the pending record of the area left.
  void select(int number);
  int selected() const { return selected_; }
  WorkArea& current() { return area(selected_); }
  WorkArea& area(int number) {  // Argument error outside 1..5
    if (number < 1 || number > kCount) [[unlikely]] noSuchArea(number);
    return *areas_[static_cast<size_t>(number - 1)];
  }
  const WorkArea& area(int number) const { return const_cast<WorkAreas*>(this)->area(number); }
  // The area whose alias is `alias` (ignoring case); NoRecord error when none.
  WorkArea& byAlias(std::string_view alias);
  WorkArea* findAlias(std::string_view alias);

  // Opens `name` (".dbf" added when it has no extension, found ignoring case) in
  // the current area, closing its table first; alias empty: the name. Returns
  // false and sets netErr() when another open holds the table.
  bool use(std::string_view name, std::string_view alias);
  bool netErr() const { return netErr_; }
  // ".ntx" added when the name has no extension, found ignoring case.
  void addOrder(std::string_view name);

  // TYPE(): "C", "N", "L", "D" for name, alias->name and (n)->name of open tables; "U" otherwise.
  std::string typeOf(std::string_view expression);

  void closeCurrent();
  // The changes made since the last unit are whole: staged, and written (with
  // the tables' dates) when the batch is full or a quarter of a second has
  // passed since the last went out; a redo file past its limit then goes, once
  // every table is flushed to disk. The one place that decides when a batch
  // goes out, but for the closes and the way out. `what` names the unit
  // ("item 10023") for the error of a flush that fails.
  void endUnit(std::string_view what = {}, std::string_view totals = {});
  WriteBatch& batch() { return batch_; }
  // The totals of the stopped run the start of this one completed.
  const std::string& recoveredTotals() const { return recoveredTotals_; }
  void setRecoveredTotals(std::string totals) { recoveredTotals_ = std::move(totals); }
  // A changed table's flush to disk, when its area closes, goes on while the
  // program does; an open of the same file, closeAll and the end wait for it.
  void setBackgroundFlush(bool on);
  // Closes every area, then waits for every flush. rollBack: pending appends and changed records are dropped
  // instead of written; so they are after a pending append that cannot be written. Returns the file names
  // of tables whose changes could not be written out (those are closed without them).
  std::vector<std::string> closeAll(bool rollBack);
  // Writes every whole unit out (the last batch, with the tables' dates), the
  // areas left open: a write that fails can be tried again before they close.
  void flushAll();

  // The files the checks before the first change hold from one check to the
  // next, while holdForChecks(true) is in force; null otherwise.
  FilesForChecks* filesForChecks() { return checks_.get(); }
  void holdForChecks(bool hold);
  // The checks are over: the tables and indexes they hold stay open, parked,
  // for the phases' opens to take (no second open and read of the same file):
  // a table for its use(), an index for its addOrder() over that table with the
  // alias it was checked with. What is never taken goes at releaseParked().
  void parkCheckedTables();
  // Lets every parked file go (before a backup opens each file itself, at the end).
  void releaseParked();

  // One line per open area, for the error log.
  std::vector<std::string> describe() const;

 private:
  const Settings& settings_;
  Clock& clock_;
  [[noreturn]] static void noSuchArea(int number);
  // Stages the update date of every table changed so far, so that it goes out
  // with the batch that writes the table's changes: a table's close then has
  // nothing left to write of its own.
  void stageDates();
  // The batch goes out now, with the tables' dates.
  void sendBatch();
  // Waits for the flush to disk of every table closed so far. Throws the first
  // that failed and was not told yet; false when one failed before (then the
  // redo file stays).
  bool closedTablesFlushed();
  FlushQueue flushes_;  // before the areas: they may hand it jobs until they are gone
  WriteBatch batch_;    // before the areas: they stage into it until they are gone
  static constexpr int64_t kFlushEveryMs = 250;
  std::string recoveredTotals_;
  int64_t lastFlushMs_ = -1;  // when the last batch went out at a unit's end; -1: before the first unit
  std::unique_ptr<FilesForChecks> checks_;
  FilesForChecks::Held parked_;  // the checks' files, for the phases' opens
  std::vector<std::unique_ptr<WorkArea>> areas_;
  int selected_ = 1;
  bool netErr_ = false;
};

}  // namespace vorn
