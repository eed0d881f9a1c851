/*
 * Checks what DbfTable accepts and refuses when it opens a table, and what bytes DbfWriter
 * produces. The tests write a small table to a test directory, most of them patch its bytes or
 * damage them, and then open the result or inspect it directly. Damaged files must raise a Corrupt
 * error and stay as they were; unusual but valid headers must still give the right fields and
 * records.
 */
#include <gtest/gtest.h>

#include "dbf_fixture.h"
#include "runtime/base/error.h"
#include "runtime/table/files/dbf_table.h"
#include "tests/support/case_name.h"

namespace vorn {
namespace {

using test::headerCount;

class DbfHeaderTest : public test::TableDir {};

struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>&);
  const char* reason;  // part of the message
};

// The undamaged file has 275 bytes: a header of 193 (32, five descriptors of 32, an end marker),
// three records of 27 and an end byte. The cuts to 100 and 20 bytes therefore fall inside the
// header and inside its first 32 bytes, and index 32 * 6 is the end marker.
const Damage kDamages[] = {
    {"truncated records", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }, "but the file has"},
    {"truncated header", [](std::vector<uint8_t>& b) { b.resize(100); }, "shorter than its header"},
    {"tiny file", [](std::vector<uint8_t>& b) { b.resize(20); }, "shorter than a table header"},
    {"version byte of a later format", [](std::vector<uint8_t>& b) { b[0] = 0x04; }, "version byte 0x04"},
    {"version byte of another format", [](std::vector<uint8_t>& b) { b[0] = 0x30; }, "version byte 0x30"},
    {"record length", [](std::vector<uint8_t>& b) { b[10] += 1; }, "does not match the fields"},
    {"count beyond the file", [](std::vector<uint8_t>& b) { b[4] += 1; }, "but the file has"},
    {"no end marker", [](std::vector<uint8_t>& b) { b[32 * 6] = 0; }, "past the header length"},
    {"empty field name", [](std::vector<uint8_t>& b) { b[32] = 0; }, "no valid name"},
};

class DamagedHeaderTest : public test::TableDir, public ::testing::WithParamInterface<Damage> {};

// Invariant 9 (docs/invariants.md).
TEST_P(DamagedHeaderTest, DamagedTablesAreRefusedNamingTheFileAndChangingNothing) {
  const Damage& c = GetParam();
  writeCustomers("customer.dbf", 3);
  std::vector<uint8_t> damaged = bytes("customer.dbf");
  c.apply(damaged);
  setBytes("customer.dbf", damaged);
  try {
    DbfTable::open(path("customer.dbf"));
    ADD_FAILURE() << c.name << ": opened";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.kind, ErrorKind::Corrupt) << c.name;
    EXPECT_EQ(e.file, "customer.dbf") << c.name;
    // Matching the reason shows that the intended check refused the file, not another one that
    // happened to fail first.
    EXPECT_NE(e.description.find(c.reason), std::string::npos) << c.name << ": " << e.description;
  }
  EXPECT_EQ(bytes("customer.dbf"), damaged) << c.name;
}

// Test names can't contain blanks, so the descriptions pass through caseName.
INSTANTIATE_TEST_SUITE_P(Damages, DamagedHeaderTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return test::caseName(info.param.name); });

TEST_F(DbfHeaderTest, ReadsFieldsFromLengthsIgnoringStoredOffsets) {
  writeCustomers("customer.dbf", 2);
  std::vector<uint8_t> b = bytes("customer.dbf");
  // Byte 12 of each 32-byte descriptor is overwritten. The offsets expected below follow from the
  // lengths alone: balance starts at 1 + 6 + 1 = 8.
  for (int f = 0; f < 5; ++f) b[32 + 32 * f + 12] = 0xEE;  // offsets some writers keep
  setBytes("customer.dbf", b);
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  ASSERT_EQ(t->fields().size(), 5u);
  EXPECT_EQ(t->fields()[0].offset, 1u);
  EXPECT_EQ(t->fields()[2].name, "balance");
  EXPECT_EQ(t->fields()[2].offset, 8u);
  EXPECT_EQ(t->fields()[2].decimals, 2);
  EXPECT_EQ(t->recordLength(), 1 + 6 + 1 + 10 + 1 + 8);
  EXPECT_EQ(t->recordCount(), 2u);
}

TEST_F(DbfHeaderTest, MemoVersionAndPaddingAfterTheHeaderAreAccepted) {
  writeCustomers("customer.dbf", 2, 0x83);
  std::vector<uint8_t> b = bytes("customer.dbf");
  // Move the records 263 bytes further, as writers that pad the header do.
  uint16_t oldLen = b[8] | b[9] << 8;
  // 193 + 263 = 456, which needs both length bytes: 200 in the low one and 1 in the high one.
  uint16_t newLen = oldLen + 263;
  b.insert(b.begin() + oldLen, 263, 0);
  b[8] = static_cast<uint8_t>(newLen);
  b[9] = static_cast<uint8_t>(newLen >> 8);
  setBytes("customer.dbf", b);
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->header().version, 0x83);
  // Record 2 holds customer 2. Read from the old header length, it would come out of the inserted
  // zeros.
  EXPECT_EQ(decodeField(t->fields()[0], t->read(2)).n(), 2);
}

TEST_F(DbfHeaderTest, CharacterFieldLongerThan255) {
  {
    DbfWriter w(path("notes.dbf"), {{"id", 'N', 3}, {"text", 'C', 600}, {"tail", 'C', 2}});
    w.append();
    w.set("id", 1);
    w.set("text", std::string(599, 'n') + "!");
    w.set("tail", "ok");
    w.finish();
  }
  std::vector<uint8_t> b = bytes("notes.dbf");
  // The second descriptor starts at 64. Its length is split over two bytes, 88 + 2 * 256 = 600,
  // the high one in the place that holds the decimals of a number field.
  EXPECT_EQ(b[64 + 16], 600 % 256);
  EXPECT_EQ(b[64 + 17], 600 / 256);
  auto t = DbfTable::open(path("notes.dbf"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fields()[1].length, 600u);
  // 1 + 3 + 600: a length cut to its low byte would put this field at 92.
  EXPECT_EQ(t->fields()[2].offset, 604u);
  EXPECT_EQ(decodeField(t->fields()[1], t->read(1)).c(), std::string(599, 'n') + "!");
  EXPECT_EQ(decodeField(t->fields()[2], t->read(1)).c(), "ok");
}

TEST_F(DbfHeaderTest, WriterMakesAValidFile) {
  writeCustomers("customer.dbf", 3);
  std::vector<uint8_t> b = bytes("customer.dbf");
  uint16_t headerLength = b[8] | b[9] << 8;
  uint16_t recordLength = b[10] | b[11] << 8;
  EXPECT_EQ(b[0], 0x03);
  EXPECT_EQ(headerCount(b), 3u);
  EXPECT_EQ(headerLength, 32 + 5 * 32 + 1);
  EXPECT_EQ(b[headerLength - 1], 0x0D);
  // 193 + 3 * 27 + 1 = 275 bytes, the last being the end byte checked next.
  EXPECT_EQ(b.size(), headerLength + 3u * recordLength + 1);
  EXPECT_EQ(b.back(), 0x1A);
  std::string rec(b.begin() + headerLength, b.begin() + headerLength + recordLength);
  // The leading blank is the flag of a record that isn't deleted; the fields follow with nothing
  // between them.
  EXPECT_EQ(rec, std::string(" ") + "     1" + "A" + "      1.25" + "F" + "20200102");
}

}  // namespace
}  // namespace vorn
