// The run's totals as a batch of the redo file carries them: each figure by its
// name, "name=value" separated by blanks, the numbers exact (shortest text that
// reads back the same). A name this version does not know is passed over, and
// one it misses reads as 0, so that a redo file and the program reading it
// need not be of the same version.
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "app/run.h"

namespace vorn {

namespace {

struct Figure {
  const char* name;
  double RunStatistics::*value;
};
constexpr Figure kFigures[] = {
    {"merch_cost", &RunStatistics::nMerchCost},   {"merch_value", &RunStatistics::nMerchValue},
    {"merch_items", &RunStatistics::nMerchItems}, {"stock_cost", &RunStatistics::nStockCost},
    {"stock_value", &RunStatistics::nStockValue}, {"stock_qty", &RunStatistics::nStockQty},
    {"cus_balance", &RunStatistics::nCusBalance}, {"stock_lines", &RunStatistics::nStockLines},
    {"customers", &RunStatistics::nCustomers},    {"repairs", &RunStatistics::nRepairs},
    {"appros", &RunStatistics::nAppros},          {"instalments", &RunStatistics::nInstalments},
};

}  // namespace

std::string TOTALSTEXT(const RunStatistics& s) {
  std::string out;
  for (const Figure& f : kFigures) {
    char number[32];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, s.*f.value);
    if (!out.empty()) out += ' ';
    out += f.name;
    out += '=';
    out.append(number, ec == std::errc() ? end : number);
  }
  return out;
}

RunStatistics TOTALSOF(std::string_view text) {
  RunStatistics s;
  while (!text.empty()) {
    const size_t blank = text.find(' ');
    const std::string_view pair = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    for (const Figure& f : kFigures) {
      if (pair.substr(0, eq) != f.name) continue;
      double v = 0;
      const std::string_view number = pair.substr(eq + 1);
      if (std::from_chars(number.data(), number.data() + number.size(), v).ec == std::errc()) s.*f.value = v;
    }
  }
  return s;
}

}  // namespace vorn
