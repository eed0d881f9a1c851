// The layouts of the Talvik tables this utility works on, as the retail system
// creates them: every field with its type, width and decimals (the utility's own
// fields and the ones it leaves alone), and the index files with their keys.
//
// Used by the sample generator, the test fixtures and the directory checker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/tables.h"
#include "runtime/table/format/field.h"

namespace vorn::tools {

// The branch codes; every one has its quantity field qty_X in istock.
inline constexpr std::string_view kBranchCodes = data::branchCodes;

struct IndexSpec {
  std::string name;        // file name without ".ntx"
  std::string expression;  // key expression, e.g. "STR(CUS)"
};

struct TableSpec {
  std::string name;               // file name without ".dbf"
  std::vector<FieldDesc> fields;  // offsets set, the first at 1
  std::vector<IndexSpec> indexes;

  // Deletion flag plus every field.
  uint32_t recordLength() const;
  // The field of that name (case ignored); throws RuntimeError NoField when absent.
  const FieldDesc& field(std::string_view name) const;
  bool hasField(std::string_view name) const;
};

// A table of these fields and indexes; the offsets are computed from the lengths.
TableSpec makeTable(std::string name, std::vector<FieldDesc> fields, std::vector<IndexSpec> indexes = {});

// Every table of the data directory, in a fixed order: customer, imerch, istock,
// isub, ijournal, cjournal, control, repairs, iappro, cinstall.
const std::vector<TableSpec>& talvikSchema();
// One of them by name; throws RuntimeError Argument for a name that is not a Talvik table.
const TableSpec& talvikTable(std::string_view name);

// Changed layouts, for tests of tables that are not what the utility expects.
// Each recomputes the offsets; a field not in the table is a RuntimeError NoField.
TableSpec withoutField(const TableSpec& table, std::string_view field);
// The field of the same name replaced (type, length, decimals as given).
TableSpec withField(const TableSpec& table, const FieldDesc& replacement);
// A field added at the end.
TableSpec withExtraField(const TableSpec& table, const FieldDesc& field);

}  // namespace vorn::tools
