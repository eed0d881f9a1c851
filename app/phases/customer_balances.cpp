// Customer balance phase: the balance of every customer of the branch is
// transferred out through cjournal, zeroed, and taken off the aged debtor
// totals in record 2 of control.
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

struct CustomerFields {
  FieldRef cus, branch, balance, bal_30, bal_60, bal_90, bal_over, cat;
};

struct ControlFields {
  FieldRef bal_upto30, bal_upto60, bal_upto90, bal_over90, bal_total;
};

CashJournalFields resolveCashJournal() {
  DBSELECTAREA(kAreaJournal);
  CashJournalFields f;
  f.jref = FIELDREF(cj::jref, 'N');
  f.jcus = FIELDREF(cj::jcus, 'N');
  f.jdate = FIELDREF(cj::jdate, 'C');
  f.slsmn = FIELDREF(cj::slsmn, 'C');
  f.jpaid = FIELDREF(cj::jpaid, 'N');
  f.jmethod = FIELDREF(cj::jmethod, 'C');
  f.jtype = FIELDREF(cj::jtype, 'C');
  f.jbranch = FIELDREF(cj::jbranch, 'C');
  f.lCat = TYPE(cj::catExpression) == "C";
  if (f.lCat) {
    f.cat = FIELDREF(cj::cat, 'C');
    f.cbranch = FIELDREF(cj::cbranch, 'C');  // takes customer->branch, a character field
  }
  return f;
}

ControlFields resolveControl() {
  return {FIELDREF(ctl::bal_upto30, 'N'), FIELDREF(ctl::bal_upto60, 'N'), FIELDREF(ctl::bal_upto90, 'N'),
          FIELDREF(ctl::bal_over90, 'N'), FIELDREF(ctl::bal_total, 'N')};
}

CustomerFields resolveCustomer(bool lCat) {
  CustomerFields f;
  f.cus = FIELDREF(cu::cus, 'N');
  f.branch = FIELDREF(cu::branch, 'C');
  f.balance = FIELDREF(cu::balance, 'N');
  f.bal_30 = FIELDREF(cu::bal_30, 'N');
  f.bal_60 = FIELDREF(cu::bal_60, 'N');
  f.bal_90 = FIELDREF(cu::bal_90, 'N');
  f.bal_over = FIELDREF(cu::bal_over, 'N');
  if (lCat) f.cat = FIELDREF(cu::cat, 'C');
  return f;
}

double number(FieldRef field) { return FIELDNUMBER(field); }

}  // namespace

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
  if (LASTREC() < ctl::debtorRecord) {
    AbortWithAlert(run, "control.dbf has no record 2 of debtor totals;customer balances were not removed");
  }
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

  while (!EOF() && INKEY() != K_ESC) {
    const double nCus = number(customer.cus);
    DEVPOS(23, 73);
    DEVOUT(STR(nCus, 5));
    if (TRIM(FIELDTEXT(customer.branch)) == cBranch && number(customer.balance) != 0) {
      const Value branch = FIELDGET(customer.branch);
      const double nOvr = number(customer.bal_over);
      const double n90 = number(customer.bal_90);
      const double n60 = number(customer.bal_60);
      const double n30 = number(customer.bal_30);
      const double nBal = number(customer.balance);
      const std::string jdate = DTOC(DATE());
      const Value cat = journal.lCat ? FIELDGET(customer.cat) : Value{};
      const double nUpto30 = number(control.bal_upto30) - n30;
      const double nUpto60 = number(control.bal_upto60) - n60;
      const double nUpto90 = number(control.bal_upto90) - n90;
      const double nOver90 = number(control.bal_over90) - nOvr;
      const double nTotal = number(control.bal_total) - nBal;

      // The whole change must fit before the journal gets its entry.
      const std::string what = "customer " + ALLTRIM(STR(FIELDGET(customer.cus)));
      CHECKFIT(journal.jref, 0, what);
      CHECKFIT(journal.jcus, nCus, what);
      CHECKFIT(journal.jdate, jdate, what);
      CHECKFIT(journal.slsmn, data::marker::vorn, what);
      CHECKFIT(journal.jpaid, nBal, what);
      CHECKFIT(journal.jmethod, data::marker::balanceXfrd, what);
      CHECKFIT(journal.jtype, data::marker::balanceEntry, what);
      CHECKFIT(journal.jbranch, cBranch, what);
      if (journal.lCat) {
        CHECKFIT(journal.cat, cat, what);
        CHECKFIT(journal.cbranch, branch, what);
      }
      for (FieldRef zeroed : {customer.bal_30, customer.bal_60, customer.bal_90, customer.bal_over, customer.balance}) {
        CHECKFIT(zeroed, 0, what);
      }
      CHECKFIT(control.bal_upto30, nUpto30, what);
      CHECKFIT(control.bal_upto60, nUpto60, what);
      CHECKFIT(control.bal_upto90, nUpto90, what);
      CHECKFIT(control.bal_over90, nOver90, what);
      CHECKFIT(control.bal_total, nTotal, what);

      s.nCusBalance += nBal;

      DBSELECTAREA(kAreaJournal);
      DBAPPEND();
      FIELDPUT(journal.jref, 0);
      FIELDPUT(journal.jcus, nCus);
      FIELDPUT(journal.jdate, jdate);
      FIELDPUT(journal.slsmn, data::marker::vorn);
      FIELDPUT(journal.jpaid, nBal);
      FIELDPUT(journal.jmethod, data::marker::balanceXfrd);
      FIELDPUT(journal.jtype, data::marker::balanceEntry);
      FIELDPUT(journal.jbranch, cBranch);
      if (journal.lCat) {
        FIELDPUT(journal.cat, cat);
        FIELDPUT(journal.cbranch, branch);
      }

      DBSELECTAREA(kAreaMain);
      FIELDPUT(customer.bal_30, 0);
      FIELDPUT(customer.bal_60, 0);
      FIELDPUT(customer.bal_90, 0);
      FIELDPUT(customer.bal_over, 0);
      FIELDPUT(customer.balance, 0);

      DBSELECTAREA(kAreaSecond);
      FIELDPUT(control.bal_upto30, nUpto30);
      FIELDPUT(control.bal_upto60, nUpto60);
      FIELDPUT(control.bal_upto90, nUpto90);
      FIELDPUT(control.bal_over90, nOver90);
      FIELDPUT(control.bal_total, nTotal);
    }
    DBSELECTAREA(kAreaMain);
    DBSKIP(1);
  }

  DBSELECTAREA(kAreaJournal);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaSecond);
  DBCLOSEAREA();
  DBSELECTAREA(kAreaMain);
  DBCLOSEAREA();
  if (LASTKEY() == K_ESC) AbortWithReport(run, true);
}

}  // namespace vorn
