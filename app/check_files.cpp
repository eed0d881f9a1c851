// Every table and index the chosen phases will open, found and checked before
// the first of them changes anything.
#include <optional>
#include <span>
#include <string>

#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

using Layout = std::optional<TableLayout>;

// The fields the run reads and writes in the table, with their types, and the
// markers it writes there, each held in full.
void checkUses(const Layout& table, std::span<const data::FieldUse> uses) {
  if (!table) return;
  for (const data::FieldUse& use : uses) {
    CHECKFIELD(*table, use.name, use.type);
    if (!use.text.empty()) CHECKHOLDS(*table, use.name, Value(use.text));
    if (use.number) CHECKHOLDS(*table, use.name, *use.number);
  }
}

// An item field and the expense entry's field it is copied into: one type.
void checkCopies(const Layout& items, const Layout& journal) {
  if (!items || !journal) return;
  for (const data::Copy& copy : data::uses::itemCopies) {
    CHECKFIELD(*items, copy.from);
    CHECKFIELD(*journal, copy.to, items->type(copy.from));
  }
}

}  // namespace

// A file missing, read-only or damaged, a field missing or of another type, a
// marker its field cannot hold: each found only when its phase opens the table
// would stop the run half-way, after up to three phases have changed data.
// Found here it is the runtime error naming the file, before any change. A
// table another program holds is passed over: its phase's open reacts to it.
void CHECKFILES(const RunParameters& p) {
  Procedure procedure("CHECKFILES");
  Layout imerch, istock;
  if (p.lMerch) {
    DBCHECKFILES(data::isub, {data::isubcode});
    imerch = DBCHECKFILES(data::imerch);
    checkUses(imerch, data::uses::items);
    checkUses(imerch, data::uses::imerch);
  }
  if (p.lStock || p.lNegs) {
    istock = DBCHECKFILES(data::istock);
    checkUses(istock, data::uses::items);
    checkUses(istock, data::uses::istock);
    if (istock) CHECKFIELD(*istock, std::string(data::item::qty_prefix) + p.cBranch, 'N');
  }
  if (p.lMerch || p.lStock || p.lNegs) {
    const Layout ijournal = DBCHECKFILES(data::ijournal);
    checkUses(ijournal, data::uses::ijournal);
    checkCopies(imerch, ijournal);
    checkCopies(istock, ijournal);
  }

  const Layout cjournal = DBCHECKFILES(data::cjournal, {data::cjcusnum});
  const bool lCat = cjournal && cjournal->type(data::cj::cat) == 'C';
  if (p.lCus) {
    checkUses(cjournal, data::uses::cjournal);
    if (cjournal) CHECKHOLDS(*cjournal, data::cj::jdate, DTOC(DATE()));
    if (lCat) CHECKFIELD(*cjournal, data::cj::cbranch, 'C');
    checkUses(DBCHECKFILES(data::control), data::uses::control);
  }
  if (p.lCus || p.lRep || p.lAppro) {
    const Layout customer = DBCHECKFILES(data::customer);
    checkUses(customer, p.lCus ? std::span<const data::FieldUse>(data::uses::customerBalances)
                               : std::span<const data::FieldUse>(data::uses::customerSweep));
    if (customer && p.lCus && lCat) CHECKFIELD(*customer, data::cus::cat, 'C');
  }
  if (p.lRep) checkUses(DBCHECKFILES(data::repairs, {data::repcus}), data::uses::repairs);
  if (p.lAppro) checkUses(DBCHECKFILES(data::iappro, {data::iappro_ntx}), data::uses::iappro);
  if (p.lCus) checkUses(DBCHECKFILES(data::cinstall, {data::cinstall_ntx}), data::uses::cinstall);
}

}  // namespace vorn
