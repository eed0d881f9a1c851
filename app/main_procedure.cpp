// MAIN: the parameters screen, the four phases in their order, the end of the
// run with the deletion report; and the two protocols every phase uses.
#include <string>
#include <string_view>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

void ShowRunStatistics(const Run& run, bool lEscaped) {
  const RunStatistics& s = run.stats;
  const RunParameters& p = run.params;
  SHOWSTATS(s.nMerchCost, s.nMerchValue, s.nMerchItems, s.nStockCost, s.nStockValue, s.nStockQty, s.nCusBalance,
            lEscaped, p.cBranch, p.lCus, p.lRep, p.lAppro);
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
  DBCLOSEALL();
  ALERT(
      "vorn program interrupted.  You may restart this program again and it will continue data removal from "
      "where it left off.;Press enter to display this run's statistics.");
  ShowRunStatistics(run, flag);
  _QUIT();
}

void AbortWithAlert(const Run& run, std::string_view alert) {
  DBCLOSEALL();
  ALERT(alert);
  AbortWithReport(run, false);
}

void MAIN() {
  Procedure p("MAIN");
  Run run;

  // Environment settings and the parameters screen; leaving it ends the program
  // with nothing opened and no report.
  if (!RUNPARAMETERS(run.params)) return;
  // Every file the chosen phases will open, checked before the first change.
  CHECKFILES(run.params);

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
}

}  // namespace vorn
