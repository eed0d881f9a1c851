// The phases' fields, resolved from the catalogue in data/tables.h.
#pragma once

#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

// A field of the current area's table, by the name and type the catalogue gives it.
inline FieldRef FieldOf(const data::Field& field) { return ext::FIELDREF(field.name, field.type); }

}  // namespace vorn
