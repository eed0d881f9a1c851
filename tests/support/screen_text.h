// Rows of a screen as the tests compare them: the program pads every row with
// blanks to the screen's width; a test states the text without the padding.
#pragma once

#include <string>
#include <string_view>

namespace vorn::test {

// The row with its trailing blanks removed ("" for a blank row).
inline std::string trimmedRow(std::string_view row) {
  const size_t end = row.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(row.substr(0, end + 1));
}

}  // namespace vorn::test
