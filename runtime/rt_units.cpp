// The units of work of the contract: their end, their totals, the way out
// that closes every table, and what a stopped run left in the redo file.
#include <ctime>
#include <optional>
#include <string>

#include "runtime/base/error.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/table/cursor/work_areas.h"
#include "runtime/platform/time.h"
#include "runtime/table/storage/redo_log.h"

namespace vorn {

namespace {

WorkAreas& areas() { return Runtime::current().areas(); }

}  // namespace

// Settles what a stopped run left in the redo file and returns the note for the operator, empty
// when there is nothing to tell. A backup put back is reported ahead of the batch count, since
// then no batch was written onto the tables.
std::string ext::DBRECOVER() {
  return guarded("DBRECOVER", [&]() -> std::string {
    const std::optional<Recovery> recovery = finishUnfinishedRun(".");
    if (!recovery) return {};
    // Totals are kept only if batches were completed: beside a restored backup they would count
    // changes the tables do not hold.
    if (!recovery->backupPutBack && recovery->batches > 0) areas().setRecoveredTotals(recovery->totals);
    if (recovery->backupPutBack)
      return "NOTE: the tables are the backup made for the last run, which stopped part way; its changes were "
             "not written onto them, and its vorn.redo was removed.";
    // With no batch completed, only a dropped tail is worth a note.
    if (recovery->batches == 0)
      return recovery->droppedTail
                 ? "NOTE: the last run stopped part way; its unwritten last changes were dropped first."
                 : std::string();
    return recovery->droppedTail
               ? "NOTE: the last run stopped part way; its last changes were completed first, and a last batch "
                 "cut short, which had not reached the tables, was dropped."
               : "NOTE: the last run stopped part way; its last changes were completed first.";
  });
}

// A start time of 0 leaves out the " on ..." part, and empty answers read "its answers unknown".
std::string ext::DBUNFINISHED() {
  const std::optional<RunRecord> run = redoRunIn(".");
  if (!run) return {};
  const std::string at = run->started > 0 ? platform::localDateTimeOf(run->started) : std::string();
  const std::string when = at.empty() ? std::string() : " on " + at;
  return "A run started" + when + " stopped part way; it is completed first (" +
         (run->answers.empty() ? std::string("its answers unknown") : run->answers) + ").";
}

bool ext::DBRUNUNDERWAY() { return redoHeldElsewhere("."); }

void ext::DBRUNANSWERS(std::string_view answers) { areas().batch().run().answers = std::string(answers); }

void ext::DBENDUNIT(std::string_view what, std::string_view totals) {
  guarded("DBENDUNIT", [&] { areas().endUnit(what, totals); });
}

std::string ext::DBREACHEDTOTALS() { return areas().batch().reachedTotals(); }

bool ext::DBUNITSDROPPED() { return areas().batch().droppedUnits(); }

// Tables that could not be written out are remembered by the Runtime, whose run() names them in
// its closing alert.
void ext::DBCLOSEFORSTOP(bool rollBack) {
  try {
    Runtime::current().closeAllTablesForStop(rollBack);
  } catch (const RuntimeError&) {
    // Left to the program's end, which closes what is still open.
  }
}

// Set by DBRECOVER when it completes batches, so ask after that call.
std::string ext::DBRECOVEREDTOTALS() { return areas().recoveredTotals(); }

}  // namespace vorn
