// Damaged index files: each is refused with a Corrupt error naming the file,
// whether the damage shows at open, in a walk or in a check of the whole tree.
#include <gtest/gtest.h>

#include "tests/ntx/ntx_support.h"

namespace vorn::ntxtest {
namespace {

constexpr uint32_t kWidth = 100;  // 8 keys a page
constexpr uint32_t kRecords = 200;

// File offsets of one page at each level, read back from the built file so that the damages can
// aim at a known page, and the file's length for offsets that must fall outside it.
struct Shape {
  uint32_t root, branch, leaf;  // the root, its first child, that child's first child
  uint64_t size;
};

// A three-level index of 200 keys "0001" ... "0200".
Shape buildThreeLevels(const std::string& path) {
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t r = 1; r <= kRecords; ++r) {
    std::string k = std::to_string(r);
    // Padding to four digits makes the byte order of the keys the order of the record numbers;
    // unpadded, "10" would sort before "2".
    keys.push_back({std::string(4 - k.size(), '0') + k, r});
  }
  buildKeys(path, kWidth, keys);
  auto b = readFile(path);
  Shape s;
  s.size = b.size();
  // The header holds the root's offset at byte 4. A page starts with a 16-bit key count, then
  // 16-bit slots giving each item's place within the page; an item is a 32-bit child offset, a
  // 32-bit record number and the key. Reading the item of slot 0 therefore yields the first child.
  s.root = get32(b, 4);
  s.branch = get32(b, s.root + get16(b, s.root + 2));
  s.leaf = get32(b, s.branch + get16(b, s.branch + 2));
  EXPECT_EQ(get32(b, s.leaf + get16(b, s.leaf + 2)), 0u) << "the fixture has three levels";
  return s;
}

// File offset of the item that slot i of the page names. The child is at the result itself, the
// record number 4 bytes on and the key 8 bytes on; i may equal the key count, for the item holding
// the rightmost child.
size_t slotAt(const std::vector<uint8_t>& b, uint32_t page, unsigned i) { return page + get16(b, page + 2 + 2 * i); }

// One way to spoil a good three-level file, and what the error must then say. The edit changes the
// bytes in memory; the test writes them back.
struct Damage {
  const char* name;
  void (*edit)(std::vector<uint8_t>& b, const Shape& s);
  const char* says;     // part of the description
  bool namesPage;       // the description gives the page's offset
  // A function, since the offsets are known only once the index is built; null where no particular
  // page is expected in the error.
  uint32_t (*page)(const Shape& s);
};

uint32_t rootPage(const Shape& s) { return s.root; }
uint32_t branchPage(const Shape& s) { return s.branch; }
uint32_t leafPage(const Shape& s) { return s.leaf; }

// Each edit aims at one rule. With 8 keys a page the slot table has nine slots and ends at byte
// 20, so an item at 4 lies inside the table, and one at 1000 would end at 1000 + 108 = 1108, past
// the 1024 bytes of the page. Record 201 is the first beyond the table's 200, and '9' at the start
// of the third key puts it above the keys that follow.
const Damage kDamages[] = {
    {"bad signature", [](auto& b, auto&) { put16(b, 0, 5); }, "signature 5", false, nullptr},
    {"key size not matching its expression",
     [](auto& b, auto&) {
       // Both sizes change together, 99 + 8 = 107, so that the item size still agrees with the key
       // size and the mismatch with the expression is what gets reported.
       put16(b, 14, 99);
       put16(b, 12, 107);
     },
     "key size is 99", false, nullptr},
    {"item size not key size + 8", [](auto& b, auto&) { put16(b, 12, 100); }, "item size 100", false, nullptr},
    {"maximum keys too many for the page", [](auto& b, auto&) { put16(b, 18, 20); }, "does not fit", false, nullptr},
    {"root outside the file", [](auto& b, auto& s) { put32(b, 4, static_cast<uint32_t>(s.size + 1024)); },
     "root page offset", false, nullptr},
    {"root not on a page boundary", [](auto& b, auto& s) { put32(b, 4, s.root + 100); }, "root page offset", false,
     nullptr},
    {"free list outside the file", [](auto& b, auto& s) { put32(b, 8, static_cast<uint32_t>(s.size)); },
     "free page offset", false, nullptr},
    {"unique flag neither 0 nor 1", [](auto& b, auto&) { b[278] = 7; }, "unique flag 7", false, nullptr},
    {"key expression without its end",
     [](auto& b, auto&) { std::fill(b.begin() + 22, b.begin() + 278, 'K'); }, "not terminated", false, nullptr},
    {"count above the maximum", [](auto& b, auto& s) { put16(b, s.leaf, 9); }, "key count 9 above the maximum 8",
     true, leafPage},
    {"child outside the file", [](auto& b, auto& s) { put32(b, slotAt(b, s.root, 1), 1024 * 1000); },
     "child page offset 1024000", true, rootPage},
    {"child not on a page boundary", [](auto& b, auto& s) { put32(b, slotAt(b, s.branch, 0), s.leaf + 1); },
     "child page offset", true, branchPage},
    {"a cycle back to the root", [](auto& b, auto& s) { put32(b, slotAt(b, s.branch, 0), s.root); }, "", true,
     nullptr},
    {"a page pointing at itself", [](auto& b, auto& s) { put32(b, slotAt(b, s.branch, 1), s.branch); },
     "child page offset", true, branchPage},
    {"leaf and branch entries mixed", [](auto& b, auto& s) { put32(b, slotAt(b, s.leaf, 1), s.root); },
     "mixes leaf and branch", true, leafPage},
    {"overlapping slots", [](auto& b, auto& s) { put16(b, s.leaf + 4, get16(b, s.leaf + 2) + 1); }, "overlap", true,
     leafPage},
    {"slot over the slot table", [](auto& b, auto& s) { put16(b, s.leaf + 2 + 2 * 8, 4); }, "outside the item area",
     true, leafPage},
    {"slot past the page end", [](auto& b, auto& s) { put16(b, s.leaf + 2 + 2 * 8, 1000); }, "outside the item area",
     true, leafPage},
    {"record number 0", [](auto& b, auto& s) { put32(b, slotAt(b, s.leaf, 0) + 4, 0); }, "record number 0", true,
     leafPage},
    {"record number past the table", [](auto& b, auto& s) { put32(b, slotAt(b, s.leaf, 0) + 4, 201); },
     "past the table's 200 records", true, leafPage},
    {"keys out of order", [](auto& b, auto& s) { b[slotAt(b, s.leaf, 2) + 8] = '9'; }, "out of order", true,
     leafPage},
    {"an empty page below the root", [](auto& b, auto& s) { put16(b, s.leaf, 0); }, "", true, nullptr},
    {"file cut short", [](auto& b, auto&) { b.resize(b.size() - 1024); }, "outside the file", false, nullptr},
    {"file shorter than its header", [](auto& b, auto&) { b.resize(600); }, "shorter than its header", false,
     nullptr},
};

class NtxDamage : public ::testing::TestWithParam<Damage> {};

// Invariant 9 (docs/invariants.md).
TEST_P(NtxDamage, IsCorruptNamingTheFile) {
  const Damage& d = GetParam();
  TempDir dir;
  std::string path = dir.file("repcus.ntx");
  Shape s = buildThreeLevels(path);
  auto b = readFile(path);
  d.edit(b, s);
  writeFile(path, b);

  // The first step that throws ends the sequence, so a case passes wherever its damage shows.
  // Damage to the header can stop the open; a record number past the table needs verify, which is
  // the step given the record count.
  RuntimeError e = thrown([&] {
    auto index = NtxIndex::open(path, keyFields(kWidth), {});
    for (uint32_t r = index->first(); r; r = index->next()) {}
    index->seek("0150");
    index->verify(kRecords);
  });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt) << e.message();
  // The error carries the bare file name, though the index was opened by its full path.
  EXPECT_EQ(e.file, "repcus.ntx");
  EXPECT_NE(e.description.find(d.says), std::string::npos) << e.description;
  if (d.namesPage) {
    EXPECT_NE(e.description.find("index page at offset"), std::string::npos) << e.description;
    EXPECT_TRUE(e.offset.has_value()) << "the page's offset travels with the error";
  } else {
    // Damage that belongs to no single page must not come with an offset.
    EXPECT_FALSE(e.offset.has_value());
  }
  if (d.page) {
    // The colon closes the number: without it, offset 1024 would also be found in "offset 10240".
    EXPECT_NE(e.description.find("offset " + std::to_string(d.page(s)) + ":"), std::string::npos) << e.description;
    EXPECT_EQ(e.offset, std::optional<uint64_t>(d.page(s)));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NtxDamage, ::testing::ValuesIn(kDamages), [](const auto& info) {
  std::string name;
  // Test names may hold only letters, digits and underscores, so "bad signature" becomes
  // "bad_signature". Two names differing only in punctuation would collide.
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

// A change on a damaged tree stops with the error and writes nothing.
// Invariant 9 (docs/invariants.md).
// A page is checked once while its bytes stay as they were checked: one that
// another program damages after the check, read again once the page cache has
// let it go, is checked again and refused.
TEST(NtxDamageChange, APageDamagedAfterItsCheckIsRefusedWhenReadAgain) {
  // The test writes to the file through a second handle while the index has it open, which some
  // platforms do not allow.
  if (!platform::othersCanWriteHeldFiles()) GTEST_SKIP() << "no other program can write a file held here";
  TempDir dir;
  const std::string path = dir.file("repcus.ntx");
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (uint32_t r = 1; r <= 600; ++r) {  // some 90 pages of 8 keys: more than the page cache holds
    const std::string k = std::to_string(r);
    keys.push_back({std::string(4 - k.size(), '0') + k, r});
  }
  buildKeys(path, kWidth, keys);
  const auto b = readFile(path);
  // A child offset of 0 marks a leaf, so the loop follows slot 0 down until it meets one. This is
  // the page that holds "0001".
  uint32_t leaf = get32(b, 4);  // down from the root to the first leaf
  while (get32(b, leaf + get16(b, leaf + 2)) != 0) leaf = get32(b, leaf + get16(b, leaf + 2));

  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  uint32_t walked = 0;
  // The first full walk reads the pages while they are still good, so the damage made later meets
  // a page that has already passed its check.
  for (uint32_t r = index->first(); r; r = index->next()) ++walked;
  ASSERT_EQ(walked, 600u);
  // This seek brings the first leaf back into the cache, which is why another full walk has to
  // follow before the damage is made.
  EXPECT_EQ(index->seek("0001"), 1u) << "read again unchanged: found as before";
  for (uint32_t r = index->first(); r; r = index->next()) {}  // the first leaf leaves the cache
  {
    // The block closes this handle before the next seek. Only the leaf's key count changes, low
    // byte first; the header stays as it was.
    platform::File theirs = platform::File::open(path, platform::File::Mode::ReadWrite);
    const uint8_t count[2] = {9, 0};  // above the page's maximum of 8
    theirs.writeAt(count, 2, leaf);
  }
  const RuntimeError e = thrown([&] { index->seek("0001"); });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt) << e.message();
  EXPECT_NE(e.description.find("key count 9 above the maximum 8"), std::string::npos) << e.description;
  EXPECT_EQ(e.offset, std::optional<uint64_t>(leaf));
}

TEST(NtxDamageChange, InsertIntoDamagedTreeWritesNothing) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  Shape s = buildThreeLevels(path);
  auto b = readFile(path);
  // The key count of the first leaf goes above the maximum of 8. The header is left alone, so the
  // open below succeeds and the error comes from the insert.
  put16(b, s.leaf, 9);
  writeFile(path, b);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  // "0000" sorts before "0001", so the way down for the insert ends at the damaged first leaf.
  RuntimeError e = thrown([&] { index->insert("0000", 300); });
  EXPECT_EQ(e.kind, ErrorKind::Corrupt);
  // Closed before the comparison, so that anything written on closing would show as well.
  index->close();
  EXPECT_EQ(readFile(path), b);
}

// Invariant 9 (docs/invariants.md).
TEST(NtxDamageChange, UnknownKeyExpressionIsBadKeyNamingIndexAndExpression) {
  TempDir dir;
  std::string path = dir.file("cjcusnum.ntx");
  buildThreeLevels(path);
  auto b = readFile(path);
  const std::string expr = "VAL(KEY)";
  // The expression has bytes 22 to 277 of the header. Clearing them all first removes the old text
  // and leaves a zero after the new one, without which the error would be about a missing end.
  std::fill(b.begin() + 22, b.begin() + 278, 0);
  std::copy(expr.begin(), expr.end(), b.begin() + 22);
  writeFile(path, b);
  RuntimeError e = thrown([&] { NtxIndex::open(path, keyFields(kWidth), {}); });
  EXPECT_EQ(e.kind, ErrorKind::BadKey);
  EXPECT_EQ(e.file, "cjcusnum.ntx");
  EXPECT_NE(e.description.find("VAL(KEY)"), std::string::npos) << e.description;
}

// A file that is not there has its own kind of error, apart from the Corrupt of a file that is
// there but damaged.
TEST(NtxDamageChange, MissingFileIsNoFile) {
  TempDir dir;
  RuntimeError e = thrown([&] { NtxIndex::open(dir.file("nothere.ntx"), keyFields(kWidth), {}); });
  EXPECT_EQ(e.kind, ErrorKind::NoFile);
}

}  // namespace
}  // namespace vorn::ntxtest
