// The values the chosen phases will read, read once before the first change:
// each table in natural order, each record looked at as its phase will look at
// it, the same fields read under the same conditions.
#include "app/check_values.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace vorn {

namespace {

namespace it = data::item;
namespace cu = data::cus;
namespace ctl = data::ctl;

// A field's number in the table; the field is there (CHECKFILES saw to it).
class Columns {
 public:
  explicit Columns(const TableLayout& table) : table_(table) {}
  int operator()(const data::Field& field) const { return table_.index(field.name); }
  int operator()(std::string_view field) const { return table_.index(field); }

 private:
  const TableLayout& table_;
};

bool ofBranch(const RecordValues& r, int field, const std::string& cBranch) {
  const std::string_view text = r.text(field);
  if (!text.empty() && !cBranch.empty() && text[0] != cBranch[0]) return false;  // most records, at a glance
  return trimmed(text) == cBranch;
}

// What an item and a stock line have in common.
struct ItemColumns {
  explicit ItemColumns(const Columns& c)
      : code(c(it::code)), in_stock(c(it::in_stock)), bin(c(it::bin)), sup_cost(c(it::sup_cost)),
        gold_cost(c(it::gold_cost)), diamd_cost(c(it::diamd_cost)), other_cost(c(it::other_cost)),
        mfg_cost(c(it::mfg_cost)), doll_cost(c(it::doll_cost)), price(c(it::price)), doll_price(c(it::doll_price)),
        ctdiamond(c(it::ctdiamond)), grgold(c(it::grgold)), consignmnt(c(it::consignmnt)), supplr(c(it::supplr)) {}
  int code, in_stock, bin, sup_cost, gold_cost, diamd_cost, other_cost, mfg_cost, doll_cost, price, doll_price,
      ctdiamond, grgold, consignmnt, supplr;
};

// What the cost, the selling value and the expense entry read of an item or
// stock line written off: the other costs only when sup_cost is 0.
void readExpensed(const RecordValues& r, const ItemColumns& c) {
  if (r.number(c.sup_cost) == 0) {
    for (int cost : {c.gold_cost, c.diamd_cost, c.other_cost, c.mfg_cost}) r.number(cost);
  }
  for (int n : {c.doll_cost, c.price, c.doll_price, c.ctdiamond, c.grgold}) r.number(n);
  r.read(c.consignmnt);
  r.read(c.supplr);
}

bool keptBin(double bin, const RunParameters& p) { return bin != 0 && bin == p.nBin2Keep; }

void checkMerchandise(const TableLayout& imerch, const RunParameters& p) {
  const Columns c(imerch);
  const ItemColumns item(c);
  const int loc = c(it::loc);
  ext::DBCHECKVALUES(imerch, RecordsHolding{loc, p.cBranch}, [&](const RecordValues& r) {
    r.read(item.code);
    const double bin = r.number(item.bin);
    if (r.logical(item.in_stock) && !keptBin(bin, p)) readExpensed(r, item);
  });
}

void checkStock(const TableLayout& istock, const RunParameters& p) {
  const Columns c(istock);
  const ItemColumns item(c);
  const int qty = c(it::qty.name(p.cBranch));
  const int on_hand = c(it::on_hand);
  ext::DBCHECKVALUES(istock, [&](const RecordValues& r) {
    r.read(item.code);
    const double q = r.number(qty);
    const double bin = p.lNegs ? 0 : r.number(item.bin);
    const bool expensed = p.lNegs ? q < 0 : q != 0 && !keptBin(bin, p);
    if (!expensed) return;
    readExpensed(r, item);
    r.number(on_hand);
  });
}

// The customers: the balance phase reads every number and, of the branch's
// customers with a balance, the balances; the sweep every number. Returns the
// numbers of the branch's customers the sweep walks the side tables for, and
// whether a balance will be transferred.
// Customer numbers: whole numbers up to a few million in a bitmap, any other in a set.
class CustomerNumbers {
 public:
  void insert(double n) {
    if (whole(n)) {
      if (bits_.size() <= static_cast<size_t>(n)) bits_.resize(static_cast<size_t>(n) + 1);
      bits_[static_cast<size_t>(n)] = true;
    } else {
      others_.insert(n);
    }
  }
  bool contains(double n) const {
    if (whole(n)) return static_cast<size_t>(n) < bits_.size() && bits_[static_cast<size_t>(n)];
    return others_.count(n) > 0;
  }
  bool empty() const { return bits_.empty() && others_.empty(); }

 private:
  static bool whole(double n) { return n >= 0 && n < 1e7 && n == static_cast<double>(static_cast<size_t>(n)); }
  std::vector<bool> bits_;
  std::unordered_set<double> others_;
};

struct Customers {
  CustomerNumbers swept;
  bool lTransfer = false;
};

Customers checkCustomers(const TableLayout& customer, const RunParameters& p) {
  const Columns c(customer);
  const int cus = c(cu::cus), branch = c(cu::branch), balance = c(cu::balance);
  const int balances[] = {c(cu::bal_over), c(cu::bal_90), c(cu::bal_60), c(cu::bal_30)};
  Customers found;
  ext::DBCHECKVALUES(customer, [&](const RecordValues& r) {
    const double nCus = r.number(cus);
    if (!ofBranch(r, branch, p.cBranch)) return;
    if (p.lCus && r.number(balance) != 0) {
      for (int b : balances) r.number(b);
      found.lTransfer = true;
    }
    if (nCus > 0) found.swept.insert(nCus);
  });
  return found;
}

void checkControl(const TableLayout& control) {
  const Columns c(control);
  const int totals[] = {c(ctl::bal_upto30), c(ctl::bal_upto60), c(ctl::bal_upto90), c(ctl::bal_over90),
                        c(ctl::bal_total)};
  ext::DBCHECKVALUES(control, [&](const RecordValues& r) {
    if (r.recno() != ctl::debtorRecord) return;
    for (int total : totals) r.number(total);
  });
}

// The repairs of the swept customers: whether each is cancelled already.
// (The appros' and instalments' logical fields read as something whatever they hold.)
void checkRepairs(const TableLayout& repairs, const CustomerNumbers& swept) {
  if (swept.empty()) return;
  const Columns c(repairs);
  const int cus = c(data::side::cus), inv_no = c(data::side::inv_no);
  ext::DBCHECKVALUES(repairs, [&](const RecordValues& r) {
    double nCus = 0;
    try {
      nCus = r.number(cus);
    } catch (const RuntimeError&) {
      return;  // a number that is no number is no swept customer's
    }
    if (swept.contains(nCus)) r.number(inv_no);
  });
}

}  // namespace

void CHECKVALUES(const RunParameters& p, const CheckedLayouts& layouts) {
  Procedure procedure("CHECKVALUES");
  auto layout = [&](data::Name table) -> const TableLayout* {
    const auto found = layouts.find(table);
    return found == layouts.end() || !found->second ? nullptr : &*found->second;
  };
  if (p.lMerch && layout(data::imerch)) checkMerchandise(*layout(data::imerch), p);
  if ((p.lStock || p.lNegs) && layout(data::istock)) checkStock(*layout(data::istock), p);
  if (!(p.lCus || p.lRep || p.lAppro) || !layout(data::customer)) return;
  const Customers customers = checkCustomers(*layout(data::customer), p);
  if (p.lCus && customers.lTransfer && layout(data::control)) checkControl(*layout(data::control));
  if (p.lRep && layout(data::repairs)) checkRepairs(*layout(data::repairs), customers.swept);
}

}  // namespace vorn
