// Standard stock phase: the branch's quantity of every qualifying stock line is
// expensed through ijournal, taken off on_hand and set to 0. In negative mode
// only negative quantities are, which un-expenses them.
#include "app/phases/item_entry.h"
#include "app/phases/unit.h"
#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

// Expects ijournal to be open in the journal area already: MERCHANDISE opens it whenever lStock or
// lNegs is set. This phase closes it at the end.
void STANDARDSTOCK(Run& run) {
  Procedure procedure("STANDARDSTOCK");
  const RunParameters& p = run.params;
  RunStatistics& s = run.stats;
  const std::string& cBranch = p.cBranch;

  if (!p.lStock && !p.lNegs) return;

  DEVPOS(23, 1);
  DEVOUT("Expelling branch " + cBranch + " standard stock.");
  if (!ExclusiveOpen(kAreaMain, data::istock)) {
    AbortWithAlert(run, "Unable to gain exclusive access to istock.dbf;try again later");
  }
  DEVPOS(23, 39);
  DEVOUT("Working on -----");
  const auto [qty, on_hand, item] = resolveStockFields(cBranch);
  const JournalFields journal = resolveJournalFields(item);

  while (!EOF() && INKEY() != K_ESC) {
    const Value code = FIELDGET(item.code);
    DEVPOS(23, 50);
    DEVOUT(code);
    const double q = ext::FIELDNUMBER(qty);
    const double bin = p.lNegs ? 0 : ext::FIELDNUMBER(item.bin);
    // With bin to keep 7, a line in bin 7 stays and one in bin 4 goes. Bin 0 is never kept, even
    // when the bin to keep is 0. Negative mode looks at the quantity alone.
    const bool expensed = p.lNegs ? q < 0 : q != 0 && (bin == 0 || bin != p.nBin2Keep);
    if (expensed) {
      const double nQty = q;
      // The sign of the quantity carries through: -3 units at a cost of 20 give -60, which lowers
      // the totals.
      const double nCost = unitCost(item, p.nXchnge) * nQty;
      const double nValue = unitValue(item, p.nXchnge) * nQty;
      const RecordChange entry = journalEntry(journal, item, code, nQty, nCost, nValue, cBranch);
      // in_stock follows on_hand as it is written.
      const double nOnHand = ext::FIELDNUMBER(on_hand) - nQty;
      // on_hand 5 less a quantity of 5 stores 0 and clears in_stock, while on_hand 2 less -3
      // stores 5 and sets it.
      const RecordChange lineChange = {
          {on_hand, nOnHand}, {item.in_stock, ext::FIELDSTORED(on_hand, nOnHand).n() > 0}, {qty, 0}};

      RunStatistics counted = s;
      counted.nStockCost += nCost;
      counted.nStockValue += nValue;
      counted.nStockQty += nQty;
      counted.nStockLines += 1;
      JournalledUnit(itemName(code), kAreaJournal, entry, {{kAreaMain, lineChange}}).write(TOTALSTEXT(counted));
      s = counted;
    }
    // No area is selected again here, because the unit's only change was in istock's area and
    // leaves it selected.
    DBSKIP(1);
  }

  DBSELECTAREA(kAreaJournal);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaMain);
  DBCLOSEAREA();
  if (LASTKEY() == K_ESC) AbortWithReport(run, true);
}

}  // namespace vorn
