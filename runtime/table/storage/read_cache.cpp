/*
 * Keeps the bytes of a file in extents, each filled by one read, and finds them by chunk number.
 * get() walks the wanted range, calls load() on a miss and copies from the extent found; put() and
 * seed() bring in bytes the program has already. An extent with a count of 0 is free and waits
 * with its buffer for load() to use it again. held_ must stay the sum of the buffers' sizes, so
 * whatever resizes one adjusts it too.
 */
#include "runtime/table/storage/read_cache.h"

#include <algorithm>
#include <cstring>

namespace vorn {

void ReadCache::drop(Extent& e) {
  for (uint64_t n = e.first; n < e.first + e.count; ++n) {
    auto it = index_.find(n);
    if (it != index_.end() && it->second == &e) index_.erase(it);
  }
  if (last_ == &e) last_ = nullptr;
  held_ -= e.bytes.size();
  e.bytes.clear();
  e.count = 0;
  e.used = 0;
}

void ReadCache::load(uint64_t number, size_t count, uint64_t fileSize) {
  // A chunk is in one extent only: the read stops short of one cached already.
  for (size_t k = 1; k < count; ++k)
    if (index_.count(number + k) != 0) {
      count = k;
      break;
    }
  const uint64_t start = number * kChunk;
  // In a file of 100,000 bytes, 16 chunks from chunk 1 start at 65,536 and want only the 34,464
  // bytes left; count below then comes out as 1.
  const size_t want = start < fileSize ? static_cast<size_t>(std::min<uint64_t>(count * kChunk, fileSize - start)) : 0;
  // Within the budget: the least recently used extents go; a free one is reused.
  while (held_ + want > kBudget && held_ > 0) {
    Extent* oldest = nullptr;
    for (const auto& e : extents_)
      if (e->count > 0 && (!oldest || e->used < oldest->used)) oldest = e.get();
    if (!oldest) break;
    drop(*oldest);
  }
  Extent* e = nullptr;
  for (const auto& free : extents_)
    if (free->count == 0 && (!e || free->bytes.capacity() > e->bytes.capacity())) e = free.get();
  if (!e) e = extents_.emplace_back(std::make_unique<Extent>()).get();
  e->bytes.reserve(count * kChunk);  // room for appends into its last chunk: the buffer never moves
  e->bytes.resize(want);
  const size_t got = want > 0 ? read_(e->bytes.data(), want, start) : 0;
  e->bytes.resize(got);
  e->first = number;
  // Never 0, as that marks a free extent: a read that got nothing still leaves this chunk indexed,
  // with no bytes, and get() stops there.
  e->count = std::max<size_t>(1, (got + kChunk - 1) / kChunk);
  e->used = ++clock_;
  held_ += got;
  for (uint64_t n = number; n < number + e->count; ++n) index_[n] = e;
  lastLoaded_ = number + e->count - 1;
}

size_t ReadCache::get(uint8_t* out, size_t n, uint64_t offset, uint64_t fileSize) {
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const uint64_t number = at / kChunk;
    Extent* e = find(number);
    if (!e) {
      // Going on from the chunk read last: a run of them in one read.
      const bool readingOn = lastLoaded_ != UINT64_MAX && number == lastLoaded_ + 1;
      const uint64_t lastWanted = (offset + n - 1) / kChunk;
      // With chunk 4 loaded last, a miss on chunk 5 asks for chunks 5 to 20, even for a few bytes.
      load(number, std::max<size_t>(readingOn ? kReadOn : 1, static_cast<size_t>(lastWanted - number + 1)), fileSize);
      e = find(number);
      if (!e) break;
    }
    e->used = ++clock_;
    last_ = e;
    const uint64_t from = at - e->first * kChunk;
    if (from >= e->bytes.size()) break;  // the file ends here
    const size_t k = static_cast<size_t>(std::min<uint64_t>(n - done, e->bytes.size() - from));
    std::memcpy(out + done, e->bytes.data() + from, k);
    done += k;
    if (e->bytes.size() < e->count * kChunk && from + k == e->bytes.size()) break;  // the file's end
  }
  return done;
}

bool ReadCache::holds(uint64_t offset, size_t n) const {
  for (uint64_t number = offset / kChunk; n > 0 && number <= (offset + n - 1) / kChunk; ++number) {
    const Extent* e = find(number);
    if (!e) return false;
    const uint64_t end = std::min<uint64_t>(offset + n, (number + 1) * kChunk);
    // Measured against the bytes, not the count, since the last chunk may be only partly there.
    if (end - e->first * kChunk > e->bytes.size()) return false;
  }
  return true;
}

void ReadCache::put(uint64_t offset, const uint8_t* bytes, size_t n) {
  for (uint64_t number = offset / kChunk; n > 0 && number <= (offset + n - 1) / kChunk; ++number) {
    Extent* e = find(number);
    if (!e) continue;
    const uint64_t base = e->first * kChunk;
    const uint64_t from = std::max(offset, number * kChunk);
    const uint64_t to = std::min<uint64_t>(offset + n, (number + 1) * kChunk);
    if (to - base > e->bytes.size()) {
      // With 1,000 bytes cached, a write at 1,000 is appended, while one at 1,200 would leave 200
      // bytes that were never read.
      if (from - base > e->bytes.size()) {  // past its end with a gap: let it go
        drop(*e);
        continue;
      }
      held_ += static_cast<size_t>(to - base) - e->bytes.size();
      e->bytes.resize(static_cast<size_t>(to - base));
    }
    std::memcpy(e->bytes.data() + (from - base), bytes + (from - offset), static_cast<size_t>(to - from));
  }
}

void ReadCache::seed(std::vector<uint8_t> first, uint64_t fileSize) {
  // Bytes of any other length are not a complete first chunk; with chunk 0 cached already, a
  // second extent for it would break the rule load() keeps.
  if (first.size() != std::min<uint64_t>(kChunk, fileSize) || find(0)) return;
  Extent& e = *extents_.emplace_back(std::make_unique<Extent>());
  e.first = 0;
  e.count = 1;
  e.used = ++clock_;
  e.bytes = std::move(first);
  e.bytes.reserve(kChunk);  // as load(): the buffer never moves
  held_ += e.bytes.size();
  index_[0] = &e;
}

void ReadCache::clear() {
  extents_.clear();
  index_.clear();
  last_ = nullptr;
  held_ = 0;
  // Without this, a miss on the chunk after the old one would still count as reading on.
  lastLoaded_ = UINT64_MAX;
}

}  // namespace vorn
