// A name or an expression the work areas are given (a table, an alias, a field,
// an index), without blanks or tabs at its ends: the one trim rule
// (runtime/base/text.h), with tabs taken off as blanks are.
#pragma once

#include <string_view>

#include "runtime/base/text.h"

namespace vorn {

inline std::string_view trimmedName(std::string_view s) { return trimmed(s, TrimEnd::Both, kBlanksAndTabs); }

}  // namespace vorn
