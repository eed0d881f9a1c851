// The name of a parameterised case from the words of its table, so that each
// case runs alone: --gtest_filter='*/Bin5Kept'.
//
//   INSTANTIATE_TEST_SUITE_P(Cases, ItemTest, ::testing::ValuesIn(kCases),
//                            [](const auto& info) { return test::caseName(info.param.what); });
#pragma once

#include <string>
#include <string_view>

namespace vorn::test {

// "bin 5 kept" -> "Bin5Kept", "isub.dbf" -> "IsubDbf": letters and digits only,
// each word begun in capitals.
inline std::string caseName(std::string_view words) {
  std::string name;
  bool start = true;
  for (char c : words) {
    const bool lower = c >= 'a' && c <= 'z';
    if (!lower && !(c >= 'A' && c <= 'Z') && !(c >= '0' && c <= '9')) {
      start = true;
      continue;
    }
    name += start && lower ? static_cast<char>(c - 'a' + 'A') : c;
    start = false;
  }
  return name;
}

}  // namespace vorn::test
