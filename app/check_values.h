// The values the chosen phases will read, checked before the first change.
#pragma once

#include <map>
#include <optional>

#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

// The tables CHECKFILES found, by name; one another program holds has no layout.
using CheckedLayouts = std::map<data::Name, std::optional<TableLayout>>;

// Reads, in every record a chosen phase will look at, the fields the phase
// reads there, as it will read them: a value it could not read (a number
// field holding "12x4", asterisks, two points, blanks between its digits) is
// the Corrupt error naming the table, the record, the field and its bytes,
// raised now instead of half-way through the phase. A table with no layout is
// passed over.
void CHECKVALUES(const RunParameters& params, const CheckedLayouts& layouts);

}  // namespace vorn
