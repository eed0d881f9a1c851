// The read cache of a file that is not mapped: whatever the order of the reads
// and of this program's own writes, a read gives the file's bytes as they are,
// and a file read on in its order is read a run of chunks at a time.
#include "runtime/table/storage/read_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace vorn {
namespace {

constexpr size_t kChunk = ReadCache::kChunk;

// A file in memory: its bytes, and how many reads were made of it.
struct FakeFile {
  std::vector<uint8_t> bytes;
  int reads = 0;
  ReadCache::Reader reader() {
    return [this](uint8_t* buf, size_t n, uint64_t offset) {
      ++reads;
      if (offset >= bytes.size()) return size_t{0};
      const size_t k = std::min<size_t>(n, bytes.size() - offset);
      std::memcpy(buf, bytes.data() + offset, k);
      return k;
    };
  }
};

FakeFile fileOf(size_t size, unsigned seed) {
  FakeFile f;
  f.bytes.resize(size);
  std::mt19937 random(seed);
  for (uint8_t& b : f.bytes) b = static_cast<uint8_t>(random());
  return f;
}

// Reads, and writes that go to the file and then into the cache, at random
// places (jumps, reads going on, appends), over a file bigger than the budget.
TEST(ReadCacheTest, EveryReadGivesTheFilesBytesAsTheyAreNow) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FakeFile file = fileOf(ReadCache::kBudget + 40 * kChunk + 123, seed);
    ReadCache cache(file.reader());
    std::mt19937 random(seed * 7919);
    uint64_t at = 0;
    for (int step = 0; step < 20000; ++step) {
      const unsigned what = random() % 10;
      const uint64_t size = file.bytes.size();
      if (what < 3) {
        at += random() % (3 * kChunk);  // going on
      } else if (what < 5) {
        at = random() % size;  // a jump
      } else if (what < 6) {
        at = at + random() % (8 * kChunk) - std::min<uint64_t>(at, 4 * kChunk);  // a jump nearby
      } else if (what < 7) {
        at = (at / kChunk + 1) * kChunk - random() % 64;  // across a chunk's end
      }
      at = std::min<uint64_t>(at, size - 1);
      const size_t n = 1 + random() % (random() % 4 == 0 ? 3 * kChunk : 300);
      if (what == 9) {  // a write of this program's: the file's bytes, then the cache's
        std::vector<uint8_t> bytes(n);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        const uint64_t where = random() % 8 == 0 ? size : at;  // now and then an append
        if (where + n > file.bytes.size()) file.bytes.resize(where + n);
        std::memcpy(file.bytes.data() + where, bytes.data(), n);
        cache.put(where, bytes.data(), n);
        continue;
      }
      std::vector<uint8_t> got(n);
      const size_t k = cache.get(got.data(), n, at, size);
      ASSERT_EQ(k, std::min<uint64_t>(n, size - at)) << "step " << step << " at " << at;
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(k),
                             file.bytes.begin() + static_cast<std::ptrdiff_t>(at)))
          << "step " << step << ": " << n << " bytes at " << at;
    }
  }
}

TEST(ReadCacheTest, AFileReadInItsOrderIsReadARunOfChunksAtATimeAndOnceOnly) {
  FakeFile file = fileOf(64 * kChunk + 5, 3);
  ReadCache cache(file.reader());
  std::vector<uint8_t> record(160);
  for (int pass = 0; pass < 2; ++pass)
    for (uint64_t at = 0; at + record.size() <= file.bytes.size(); at += record.size())
      ASSERT_EQ(cache.get(record.data(), record.size(), at, file.bytes.size()), record.size());
  // One chunk, then runs of kReadOn; the second pass is all in the cache.
  EXPECT_LE(file.reads, static_cast<int>(1 + 64 / ReadCache::kReadOn + 1));
}

}  // namespace
}  // namespace vorn
