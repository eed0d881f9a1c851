// Damaged or foreign input files: each ends in the default error handler's
// alert naming the file and what is wrong, before the first change that depends
// on it; never a crash, a hang or a read outside the file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/base/error.h"
#include "runtime/base/keys.h"
#include "runtime/table/format/key_expr.h"
#include "runtime/table/format/little_endian.h"
#include "tests/faults/fault_support.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {
namespace {

using tools::talvikTable;
using tools::withField;
using tools::withoutField;

// Small tables of one item, one stock line and one customer at K.
void writeSmallBranch(DataDir& dir) {
  dir.write("imerch", {Row{{"loc", "K"}, {"code", "M1"}, {"in_stock", true}, {"price", 10}}});
  dir.write("istock", {Row{{"code", "S1"}, {"qty_k", 2}, {"on_hand", 5}}});
  dir.write("customer", {Row{{"cus", 7}, {"branch", "K"}, {"balance", 12.5}, {"bal_30", 12.5}}});
  // Enough sub-items for an index of two levels: a root page with children.
  std::vector<Row> subs;
  for (int i = 0; i < 300; ++i) subs.push_back(Row{{"code", "M" + std::to_string(1000 + i)}});
  dir.write("isub", subs);
}

const uint8_t* at(const std::string& b, size_t offset) { return reinterpret_cast<const uint8_t*>(b.data()) + offset; }
uint8_t* at(std::string& b, size_t offset) { return reinterpret_cast<uint8_t*>(b.data()) + offset; }

std::string withUint16(std::string bytes, size_t offset, unsigned value) {
  put16(at(bytes, offset), static_cast<uint16_t>(value));
  return bytes;
}
std::string withUint32(std::string bytes, size_t offset, unsigned value) {
  put32(at(bytes, offset), value);
  return bytes;
}
unsigned u16(const std::string& b, size_t offset) { return get16(at(b, offset)); }
unsigned u32(const std::string& b, size_t offset) { return get32(at(b, offset)); }

struct BadInput {
  const char* name;
  std::function<void(DataDir&)> damage;
  std::vector<std::string> alertNames;   // texts the alert must show
  std::vector<std::string> unchanged;    // files the run must not have changed
};

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

// Invariant 9 (docs/invariants.md).
TEST_P(BadInputTest, EndsInTheErrorHandlerNamingFileAndProblem) {
  const BadInput& c = GetParam();
  DataDir dir;
  writeSmallBranch(dir);
  dir.fillMissingTables();
  c.damage(dir);
  const auto before = dir.snapshot();

  EXPECT_TRUE(EndedInTheErrorAlertShowing(runRemovalOfKHeadless(dir), c.alertNames));
  const auto after = dir.snapshot();
  for (const std::string& name : c.unchanged) {
    if (before.count(name)) {
      EXPECT_EQ(before.at(name), after.at(name)) << name;
    }
  }
  EXPECT_EQ(dir.exists("error.log"), false);
}

// The inventory tables are opened first: their faults leave every file as it was.
const std::vector<std::string> kEverything{"imerch.dbf", "istock.dbf", "ijournal.dbf", "isub.dbf", "customer.dbf",
                                           "cjournal.dbf", "control.dbf", "cjcusnum.ntx", "isubcode.ntx"};
const std::vector<std::string> kCustomerSide{"customer.dbf", "cjournal.dbf", "control.dbf", "cjcusnum.ntx"};

INSTANTIATE_TEST_SUITE_P(
    Faults, BadInputTest,
    ::testing::Values(
        BadInput{"MissingField",
                 [](DataDir& d) {
                   d.write(withoutField(talvikTable("imerch"), "in_stock"), {Row{{"loc", "K"}, {"code", "M1"}}});
                 },
                 {"imerch.dbf", "in_stock"}, kEverything},
        BadInput{"BalanceAsCharacter",
                 [](DataDir& d) {
                   d.write(withField(talvikTable("customer"), FieldDesc{"balance", 'C', 12, 0, 0}),
                           {Row{{"cus", 7}, {"branch", "K"}, {"balance", "12.50"}}});
                 },
                 {"customer.dbf", "balance"}, kCustomerSide},
        BadInput{"MissingIndex", [](DataDir& d) { d.removeFile("isubcode.ntx"); }, {"isubcode"}, kEverything},
        BadInput{"MissingCustomerIndex", [](DataDir& d) { d.removeFile("cjcusnum.ntx"); }, {"cjcusnum"},
                 {"customer.dbf", "cjournal.dbf", "control.dbf"}},
        BadInput{"TableShorterThanItsHeader",
                 [](DataDir& d) {
                   std::string b = d.bytes("imerch.dbf");
                   d.setBytes("imerch.dbf", b.substr(0, b.size() - 10));
                 },
                 {"imerch.dbf", "header counts"}, kEverything},
        BadInput{"RecordLengthNotTheFields",
                 [](DataDir& d) {
                   const std::string b = d.bytes("istock.dbf");
                   d.setBytes("istock.dbf", withUint16(b, 10, u16(b, 10) - 1));
                 },
                 {"istock.dbf", "record length"}, {"istock.dbf"}},
        BadInput{"NtxPageCountAboveMaximum",
                 [](DataDir& d) {
                   const std::string b = d.bytes("isubcode.ntx");
                   d.setBytes("isubcode.ntx", withUint16(b, u32(b, 4), u16(b, 18) + 1));
                 },
                 {"isubcode.ntx", "above the maximum"}, kEverything},
        BadInput{"NtxChildOutsideTheFile",
                 [](DataDir& d) {
                   const std::string b = d.bytes("isubcode.ntx");
                   const unsigned root = u32(b, 4);
                   ASSERT_NE(u32(b, root + u16(b, root + 2)), 0u) << "the root has children";
                   d.setBytes("isubcode.ntx", withUint32(b, root + u16(b, root + 2), 1024 * 4096));
                 },
                 {"isubcode.ntx", "child page offset 4194304"}, kEverything},
        BadInput{"NtxCycle",
                 [](DataDir& d) {
                   const std::string b = d.bytes("isubcode.ntx");
                   const unsigned root = u32(b, 4);
                   d.setBytes("isubcode.ntx", withUint32(b, root + u16(b, root + 2), root));
                 },
                 {"isubcode.ntx"}, kEverything}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// Found by fuzzing: a deep nesting of parentheses exhausted the parser's stack.
// No index header holds more than 255 characters; a longer text is refused.
TEST(KeyExpressions, NestingBeyondAnIndexHeaderIsRefusedNotACrash) {
  const std::vector<FieldDesc> fields{{"CODE", 'C', 10, 0, 1}};
  const std::string deep = std::string(3000, '(') + "CODE" + std::string(3000, ')');
  try {
    KeyExpr::compile(deep, fields, {});
    ADD_FAILURE() << "compiled";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind, ErrorKind::BadKey);
  }
  const std::string fits = std::string(125, '(') + "CODE" + std::string(125, ')');
  EXPECT_EQ(KeyExpr::compile(fits, fields, {}).key(reinterpret_cast<const uint8_t*>(" M1        "), 10), "M1        ");
}

}  // namespace
}  // namespace vorn::test
