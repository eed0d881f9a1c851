// The retail system's tables, fields, indexes and the marker values this
// utility writes. Names are lower case, as in the data files.
#pragma once

#include <optional>
#include <span>
#include <string>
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

// A field of a table the run reads or writes, and the type it must have: 'C',
// 'N', 'L' or 'D'; 0 for a field copied as it is into or from another table's
// field, whose type only has to match that one's. This is the one place a
// field's name and type are stated: the phases resolve their fields from these,
// the check before the first change checks them.
struct Field {
  Name name;
  char type;
};

// Fields of imerch; istock shares the item fields and adds on_hand and one
// quantity field per branch.
namespace item {
inline constexpr Field loc{"loc", 'C'}, code{"code", 0}, in_stock{"in_stock", 'L'}, bin{"bin", 'N'};
inline constexpr Field sup_cost{"sup_cost", 'N'}, gold_cost{"gold_cost", 'N'}, diamd_cost{"diamd_cost", 'N'},
    other_cost{"other_cost", 'N'}, mfg_cost{"mfg_cost", 'N'}, doll_cost{"doll_cost", 'N'};
inline constexpr Field price{"price", 'N'}, doll_price{"doll_price", 'N'}, ctdiamond{"ctdiamond", 'N'},
    grgold{"grgold", 'N'};
inline constexpr Field consignmnt{"consignmnt", 0}, supplr{"supplr", 0}, customer{"customer", 'N'};
inline constexpr Field on_hand{"on_hand", 'N'};
// istock's quantity field of a branch: qty_ followed by the branch code.
struct BranchQuantity {
  Name prefix;
  char type;
  std::string name(std::string_view cBranch) const { return std::string(prefix) + std::string(cBranch); }
};
inline constexpr BranchQuantity qty{"qty_", 'N'};
}  // namespace item

// Fields of ijournal.
namespace ij {
inline constexpr Field code{"code", 0}, type{"type", 'C'}, cus{"cus", 'N'}, date{"date", 'D'};
inline constexpr Field value{"value", 'N'}, tt_sale{"tt_sale", 'N'}, slsmn{"slsmn", 'C'}, qty{"qty", 'N'},
    branch{"branch", 'C'}, ref{"ref", 'C'};
inline constexpr Field ct_dimnd{"ct_dimnd", 'N'}, duty{"duty", 'N'}, mass{"mass", 'N'};
inline constexpr Field consignmnt{"consignmnt", 0}, supplier{"supplier", 0};
}  // namespace ij

// Fields of cjournal. jdate takes the run's date as text.
namespace cj {
inline constexpr Field jref{"jref", 'N'}, jcus{"jcus", 'N'}, jdate{"jdate", 'C'}, slsmn{"slsmn", 'C'};
inline constexpr Field jpaid{"jpaid", 'N'}, jmethod{"jmethod", 'C'}, jtype{"jtype", 'C'}, jbranch{"jbranch", 'C'};
// Written only when cjournal's cat is a character field (catExpression is of
// type "C"): cat and cbranch then take the customer's cat and branch.
inline constexpr Field cat{"cat", 'C'}, cbranch{"cbranch", 'C'};
inline constexpr Name catExpression = "cjournal->cat";
}  // namespace cj

// Fields of customer.
namespace cus {
inline constexpr Field cus{"cus", 'N'}, branch{"branch", 'C'};
inline constexpr Field balance{"balance", 'N'}, bal_30{"bal_30", 'N'}, bal_60{"bal_60", 'N'}, bal_90{"bal_90", 'N'},
    bal_over{"bal_over", 'N'};
inline constexpr Field cat{"cat", 'C'};  // read when cjournal's cat is a character field
}  // namespace cus

// Fields of control; record 2 holds the aged debtor totals.
namespace ctl {
inline constexpr unsigned debtorRecord = 2;
inline constexpr Field bal_upto30{"bal_upto30", 'N'}, bal_upto60{"bal_upto60", 'N'}, bal_upto90{"bal_upto90", 'N'},
    bal_over90{"bal_over90", 'N'}, bal_total{"bal_total", 'N'};
}  // namespace ctl

// Fields of the side tables of the sweep; each has cus, the customer number.
namespace side {
inline constexpr Field cus{"cus", 'N'};
inline constexpr Field inv_no{"inv_no", 'N'};      // repairs
inline constexpr Field returned{"returned", 'L'};  // iappro
inline constexpr Field comment{"comment", 'C'};    // iappro
inline constexpr Field paid{"paid", 'L'};          // cinstall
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

// What the run reads and writes in each table: the fields, and the marker each
// field that receives one must hold in full. Checked before the first change of
// a run, for the tables its phases open.
struct FieldUse {
  Field field;
  Name text = {};                     // a character marker written to the field
  std::optional<double> number = {};  // a number marker written to the field
};

// A field of one table copied as it is into another's field: the two must have
// one type.
struct Copy {
  Field from, to;
};

namespace uses {
// imerch and istock: what an item and a stock line have in common.
inline constexpr FieldUse items[] = {
    {item::code},       {item::in_stock},   {item::bin},      {item::sup_cost},   {item::gold_cost},
    {item::diamd_cost}, {item::other_cost}, {item::mfg_cost}, {item::doll_cost},  {item::price},
    {item::doll_price}, {item::ctdiamond},  {item::grgold},   {item::consignmnt}, {item::supplr},
};
inline constexpr FieldUse imerch[] = {
    {item::loc},
    {item::customer, {}, marker::expensedCustomer},
};
// And the branch's quantity field, item::qty.
inline constexpr FieldUse istock[] = {
    {item::on_hand},
};
inline constexpr FieldUse ijournal[] = {
    {ij::code},
    {ij::type, marker::expense},
    {ij::cus},
    {ij::date},
    {ij::value},
    {ij::tt_sale},
    {ij::slsmn, marker::vorn},
    {ij::qty},
    {ij::branch},
    {ij::ref, marker::vorn},
    {ij::ct_dimnd},
    {ij::duty},
    {ij::mass},
    {ij::consignmnt},
    {ij::supplier},
};
inline constexpr Copy itemCopies[] = {
    {item::code, ij::code},
    {item::consignmnt, ij::consignmnt},
    {item::supplr, ij::supplier},
};
// The balance entry; jdate must hold the run's date as text as well.
inline constexpr FieldUse cjournal[] = {
    {cj::jref},
    {cj::jcus},
    {cj::jdate},
    {cj::slsmn, marker::vorn},
    {cj::jpaid},
    {cj::jmethod, marker::balanceXfrd},
    {cj::jtype, marker::balanceEntry},
    {cj::jbranch},
};
// When cjournal's cat is a character field: the entry's cat and cbranch, and
// the customer's cat they take.
inline constexpr FieldUse cjournalCat[] = {{cj::cat}, {cj::cbranch}};
inline constexpr FieldUse customerCat[] = {{cus::cat}};
inline constexpr FieldUse control[] = {
    {ctl::bal_upto30}, {ctl::bal_upto60}, {ctl::bal_upto90}, {ctl::bal_over90}, {ctl::bal_total},
};
// customer in the sweep; the balance phase reads and zeroes its balances as well.
inline constexpr FieldUse customerSweep[] = {
    {cus::cus},
    {cus::branch},
};
inline constexpr FieldUse customerBalances[] = {
    {cus::cus}, {cus::branch}, {cus::balance}, {cus::bal_30}, {cus::bal_60}, {cus::bal_90}, {cus::bal_over},
};
inline constexpr FieldUse repairs[] = {
    {side::cus},
    {side::inv_no, {}, marker::repairCancelled},
};
inline constexpr FieldUse iappro[] = {
    {side::cus},
    {side::returned},
    {side::comment, marker::vornled},
};
inline constexpr FieldUse cinstall[] = {
    {side::cus},
    {side::paid},
};
}  // namespace uses

// Every table's uses, each with the table it is made in: the whole catalogue,
// for the tools and tests that hold it against a table layout.
struct TableUses {
  Name table;
  std::span<const FieldUse> fields;
};
inline constexpr TableUses catalogue[] = {
    {imerch, uses::items},         {imerch, uses::imerch},
    {istock, uses::items},         {istock, uses::istock},
    {ijournal, uses::ijournal},    {cjournal, uses::cjournal},
    {cjournal, uses::cjournalCat}, {customer, uses::customerBalances},
    {customer, uses::customerCat}, {control, uses::control},
    {repairs, uses::repairs},      {iappro, uses::iappro},
    {cinstall, uses::cinstall},
};

}  // namespace vorn::data
