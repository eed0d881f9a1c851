// The retail system's own indexes over the tables the run changes, as the run
// leaves them: each one whose key uses a field the run changed, or that lacks
// the run's new journal entries, needs the retail system's reindex.
#include <algorithm>
#include <string>
#include <vector>

#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// Why the run left the index out of date; empty when it did not.
std::string WhyStale(const ext::OtherIndex& index, const RunStatistics& s, const std::string& cBranch) {
  auto changed = [&index](std::vector<std::string> fields) {
    for (const std::string& field : index.fields)
      if (std::find(fields.begin(), fields.end(), field) != fields.end()) return field;
    return std::string();
  };
  std::string qty = data::item::qty.name(cBranch);  // the fields come lower case
  for (char& c : qty) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  std::string field;
  if (index.table == data::imerch && s.nMerchItems > 0)
    field = changed({std::string(data::item::in_stock.name), std::string(data::item::customer.name)});
  if (index.table == data::istock && s.nStockLines > 0)
    field = changed({std::string(data::item::on_hand.name), std::string(data::item::in_stock.name), qty});
  if (!field.empty()) return "its key uses " + field + ", which the run changed";
  const double entries = s.nMerchItems + s.nStockLines;
  if (index.table == data::ijournal && entries > 0)
    return "it lacks the run's " + ALLTRIM(STR(entries, 12)) + " new journal entr" + (entries == 1 ? "y" : "ies");
  return {};
}

}  // namespace

std::vector<std::string> INDEXLINES(const std::vector<ext::OtherIndex>& indexes, const RunStatistics& s,
                                    const std::string& cBranch, bool staleOnly) {
  std::vector<std::string> lines;
  for (const ext::OtherIndex& index : indexes) {
    const std::string why = WhyStale(index, s, cBranch);
    if (staleOnly && why.empty()) continue;
    lines.push_back(index.file + " over " + index.table + ", key \"" + index.expression + "\": " +
                    (why.empty() ? std::string("still current") : "needs the retail system's reindex (" + why + ")"));
  }
  return lines;
}

}  // namespace vorn
