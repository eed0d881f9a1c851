// The character functions of the runtime.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// The text without its trailing blanks, as a view of the same characters.
inline std::string_view withoutTrailingBlanks(std::string_view text) {
  const size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

std::string TRIM(std::string_view text);   // trailing blanks removed (RTRIM)
std::string LTRIM(std::string_view text);
std::string ALLTRIM(std::string_view text);
std::string UPPER(std::string_view text);
std::string CHR(int code);

}  // namespace vorn
