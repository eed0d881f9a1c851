// The B-tree under many changes: order, splits and merges at every level, seeks,
// unique keys, the cursor across changes, free pages used again.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "tests/ntx/ntx_support.h"

namespace vorn::ntxtest {
namespace {

// Keys of 100 characters: 8 keys per page, so a few thousand keys make a deep tree.
constexpr uint32_t kWidth = 100;
using Model = std::set<std::pair<std::string, uint32_t>>;

// Pads to four digits so that text order is number order: 42 gives "0042" and sorts before "0100".
// The min keeps the unsigned subtraction from wrapping when a number has more than four digits.
std::string keyText(int n) {
  std::string s = std::to_string(n);
  return std::string(4 - std::min<size_t>(4, s.size()), '0') + s;
}

// Checks the index in two ways against the model: by the list verify() returns and by walking the
// cursor. The model's pairs sort by key and then by record number, so equal keys must come in
// record-number order too. An ASSERT here leaves only this helper; the calling test runs on.
void expectMatches(NtxIndex& index, const Model& model, uint32_t recordCount) {
  // The sizes are compared first because the loop below indexes entries by the model's count.
  auto entries = index.verify(recordCount);
  ASSERT_EQ(entries.size(), model.size());
  size_t i = 0;
  for (const auto& [k, r] : model) {
    ASSERT_EQ(entries[i].key, k) << "entry " << i;
    ASSERT_EQ(entries[i].recno, r) << "entry " << i;
    ++i;
  }
  // The cursor walks the same entries.
  i = 0;
  auto it = model.begin();
  // Record number 0 ends the walk, as the numbers start at 1. The check against model.end() stops
  // a cursor that yields too many entries before the iterator is read; the count after the loop
  // catches one that yields too few.
  for (uint32_t r = index.first(); r; r = index.next(), ++it, ++i) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(r, it->second);
    ASSERT_EQ(index.currentKey(), it->first);
  }
  EXPECT_EQ(i, model.size());
}

// Counts levels by going down the leftmost path. Bytes 4 to 7 of the file hold the root's offset;
// the 16-bit number at page + 2 is where the page's first entry lies, and that entry starts with
// its child page, 0 in a leaf. A root without children gives 1. It reads the file itself while the
// index may be open, so it relies on changes having reached the file.
size_t depthOf(const std::string& path) {
  auto b = readFile(path);
  size_t depth = 1;
  uint32_t page = get32(b, 4);
  for (;;) {
    uint32_t child = get32(b, page + get16(b, page + 2));
    if (child == 0) return depth;
    page = child;
    ++depth;
  }
}

uint32_t read32(std::ifstream& in, uint32_t at) {
  // Zeroed, so that a read which gets nothing returns 0, the value that ends the walk in
  // freeCount.
  uint8_t b[4] = {};
  in.seekg(at);
  in.read(reinterpret_cast<char*>(b), 4);
  return vorn::get32(b);
}

// Follows the chain of free pages: the header's word at byte 8 names the first, and each free page
// begins with the offset of the next, 0 at the end. It reads just these words, not the whole file,
// since one test calls it before each of 1000 inserts.
size_t freeCount(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  size_t n = 0;
  for (uint32_t p = read32(in, 8); p != 0; p = read32(in, p)) ++n;
  return n;
}

TEST(NtxTree, RandomInsertsKeepOrderAndEveryRecordOnce) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  // The builder gets no keys, so every entry of this tree comes from insert().
  buildKeys(path, kWidth, {});
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  std::mt19937 rng(7);
  std::vector<uint32_t> recnos(4000);
  for (uint32_t i = 0; i < recnos.size(); ++i) recnos[i] = i + 1;
  std::shuffle(recnos.begin(), recnos.end(), rng);
  Model model;
  for (uint32_t r : recnos) {
    // 4000 records over 600 keys make about seven records per key. With 8 keys to a page, runs of
    // equal keys often cross a page boundary.
    std::string k = padded(keyText(static_cast<int>(rng() % 600)), kWidth);  // many equal keys
    index->insert(k, r);
    model.insert({k, r});
  }
  // With 8 keys and 9 children in every page, three levels hold at most 8 + 72 + 648 = 728 keys,
  // so 4000 keys need a fourth.
  EXPECT_GE(depthOf(path), 4u);
  expectMatches(*index, model, 4000);

  // Seeks find the first of equal keys, also by a shorter key, and nothing for keys not there.
  for (int n = 0; n < 600; ++n) {
    std::string k = padded(keyText(n), kWidth);
    // Record number 0 is below all real ones, so lower_bound lands on the key's first record, or
    // on a later key when this one was never drawn.
    auto first = model.lower_bound({k, 0});
    uint32_t r = index->seek(keyText(n));
    if (first == model.end() || first->first != k) {
      EXPECT_EQ(r, 0u) << n;
      // A seek that fails leaves the cursor on no entry, not on the next greater key.
      EXPECT_EQ(index->currentKey(), "");
      continue;
    }
    ASSERT_EQ(r, first->second) << n;
    // The walk from the seek visits that key's records in record-number order.
    auto it = first;
    for (; it != model.end() && it->first == k; ++it) {
      ASSERT_EQ(r, it->second);
      r = index->next();
    }
    // One step past the last equal key must reach the first record of the next key, or 0 at the
    // end of the index.
    EXPECT_EQ(r, it == model.end() ? 0u : it->second);
  }
  uint32_t r = index->seek("01");  // a prefix: the first key starting with it
  // The model's search key is "01" filled with blanks. A blank sorts before a digit, so
  // lower_bound finds the first key of the form 01xx.
  EXPECT_EQ(r, model.lower_bound({padded("01", kWidth), 0})->second);
  // The keys run from 0000 to 0599, so none starts with 9, and next() after the failed seek has
  // nowhere to go on from.
  EXPECT_EQ(index->seek("9"), 0u);
  EXPECT_EQ(index->next(), 0u);
  // position() finds exact entries only.
  auto some = *std::next(model.begin(), 1234);
  EXPECT_TRUE(index->position(some.first, some.second));
  EXPECT_EQ(index->currentRecno(), some.second);
  // The key exists but record 4001 was never inserted, so a match on the key alone would wrongly
  // succeed.
  EXPECT_FALSE(index->position(some.first, 4001));
}

// Each insert lands at the same edge of the tree, right or left, so the splits all happen there
// instead of being spread as with random keys.
TEST(NtxTree, InsertsInAscendingAndDescendingOrder) {
  for (bool ascending : {true, false}) {
    TempDir dir;
    std::string path = dir.file("t.ntx");
    buildKeys(path, kWidth, {});
    auto index = NtxIndex::open(path, keyFields(kWidth), {});
    Model model;
    for (int i = 0; i < 1500; ++i) {
      // In the descending pass record 1 gets key 1499 and record 1500 gets key 0, so an order by
      // record number would show up as wrong.
      int n = ascending ? i : 1499 - i;
      std::string k = padded(keyText(n), kWidth);
      index->insert(k, static_cast<uint32_t>(i + 1));
      model.insert({k, static_cast<uint32_t>(i + 1)});
    }
    expectMatches(*index, model, 1500);
  }
}

TEST(NtxTree, UniqueIndexKeepsTheFirstInsertOfEachKey) {
  TempDir dir;
  std::string path = dir.file("u.ntx");
  // The builder marks the index unique; open() is not told, so the flag checked below comes from
  // the file.
  buildKeys(path, kWidth, {{"0005", 900}}, true);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  ASSERT_TRUE(index->unique());
  std::mt19937 rng(3);
  Model model{{padded("0005", kWidth), 900}};
  std::set<std::string> seen{padded("0005", kWidth)};
  for (uint32_t r = 1; r <= 2000; ++r) {
    std::string k = padded(keyText(static_cast<int>(rng() % 400)), kWidth);
    index->insert(k, r);
    // The set accepts a key once, so the model takes only its first record. "0005" is already
    // there with record 900, and later inserts of it with lower numbers must not replace that.
    if (seen.insert(k).second) model.insert({k, r});
  }
  expectMatches(*index, model, 2000);
  EXPECT_EQ(index->seek("0005"), 900u);
}

// Invariant 7 (docs/invariants.md).
TEST(NtxTree, RemovalsKeepTheTreeValid) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  std::mt19937 rng(11);
  std::vector<std::pair<std::string, uint32_t>> start;
  Model model;
  for (uint32_t r = 1; r <= 3000; ++r) {
    std::string k = padded(keyText(static_cast<int>(rng() % 500)), kWidth);
    start.push_back({k, r});
    model.insert({k, r});
  }
  buildKeys(path, kWidth, start);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  expectMatches(*index, model, 3000);

  // Remove in random order, with some inserts between, checking now and then.
  std::vector<std::pair<std::string, uint32_t>> order(model.begin(), model.end());
  std::shuffle(order.begin(), order.end(), rng);
  uint32_t nextRecno = 3001;
  for (size_t i = 0; i < order.size(); ++i) {
    index->remove(order[i].first, order[i].second);
    model.erase(order[i]);
    // Adds 400 entries, records 3001 to 3400, so that pages split as well as merge. They are not
    // in order, so this loop leaves them in the index.
    if (i % 5 == 0 && i < 2000) {
      std::string k = padded(keyText(static_cast<int>(rng() % 500)), kWidth);
      index->insert(k, nextRecno);
      model.insert({k, nextRecno++});
    }
    // A full check walks the whole tree, so it runs once in 250 removals.
    if (i % 250 == 0) expectMatches(*index, model, nextRecno);
  }
  expectMatches(*index, model, nextRecno);
  // What the inserts added goes too: an empty index.
  for (auto entry : Model(model)) {
    // The loop runs over a copy of the model, because erasing the entry it stands on would
    // invalidate its iterator.
    index->remove(entry.first, entry.second);
    model.erase(entry);
  }
  expectMatches(*index, model, nextRecno);
  EXPECT_EQ(index->first(), 0u);
  // An emptied tree must have shrunk back to a lone root page.
  EXPECT_EQ(depthOf(path), 1u);
}

TEST(NtxTree, CursorGoesOnAfterChanges) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (int i = 0; i < 300; ++i) keys.push_back({keyText(i * 2), static_cast<uint32_t>(i + 1)});
  buildKeys(path, kWidth, keys);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  // The builder's keys are the even numbers, and 100 is the one at i = 50, so its record is 51.
  ASSERT_EQ(index->seek("0100"), 51u);
  for (int i = 0; i < 200; ++i) index->insert(keyText(i * 2 + 1), static_cast<uint32_t>(301 + i));  // splits
  // Splits move entries between pages, so the cursor has to stay with its entry and not with a
  // place in a page.
  EXPECT_EQ(index->currentRecno(), 51u);
  EXPECT_EQ(index->next(), 301u + 50);  // "0101"
  // Removes the entry right after the cursor, which stands on "0101".
  index->remove(keyText(102), 52);
  EXPECT_EQ(index->next(), 301u + 51);  // "0103": "0102" is gone
}

TEST(NtxTree, FreedPagesAreUsedBeforeTheFileGrows) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  std::vector<std::pair<std::string, uint32_t>> keys;
  for (int i = 0; i < 2000; ++i) keys.push_back({keyText(i), static_cast<uint32_t>(i + 1)});
  buildKeys(path, kWidth, keys);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  for (int i = 0; i < 1500; ++i) index->remove(keyText(i), static_cast<uint32_t>(i + 1));
  // Checks the tree itself before the free pages are counted.
  index->verify(2000);
  size_t freePages = freeCount(path);
  // With few free pages the loop below could pass without showing that they are used again.
  ASSERT_GT(freePages, 100u);
  // A change needs at most two new pages per level and one for a new root.
  const size_t mostPerChange = 2 * depthOf(path) + 3;
  uint64_t size = std::filesystem::file_size(path);
  for (int i = 0; i < 1000; ++i) {
    size_t before = freeCount(path);
    // The record numbers are those of removed keys, and the new keys sort after all others, so the
    // tree grows at its right edge.
    index->insert(keyText(5000 + i), static_cast<uint32_t>(i + 1));
    uint64_t now = std::filesystem::file_size(path);
    // Growth is allowed only if the free list was nearly used up before this insert, hence the
    // count taken ahead of it. At a depth of 4 the limit is 11 pages.
    if (now > size) {
      EXPECT_LT(before, mostPerChange) << "insert " << i << " grew the file with " << before << " free";
    }
    size = now;
  }
  index->verify(2000);
}

TEST(NtxTree, BuilderFillsPagesAndSortsKeys) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  std::mt19937 rng(5);
  std::vector<std::pair<std::string, uint32_t>> keys;
  Model model;
  for (uint32_t r = 1; r <= 8000; ++r) {
    std::string k = keyText(static_cast<int>(rng() % 3000));
    // The builder gets the short key and the model the padded one, so a match shows that the
    // builder pads to the key width.
    keys.push_back({k, r});
    model.insert({padded(k, kWidth), r});
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  buildKeys(path, kWidth, keys);
  auto index = NtxIndex::open(path, keyFields(kWidth), {});
  expectMatches(*index, model, 8000);
  // Every page other than the root holds at least half the maximum.
  auto b = readFile(path);
  uint32_t root = get32(b, 4);
  // Page 0 is the header, so the walk starts at 1024. A page's first 16-bit number is its key
  // count. The root is left out because it may hold fewer than 4 keys.
  for (size_t page = 1024; page < b.size(); page += 1024) {
    if (page == root) continue;
    EXPECT_GE(get16(b, page), 4) << "page " << page;
    EXPECT_LE(get16(b, page), 8) << "page " << page;
  }
}

TEST(NtxTree, BuilderOfEveryCountUpToAFewLevels) {
  // Small counts exercise the cut of each level: one page, two, a root over three ...
  for (uint32_t count : {0u, 1u, 7u, 8u, 9u, 10u, 13u, 17u, 50u, 61u, 62u, 63u, 64u, 500u}) {
    TempDir dir;
    std::string path = dir.file("t.ntx");
    std::vector<std::pair<std::string, uint32_t>> keys;
    Model model;
    // 8 keys fill one page. With 9, one key goes up to a root and the other 8 make two leaves of
    // 4, the least a leaf may hold; 17 is the most for two leaves, 8 + 1 + 8.
    for (uint32_t r = 1; r <= count; ++r) {
      keys.push_back({keyText(static_cast<int>(r)), r});
      model.insert({padded(keyText(static_cast<int>(r)), kWidth), r});
    }
    buildKeys(path, kWidth, keys);
    auto index = NtxIndex::open(path, keyFields(kWidth), {});
    SCOPED_TRACE(count);
    expectMatches(*index, model, count);
  }
}

TEST(NtxTree, UniqueBuilderKeepsTheLowestRecordOfEachKey) {
  TempDir dir;
  std::string path = dir.file("u.ntx");
  // "a" comes with record 9 first and keeps 3, so the builder goes by the lowest number, whereas
  // insert() on a unique index keeps the first to arrive.
  buildKeys(path, 10, {{"b", 5}, {"a", 9}, {"b", 2}, {"a", 3}, {"c", 1}}, true);
  auto index = NtxIndex::open(path, keyFields(10), {});
  auto entries = index->verify(9);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].recno, 3u);
  EXPECT_EQ(entries[1].recno, 2u);
  EXPECT_EQ(entries[2].recno, 1u);
}

TEST(NtxTree, SecondOpenIsRefusedWhileTheFirstHoldsTheFile) {
  TempDir dir;
  std::string path = dir.file("t.ntx");
  buildKeys(path, 10, {{"a", 1}});
  auto first = NtxIndex::open(path, keyFields(10), {});
  RuntimeError e = thrown([&] { NtxIndex::open(path, keyFields(10), {}); });
  EXPECT_EQ(e.kind, ErrorKind::Open);
  EXPECT_EQ(e.description, "held by another process");
  // The error carries the bare file name, not the path given to open().
  EXPECT_EQ(e.file, "t.ntx");
  // close() alone must release the file, as the object itself lives on to the end of the test.
  first->close();
  EXPECT_NO_THROW(NtxIndex::open(path, keyFields(10), {}));
}

TEST(NtxTree, KeysOfRecordsThroughTheExpression) {
  TempDir dir;
  std::string path = dir.file("repcus.ntx");
  NtxBuilder builder(path, "STR(CUS)", cusFields());
  // 37 and 11 share no factor, so 50 records cover all the numbers 1 to 11 in mixed order; record
  // 1 gets 37 % 11 + 1 = 5.
  for (int r = 1; r <= 50; ++r) builder.add(cusRecord((r * 37) % 11 + 1).data(), static_cast<uint32_t>(r));
  builder.finish();
  auto index = NtxIndex::open(path, cusFields(), "repairs");
  EXPECT_EQ(index->expression(), "STR(CUS)");
  EXPECT_EQ(index->keySize(), 5);
  EXPECT_EQ(index->keyOf(cusRecord(42).data()), "   42");
  uint32_t r = index->seek("    7");
  ASSERT_NE(r, 0u);
  // The record's number is worked out again from the builder's formula, so the seek is checked
  // without naming the record. Record 7 is one that fits: 259 % 11 + 1 = 7.
  EXPECT_EQ(index->keyOf(cusRecord((static_cast<int>(r) * 37) % 11 + 1).data()), "    7");
  index->insert(index->keyOf(cusRecord(42).data()), 51);
  // No built record has 42, so the seek can only find the new entry.
  EXPECT_EQ(index->seek("   42"), 51u);
}

}  // namespace
}  // namespace vorn::ntxtest
