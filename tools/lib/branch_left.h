// What a run of vorn for one branch would still remove from a data directory,
// counted with the run's own selection of records, by reading the table files
// only: no lock is taken and nothing is opened for writing, so the retail
// system may be running meanwhile. Records marked deleted are passed over, as
// the run passes them over.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::tools {

struct BranchLeft {
  uint64_t items = 0;        // imerch: at the branch, in stock, not in the kept bin
  uint64_t stockLines = 0;   // istock: a quantity at the branch, not in the kept bin
  uint64_t customers = 0;    // customer: of the branch, with a balance
  uint64_t repairs = 0;      // repairs of the branch's customers, not cancelled
  uint64_t appros = 0;       // iappro of the branch's customers, not returned
  uint64_t instalments = 0;  // cinstall of the branch's customers, not paid
  // The items and stock lines counted, by their bin (0: none): a run that kept
  // a bin left its goods, and these show whether that is all there is.
  std::map<double, uint64_t> itemBins;
  std::map<double, uint64_t> stockLineBins;
  // A table that could not be read or lacks a field the count needs: "file: why".
  std::vector<std::string> problems;

  uint64_t total() const { return items + stockLines + customers + repairs + appros + instalments; }
};

// `branch`: one branch code; `bin`: the bin a run keeps (0 keeps none).
BranchLeft countBranchLeft(const std::string& dir, std::string_view branch, double bin);

}  // namespace vorn::tools
