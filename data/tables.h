// The retail system's tables, fields, indexes and the marker values this
// utility writes. Names are lower case, as in the data files.
#pragma once

#include <optional>
#include <string_view>

namespace vorn::data {

using Name = std::string_view;

// The 20 branch codes: A to W without L, O and Q. istock has a quantity field,
// qty_ followed by the code, for every one of them.
inline constexpr std::string_view branchCodes = "ABCDEFGHIJKMNPRSTUVW";

// Tables and their index files (names without extension).
inline constexpr Name imerch = "imerch";
inline constexpr Name istock = "istock";
inline constexpr Name isub = "isub";
inline constexpr Name isubcode = "isubcode";
inline constexpr Name ijournal = "ijournal";
inline constexpr Name cjournal = "cjournal";
inline constexpr Name cjcusnum = "cjcusnum";
inline constexpr Name customer = "customer";
inline constexpr Name control = "control";
inline constexpr Name repairs = "repairs";
inline constexpr Name repcus = "repcus";
inline constexpr Name iappro = "iappro";
inline constexpr Name iappro_ntx = "iappro";
inline constexpr Name cinstall = "cinstall";
inline constexpr Name cinstall_ntx = "cinstall";

// Fields of imerch; istock shares the item fields and adds on_hand and one
// quantity field per branch, qty_ followed by the branch code.
namespace item {
inline constexpr Name loc = "loc";
inline constexpr Name code = "code";
inline constexpr Name in_stock = "in_stock";
inline constexpr Name bin = "bin";
inline constexpr Name sup_cost = "sup_cost";
inline constexpr Name gold_cost = "gold_cost";
inline constexpr Name diamd_cost = "diamd_cost";
inline constexpr Name other_cost = "other_cost";
inline constexpr Name mfg_cost = "mfg_cost";
inline constexpr Name doll_cost = "doll_cost";
inline constexpr Name price = "price";
inline constexpr Name doll_price = "doll_price";
inline constexpr Name ctdiamond = "ctdiamond";
inline constexpr Name grgold = "grgold";
inline constexpr Name consignmnt = "consignmnt";
inline constexpr Name supplr = "supplr";
inline constexpr Name customer = "customer";
inline constexpr Name on_hand = "on_hand";
inline constexpr Name qty_prefix = "qty_";
}  // namespace item

// Fields of ijournal.
namespace ij {
inline constexpr Name code = "code";
inline constexpr Name type = "type";
inline constexpr Name cus = "cus";
inline constexpr Name date = "date";
inline constexpr Name value = "value";
inline constexpr Name tt_sale = "tt_sale";
inline constexpr Name slsmn = "slsmn";
inline constexpr Name qty = "qty";
inline constexpr Name branch = "branch";
inline constexpr Name ref = "ref";
inline constexpr Name ct_dimnd = "ct_dimnd";
inline constexpr Name duty = "duty";
inline constexpr Name mass = "mass";
inline constexpr Name consignmnt = "consignmnt";
inline constexpr Name supplier = "supplier";
}  // namespace ij

// Fields of cjournal.
namespace cj {
inline constexpr Name jref = "jref";
inline constexpr Name jcus = "jcus";
inline constexpr Name jdate = "jdate";
inline constexpr Name slsmn = "slsmn";
inline constexpr Name jpaid = "jpaid";
inline constexpr Name jmethod = "jmethod";
inline constexpr Name jtype = "jtype";
inline constexpr Name jbranch = "jbranch";
inline constexpr Name cat = "cat";
inline constexpr Name cbranch = "cbranch";
inline constexpr Name catExpression = "cjournal->cat";
}  // namespace cj

// Fields of customer.
namespace cus {
inline constexpr Name cus = "cus";
inline constexpr Name branch = "branch";
inline constexpr Name balance = "balance";
inline constexpr Name bal_30 = "bal_30";
inline constexpr Name bal_60 = "bal_60";
inline constexpr Name bal_90 = "bal_90";
inline constexpr Name bal_over = "bal_over";
inline constexpr Name cat = "cat";
}  // namespace cus

// Fields of control; record 2 holds the aged debtor totals.
namespace ctl {
inline constexpr unsigned debtorRecord = 2;
inline constexpr Name bal_upto30 = "bal_upto30";
inline constexpr Name bal_upto60 = "bal_upto60";
inline constexpr Name bal_upto90 = "bal_upto90";
inline constexpr Name bal_over90 = "bal_over90";
inline constexpr Name bal_total = "bal_total";
}  // namespace ctl

// Fields of the side tables of the sweep; each has cus, the customer number.
namespace side {
inline constexpr Name cus = "cus";
inline constexpr Name inv_no = "inv_no";      // repairs
inline constexpr Name returned = "returned";  // iappro
inline constexpr Name comment = "comment";    // iappro
inline constexpr Name paid = "paid";          // cinstall
}  // namespace side

// Marker values written by this utility.
namespace marker {
inline constexpr Name expense = "EX";              // ijournal.type
inline constexpr Name vorn = "VORN";               // ijournal.slsmn, ijournal.ref, cjournal.slsmn
inline constexpr double expensedCustomer = 10000;  // imerch.customer
inline constexpr Name balanceXfrd = "BALANCE XFRD";  // cjournal.jmethod
inline constexpr Name balanceEntry = "B";          // cjournal.jtype
inline constexpr double repairCancelled = -2;      // repairs.inv_no
inline constexpr Name vornled = "Vornled!";        // iappro.comment
}  // namespace marker

// What the run reads and writes in each table: the fields with their types, and
// the marker each field that receives one must hold in full. Checked before the
// first change of a run, for the tables its phases open.
struct FieldUse {
  Name name;
  char type;                          // 'C', 'N', 'L', 'D'; 0: as the field copied into or from it
  Name text = {};                     // a character marker written to the field
  std::optional<double> number = {};  // a number marker written to the field
};

// A field of an item or stock line copied as it is into the expense entry's
// field: the two must have one type.
struct Copy {
  Name from, to;
};

namespace uses {
// imerch and istock: what an item and a stock line have in common.
inline constexpr FieldUse items[] = {
    {item::code, 0},        {item::in_stock, 'L'},   {item::bin, 'N'},        {item::sup_cost, 'N'},
    {item::gold_cost, 'N'}, {item::diamd_cost, 'N'}, {item::other_cost, 'N'}, {item::mfg_cost, 'N'},
    {item::doll_cost, 'N'}, {item::price, 'N'},      {item::doll_price, 'N'}, {item::ctdiamond, 'N'},
    {item::grgold, 'N'},    {item::consignmnt, 0},   {item::supplr, 0},
};
inline constexpr FieldUse imerch[] = {
    {item::loc, 'C'},
    {item::customer, 'N', {}, marker::expensedCustomer},
};
// And the branch's quantity field, qty_ followed by the branch code (N).
inline constexpr FieldUse istock[] = {
    {item::on_hand, 'N'},
};
inline constexpr FieldUse ijournal[] = {
    {ij::code, 0},
    {ij::type, 'C', marker::expense},
    {ij::cus, 'N'},
    {ij::date, 'D'},
    {ij::value, 'N'},
    {ij::tt_sale, 'N'},
    {ij::slsmn, 'C', marker::vorn},
    {ij::qty, 'N'},
    {ij::branch, 'C'},
    {ij::ref, 'C', marker::vorn},
    {ij::ct_dimnd, 'N'},
    {ij::duty, 'N'},
    {ij::mass, 'N'},
    {ij::consignmnt, 0},
    {ij::supplier, 0},
};
inline constexpr Copy itemCopies[] = {
    {item::code, ij::code},
    {item::consignmnt, ij::consignmnt},
    {item::supplr, ij::supplier},
};
// The balance entry; jdate takes the run's date as text. With a character field
// cat, cat and cbranch (C) take the customer's cat (C) and branch.
inline constexpr FieldUse cjournal[] = {
    {cj::jref, 'N'},
    {cj::jcus, 'N'},
    {cj::jdate, 'C'},
    {cj::slsmn, 'C', marker::vorn},
    {cj::jpaid, 'N'},
    {cj::jmethod, 'C', marker::balanceXfrd},
    {cj::jtype, 'C', marker::balanceEntry},
    {cj::jbranch, 'C'},
};
inline constexpr FieldUse control[] = {
    {ctl::bal_upto30, 'N'}, {ctl::bal_upto60, 'N'}, {ctl::bal_upto90, 'N'},
    {ctl::bal_over90, 'N'}, {ctl::bal_total, 'N'},
};
// customer in the sweep; the balance phase reads and zeroes its balances as well.
inline constexpr FieldUse customerSweep[] = {
    {cus::cus, 'N'},
    {cus::branch, 'C'},
};
inline constexpr FieldUse customerBalances[] = {
    {cus::cus, 'N'},    {cus::branch, 'C'}, {cus::balance, 'N'},  {cus::bal_30, 'N'},
    {cus::bal_60, 'N'}, {cus::bal_90, 'N'}, {cus::bal_over, 'N'},
};
inline constexpr FieldUse repairs[] = {
    {side::cus, 'N'},
    {side::inv_no, 'N', {}, marker::repairCancelled},
};
inline constexpr FieldUse iappro[] = {
    {side::cus, 'N'},
    {side::returned, 'L'},
    {side::comment, 'C', marker::vornled},
};
inline constexpr FieldUse cinstall[] = {
    {side::cus, 'N'},
    {side::paid, 'L'},
};
}  // namespace uses

}  // namespace vorn::data
