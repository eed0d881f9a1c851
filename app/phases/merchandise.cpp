// Merchandise phase: every in-stock item at the branch, outside the bin to
// keep, is expensed through ijournal and marked out of stock for customer 10000.
// Its first steps also open ijournal for the standard stock phase.
#include "app/phases/item_entry.h"
#include "app/phases/unit.h"
#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// Stops the program, before anything has changed, when an open at the start failed.
[[noreturn]] void refuseOpen(std::string_view alert) {
  DBSELECTAREA(kAreaMain);
  DBCLOSEALL();
  ALERT(alert);
  _QUIT();
}

}  // namespace

void MERCHANDISE(Run& run) {
  Procedure procedure("MERCHANDISE");
  const RunParameters& p = run.params;
  RunStatistics& s = run.stats;
  const std::string& cBranch = p.cBranch;

  if (p.lMerch && !ExclusiveOpen(kAreaSecond, data::isub, data::isubcode)) {
    refuseOpen("Unable to gain exclusive access to isub.dbf;try again later");
  }
  if ((p.lMerch || p.lStock || p.lNegs) && !ExclusiveOpen(kAreaJournal, data::ijournal)) {
    refuseOpen("Unable to gain exclusive access to ijournal.dbf;try again later");
  }
  DBSELECTAREA(kAreaMain);
  if (!p.lMerch) return;

  DEVPOS(23, 1);
  DEVOUT("Expelling branch " + cBranch + " merchandise.");
  if (!ExclusiveOpen(kAreaMain, data::imerch)) {
    DBCLOSEALL();
    ALERT("Unable to gain exclusive access to imerch.dbf;try again later");
    _QUIT();
  }
  DEVPOS(23, 39);
  DEVOUT("Working on -----");

  const auto [item, loc, customer] = resolveMerchFields();
  const JournalFields journal = resolveJournalFields(item);

  while (!EOF() && INKEY() != K_ESC) {
    if (TRIM(ext::FIELDTEXT(loc)) == cBranch) {
      const Value code = FIELDGET(item.code);
      DEVPOS(23, 50);
      DEVOUT(code);
      const double bin = ext::FIELDNUMBER(item.bin);
      if (FIELDGET(item.in_stock).l() && (bin == 0 || bin != p.nBin2Keep)) {
        const double nCost = unitCost(item, p.nXchnge);
        const double nValue = unitValue(item, p.nXchnge);
        const RecordChange entry = journalEntry(journal, item, code, 1, nCost, nValue, cBranch);
        const RecordChange itemChange = {{item.in_stock, false}, {customer, data::marker::expensedCustomer}};

        RunStatistics counted = s;
        counted.nMerchCost += nCost;
        counted.nMerchValue += nValue;
        counted.nMerchItems += 1;
        JournalledUnit(itemName(code), kAreaJournal, entry, {{kAreaMain, itemChange}}).write(TOTALSTEXT(counted));
        s = counted;
      }
    }
    DBSKIP(1);
  }

  DBSELECTAREA(kAreaSecond);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaMain);
  if (LASTKEY() == K_ESC) AbortWithReport(run, true);
  DBCLOSEAREA();
}

}  // namespace vorn
