#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

#include "dbf_fixture.h"
#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/table/files/dbf_table.h"
#include "tests/support/thrown.h"

namespace vorn {
namespace {

using platform::File;
using platform::MappedFile;
using test::headerCount;

// The customer table of the fixture: header 193 bytes, records of 27:
// cus 1-6, branch 7, balance 8-17, paid 18, since 19-26.
constexpr size_t kHeader = 193;
constexpr size_t kRecord = 27;

class DbfTableTest : public test::TableDir, public ::testing::WithParamInterface<bool> {
 protected:
  bool mapped() const { return GetParam(); }
  void SetUp() override {
    TableDir::SetUp();
    platform::setMappingAllowedForTests(mapped());
  }
  void TearDown() override {
    platform::setMappingAllowedForTests(true);
    TableDir::TearDown();
  }
};

class DbfTableMappedTest : public test::TableDir {};

void put(std::vector<uint8_t>& bytes, size_t at, const std::string& text) {
  std::memcpy(bytes.data() + at, text.data(), text.size());
}

// Invariants 4 and 6 (docs/invariants.md).
TEST_P(DbfTableTest, ChangesKeepEveryOtherByte) {
  writeCustomers("customer.dbf", 3);
  std::vector<uint8_t> b = bytes("customer.dbf");
  for (int i = 12; i < 32; ++i) b[i] = static_cast<uint8_t>(0xB0 + i);  // reserved header bytes
  b.push_back('x');                                                      // leftovers after the end byte
  setBytes("customer.dbf", b);

  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->mapped(), mapped());
  std::vector<uint8_t> rec(t->read(2), t->read(2) + kRecord);
  put(rec, 8, "  -1090.13");  // balance and date far apart: more than one store holds
  put(rec, 19, "20240517");
  t->write(2, rec.data());
  std::vector<uint8_t> rec3(t->read(3), t->read(3) + kRecord);
  rec3[18] = 'T';  // one byte
  t->write(3, rec3.data());
  EXPECT_EQ(std::vector<uint8_t>(t->read(2), t->read(2) + kRecord), rec);

  // An appended record lies past the mapping: read back and changed there.
  std::vector<uint8_t> rec4(kRecord, ' ');
  put(rec4, 1, "     4");
  EXPECT_EQ(t->append(rec4.data(), Date::fromYmd(2024, 5, 17)), 4u);
  EXPECT_EQ(std::vector<uint8_t>(t->read(4), t->read(4) + kRecord), rec4);
  put(rec4, 7, "K");
  t->write(4, rec4.data());
  EXPECT_EQ(std::vector<uint8_t>(t->read(4), t->read(4) + kRecord), rec4);
  t->close(Date::fromYmd(2024, 5, 17));

  std::vector<uint8_t> expected = b;
  std::copy(rec.begin(), rec.end(), expected.begin() + kHeader + kRecord);
  std::copy(rec3.begin(), rec3.end(), expected.begin() + kHeader + 2 * kRecord);
  expected.resize(kHeader + 4 * kRecord + 1);
  std::copy(rec4.begin(), rec4.end(), expected.begin() + kHeader + 3 * kRecord);
  expected.back() = 0x1A;
  expected[1] = 124;  // 17 May 2024
  expected[2] = 5;
  expected[3] = 17;
  expected[4] = 4;
  EXPECT_EQ(bytes("customer.dbf"), expected);
}

// Invariant 4 (docs/invariants.md).
TEST_P(DbfTableTest, OpenedReadAndClosedUnchangedKeepsEveryByteAndTheModificationTime) {
  writeCustomers("customer.dbf", 4);
  std::vector<uint8_t> b = bytes("customer.dbf");
  auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  std::filesystem::last_write_time(path("customer.dbf"), old);
  auto before = std::filesystem::last_write_time(path("customer.dbf"));
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  for (uint32_t r = 1; r <= t->recordCount(); ++r) t->read(r);
  t->close(Date::fromYmd(2024, 5, 17));
  EXPECT_EQ(bytes("customer.dbf"), b);
  EXPECT_EQ(std::filesystem::last_write_time(path("customer.dbf")), before);
}

// Invariant 4 (docs/invariants.md).
// A record written with the bytes it had is no change: not even the header's
// update date moves, so a rerun over finished work leaves the file as it was.
TEST_P(DbfTableTest, ARecordWrittenWithItsOwnBytesChangesNothing) {
  writeCustomers("customer.dbf", 2);
  const std::vector<uint8_t> b = bytes("customer.dbf");
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  std::vector<uint8_t> rec(t->read(1), t->read(1) + kRecord);
  t->write(1, rec.data());
  EXPECT_FALSE(t->changed());
  t->close(Date::fromYmd(2024, 5, 17));
  EXPECT_EQ(bytes("customer.dbf"), b);
}

// Invariant 1 (docs/invariants.md).
TEST_P(DbfTableTest, AFailedAppendLeavesTheCountAndTheTableValid) {
  writeCustomers("customer.dbf", 2);
  auto t = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(t);
  std::vector<uint8_t> rec(kRecord, ' ');
  // The record's write stops one byte short: the count must not have moved.
  platform::setWriteBudgetForTests(kRecord);
  EXPECT_THROW(t->append(rec.data(), Date::fromYmd(2024, 5, 17)), RuntimeError);
  platform::setWriteBudgetForTests(-1);
  EXPECT_EQ(t->recordCount(), 2u);
  EXPECT_EQ(headerCount(bytes("customer.dbf")), 2u);
  EXPECT_EQ(t->append(rec.data(), Date::fromYmd(2024, 5, 17)), 3u);
  EXPECT_EQ(headerCount(bytes("customer.dbf")), 3u);  // in the file at once, before any close
  t->close(Date::fromYmd(2024, 5, 17));
  auto again = DbfTable::open(path("customer.dbf"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->recordCount(), 3u);
}

// ---------------------------------------------------------------- another program

// Another program that ignores the lock, through a file descriptor of its own.
struct OtherProgram {
  File file;
  void write(uint64_t at, const std::vector<uint8_t>& b) { file.writeAt(b.data(), b.size(), at); }
  void count(uint32_t n) { write(4, {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0}); }
};

// 400 customers fill three pages, so a cut can take whole pages from under the mapping.
constexpr uint32_t kCustomers = 400;

TEST_P(DbfTableTest, AnotherProgramsChangeIsRefusedAndNothingOfItIsOverwritten) {
  enum Op { kAppend, kWrite };
  struct Case {
    const char* name;
    std::function<void(OtherProgram&)> change;
    Op op;
    uint32_t recno;          // the record written
  };
  const uint64_t end = kHeader + kCustomers * kRecord;  // the end byte
  const std::vector<uint8_t> record(kRecord, 'X');
  std::vector<uint8_t> recordAndEnd = record;
  recordAndEnd.push_back(0x1A);
  const Case cases[] = {
      {"appends a record and counts it", [&](OtherProgram& o) { o.write(end, recordAndEnd), o.count(kCustomers + 1); },
       kAppend, 0},
      {"appends bytes and does not count them", [&](OtherProgram& o) { o.write(end + 1, record); }, kAppend, 0},
      {"counts a record more", [&](OtherProgram& o) { o.count(kCustomers + 1); }, kWrite, 1},
      {"cuts off the last record", [&](OtherProgram& o) { o.file.truncate(end - kRecord); }, kAppend, 0},
      {"cuts off whole pages", [&](OtherProgram& o) { o.file.truncate(kHeader + 10 * kRecord); }, kWrite, 300},
      {"cuts the page written to", [&](OtherProgram& o) { o.file.truncate(kHeader + 2 * kRecord); }, kWrite, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeCustomers("customer.dbf", kCustomers);
    auto t = DbfTable::open(path("customer.dbf"));
    ASSERT_TRUE(t);
    std::vector<uint8_t> mine(t->read(c.op == kWrite ? c.recno : 1), t->read(c.op == kWrite ? c.recno : 1) + kRecord);
    mine[7] = 'K';
    OtherProgram other{File::open(path("customer.dbf"), File::Mode::ReadWrite)};
    c.change(other);
    const std::vector<uint8_t> theirs = bytes("customer.dbf");

    auto operation = [&] {
      if (c.op == kAppend) {
        t->append(mine.data(), Date::fromYmd(2024, 5, 17));
      } else {
        t->write(c.recno, mine.data());
      }
    };
    const RuntimeError e = test::thrown(operation);
    EXPECT_EQ(test::thrown(operation).kind, ErrorKind::Corrupt) << "and every write after it";
    t->close(Date::fromYmd(2024, 5, 17));  // no header date either
    EXPECT_EQ(e.kind, ErrorKind::Corrupt) << e.message();
    EXPECT_EQ(e.file, "customer.dbf");
    EXPECT_NE(e.description.find("another program changed the table"), std::string::npos) << e.description;
    EXPECT_EQ(bytes("customer.dbf"), theirs);
  }
}

// Touching a page that a cut took away raises SIGBUS; it ends as the error, with
// the records still in the file read through it, and no other table written.
TEST_F(DbfTableMappedTest, AFileCutShorterUnderTheMappingIsAnErrorNotACrash) {
  writeCustomers("customer.dbf", kCustomers);
  writeCustomers("other.dbf", 2);
  auto t = DbfTable::open(path("customer.dbf"));
  auto other = DbfTable::open(path("other.dbf"));
  ASSERT_TRUE(t && t->mapped() && other);
  const std::vector<uint8_t> fifth(t->read(5), t->read(5) + kRecord);
  OtherProgram{File::open(path("customer.dbf"), File::Mode::ReadWrite)}.file.truncate(kHeader + 10 * kRecord);
  const std::vector<uint8_t> theirs = bytes("customer.dbf");

  volatile uint8_t flag = t->read(300)[0];  // the lost page: zero-filled memory now
  (void)flag;
  EXPECT_EQ(std::vector<uint8_t>(t->read(5), t->read(5) + kRecord), fifth) << "read through the file";
  EXPECT_EQ(test::thrown([&] { t->read(11); }).kind, ErrorKind::Corrupt);
  const std::vector<uint8_t> rec(kRecord, ' ');
  const RuntimeError e = test::thrown([&] { other->append(rec.data(), Date::fromYmd(2024, 5, 17)); });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt);
  EXPECT_EQ(e.file, "customer.dbf");
  EXPECT_EQ(other->recordCount(), 2u);
  EXPECT_NO_THROW(t->close(Date::fromYmd(2024, 5, 17))) << "the change was reported once";
  EXPECT_EQ(bytes("customer.dbf"), theirs);
  other->close(Date::fromYmd(2024, 5, 17));  // the lost mapping is gone with its table
}

// A unit taken back whole, whatever it staged: an append, then a change of a
// record in a block not staged before (a file not mapped stages that block whole
// to check it at the flush). Nothing of it is read or written afterwards.
TEST_P(DbfTableTest, AUnitTakenBackLeavesNothingStaged) {
  writeCustomers("customer.dbf", 400);  // 193 + 400 x 27 bytes: three blocks of 4 KiB
  const std::vector<uint8_t> before = bytes("customer.dbf");
  {
    auto t = DbfTable::open(path("customer.dbf"));
    ASSERT_TRUE(t);
    t->staged().setStaging(true);
    const std::vector<uint8_t> record200(t->read(200), t->read(200) + kRecord);
    std::vector<uint8_t> rec(t->read(1), t->read(1) + kRecord);
    t->append(rec.data(), Date::fromYmd(2024, 5, 17));
    rec = record200;
    put(rec, 8, "  -1090.13");
    t->write(200, rec.data());
    t->staged().undoUnit();
    t->reloadCount();
    EXPECT_FALSE(t->staged().hasStaged());
    EXPECT_EQ(t->recordCount(), 400u);
    EXPECT_EQ(std::vector<uint8_t>(t->read(200), t->read(200) + kRecord), record200);
    t->staged().setStaging(false);
    t->close(Date::fromYmd(2024, 5, 17));
  }
  EXPECT_EQ(bytes("customer.dbf"), before);
}

INSTANTIATE_TEST_SUITE_P(Paths, DbfTableTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Mapped" : "Unmapped"; });

// ---------------------------------------------------------------- MappedFile

class MappedFileTest : public test::TableDir {
 protected:
  static constexpr size_t kSize = 8192 + 100;
  std::vector<uint8_t> pattern() const {
    std::vector<uint8_t> p(kSize);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + 1);
    return p;
  }
};


TEST_F(MappedFileTest, NoMappingForAFileWithHolesOrWhenTurnedOff) {
  setBytes("data", pattern());
  File file = File::open(path("data"), File::Mode::ReadWrite);
  EXPECT_TRUE(MappedFile::map(file, kSize));
  EXPECT_FALSE(MappedFile::map(file, 0));
  EXPECT_FALSE(MappedFile::map(file, kSize + 1));  // more than the file has
  platform::setMappingAllowedForTests(false);
  EXPECT_FALSE(MappedFile::map(file, kSize));
  platform::setMappingAllowedForTests(true);
  // Grown by truncation: the new megabyte is a hole, and a store into it would need disk space.
  file.truncate(1 << 20);
  EXPECT_FALSE(MappedFile::map(file, 1 << 20));
}

}  // namespace
}  // namespace vorn
