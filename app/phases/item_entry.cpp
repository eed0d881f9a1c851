/*
 * Turns an inventory item into the ijournal entry that expenses it. The fields are resolved first,
 * the item's before the journal's, because some journal fields take their type from the item's.
 * unitCost and unitValue then work out an item's figures, converting dollar amounts at the run's
 * rate, and journalEntry puts given figures and item fields together. Nothing is written here: the
 * entry is returned as a list of changes for the caller to apply.
 */
#include "app/phases/item_entry.h"

#include "app/phases/fields.h"
#include "app/run.h"
#include "data/tables.h"

namespace vorn {

namespace it = data::item;
namespace ij = data::ij;

// Braced lists resolve in the order written: the order of the fields in the struct.
ItemFields resolveItemFields() {
  return {FieldOf(it::code),      FieldOf(it::in_stock),   FieldOf(it::bin),        FieldOf(it::sup_cost),
          FieldOf(it::gold_cost), FieldOf(it::diamd_cost), FieldOf(it::other_cost), FieldOf(it::mfg_cost),
          FieldOf(it::doll_cost), FieldOf(it::price),      FieldOf(it::doll_price), FieldOf(it::ctdiamond),
          FieldOf(it::grgold),    FieldOf(it::consignmnt), FieldOf(it::supplr)};
}

MerchFields resolveMerchFields() { return {resolveItemFields(), FieldOf(it::loc), FieldOf(it::customer)}; }

// The quantity field's name depends on the branch, so cBranch must already be the trimmed code.
StockFields resolveStockFields(const std::string& cBranch) {
  return {ext::FIELDREF(it::qty.name(cBranch), it::qty.type), FieldOf(it::on_hand), resolveItemFields()};
}

namespace {

// A journal field that receives an item field as it is: the same type on both sides.
FieldRef asSource(const data::Field& field, FieldRef source) {
  // The type comes from the value now in the source field, so a code may be character or numeric,
  // and the item table must be open when this runs.
  return ext::FIELDREF(field.name, FIELDGET(source).typeLetter()[0]);
}

double number(FieldRef field) { return ext::FIELDNUMBER(field); }

}  // namespace

JournalFields resolveJournalFields(const ItemFields& item) {
  DBSELECTAREA(kAreaJournal);
  const JournalFields j = {asSource(ij::code, item.code), FieldOf(ij::type),     FieldOf(ij::cus),
                           FieldOf(ij::date),             FieldOf(ij::value),    FieldOf(ij::tt_sale),
                           FieldOf(ij::slsmn),            FieldOf(ij::qty),      FieldOf(ij::branch),
                           FieldOf(ij::ref),              FieldOf(ij::ct_dimnd), FieldOf(ij::duty),
                           FieldOf(ij::mass),             asSource(ij::consignmnt, item.consignmnt),
                           asSource(ij::supplier, item.supplr)};
  // The item table is selected again, so callers can go on reading and moving it.
  DBSELECTAREA(kAreaMain);
  return j;
}

// The supplier cost wins whenever it is not 0. Otherwise a dollar cost above 0 replaces the sum of
// the four part costs: with sup_cost 0, parts adding up to 30, doll_cost 50 and a rate of 1.4, the
// result is 70, not 30 or 100.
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

// The dollar price counts only when price is 0: a doll_price of 100 at a rate of 1.5 gives 150.
// With neither set the value is 0.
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

// nCost and nValue are stored as given, while diamond weight and gold are multiplied by nQty here:
// a ctdiamond of 0.25 with nQty 4 is entered as 1.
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

}  // namespace vorn
