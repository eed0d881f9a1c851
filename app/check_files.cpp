// Every table and index the chosen phases will open, found and checked before
// the first of them changes anything.
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/check_values.h"
#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

std::vector<PhaseTable> TablesOfTheChosenPhases(const RunParameters& p) {
  std::vector<PhaseTable> tables;
  if (p.lMerch) {
    tables.push_back({data::isub, {data::isubcode}});
    tables.push_back({data::imerch, {}});
  }
  if (p.lStock || p.lNegs) tables.push_back({data::istock, {}});
  if (p.lMerch || p.lStock || p.lNegs) tables.push_back({data::ijournal, {}});
  tables.push_back({data::cjournal, {data::cjcusnum}});
  if (p.lCus) tables.push_back({data::control, {}});
  if (p.lCus || p.lRep || p.lAppro) tables.push_back({data::customer, {}});
  if (p.lRep) tables.push_back({data::repairs, {data::repcus}});
  if (p.lAppro) tables.push_back({data::iappro, {data::iappro_ntx}});
  if (p.lCus) tables.push_back({data::cinstall, {data::cinstall_ntx}});
  return tables;
}

namespace {

using Layout = std::optional<TableLayout>;

// The tables checked so far, by name; a table not (yet) checked, or one another
// program holds, has no layout.
class Checked {
 public:
  void add(data::Name table, const Layout& layout) { layouts_[table] = layout; }
  Layout of(data::Name table) const {
    const auto found = layouts_.find(table);
    return found == layouts_.end() ? Layout() : found->second;
  }
  const CheckedLayouts& all() const { return layouts_; }

 private:
  CheckedLayouts layouts_;
};

// The fields the run reads and writes in the table, with their types, and the
// markers it writes there, each held in full.
void checkUses(const Layout& table, std::span<const data::FieldUse> uses) {
  if (!table) return;
  for (const data::FieldUse& use : uses) {
    ext::CHECKFIELD(*table, use.field.name, use.field.type);
    if (!use.text.empty()) ext::CHECKHOLDS(*table, use.field.name, Value(use.text));
    if (use.number) ext::CHECKHOLDS(*table, use.field.name, *use.number);
  }
}

// An item field and the expense entry's field it is copied into: one type.
void checkCopies(const Layout& items, const Layout& journal) {
  if (!items || !journal) return;
  for (const data::Copy& copy : data::uses::itemCopies) {
    ext::CHECKFIELD(*items, copy.from.name);
    ext::CHECKFIELD(*journal, copy.to.name, items->type(copy.from.name));
  }
}

// cjournal whose cat is a character field: the balance entry takes the customer's cat and branch.
bool lCatOf(const Layout& cjournal) { return cjournal && cjournal->type(data::cj::cat.name) == data::cj::cat.type; }

// What the phases use in `name`, checked as soon as the table is found; a check
// that spans two tables is made at the second, the first being checked before it.
void checkUsesOf(data::Name name, const Layout& table, const Checked& checked, const RunParameters& p) {
  if (name == data::imerch) {
    checkUses(table, data::uses::items);
    checkUses(table, data::uses::imerch);
  } else if (name == data::istock) {
    checkUses(table, data::uses::items);
    checkUses(table, data::uses::istock);
    if (table) ext::CHECKFIELD(*table, data::item::qty.name(p.cBranch), data::item::qty.type);
  } else if (name == data::ijournal) {
    checkUses(table, data::uses::ijournal);
    checkCopies(checked.of(data::imerch), table);
    checkCopies(checked.of(data::istock), table);
  } else if (name == data::cjournal) {
    if (!p.lCus) return;
    checkUses(table, data::uses::cjournal);
    if (table) ext::CHECKHOLDS(*table, data::cj::jdate.name, DTOC(DATE()));
    if (lCatOf(table)) checkUses(table, data::uses::cjournalCat);
  } else if (name == data::control) {
    checkUses(table, data::uses::control);
  } else if (name == data::customer) {
    checkUses(table, p.lCus ? std::span<const data::FieldUse>(data::uses::customerBalances)
                            : std::span<const data::FieldUse>(data::uses::customerSweep));
    if (p.lCus && lCatOf(checked.of(data::cjournal))) checkUses(table, data::uses::customerCat);
  } else if (name == data::repairs) {
    checkUses(table, data::uses::repairs);
  } else if (name == data::iappro) {
    checkUses(table, data::uses::iappro);
  } else if (name == data::cinstall) {
    checkUses(table, data::uses::cinstall);
  }
}

}  // namespace

// A file missing, read-only or damaged, a field missing or of another type, a
// marker its field cannot hold: each found only when its phase opens the table
// would stop the run half-way, after up to three phases have changed data.
// Found here it is the runtime error naming the file, before any change. A
// table another program holds is passed over: its phase's open reacts to it.
// Last, the values the phases will read (CHECKVALUES): a damaged number found
// by its phase would stop the run after the records before it were changed,
// and every rerun at the same record.
void CHECKFILES(const RunParameters& p) {
  Procedure procedure("CHECKFILES");
  const ext::FilesHeldForChecks held;  // each file opened once for all the checks
  Checked checked;
  for (const PhaseTable& t : TablesOfTheChosenPhases(p)) {
    const Layout table = ext::DBCHECKFILES(t.table, t.indexes);
    checkUsesOf(t.table, table, checked, p);
    checked.add(t.table, table);
  }
  // Every index the phases open, each its own table's as it stands: the sweep
  // seeks a customer's records in repcus, iappro and cinstall, and a record
  // missing from one would never be reached; the balances add a key to
  // cjcusnum for every entry, which another directory's tree, or one short of
  // its table's records, would only take further from the table; isubcode is
  // held with isub. Only the key of the table's last record may be missing
  // (the retail system stopped between appending a record and indexing it
  // leaves it so), and only where no seek needs it: from cjcusnum, whose
  // first append puts it back, and from isubcode.
  for (const PhaseTable& t : TablesOfTheChosenPhases(p)) {
    if (!checked.of(t.table)) continue;  // held by another program
    const ext::IndexUse use = t.table == data::cjournal ? ext::IndexUse::AppendedTo
                              : t.table == data::isub   ? ext::IndexUse::Held
                                                        : ext::IndexUse::Sought;
    for (data::Name index : t.indexes) ext::DBCHECKORDER(t.table, index, use);
  }
  CHECKVALUES(p, checked.all());
}

}  // namespace vorn
