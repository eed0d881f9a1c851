// What becomes of each kind of data as the phases begin and end, and the line
// each kind gives for the record of the night.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"

namespace vorn::test {
namespace {

// The outcome part of each line, after the kind's name.
std::vector<std::string> Outcomes(const KindOutcomes& outcomes, const RunStatistics& counted) {
  std::vector<std::string> out;
  for (const std::string& line : outcomes.lines(counted)) out.push_back(line.substr(25));
  return out;
}

TEST(KindOutcomes, FollowThePhasesAsTheyBeginAndEnd) {
  RunParameters chosen;
  chosen.lAppro = false;
  KindOutcomes outcomes(chosen);
  RunStatistics s;
  s.nMerchItems = 1;
  s.nStockLines = 2;
  s.nStockQty = 5;
  s.nCustomers = 3;
  s.nRepairs = 4;
  outcomes.begin("merchandise");
  outcomes.end("merchandise");
  outcomes.begin("standard stock");
  outcomes.end("standard stock");
  outcomes.begin("customer balance");
  outcomes.end("customer balance");
  outcomes.held(Kind::Instalments, "cinstall.dbf");
  outcomes.begin("customer sweep");  // stopped there: its kinds stay under way
  EXPECT_TRUE(outcomes.anyHeld());
  EXPECT_EQ(Outcomes(outcomes, s),
            (std::vector<std::string>{"done: 1 item", "done: 2 stock lines, 5 units", "skipped: not chosen",
                                      "done: 3 customers",
                                      "stopped part way: 4 repairs; run vorn again to finish it",
                                      "skipped: not chosen",
                                      "skipped: cinstall.dbf is held by another program; run vorn for the branch later"}));
}

TEST(KindOutcomes, AStopBeforeAnyChangeLeavesTheKindsNotReached) {
  KindOutcomes outcomes{RunParameters{}};
  outcomes.begin("merchandise");
  outcomes.nothingChanged();
  EXPECT_FALSE(outcomes.anyHeld());
  const std::vector<std::string> lines = Outcomes(outcomes, RunStatistics{});
  EXPECT_EQ(lines[0], "not reached: the run stopped before it");
  EXPECT_EQ(lines[1], "not reached: the run stopped before it");
}

// In negative-stock mode only that kind is chosen; its quantities are negative,
// the units taken back into stock.
TEST(KindOutcomes, NegativeStockCountsTheUnitsTakenBackIntoStock) {
  RunParameters chosen;
  chosen.lNegs = true;
  chosen.lMerch = chosen.lStock = chosen.lCus = chosen.lRep = chosen.lAppro = false;
  KindOutcomes outcomes(chosen);
  outcomes.begin("standard stock");
  outcomes.end("standard stock");
  RunStatistics s;
  s.nStockLines = 2;
  s.nStockQty = -7;
  const std::vector<std::string> lines = Outcomes(outcomes, s);
  EXPECT_EQ(lines[1], "skipped: not chosen");
  EXPECT_EQ(lines[2], "done: 2 stock lines, 7 units back in stock");
  for (size_t kind : {0, 3, 4, 5, 6}) EXPECT_EQ(lines[kind], "skipped: not chosen");
}

}  // namespace
}  // namespace vorn::test
