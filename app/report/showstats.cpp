// SHOWSTATS: the deletion report, the last screen of every run that got past
// the parameters screen. It prints the totals removed, rings the bell and
// waits for the operator twice.
#include <string>

#include "app/run.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

std::string Count(double n) { return STR(n, 10); }
std::string Amount(double n) { return STR(n, 14, 2); }
std::string Balance(double n) { return STR(n, 12, 2); }

constexpr const char* kHyphens = "                  -----   -----------   -----------";

}  // namespace

void SHOWSTATS(double nMerchCost, double nMerchValue, double nMerchItems, double nStockCost, double nStockValue,
               double nStockQty, double nCusBalance, bool lEscaped, const std::string& cBranch, bool lCus,
               bool lRep, bool lAppro) {
  Procedure p("SHOWSTATS");

  SCROLL();
  SETPOS(0, 0);
  QOUT();
  QOUT(" DELETION REPORT    " + DTOC(DATE()));
  QOUT();
  QOUT(" Note: The following data HAS been deleted from branch: " + cBranch);
  QOUT();
  QOUT(" Customers total balances:" + Balance(nCusBalance));
  QOUT(" -------------------------------------");
  QOUT();
  QOUT(" Inventory:    No.Items          Cost         Value");
  QOUT("               ~~~~~~~~          ~~~~         ~~~~~");
  QOUT(" Merchandise:" + Count(nMerchItems) + Amount(nMerchCost) + Amount(nMerchValue));
  QOUT("   Std Stock:" + Count(nStockQty) + Amount(nStockCost) + Amount(nStockValue));
  QOUT(kHyphens);
  QOUT("       Total:" + Count(nMerchItems + nStockQty) + Amount(nMerchCost + nStockCost) +
       Amount(nMerchValue + nStockValue));
  QOUT(kHyphens);
  QOUT();

  std::string removed = "Other data removed: ";
  if (lRep) removed += "Repairs ";
  if (lAppro) removed += "Appros ";
  if (lCus) removed += "Instalments";
  if (!lRep && !lAppro && !lCus) removed += "None";
  QOUT(removed);
  QOUT();
  if (lEscaped) QOUT(" CAUTION: The deletion program was interrupted by Escape key.");
  QOUT();
  QQOUT(CHR(7));

  std::string cOk = _ACCEPT(" Print screen for hard copy, or transcribe manually. (Press Return to quit)");
  (void)cOk;
  _WAIT("Press any key to continue...");
}

}  // namespace vorn
