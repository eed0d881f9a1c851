// The bytes of NTX files as written: header, key pages, in-place inserts and removals.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/ntx/ntx_support.h"

namespace vorn::ntxtest {
namespace {

TEST(NtxFormat, BuilderWritesHeaderAndLeafByteForByte) {
  TempDir dir;
  std::string path = dir.file("repcus.ntx");
  NtxBuilder builder(path, "STR(CUS)", cusFields());
  builder.add(cusRecord(7).data(), 1);
  builder.add(cusRecord(3).data(), 2);
  builder.add(cusRecord(12).data(), 3);
  builder.finish();

  auto b = readFile(path);
  ASSERT_EQ(b.size(), 2048u);
  EXPECT_EQ(get16(b, 0), 6);      // signature
  EXPECT_EQ(get16(b, 2), 1);      // version
  EXPECT_EQ(get32(b, 4), 1024u);  // root
  EXPECT_EQ(get32(b, 8), 0u);     // free list
  EXPECT_EQ(get16(b, 12), 13);    // item size
  EXPECT_EQ(get16(b, 14), 5);     // key size
  EXPECT_EQ(get16(b, 16), 0);     // key decimals
  EXPECT_EQ(get16(b, 18), 66);    // 1022 / 15 - 1 = 67, rounded down to even
  EXPECT_EQ(get16(b, 20), 33);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[22])), "STR(CUS)");
  EXPECT_EQ(b[278], 0);

  const size_t page = 1024, items = 2 + 2 * 67;
  EXPECT_EQ(get16(b, page), 3);
  for (size_t i = 0; i < 67; ++i) ASSERT_EQ(get16(b, page + 2 + 2 * i), items + 13 * i) << "slot " << i;
  struct Expected {
    uint32_t recno;
    const char* key;
  } expected[] = {{2, "    3"}, {1, "    7"}, {3, "   12"}};
  for (size_t i = 0; i < 3; ++i) {
    size_t at = page + items + 13 * i;
    EXPECT_EQ(get32(b, at), 0u);
    EXPECT_EQ(get32(b, at + 4), expected[i].recno);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[at + 8]), 5), expected[i].key);
  }
  size_t holder = page + items + 13 * 3;
  EXPECT_EQ(get32(b, holder), 0u);
  EXPECT_EQ(get32(b, holder + 4), 0u);
}

TEST(NtxFormat, UniqueFlagAndMaxKeysForWideKeys) {
  TempDir dir;
  std::string path = dir.file("u.ntx");
  buildKeys(path, 100, {}, true);
  auto b = readFile(path);
  EXPECT_EQ(b[278], 1);
  EXPECT_EQ(get16(b, 14), 100);
  EXPECT_EQ(get16(b, 12), 108);
  EXPECT_EQ(get16(b, 18), 8);  // 1022 / 110 - 1 = 8
  EXPECT_EQ(get16(b, 20), 4);
  EXPECT_EQ(get16(b, 1024), 0);  // an empty root leaf
}

// A page with the unused slots in an unusual order, as another writer may leave it;
// an insert takes the slot slot[n + 1] names and shifts the table, a removal puts the
// freed slot just past the rightmost child's item.
TEST(NtxFormat, InPlaceChangesShiftTheSlotTableAndKeepOtherItems) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  buildKeys(path, 100, {{"b", 1}, {"d", 2}, {"f", 3}});
  auto b = readFile(path);
  const size_t page = 1024;
  // Reverse the unused slots 4..8 and put recognisable bytes in them.
  std::vector<uint16_t> unused;
  for (size_t i = 4; i <= 8; ++i) unused.push_back(get16(b, page + 2 + 2 * i));
  for (size_t i = 4; i <= 8; ++i) put16(b, page + 2 + 2 * i, unused[8 - i]);
  writeFile(path, b);
  std::vector<uint16_t> before(9);
  for (size_t i = 0; i <= 8; ++i) before[i] = get16(b, page + 2 + 2 * i);

  auto a = bytesAfter(path, 100, [](NtxIndex& index) { index.insert("c", 9); });
  EXPECT_EQ(get16(a, page), 4);
  std::vector<uint16_t> want = {before[0], before[4], before[1], before[2], before[3],
                                before[5], before[6], before[7], before[8]};
  for (size_t i = 0; i <= 8; ++i) EXPECT_EQ(get16(a, page + 2 + 2 * i), want[i]) << "slot " << i;
  EXPECT_EQ(get32(a, page + before[4] + 4), 9u);
  EXPECT_EQ(a[page + before[4] + 8], 'c');
  for (size_t i : {0, 1, 2})  // the items that were there keep every byte
    EXPECT_EQ(0, std::memcmp(&a[page + before[i]], &b[page + before[i]], 108)) << "item " << i;
  EXPECT_EQ(get16(a, 2), get16(b, 2) + 1);  // one change, one new version
  EXPECT_TRUE(std::equal(a.begin() + 12, a.begin() + 1024, b.begin() + 12));

  auto r = bytesAfter(path, 100, [](NtxIndex& index) { index.remove("b", 1); });
  EXPECT_EQ(get16(r, page), 3);
  std::vector<uint16_t> wantAfter = {want[1], want[2], want[3], want[4], want[0],
                                     want[5], want[6], want[7], want[8]};
  for (size_t i = 0; i <= 8; ++i) EXPECT_EQ(get16(r, page + 2 + 2 * i), wantAfter[i]) << "slot " << i;
}

// The version counts the changes of the tree, one a key put in, not the opens
// that make them: keys put in over two opens (a run stopped part way and run
// again) leave the file one open with the same keys leaves, byte for byte.
// Keys 100 wide, eight to a page: the later keys split pages and the root.
TEST(NtxFormat, TheVersionCountsTheChangesHoweverManyOpensMakeThem) {
  TempDir dir;
  const std::string once = dir.file("once.ntx"), twice = dir.file("twice.ntx");
  writeFile(twice, builtWithNumberedKeys(once, 6));
  auto keys = [](uint32_t from, uint32_t to) {
    return [=](NtxIndex& index) {
      for (uint32_t i = from; i <= to; ++i) index.insert("k" + std::to_string(i), i);
    };
  };
  const std::vector<uint8_t> whole = bytesAfter(once, 100, keys(7, 30));
  bytesAfter(twice, 100, keys(7, 12));
  const std::vector<uint8_t> split = bytesAfter(twice, 100, keys(13, 30));
  EXPECT_EQ(get16(whole, 2), 1 + 24);
  EXPECT_GT(whole.size(), 3 * 1024u) << "no page was split";
  EXPECT_TRUE(split == whole) << "versions " << get16(split, 2) << " and " << get16(whole, 2);
}

// Invariant 4 (docs/invariants.md).
TEST(NtxFormat, HeaderBytesBeyondTheKnownFieldsAreKept) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  auto b = builtWithNumberedKeys(path, 40);
  for (size_t i = 279; i < 1024; ++i) b[i] = static_cast<uint8_t>(i * 7);
  b[21] = 0x12;  // a half other than max / 2 is kept too
  writeFile(path, b);
  {
    auto index = NtxIndex::open(path, keyFields(100), {});
    for (uint32_t i = 41; i <= 200; ++i) index->insert("k" + std::to_string(i), i);  // splits, a new root
    for (uint32_t i = 1; i <= 150; ++i) index->remove("k" + std::to_string(i), i);   // merges, free pages
    index->verify(200);
  }
  auto a = readFile(path);
  EXPECT_NE(get32(a, 4), get32(b, 4));
  EXPECT_GT(get16(a, 2), get16(b, 2));
  EXPECT_TRUE(std::equal(a.begin() + 12, a.begin() + 1024, b.begin() + 12));
}

// Invariant 4 (docs/invariants.md).
TEST(NtxFormat, UnchangedIndexKeepsEveryByte) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  auto b = builtWithNumberedKeys(path, 100);
  {
    auto index = NtxIndex::open(path, keyFields(100), {});
    for (uint32_t r = index->first(); r; r = index->next()) {}
    index->seek("k5");
    index->insert("k5", 5);     // there already
    index->remove("zz", 3);     // not there
    index->close();
  }
  EXPECT_EQ(readFile(path), b);
}

TEST(NtxFormat, OlderSignatureIsRead) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  buildKeys(path, 10, {{"a", 1}});
  auto b = readFile(path);
  put16(b, 0, 3);
  writeFile(path, b);
  auto index = NtxIndex::open(path, keyFields(10), {});
  EXPECT_EQ(index->first(), 1u);
}

}  // namespace
}  // namespace vorn::ntxtest
