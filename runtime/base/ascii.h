// ASCII letter case, as the table files use it: field names, aliases, file
// names and key expressions compare without regard to case, and only the 26
// letters A to Z have a case (bytes above 0x7F are left as they are).
#pragma once

#include <string>
#include <string_view>

namespace vorn {

constexpr char asciiUpper(char ch) { return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch; }
constexpr char asciiLower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

constexpr bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

inline std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = asciiUpper(ch);
  return out;
}

inline std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = asciiLower(ch);
  return out;
}

}  // namespace vorn
