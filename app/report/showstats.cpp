// SHOWSTATS: the deletion report, the last screen of every run that got past
// the parameters screen. It prints the totals removed, rings the bell and
// waits for the operator twice. A preview's report says that nothing was
// deleted; the lines can be kept in a file as well (--report).
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

std::string Count(double n) { return STR(n, 10); }
std::string Amount(double n) { return STR(n, 14, 2); }
std::string Balance(double n) { return STR(n, 12, 2); }

constexpr const char* kHyphens = "                  -----   -----------   -----------";

}  // namespace

std::vector<std::string> REPORTLINES(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost,
                                     double nStockValue, double nStockQty, double nCusBalance, bool lEscaped,
                                     const std::string& cBranch, bool lCus, bool lRep, bool lAppro, bool lPreview) {
  std::vector<std::string> lines;
  lines.push_back("");
  lines.push_back(" DELETION REPORT    " + DTOC(DATE()));
  lines.push_back("");
  if (lPreview) {
    lines.push_back(" Note: The following data WOULD BE deleted from branch: " + cBranch);
    lines.push_back(" PREVIEW: nothing has been changed. Run vorn without --preview to delete it.");
  } else {
    lines.push_back(" Note: The following data HAS been deleted from branch: " + cBranch);
  }
  lines.push_back("");
  lines.push_back(" Customers total balances:" + Balance(nCusBalance));
  lines.push_back(" -------------------------------------");
  lines.push_back("");
  lines.push_back(" Inventory:    No.Items          Cost         Value");
  lines.push_back("               ~~~~~~~~          ~~~~         ~~~~~");
  lines.push_back(" Merchandise:" + Count(nMerchItems) + Amount(nMerchCost) + Amount(nMerchValue));
  lines.push_back("   Std Stock:" + Count(nStockQty) + Amount(nStockCost) + Amount(nStockValue));
  lines.push_back(kHyphens);
  lines.push_back("       Total:" + Count(nMerchItems + nStockQty) + Amount(nMerchCost + nStockCost) +
                  Amount(nMerchValue + nStockValue));
  lines.push_back(kHyphens);
  lines.push_back("");

  std::string removed = "Other data removed: ";
  if (lRep) removed += "Repairs ";
  if (lAppro) removed += "Appros ";
  if (lCus) removed += "Instalments";
  if (!lRep && !lAppro && !lCus) removed += "None";
  lines.push_back(removed);
  lines.push_back("");
  if (lEscaped) lines.push_back(" CAUTION: The deletion program was interrupted by Escape key.");
  return lines;
}

void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro) {
  SHOWSTATS(nMerchCost, nMerchValue, nMerchItems, nStockCost, nStockValue, nStockQty, nCusBalance, lEscaped, cBranch,
            lCus, lRep, lAppro, ReportNotes{});
}

void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro, const ReportNotes& notes) {
  Procedure p("SHOWSTATS");

  SCROLL();
  SETPOS(0, 0);
  std::vector<std::string> lines = REPORTLINES(nMerchCost, nMerchValue, nMerchItems, nStockCost, nStockValue,
                                               nStockQty, nCusBalance, lEscaped, cBranch, lCus, lRep, lAppro,
                                               notes.lPreview);
  if (!notes.recovered.empty()) lines.push_back(" " + notes.recovered);
  lines.insert(lines.end(), notes.recoveredTotals.begin(), notes.recoveredTotals.end());
  for (const std::string& line : lines) QOUT(line);
  // Kept (--report) once the lines are on the screen, before the report waits:
  // drawn now, not at the next redraw, so that a slow or failing report file
  // never stands between the operator and the figures.
  if (notes.shown) {
    ext::DEVFLUSH();
    notes.shown(lines);
  }
  QOUT();
  QQOUT(CHR(7));

  std::string cOk = _ACCEPT(" Print screen for hard copy, or transcribe manually. (Press Return to quit)");
  (void)cOk;
  _WAIT("Press any key to continue...");
}

}  // namespace vorn
