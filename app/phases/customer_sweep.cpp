// Customer sweep: one pass over the customers; for each customer of the branch
// its repairs are cancelled, its approvals returned and its instalments paid,
// each kind while its switch is on.
#include <utility>

#include "app/phases/fields.h"
#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

namespace side = data::side;

struct RepairFields {
  FieldRef cus, inv_no;
};
struct ApproFields {
  FieldRef cus, returned, comment;
};
struct InstallFields {
  FieldRef cus, paid;
};

// The customer walk on the selected area: from the first record of the customer
// in index order, while the record belongs to it. The end of the table ends it too.
// Each record's change is a unit of work of its own, carrying the run's totals:
// `change` counts into them what it changed.
// The key is the customer number as the index's key expression gives it for
// the side table's own cus field, whatever the width and decimals of that
// field and of customer's cus; a number that field cannot hold has no records there.
template <class Change>
void customerWalk(RunStatistics& s, double nCus, FieldRef cus, Change change) {
  const std::optional<std::string> cKey = ext::ORDKEYWITH(cus, nCus);
  if (!cKey || !DBSEEK(*cKey)) return;
  const std::string what = "a record of customer " + ALLTRIM(STR(nCus));
  while (!EOF() && ext::FIELDNUMBER(cus) == nCus) {
    RunStatistics counted = s;
    change(counted);
    ext::DBENDUNIT(what, TOTALSTEXT(counted));
    s = counted;
    DBSKIP(1);
  }
}

}  // namespace

void CUSTOMERSWEEP(Run& run) {
  Procedure procedure("CUSTOMERSWEEP");
  RunParameters& p = run.params;
  const std::string& cBranch = p.cBranch;

  RunStatistics& s = run.stats;
  KindOutcomes& outcomes = run.outcomes;

  if (p.lRep && !ExclusiveOpen(kAreaSecond, data::repairs, data::repcus)) {
    ALERT("Unable to gain exclusive access to repairs.dbf;IMPORTANT: Try deleting repairs later.");
    p.lRep = false;
    outcomes.held(Kind::Repairs, "repairs.dbf");
  }
  if (p.lAppro && !ExclusiveOpen(kAreaAppro, data::iappro, data::iappro_ntx)) {
    ALERT("Unable to gain exclusive access to iappro.dbf;IMPORTANT: Try deleting appros later.");
    p.lAppro = false;
    outcomes.held(Kind::Appros, "iappro.dbf");
  }
  if (p.lCus && !ExclusiveOpen(kAreaInstall, data::cinstall, data::cinstall_ntx)) {
    ALERT("Unable to gain exclusive access to cinstall.dbf;IMPORTANT: Run 'klarin' utility with CINSTALL to "
          "clean out orphaned records.");
    p.lCus = false;
    outcomes.held(Kind::Instalments, "cinstall.dbf");
  }

  // The side tables' fields, and the markers checked against them once: the
  // same values go into every record.
  RepairFields repair;
  ApproFields appro;
  InstallFields install;
  if (p.lRep) {
    DBSELECTAREA(kAreaSecond);
    repair = {FieldOf(side::cus), FieldOf(side::inv_no)};
    ext::CHECKFIT(repair.inv_no, data::marker::repairCancelled, "cancelled repairs");
  }
  if (p.lAppro) {
    DBSELECTAREA(kAreaAppro);
    appro = {FieldOf(side::cus), FieldOf(side::returned), FieldOf(side::comment)};
    ext::CHECKFIT(appro.returned, true, "returned approvals");
    ext::CHECKFIT(appro.comment, data::marker::vornled, "returned approvals");
  }
  if (p.lCus) {
    DBSELECTAREA(kAreaInstall);
    install = {FieldOf(side::cus), FieldOf(side::paid)};
    ext::CHECKFIT(install.paid, true, "paid instalments");
  }

  DBSELECTAREA(kAreaMain);
  if (!p.lRep && !p.lAppro && !p.lCus) {
    DBCLOSEALL();
    return;
  }

  if (!ExclusiveOpen(kAreaMain, data::customer)) {
    ALERT("Unable to gain exclusive access to customer.dbf;try again later");
    for (auto [chosen, kind] : {std::pair{&p.lRep, Kind::Repairs}, std::pair{&p.lAppro, Kind::Appros},
                                std::pair{&p.lCus, Kind::Instalments}}) {
      if (*chosen) outcomes.held(kind, "customer.dbf");
      *chosen = false;
    }
    DBCLOSEALL();
    return;
  }
  DBGOTOP();
  DEVPOS(23, 1);
  // Without a screen no key is pressed: the banner leaves out its hint.
  DEVOUT(ext::HASSCREEN() ? "Working on customer number -----...  (Escape will interrupt)"
                          : "Working on customer number -----...");
  const FieldRef cus = FieldOf(data::cus::cus);
  const FieldRef branch = FieldOf(data::cus::branch);

  while (!EOF() && INKEY() != K_ESC) {
    const Value nCus = FIELDGET(cus);
    if (nCus.n() > 0 && TRIM(ext::FIELDTEXT(branch)) == cBranch) {
      DEVPOS(23, 28);
      DEVOUT(STR(nCus.n(), 5));
      if (p.lRep) {
        DBSELECTAREA(kAreaSecond);
        customerWalk(s, nCus.n(), repair.cus, [&](RunStatistics& counted) {
          if (ext::FIELDNUMBER(repair.inv_no) > data::marker::repairCancelled) {
            FIELDPUT(repair.inv_no, data::marker::repairCancelled);
            counted.nRepairs += 1;
          }
        });
      }
      if (p.lAppro) {
        DBSELECTAREA(kAreaAppro);
        customerWalk(s, nCus.n(), appro.cus, [&](RunStatistics& counted) {
          if (!FIELDGET(appro.returned).l()) {
            FIELDPUT(appro.returned, true);
            FIELDPUT(appro.comment, data::marker::vornled);
            counted.nAppros += 1;
          }
        });
      }
      if (p.lCus) {
        DBSELECTAREA(kAreaInstall);
        customerWalk(s, nCus.n(), install.cus, [&](RunStatistics& counted) {
          if (!FIELDGET(install.paid).l()) counted.nInstalments += 1;
          FIELDPUT(install.paid, true);
        });
      }
      DBSELECTAREA(kAreaMain);
    }
    DBSKIP(1);
  }
}

}  // namespace vorn
