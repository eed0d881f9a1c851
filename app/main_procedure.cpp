// MAIN: the parameters screen, the four phases in their order, the end of the
// run with the deletion report; and the two protocols every phase uses.
#include <optional>
#include <string>
#include <string_view>

#include "app/report/report_file.h"
#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// The report, kept in the report file too when one was asked for: a file that
// cannot be written is told in an alert, and the report goes on.
void ShowRunStatistics(const Run& run, bool lEscaped, const Ending& ending = {}) {
  const RunStatistics& s = run.stats;
  const RunParameters& p = run.params;
  ReportNotes notes;
  notes.lPreview = run.options.preview;
  if (!run.options.reportFile.empty()) {
    notes.shown = [&](const std::vector<std::string>& lines) {
      ReportEntry entry;
      entry.when = REPORTWHEN(DATE(), TIME());
      entry.dataDirectory = CURDIR();
      entry.preview = run.options.preview;
      entry.params = &p;
      entry.lines = lines;
      entry.interrupted = lEscaped || ending.stopped || STOPREQUESTED();
      entry.ending = ENDINGTEXT(ending, lEscaped, STOPREQUESTED());
      if (std::optional<std::string> failure = APPENDREPORT(run.options.reportFile, entry))
        ALERT("The report could not be written to " + run.options.reportFile + ";" + *failure +
              ";Print the screen or copy the figures by hand.");
    };
  }
  SHOWSTATS(s.nMerchCost, s.nMerchValue, s.nMerchItems, s.nStockCost, s.nStockValue, s.nStockQty, s.nCusBalance,
            lEscaped, p.cBranch, p.lCus, p.lRep, p.lAppro, notes);
}

[[noreturn]] void StopWithReport(const Run& run, bool flag, const Ending& ending) {
  DBCLOSEALL();
  ALERT(
      "vorn program interrupted.  You may restart this program again and it will continue data removal from "
      "where it left off.;Press enter to display this run's statistics.");
  ShowRunStatistics(run, flag, ending);
  _QUIT();
}

}  // namespace

bool ExclusiveOpen(int area, std::string_view table, std::string_view index) {
  DBSELECTAREA(std::to_string(area));
  DBUSEAREA(false, NIL, table, NIL, false, false);
  if (NETERR()) return false;
  if (!index.empty()) {
    ORDLISTCLEAR();
    ORDLISTADD(index);
  }
  return true;
}

void AbortWithReport(const Run& run, bool flag) {
  StopWithReport(run, flag, Ending{true, flag ? std::string() : std::string("the run could not go on")});
}

void AbortWithAlert(const Run& run, std::string_view alert) {
  DBCLOSEALL();
  ALERT(alert);
  StopWithReport(run, false, Ending{true, std::string(alert)});
}

void MAIN() { MAINWITH(RunOptions{}); }

void MAINWITH(const RunOptions& options) {
  Procedure p("MAIN");
  Run run;
  run.options = options;
  // A preview: every table and index opened from here on is a private copy.
  if (options.preview) SETPREVIEW();

  // Environment settings and the parameters screen; leaving it ends the program
  // with nothing opened and no report.
  if (!RUNPARAMETERS(run.params)) return;
  // Every file the chosen phases will open, checked before the first change.
  CHECKFILES(run.params);
  if (!options.backupDir.empty()) BACKUPTABLES(run.params, options.backupDir);

  MERCHANDISE(run);
  STANDARDSTOCK(run);
  CUSTOMERBALANCES(run);
  CUSTOMERSWEEP(run);

  // End of run. An Escape that ended the sweep's loop is still the last key.
  DBCLOSEALL();
  if (LASTKEY() == K_ESC) run.stats.lEscaped = true;
  DEVPOS(23, 25);
  DEVOUT("Press any key to display extraction summary report: ");
  ShowRunStatistics(run, run.stats.lEscaped);
  // A sweep that Escape ended is an interrupted run: status 2, as every other.
  if (run.stats.lEscaped) _QUIT();
}

}  // namespace vorn
