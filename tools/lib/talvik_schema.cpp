/*
 * Builds the table layouts from short field descriptors and derives changed copies of them.
 * Descriptors start with offset 0; makeTable then assigns the real offsets, and every layout here
 * passes through it, whether from buildSchema or from the three functions that change a copy. The
 * standard layouts are built once, on first use, and shared read-only by later lookups. Field
 * order is significant throughout, since a field's offset is the sum of the lengths before it plus
 * one.
 */
#include "tools/lib/talvik_schema.h"

#include "runtime/base/error.h"

namespace vorn::tools {

namespace {

FieldDesc C(const char* name, uint32_t length) { return FieldDesc{name, 'C', length, 0, 0}; }
// The length is the full width in the record, counting the decimal point and decimals: N("price",
// 9, 2) has room for 999999.99.
FieldDesc N(const char* name, uint32_t length, uint8_t decimals = 0) { return FieldDesc{name, 'N', length, decimals, 0}; }
FieldDesc L(const char* name) { return FieldDesc{name, 'L', 1, 0, 0}; }
FieldDesc D(const char* name) { return FieldDesc{name, 'D', 8, 0, 0}; }

// The cost and price fields that imerch and istock share, with the same widths.
void addItemFigures(std::vector<FieldDesc>& f) {
  f.push_back(N("sup_cost", 9, 2));
  f.push_back(N("gold_cost", 9, 2));
  f.push_back(N("diamd_cost", 9, 2));
  f.push_back(N("other_cost", 9, 2));
  f.push_back(N("mfg_cost", 9, 2));
  f.push_back(N("doll_cost", 9, 2));
  f.push_back(N("price", 9, 2));
  f.push_back(N("doll_price", 9, 2));
  f.push_back(N("ctdiamond", 6, 3));
  f.push_back(N("grgold", 7, 2));
  f.push_back(L("consignmnt"));
  f.push_back(C("supplr", 6));
}

std::vector<TableSpec> buildSchema() {
  std::vector<TableSpec> tables;

  tables.push_back(makeTable("customer", {
      N("cus", 5), C("name", 25), C("address", 30), C("city", 20), C("phone", 12), C("branch", 2), C("cat", 2),
      D("since"), N("cr_limit", 7), N("balance", 10, 2), N("bal_30", 10, 2), N("bal_60", 10, 2),
      N("bal_90", 10, 2), N("bal_over", 10, 2), D("last_pay"), C("slsmn", 4)}));

  {
    std::vector<FieldDesc> f{C("code", 8), C("descrip", 30), C("loc", 2), L("in_stock"), N("bin", 3)};
    addItemFigures(f);
    f.push_back(N("customer", 5));
    f.push_back(D("date_in"));
    f.push_back(N("karat", 2));
    f.push_back(C("style", 8));
    tables.push_back(makeTable("imerch", std::move(f)));
  }

  {
    std::vector<FieldDesc> f{C("code", 8), C("descrip", 30), N("bin", 3)};
    addItemFigures(f);
    f.push_back(N("on_hand", 6));
    f.push_back(L("in_stock"));
    // One five-byte field per branch code, in the order of kBranchCodes. The first starts at
    // offset 141 and each next one 5 further, so adding or reordering codes changes the istock
    // layout.
    for (char b : kBranchCodes) {
      std::string name = std::string("qty_") + b;
      f.push_back(FieldDesc{name, 'N', 5, 0, 0});
    }
    f.push_back(N("reorder", 4));
    f.push_back(D("date_in"));
    tables.push_back(makeTable("istock", std::move(f)));
  }

  // The second braced list holds the indexes; tables that omit it get none.
  tables.push_back(makeTable("isub", {C("code", 8), C("sub", 3), C("descrip", 20), N("qty", 4)},
                             {{"isubcode", "CODE"}}));

  tables.push_back(makeTable("ijournal", {
      C("code", 8), C("type", 2), N("cus", 5), D("date"), N("value", 11, 2), N("tt_sale", 11, 2), C("slsmn", 4),
      N("qty", 6), C("branch", 1), C("ref", 8), N("ct_dimnd", 8, 3), N("duty", 9, 2), N("mass", 9, 2),
      L("consignmnt"), C("supplier", 6), N("invoice", 6), C("notes", 20)}));

  // Here jdate is character text of eight bytes, whereas ijournal declares its date as a D field.
  tables.push_back(makeTable("cjournal", {
      N("jref", 6), N("jcus", 5), C("jdate", 8), C("slsmn", 4), N("jpaid", 10, 2), C("jmethod", 12), C("jtype", 1),
      C("jbranch", 1), C("cat", 2), C("cbranch", 2), C("jnote", 20), C("jtime", 5)},
      {{"cjcusnum", "STR(JCUS)"}}));

  tables.push_back(makeTable("control", {
      C("descrip", 20), N("next_inv", 6), N("next_cus", 5), N("next_rep", 6), N("bal_upto30", 14, 2),
      N("bal_upto60", 14, 2), N("bal_upto90", 14, 2), N("bal_over90", 14, 2), N("bal_total", 14, 2),
      D("updated")}));

  tables.push_back(makeTable("repairs", {
      N("rep_no", 6), N("cus", 5), N("inv_no", 6), C("descrip", 30), D("date_in"), D("date_due"),
      N("estimate", 8, 2), C("slsmn", 4)},
      {{"repcus", "STR(CUS)"}}));

  tables.push_back(makeTable("iappro", {
      N("cus", 5), C("code", 8), D("date_out"), N("value", 9, 2), L("returned"), C("comment", 20), C("slsmn", 4)},
      {{"iappro", "STR(CUS)"}}));

  tables.push_back(makeTable("cinstall", {
      N("cus", 5), N("inv_no", 6), D("due"), N("amount", 9, 2), L("paid"), D("paid_on")},
      {{"cinstall", "STR(CUS)"}}));

  return tables;
}

// Builds the error without throwing it, so that field, withoutField and withField report a missing
// field in the same way.
RuntimeError noField(const TableSpec& table, std::string_view name) {
  return RuntimeError(ErrorKind::NoField, "table " + table.name + " has no field " + std::string(name))
      .inFile(table.name + ".dbf")
      .inField(std::string(name));
}

}  // namespace

// Starts at 1 for the deletion flag and sums lengths, not offsets. For isub that is 1 + 8 + 3 + 20
// + 4 = 36.
uint32_t TableSpec::recordLength() const {
  uint32_t length = 1;
  for (const FieldDesc& f : fields) length += f.length;
  return length;
}

// The reference points into this table's own vector, so it must not outlive the TableSpec or a
// change to its fields.
const FieldDesc& TableSpec::field(std::string_view name) const {
  int i = findField(fields, name);
  if (i < 0) throw noField(*this, name);
  return fields[static_cast<size_t>(i)];
}

bool TableSpec::hasField(std::string_view name) const { return findField(fields, name) >= 0; }

// Overwrites whatever offsets the descriptors carry, so fields copied from another layout can be
// passed in as they are. For isub the offsets become 1, 9, 12 and 32.
TableSpec makeTable(std::string name, std::vector<FieldDesc> fields, std::vector<IndexSpec> indexes) {
  uint32_t offset = 1;
  for (FieldDesc& f : fields) {
    f.offset = offset;
    offset += f.length;
  }
  return TableSpec{std::move(name), std::move(fields), std::move(indexes)};
}

const std::vector<TableSpec>& talvikSchema() {
  // Initialised on the first call, even with several threads calling; references into it stay
  // valid until the program's statics are destroyed.
  static const std::vector<TableSpec> schema = buildSchema();
  return schema;
}

const TableSpec& talvikTable(std::string_view name) {
  // The comparison is exact, so "IMERCH" is refused although field names are matched without
  // regard to case.
  for (const TableSpec& t : talvikSchema())
    if (t.name == name) return t;
  throw RuntimeError(ErrorKind::Argument, "not a Talvik table: " + std::string(name));
}

// Works on a copy and closes the gap: without sub, isub's descrip moves from 12 to 9. The indexes
// are carried over unchanged, even when a key expression names the removed field.
TableSpec withoutField(const TableSpec& table, std::string_view field) {
  int i = findField(table.fields, field);
  if (i < 0) throw noField(table, field);
  std::vector<FieldDesc> fields = table.fields;
  fields.erase(fields.begin() + i);
  return makeTable(table.name, std::move(fields), table.indexes);
}

TableSpec withField(const TableSpec& table, const FieldDesc& replacement) {
  int i = findField(table.fields, replacement.name);
  if (i < 0) throw noField(table, replacement.name);
  std::vector<FieldDesc> fields = table.fields;
  // The replacement keeps the old position but brings its own spelling of the name; a different
  // length shifts the fields after it.
  fields[static_cast<size_t>(i)] = replacement;
  return makeTable(table.name, std::move(fields), table.indexes);
}

// Existing offsets stay as they were, and the new field starts at the old record length, 36 for
// isub.
TableSpec withExtraField(const TableSpec& table, const FieldDesc& field) {
  std::vector<FieldDesc> fields = table.fields;
  fields.push_back(field);
  return makeTable(table.name, std::move(fields), table.indexes);
}

}  // namespace vorn::tools
