// The one step of the phases that change data: a journal entry, then the
// records' changes it describes, written as one unit of work.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "runtime/rt.h"

namespace vorn {

// One record's change in its work area.
struct AreaChange {
  int area;
  const RecordChange& change;
};

// A unit of work, checked whole when it is made: the entry and every change
// fit their fields (CHECKFIT), before anything of it is written. write() then
// appends the entry in the journal's area and puts each change in its area, in
// the order given, and ends the unit. `what` names the unit ("item 10023") in
// the error of a value that does not fit or a write that fails. The entry and
// the changes must outlive the unit.
class JournalledUnit {
 public:
  JournalledUnit(std::string what, int journalArea, const RecordChange& entry,
                 std::initializer_list<AreaChange> changes)
      : what_(std::move(what)), journalArea_(journalArea), entry_(entry), changes_(changes) {
    ext::CHECKFIT(entry_, what_);
    for (const AreaChange& c : changes_) ext::CHECKFIT(c.change, what_);
  }

  // `totals`: the run's totals with this unit counted, carried with it to the files.
  void write(std::string_view totals = {}) const {
    DBSELECTAREA(journalArea_);
    DBAPPEND();
    FIELDPUT(entry_);
    for (const AreaChange& c : changes_) {
      // Selecting the next area hands the record left (the entry first) to the
      // unit under way; nothing of the unit is in a file yet.
      DBSELECTAREA(c.area);
      FIELDPUT(c.change);
    }
    // Here the entry and the changes it describes become one whole unit of the
    // batch in memory, which goes to the files (the redo file first) at the
    // next flush point, together or not at all. The last change's area stays
    // selected.
    ext::DBENDUNIT(what_, totals);
  }

 private:
  std::string what_;
  int journalArea_;
  const RecordChange& entry_;
  std::vector<AreaChange> changes_;
};

}  // namespace vorn
