// MAIN: the parameters screen, the four phases in their order, the end of the
// run with the deletion report; and the two protocols every phase uses.
#include <string>
#include <string_view>

#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

void ShowRunStatistics(const Run& run, bool lEscaped) {
  const RunStatistics& s = run.stats;
  const RunParameters& p = run.params;
  SHOWSTATS(s.nMerchCost, s.nMerchValue, s.nMerchItems, s.nStockCost, s.nStockValue, s.nStockQty, s.nCusBalance,
            lEscaped, p.cBranch, p.lCus, p.lRep, p.lAppro);
}

// Every table and index the chosen phases open must be writable before the
// first of them changes anything: a read-only file found only when its phase
// opens it would stop the run half-way.
void CheckTablesWritable(const RunParameters& p) {
  auto table = [](std::string_view name) { CHECKWRITABLE(std::string(name) + ".dbf"); };
  auto index = [](std::string_view name) { CHECKWRITABLE(std::string(name) + ".ntx"); };
  if (p.lMerch) {
    table(data::isub);
    index(data::isubcode);
    table(data::imerch);
  }
  if (p.lMerch || p.lStock || p.lNegs) table(data::ijournal);
  if (p.lStock || p.lNegs) table(data::istock);
  table(data::cjournal);
  index(data::cjcusnum);
  if (p.lCus) table(data::control);
  if (p.lCus || p.lRep || p.lAppro) table(data::customer);
  if (p.lRep) {
    table(data::repairs);
    index(data::repcus);
  }
  if (p.lAppro) {
    table(data::iappro);
    index(data::iappro_ntx);
  }
  if (p.lCus) {
    table(data::cinstall);
    index(data::cinstall_ntx);
  }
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
  CheckTablesWritable(run.params);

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
