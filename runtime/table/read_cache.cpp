/*
 * Serves file reads from memory in chunks of kChunk bytes, at most kBudget / kChunk of them,
 * reusing the one used longest ago. get walks the chunks a request spans and has load fetch an
 * absent one through read_; put copies written bytes into chunks already held, so that later reads
 * see them. A chunk shorter than kChunk marks the end of the file, and get stops there.
 */
#include "runtime/table/read_cache.h"

#include <algorithm>
#include <cstring>

namespace vorn {

ReadCache::Chunk& ReadCache::slot() {
  if (chunks_.size() < kBudget / kChunk) {
    // Held by pointer, since index_ and last_ keep chunk addresses that must survive the vector
    // growing.
    chunks_.push_back(std::make_unique<Chunk>());
    return *chunks_.back();
  }
  Chunk* oldest = chunks_.front().get();
  for (const auto& c : chunks_)
    if (c->used < oldest->used) oldest = c.get();
  // The old number leaves index_ before the chunk is reused, or a lookup would return another
  // chunk's bytes.
  index_.erase(oldest->number);
  if (last_ == oldest) last_ = nullptr;
  return *oldest;
}

void ReadCache::load(uint64_t number, size_t count, uint64_t fileSize) {
  const uint64_t start = number * kChunk;
  const size_t want = start < fileSize ? static_cast<size_t>(std::min<uint64_t>(count * kChunk, fileSize - start)) : 0;
  std::vector<uint8_t> bytes(want);
  const size_t got = want > 0 ? read_(bytes.data(), want, start) : 0;
  // When nothing was read, the first pass still stores an empty chunk, which get finds and takes
  // as the file's end.
  for (size_t i = 0; i * kChunk < got || (i == 0 && got == 0); ++i) {
    if (find(number + i)) continue;
    Chunk& c = slot();
    c.number = number + i;
    c.used = ++clock_;
    const size_t from = i * kChunk;
    const size_t n = from < got ? std::min(kChunk, got - from) : 0;
    c.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                   bytes.begin() + static_cast<std::ptrdiff_t>(from + n));
    index_[c.number] = &c;
  }
  // Starting at chunk 5 with two and a half chunks read, this is 5 + 3 - 1 = 7; a miss on chunk 8
  // then counts as reading on.
  lastLoaded_ = number + std::max<size_t>(1, (got + kChunk - 1) / kChunk) - 1;
}

size_t ReadCache::get(uint8_t* out, size_t n, uint64_t offset, uint64_t fileSize) {
  size_t done = 0;
  while (done < n) {
    const uint64_t at = offset + done;
    const uint64_t number = at / kChunk;
    Chunk* c = find(number);
    if (!c) {
      // Going on from the chunk read last: a run of them in one read.
      const bool readingOn = lastLoaded_ != UINT64_MAX && number == lastLoaded_ + 1;
      const uint64_t lastWanted = (offset + n - 1) / kChunk;
      load(number, std::max<size_t>(readingOn ? kReadOn : 1, static_cast<size_t>(lastWanted - number + 1)), fileSize);
      c = find(number);
      if (!c) break;
    }
    c->used = ++clock_;
    last_ = c;
    const size_t from = static_cast<size_t>(at - number * kChunk);
    if (from >= c->bytes.size()) break;  // the file ends here
    const size_t k = std::min(n - done, c->bytes.size() - from);
    std::memcpy(out + done, c->bytes.data() + from, k);
    done += k;
    if (c->bytes.size() < kChunk && from + k == c->bytes.size()) break;  // the file's last chunk
  }
  return done;
}

bool ReadCache::holds(uint64_t offset, size_t n) const {
  for (uint64_t number = offset / kChunk; n > 0 && number <= (offset + n - 1) / kChunk; ++number) {
    const Chunk* c = find(number);
    if (!c) return false;
    const uint64_t end = std::min<uint64_t>(offset + n, (number + 1) * kChunk);
    if (end - number * kChunk > c->bytes.size()) return false;
  }
  return true;
}

void ReadCache::put(uint64_t offset, const uint8_t* bytes, size_t n) {
  for (uint64_t number = offset / kChunk; n > 0 && number <= (offset + n - 1) / kChunk; ++number) {
    Chunk* c = find(number);
    if (!c) continue;
    const uint64_t chunkStart = number * kChunk;
    const uint64_t from = std::max(offset, chunkStart);
    const uint64_t to = std::min<uint64_t>(offset + n, chunkStart + kChunk);
    if (to - chunkStart > c->bytes.size()) {
      // With 100 bytes held, a write at 100 extends the chunk, but one at 150 would leave bytes
      // 100 to 149 unknown. The dropped chunk gets use 0, so slot() takes it first.
      if (from - chunkStart > c->bytes.size()) {  // past its end with a gap: let it go
        index_.erase(c->number);
        if (last_ == c) last_ = nullptr;
        c->used = 0;
        c->number = UINT64_MAX;
        continue;
      }
      c->bytes.resize(static_cast<size_t>(to - chunkStart));
    }
    std::memcpy(c->bytes.data() + (from - chunkStart), bytes + (from - offset), static_cast<size_t>(to - from));
  }
}

void ReadCache::seed(std::vector<uint8_t> first, uint64_t fileSize) {
  // A shorter first chunk would pass for the end of the file, and a chunk 0 already held is kept.
  if (first.size() != std::min<uint64_t>(kChunk, fileSize) || find(0)) return;
  Chunk& c = slot();
  c.number = 0;
  c.used = ++clock_;
  c.bytes = std::move(first);
  index_[0] = &c;
}

void ReadCache::clear() {
  chunks_.clear();
  index_.clear();
  last_ = nullptr;
  lastLoaded_ = UINT64_MAX;
}

}  // namespace vorn
