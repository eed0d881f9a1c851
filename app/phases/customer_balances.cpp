// Customer balance phase: the balance of every customer of the branch is
// transferred out through cjournal, zeroed, and taken off the aged debtor
// totals in record 2 of control.
#include "app/phases/fields.h"
#include "app/phases/unit.h"
#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

namespace cj = data::cj;
namespace cu = data::cus;
namespace ctl = data::ctl;

// The fields of cjournal a balance entry writes; cat and cbranch only when the
// journal has a character field cat.
struct CashJournalFields {
  FieldRef jref, jcus, jdate, slsmn, jpaid, jmethod, jtype, jbranch;
  bool lCat = false;
  FieldRef cat, cbranch;
};

// cat stays an empty FieldRef when the journal has no character field cat, so it may be read only
// where journal.lCat is true.
struct CustomerFields {
  FieldRef cus, branch, balance, bal_30, bal_60, bal_90, bal_over, cat;
};

// These references are resolved once but read again for every customer, so each subtraction starts
// from the totals the previous customer left.
struct ControlFields {
  FieldRef bal_upto30, bal_upto60, bal_upto90, bal_over90, bal_total;
};

// Braced lists resolve in the order written: the order of the fields in the struct.
CashJournalFields resolveCashJournal() {
  // TYPE and FieldOf work on the selected area, so cjournal must be selected first. It is still
  // selected on return, and the caller has to select its own area again.
  DBSELECTAREA(kAreaJournal);
  const bool lCat = TYPE(cj::catExpression) == "C";
  // cbranch takes customer->branch, a character field.
  return {FieldOf(cj::jref),  FieldOf(cj::jcus),    FieldOf(cj::jdate), FieldOf(cj::slsmn),
          FieldOf(cj::jpaid), FieldOf(cj::jmethod), FieldOf(cj::jtype), FieldOf(cj::jbranch),
          lCat,               lCat ? FieldOf(cj::cat) : FieldRef{},     lCat ? FieldOf(cj::cbranch) : FieldRef{}};
}

// Must be called while control is the selected area, which is why the caller does it before
// opening customer.
ControlFields resolveControl() {
  return {FieldOf(ctl::bal_upto30), FieldOf(ctl::bal_upto60), FieldOf(ctl::bal_upto90), FieldOf(ctl::bal_over90),
          FieldOf(ctl::bal_total)};
}

CustomerFields resolveCustomer(bool lCat) {
  return {FieldOf(cu::cus),    FieldOf(cu::branch), FieldOf(cu::balance),  FieldOf(cu::bal_30),
          FieldOf(cu::bal_60), FieldOf(cu::bal_90), FieldOf(cu::bal_over), lCat ? FieldOf(cu::cat) : FieldRef{}};
}

double number(FieldRef field) { return ext::FIELDNUMBER(field); }

}  // namespace

// The cjournal open comes before the lCus test, so it also happens when customers were not chosen.
// A failed open then stops nothing, since no entry will be written.
void CUSTOMERBALANCES(Run& run) {
  Procedure procedure("CUSTOMERBALANCES");
  const RunParameters& p = run.params;
  RunStatistics& s = run.stats;
  const std::string& cBranch = p.cBranch;

  // Opening cjournal closes an ijournal still open in area 3.
  if (!ExclusiveOpen(kAreaJournal, data::cjournal, data::cjcusnum) && p.lCus) {
    AbortWithAlert(run, "Unable to gain exclusive access to cjournal.dbf;try again later");
  }
  DBSELECTAREA(kAreaMain);
  if (!p.lCus) return;

  SCROLL(23, 1, 23);
  SETPOS(23, 1);
  DEVPOS(23, 1);
  DEVOUT("Removing balances for customers marked as branch " + cBranch + ".");

  if (!ExclusiveOpen(kAreaSecond, data::control)) {
    AbortWithAlert(run, "Unable to gain exclusive access to control.dbf;try again later");
  }
  // Going past the last record would leave no real record to subtract from, so a control table
  // with 0 or 1 records stops the run before any balance is touched.
  if (LASTREC() < ctl::debtorRecord) {
    AbortWithAlert(run, "control.dbf has no record 2 of debtor totals;customer balances were not removed");
  }
  // The loop below never moves control's record pointer, so record 2 stays current for every
  // customer.
  DBGOTO(ctl::debtorRecord);
  const ControlFields control = resolveControl();

  if (!ExclusiveOpen(kAreaMain, data::customer)) {
    AbortWithAlert(run, "Unable to gain exclusive access to customer.dbf;try again later");
  }
  DEVPOS(23, 67);
  DEVOUT("Cust# -----");

  const CashJournalFields journal = resolveCashJournal();
  DBSELECTAREA(kAreaMain);
  const CustomerFields customer = resolveCustomer(journal.lCat);

  // Escape is polled between customers, so a customer's unit is either not begun or finished when
  // the loop ends.
  while (!EOF() && INKEY() != K_ESC) {
    const double nCus = number(customer.cus);
    DEVPOS(23, 73);
    DEVOUT(STR(nCus, 5));
    // The balance alone decides: a customer at 0 is passed over whatever its aged fields hold.
    // That also lets a later run skip the customers already zeroed. Negative balances qualify.
    if (TRIM(ext::FIELDTEXT(customer.branch)) == cBranch && number(customer.balance) != 0) {
      const Value branch = FIELDGET(customer.branch);
      const double nOvr = number(customer.bal_over);
      const double n90 = number(customer.bal_90);
      const double n60 = number(customer.bal_60);
      const double n30 = number(customer.bal_30);
      const double nBal = number(customer.balance);
      const std::string jdate = DTOC(DATE());

      RecordChange entry = {
          {journal.jref, 0},
          {journal.jcus, nCus},
          {journal.jdate, jdate},
          {journal.slsmn, data::marker::vorn},
          {journal.jpaid, nBal},
          {journal.jmethod, data::marker::balanceXfrd},
          {journal.jtype, data::marker::balanceEntry},
          {journal.jbranch, cBranch},
      };
      if (journal.lCat) {
        entry.push_back({journal.cat, FIELDGET(customer.cat)});
        entry.push_back({journal.cbranch, branch});
      }
      const RecordChange zeroedBalances = {
          {customer.bal_30, 0}, {customer.bal_60, 0}, {customer.bal_90, 0}, {customer.bal_over, 0}, {customer.balance, 0},
      };
      // Each total is its current value less the customer's share. With bal_total at 1000, a
      // balance of 250 leaves 750, and a balance of -40 raises it to 1040.
      const RecordChange debtorTotals = {
          {control.bal_upto30, number(control.bal_upto30) - n30},
          {control.bal_upto60, number(control.bal_upto60) - n60},
          {control.bal_upto90, number(control.bal_upto90) - n90},
          {control.bal_over90, number(control.bal_over90) - nOvr},
          {control.bal_total, number(control.bal_total) - nBal},
      };

      // The unit keeps references to entry, zeroedBalances and debtorTotals, so they are named
      // locals that live until write() is done. A value that does not fit is found here, before
      // the journal gets its record.
      const JournalledUnit unit("customer " + ALLTRIM(STR(FIELDGET(customer.cus))), kAreaJournal, entry,
                                {{kAreaMain, zeroedBalances}, {kAreaSecond, debtorTotals}});
      // Counting goes into a copy that reaches the run's statistics only after write() returns, so
      // a unit that fails is not counted.
      RunStatistics counted = s;
      counted.nCusBalance += nBal;
      counted.nCustomers += 1;
      unit.write(TOTALSTEXT(counted));
      s = counted;
    }
    // write() leaves control's area selected, as its change came last. Without this line DBSKIP
    // would move control off record 2 instead of stepping to the next customer.
    DBSELECTAREA(kAreaMain);
    DBSKIP(1);
  }

  DBSELECTAREA(kAreaJournal);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaSecond);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaMain);
  DBCLOSEAREA();
  // LASTKEY still holds the key that INKEY took in the loop condition, and the three tables are
  // already closed when the interrupted run is reported.
  if (LASTKEY() == K_ESC) AbortWithReport(run, true);
}

}  // namespace vorn
