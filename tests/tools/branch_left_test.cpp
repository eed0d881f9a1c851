#include "tools/lib/branch_left.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/fixture.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {
namespace {

using test::DataDir;
using test::Row;

// The run's own selection: the branch compared after trimming trailing blanks
// only, records marked deleted passed over, the kept bin left, customers'
// side records found by number.
TEST(BranchLeft, CountsWhatTheRunWouldSelect) {
  DataDir dir;
  dir.write("imerch", {Row{{"loc", "K  "}, {"in_stock", true}},
                       Row{{"loc", " K"}, {"in_stock", true}},  // another code than K
                       Row{{"loc", "K"}, {"in_stock", true}, {"bin", 7}},
                       Row{{"loc", "K"}, {"in_stock", true}}.deleted()});
  dir.write("istock", {Row{{"qty_K", 2}, {"bin", 7}}, Row{{"qty_K", -1}}, Row{{"qty_K", 5}}.deleted()});
  dir.write("customer", {Row{{"cus", 0}, {"branch", "K"}, {"balance", 5}},  // its balance goes; not a customer for the sweep
                         Row{{"cus", 21}, {"branch", "K"}},
                         Row{{"cus", 22}, {"branch", "K"}, {"balance", 1}}.deleted()});
  dir.write("repairs", {Row{{"cus", 0}, {"inv_no", 0}}, Row{{"cus", 21}, {"inv_no", 3}}, Row{{"cus", 22}, {"inv_no", 3}}});
  dir.write("iappro", {Row{{"cus", 21}, {"returned", false}}});
  dir.write("cinstall", {Row{{"cus", 21}, {"paid", true}}});
  dir.fillMissingTables();
  const auto before = dir.snapshot();
  const auto modified = std::filesystem::last_write_time(dir.file("imerch.dbf"));

  const BranchLeft none = countBranchLeft(dir.path(), "K", 0);
  EXPECT_EQ(none.problems, std::vector<std::string>{});
  EXPECT_EQ(none.items, 2u);
  EXPECT_EQ(none.stockLines, 2u);
  EXPECT_EQ(none.customers, 1u);
  EXPECT_EQ(none.repairs, 1u);
  EXPECT_EQ(none.appros, 1u);
  EXPECT_EQ(none.instalments, 0u);
  const BranchLeft bin7 = countBranchLeft(dir.path(), "K", 7);
  EXPECT_EQ(bin7.items, 1u);
  EXPECT_EQ(bin7.stockLines, 1u);
  EXPECT_EQ(countBranchLeft(dir.path(), "B", 0).total(), 0u);

  EXPECT_EQ(dir.snapshot(), before);
  EXPECT_EQ(std::filesystem::last_write_time(dir.file("imerch.dbf")), modified);
}

// A table that is not there, or lacks a field the count needs, is a problem
// naming it; the other tables are counted.
TEST(BranchLeft, ATableThatCannotBeCountedIsAProblem) {
  DataDir dir;
  dir.write("imerch", {Row{{"loc", "K"}, {"in_stock", true}}});
  dir.fillMissingTables();
  dir.removeFile("iappro.dbf");
  const BranchLeft left = countBranchLeft(dir.path(), "K", 0);
  EXPECT_EQ(left.items, 1u);
  EXPECT_EQ(left.problems, std::vector<std::string>{"iappro.dbf: missing"});
  // A branch whose quantity field istock lacks.
  dir.write(withoutField(talvikTable("istock"), "qty_K"), {});
  EXPECT_EQ(countBranchLeft(dir.path(), "K", 0).problems,
            (std::vector<std::string>{"istock.dbf: no field qty_K", "iappro.dbf: missing"}));
}

}  // namespace
}  // namespace vorn::tools
