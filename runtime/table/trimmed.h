// A name or an expression the work areas are given (a table, an alias, a field,
// an index), without blanks or tabs at its ends.
#pragma once

#include <string_view>

namespace vorn {

inline std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace vorn
