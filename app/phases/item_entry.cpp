#include "app/phases/item_entry.h"

#include "app/run.h"
#include "data/tables.h"

namespace vorn {

namespace it = data::item;
namespace ij = data::ij;

ItemFields resolveItemFields() {
  ItemFields f;
  f.code = FIELDREF(it::code);
  f.in_stock = FIELDREF(it::in_stock, 'L');
  f.bin = FIELDREF(it::bin, 'N');
  f.sup_cost = FIELDREF(it::sup_cost, 'N');
  f.gold_cost = FIELDREF(it::gold_cost, 'N');
  f.diamd_cost = FIELDREF(it::diamd_cost, 'N');
  f.other_cost = FIELDREF(it::other_cost, 'N');
  f.mfg_cost = FIELDREF(it::mfg_cost, 'N');
  f.doll_cost = FIELDREF(it::doll_cost, 'N');
  f.price = FIELDREF(it::price, 'N');
  f.doll_price = FIELDREF(it::doll_price, 'N');
  f.ctdiamond = FIELDREF(it::ctdiamond, 'N');
  f.grgold = FIELDREF(it::grgold, 'N');
  f.consignmnt = FIELDREF(it::consignmnt);
  f.supplr = FIELDREF(it::supplr);
  return f;
}

namespace {

// A journal field that receives an item field as it is: the same type on both sides.
FieldRef asSource(std::string_view name, FieldRef source) {
  return FIELDREF(name, FIELDGET(source).typeLetter()[0]);
}

double number(FieldRef field) { return FIELDNUMBER(field); }

}  // namespace

JournalFields resolveJournalFields(const ItemFields& item) {
  DBSELECTAREA(kAreaJournal);
  JournalFields j;
  j.code = asSource(ij::code, item.code);
  j.type = FIELDREF(ij::type, 'C');
  j.cus = FIELDREF(ij::cus, 'N');
  j.date = FIELDREF(ij::date, 'D');
  j.value = FIELDREF(ij::value, 'N');
  j.tt_sale = FIELDREF(ij::tt_sale, 'N');
  j.slsmn = FIELDREF(ij::slsmn, 'C');
  j.qty = FIELDREF(ij::qty, 'N');
  j.branch = FIELDREF(ij::branch, 'C');
  j.ref = FIELDREF(ij::ref, 'C');
  j.ct_dimnd = FIELDREF(ij::ct_dimnd, 'N');
  j.duty = FIELDREF(ij::duty, 'N');
  j.mass = FIELDREF(ij::mass, 'N');
  j.consignmnt = asSource(ij::consignmnt, item.consignmnt);
  j.supplier = asSource(ij::supplier, item.supplr);
  DBSELECTAREA(kAreaMain);
  return j;
}

double unitCost(const ItemFields& item, double nXchnge) {
  const double sup_cost = number(item.sup_cost);
  double nCost = sup_cost;
  if (sup_cost == 0) {
    nCost = number(item.gold_cost) + number(item.diamd_cost) + number(item.other_cost) + number(item.mfg_cost);
  }
  const double doll_cost = number(item.doll_cost);
  if (doll_cost > 0 && sup_cost == 0) nCost = doll_cost * nXchnge;
  return nCost;
}

double unitValue(const ItemFields& item, double nXchnge) {
  const double price = number(item.price);
  const double doll_price = number(item.doll_price);
  double nValue = price;
  if (doll_price > 0 && price == 0) nValue = doll_price * nXchnge;
  return nValue;
}

std::string itemName(const Value& code) {
  return "item " + (code.isCharacter() ? ALLTRIM(code.c()) : ALLTRIM(STR(code)));
}

RecordChange journalEntry(const JournalFields& journal, const ItemFields& item, const Value& code, double nQty,
                          double nCost, double nValue, const std::string& cBranch) {
  return {
      {journal.code, code},
      {journal.type, data::marker::expense},
      {journal.cus, 0},
      {journal.date, DATE()},
      {journal.value, nCost},
      {journal.tt_sale, nValue},
      {journal.slsmn, data::marker::vorn},
      {journal.qty, nQty},
      {journal.branch, cBranch},
      {journal.ref, data::marker::vorn},
      {journal.ct_dimnd, number(item.ctdiamond) * nQty},
      {journal.duty, 0},
      {journal.mass, number(item.grgold) * nQty},
      {journal.consignmnt, FIELDGET(item.consignmnt)},
      {journal.supplier, FIELDGET(item.supplr)},
  };
}

void WriteUnit(std::string_view what, int journalArea, const RecordChange& entry,
               std::initializer_list<AreaChange> changes) {
  DBSELECTAREA(journalArea);
  DBAPPEND();
  FIELDPUT(entry);
  for (const AreaChange& c : changes) {
    DBSELECTAREA(c.area);
    FIELDPUT(c.change);
  }
  DBENDUNIT(what);
}

}  // namespace vorn
