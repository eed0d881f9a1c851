// The character functions of the runtime.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The one trim rule. What it takes off an end: blanks, for the TRIM family and
// the text of fields and keys; a name or an expression handed to the table
// engine (a table, an index, an alias, a field, TYPE()'s text) loses tabs too.
inline constexpr std::string_view kBlanks = " ";
inline constexpr std::string_view kBlanksAndTabs = " \t";
enum class TrimEnd { Right, Left, Both };

// `text` without the characters of `blanks` at the end(s) named, as a view of
// the same characters (empty but within `text` when nothing else is left).
constexpr std::string_view trimmed(std::string_view text, TrimEnd end = TrimEnd::Right,
                                   std::string_view blanks = kBlanks) {
  const bool one = blanks.size() == 1;  // the plain blank: the quicker search for one character
  if (end != TrimEnd::Left) {
    const size_t last = one ? text.find_last_not_of(blanks[0]) : text.find_last_not_of(blanks);
    text = text.substr(0, last == std::string_view::npos ? 0 : last + 1);
  }
  if (end != TrimEnd::Right) {
    const size_t first = one ? text.find_first_not_of(blanks[0]) : text.find_first_not_of(blanks);
    text.remove_prefix(first == std::string_view::npos ? text.size() : first);
  }
  return text;
}

std::string TRIM(std::string_view text);   // trailing blanks removed (RTRIM)
std::string LTRIM(std::string_view text);
std::string ALLTRIM(std::string_view text);
std::string UPPER(std::string_view text);
std::string CHR(int code);

}  // namespace vorn
