// A damaged value in a field a phase reads (letters, asterisks an overflowing
// writer leaves, a second point, blanks between digits): found before any
// change, named with its table, record and bytes, every file as it was. Found
// by its phase instead, the run would stop after the records before it were
// written off, and every rerun at the same record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

unsigned u16(const std::string& b, size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

// The bytes of one field of one record replaced by `text`, right-aligned in
// the field's width (or the field filled with it when it is one character).
void damage(DataDir& d, const std::string& table, uint32_t recno, const std::string& field, const std::string& text) {
  const std::string file = table + ".dbf";
  std::string b = d.bytes(file);
  for (const FieldDesc& f : d.fields(table)) {
    if (f.name != field) continue;
    const std::string stored =
        text.size() == 1 ? std::string(f.length, text[0]) : std::string(f.length - text.size(), ' ') + text;
    b.replace(u16(b, 8) + (recno - 1) * u16(b, 10) + f.offset, f.length, stored);
    d.setBytes(file, b);
    return;
  }
  FAIL() << table << " has no field " << field;
}

// Branch K: two items, a stock line, a customer with a balance and a repair;
// and a customer of branch B. Control's record 2 holds the debtor totals.
void writeBranch(DataDir& d) {
  d.write("imerch", {Row{{"code", "R100"}, {"loc", "K"}, {"in_stock", true}, {"sup_cost", 10}, {"price", 20}},
                     Row{{"code", "R200"}, {"loc", "K"}, {"in_stock", true}, {"sup_cost", 30}, {"price", 60}},
                     Row{{"code", "R300"}, {"loc", "B"}, {"in_stock", true}, {"sup_cost", 5}, {"price", 9}}});
  d.write("istock", {Row{{"code", "S100"}, {"on_hand", 5}, {"qty_K", 2}, {"sup_cost", 3}, {"price", 4}}});
  d.write("customer", {Row{{"cus", 7}, {"branch", "K"}, {"balance", 12.5}, {"bal_30", 12.5}},
                       Row{{"cus", 8}, {"branch", "B"}, {"balance", 3}, {"bal_30", 3}}});
  d.write("control", {Row{}, Row{{"bal_upto30", 100}, {"bal_total", 100}}});
  d.write("repairs", {Row{{"cus", 7}, {"inv_no", 0}}});
  d.fillMissingTables();
}

struct Place {
  const char* table;
  uint32_t recno;
  const char* field;
};

// The fields each phase reads, in a record it reads them in.
const Place kPlaces[] = {
    {"imerch", 2, "sup_cost"}, {"imerch", 2, "bin"},      {"imerch", 2, "price"},      {"imerch", 1, "grgold"},
    {"istock", 1, "qty_K"},    {"istock", 1, "on_hand"},  {"istock", 1, "doll_price"}, {"customer", 1, "balance"},
    {"customer", 1, "bal_60"}, {"customer", 2, "cus"},    {"control", 2, "bal_total"}, {"repairs", 1, "inv_no"},
};

// Damage as it is met: letters, asterisks, a second point, a blank inside the digits.
const char* const kDamage[] = {"1x2", "*", ".5.", "1 2"};

class DamagedValueTest : public ::testing::TestWithParam<std::tuple<Place, const char*>> {};

TEST_P(DamagedValueTest, IsRefusedBeforeAnyFileChanges) {
  const auto& [place, text] = GetParam();
  DataDir dir;
  writeBranch(dir);
  damage(dir, place.table, place.recno, place.field, text);
  const auto before = dir.snapshot();

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  const std::string shown = std::string(text) == "*" ? "***" : text;
  EXPECT_TRUE(EndedInTheErrorAlertShowing(out, {std::string(place.table) + ".dbf", "Record: " + std::to_string(place.recno),
                                                "Field: " + std::string(place.field), shown, "not a number",
                                                "Nothing has been changed"}));
  EXPECT_EQ(out.screensShowing("Expelling branch"), "") << "a phase began";
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Place, const char*>>& info) {
  static const char* const kNames[] = {"Letters", "Asterisks", "SecondPoint", "BlankInside"};
  const Place& p = std::get<0>(info.param);
  return std::string(p.table) + std::to_string(p.recno) + "_" + p.field + "_" + kNames[info.index % 4];
}

INSTANTIATE_TEST_SUITE_P(Fields, DamagedValueTest,
                         ::testing::Combine(::testing::ValuesIn(kPlaces), ::testing::ValuesIn(kDamage)), caseName);

// A damaged value the run does not read stops nothing: an item of another
// branch, a cost that is not looked at beside a supplier's cost, a customer of
// another branch's balance, a repair of a customer not swept.
TEST(DamagedValue, WhereTheRunDoesNotReadItTheRunGoesOn) {
  DataDir dir;
  writeBranch(dir);
  dir.write("repairs", {Row{{"cus", 7}, {"inv_no", 0}}, Row{{"cus", 8}, {"inv_no", 0}}});
  damage(dir, "imerch", 3, "sup_cost", "1x2");
  damage(dir, "imerch", 1, "gold_cost", "***");
  damage(dir, "customer", 2, "bal_60", "1 2");
  damage(dir, "repairs", 2, "inv_no", ".5.");

  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  EXPECT_EQ(out.status, kExitNormal) << out.screensShowing("Exit with LOG file");
  // Both items and the stock line written off, the balance transferred.
  EXPECT_EQ(dir.count("ijournal"), 3u);
  EXPECT_EQ(dir.count("cjournal"), 1u);
  EXPECT_NE(out.screensShowing("DELETION REPORT"), "");
}

}  // namespace
}  // namespace vorn::test
