// The redo file's batch records: what is encoded is what decodes, each change
// with the bytes it leaves and, where the file reached, the bytes it held; a
// record cut anywhere is never taken for a whole one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/table/storage/redo_record.h"

namespace vorn {
namespace {

std::vector<uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

struct Given {
  uint64_t offset;
  std::string after, before;  // before: its first M bytes lay inside the file
};

RunRecord aRun() {
  RunRecord run;
  run.id = std::string(32, 'a');
  return run;
}

std::vector<uint8_t> batchOf(const std::vector<Given>& changes, uint64_t sizeBefore, uint64_t sizeAfter) {
  std::vector<uint8_t> record;
  BatchEncoder batch(record, 7, "totals");
  batch.file("imerch.dbf", sizeBefore, sizeAfter);
  for (const Given& c : changes)
    batch.change(c.offset, reinterpret_cast<const uint8_t*>(c.after.data()),
                 reinterpret_cast<const uint8_t*>(c.before.data()), c.after.size(), c.before.size());
  batch.finish();
  std::vector<uint8_t> file = encodeRunRecord(aRun(), 1);
  file.insert(file.end(), record.begin(), record.end());
  return file;
}

TEST(RedoRecord, EachChangeDecodesWithItsBytesAndAnAppendAsOne) {
  const std::vector<Given> given{
      {5, "ab", "xy"},                 // a field far into the file
      {3'000'000'000ull, "c", "z"},    // past 4 GB
      {3'000'000'100ull, "de", "d"},   // running past the file's end: its first byte was in it
      {3'000'000'102ull, "fgh", ""},   // appended after it: a change of its own
      {3'000'000'105ull, "ij", ""},    // and the next append joins that one
  };
  const RedoContents read = decodeRedoFile(batchOf(given, 3'000'000'101ull, 3'000'000'107ull));
  ASSERT_EQ(read.batches.size(), 1u);
  EXPECT_FALSE(read.tail);
  const RedoBatch& b = read.batches[0];
  EXPECT_EQ(b.number, 7u);
  EXPECT_EQ(b.totals, "totals");
  ASSERT_EQ(b.files.size(), 1u);
  EXPECT_EQ(b.files[0].sizeBefore, 3'000'000'101ull);
  EXPECT_EQ(b.files[0].sizeAfter, 3'000'000'107ull);
  const std::vector<RedoChange>& c = b.files[0].changes;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].offset, 5u);
  EXPECT_EQ(c[0].after, text("ab"));
  EXPECT_EQ(c[0].before, text("xy"));
  EXPECT_EQ(c[1].offset, 3'000'000'000ull);
  EXPECT_EQ(c[1].before, text("z"));
  EXPECT_EQ(c[2].offset, 3'000'000'100ull);
  EXPECT_EQ(c[2].after, text("de"));
  EXPECT_EQ(c[2].before, text("d")) << "the bytes before only where the file reached";
  EXPECT_EQ(c[3].offset, 3'000'000'102ull);
  EXPECT_EQ(c[3].after, text("fghij"));
  EXPECT_TRUE(c[3].before.empty());
}

TEST(RedoRecord, AChangeCostsAFewBytesBesideItsOwn) {
  std::vector<Given> given;
  for (uint64_t r = 0; r < 1000; ++r) given.push_back({4096 + r * 160, "12345678", "abcdefgh"});
  const std::vector<uint8_t> file = batchOf(given, 1'000'000, 1'000'000);
  const size_t runRecord = batchOf({}, 0, 0).size();
  EXPECT_LE(file.size() - runRecord, 1000u * (16 + 4) + 8) << "the bytes after and before, and at most 4 more";
}

TEST(RedoRecord, ARecordCutAnywhereIsNotWhole) {
  const std::vector<uint8_t> file = batchOf({{5, "ab", "xy"}, {900, "cd", "zw"}}, 1000, 1000);
  const size_t whole = decodeRedoFile(file).wholeEnd;
  ASSERT_EQ(whole, file.size());
  for (size_t cut = encodeRunRecord(aRun(), 1).size() + 1; cut < file.size(); ++cut) {
    const RedoContents read = decodeRedoFile(std::vector<uint8_t>(file.begin(), file.begin() + cut));
    EXPECT_TRUE(read.tail) << cut;
    EXPECT_TRUE(read.batches.empty()) << cut;
  }
}

}  // namespace
}  // namespace vorn
