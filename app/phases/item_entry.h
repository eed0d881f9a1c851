// What the two inventory phases share: the item fields of imerch and istock,
// the cost and value rules, and the expense entry they append to ijournal.
#pragma once

#include <string>
#include <string_view>

#include "runtime/rt.h"

namespace vorn {

// The fields an item or stock line has in common, resolved in the current area.
struct ItemFields {
  FieldRef code, in_stock, bin;
  FieldRef sup_cost, gold_cost, diamd_cost, other_cost, mfg_cost, doll_cost;
  FieldRef price, doll_price, ctdiamond, grgold, consignmnt, supplr;
};
ItemFields resolveItemFields();

// imerch's fields in the current area: an item's, and the two the merchandise
// phase reads and writes beyond them.
struct MerchFields {
  ItemFields item;
  FieldRef loc, customer;
};
MerchFields resolveMerchFields();

// istock's fields in the current area: the branch's quantity and on_hand, then
// a stock line's item fields.
struct StockFields {
  FieldRef qty, on_hand;
  ItemFields item;
};
StockFields resolveStockFields(const std::string& cBranch);

// The fields of ijournal (area 3) an expense entry writes. code, consignmnt and
// supplier take whatever type the item's fields have. Leaves area 1 selected.
struct JournalFields {
  FieldRef code, type, cus, date, value, tt_sale, slsmn, qty, branch, ref, ct_dimnd, duty, mass, consignmnt, supplier;
};
JournalFields resolveJournalFields(const ItemFields& item);

// Cost and selling value of one unit, in local currency.
double unitCost(const ItemFields& item, double nXchnge);
double unitValue(const ItemFields& item, double nXchnge);

// The name of an item or stock line in messages: "item 10023".
std::string itemName(const Value& code);

// The expense entry of `nQty` of the item or stock line in area 1 (1 for an item),
// whose code is `code`, dated today: its fields and values, in the journal's field order. The diamond
// and gold weights are the line's, times the quantity.
RecordChange journalEntry(const JournalFields& journal, const ItemFields& item, const Value& code, double nQty,
                          double nCost, double nValue, const std::string& cBranch);

}  // namespace vorn
