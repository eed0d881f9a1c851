// The bytes of a file that is not mapped (Windows, a share that cannot map), as
// this program read them: chunks of 64 KiB, the least recently used let go past
// a budget. On a share every read is a round trip to the server; read through
// the cache, a table walked in index order or an index searched key by key is
// read about once, whatever the order of the walk.
//
// A miss reads one chunk, or, where the reads go on from the chunk read last
// (a table walked in its order), a run of chunks of up to 1 MiB in one read,
// straight into the buffer that keeps them.
// The owner keeps the cache true to the file: every write of its own is put
// into the chunks it falls in (put), and the cache is emptied where it cannot
// know the file's bytes any more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace vorn {

class ReadCache {
 public:
  static constexpr size_t kChunk = 64 * 1024;
  static constexpr size_t kReadOn = 16;  // chunks read at once where the reads go on
  static constexpr size_t kBudget = 32u << 20;

  // `read(buf, n, offset)` reads the file and returns the bytes it got.
  using Reader = std::function<size_t(uint8_t* buf, size_t n, uint64_t offset)>;
  explicit ReadCache(Reader read) : read_(std::move(read)) {}

  // Copies bytes offset .. offset + n - 1 of a file of `fileSize` bytes into out,
  // reading what is not cached. Returns how many there were (less only where the
  // file ends sooner than fileSize says).
  size_t get(uint8_t* out, size_t n, uint64_t offset, uint64_t fileSize);
  // Bytes offset .. offset + n - 1 where one read brought them all in, else
  // nullptr (nothing is read). Valid until the next get() that reads the file,
  // or clear(): an extent's buffer never moves while it is cached (it has room
  // for all its chunks from the read on), and the budget lets go of the least
  // recently used extent first, never of the one a view was taken from last.
  const uint8_t* view(uint64_t offset, size_t n) const {
    const Extent* e = find(offset / kChunk);
    if (!e) return nullptr;
    const uint64_t from = offset - e->first * kChunk;
    if (from + n > e->bytes.size()) return nullptr;
    e->used = ++clock_;
    last_ = const_cast<Extent*>(e);
    return e->bytes.data() + from;
  }
  // Whether bytes offset .. offset + n - 1 are all cached.
  bool holds(uint64_t offset, size_t n) const;
  // The file now holds `bytes` at offset (a write of this program's): the cached
  // chunks take them in; a chunk the write goes past the end of is let go.
  void put(uint64_t offset, const uint8_t* bytes, size_t n);
  void clear();
  // The bytes the cache holds now.
  size_t held() const { return held_; }
  // The file's first bytes, read already (by the opener, for the header): the
  // first chunk when they are all of it (kChunk bytes, or the whole file).
  void seed(std::vector<uint8_t> first, uint64_t fileSize);

 private:
  // What one read brought in: chunks first .. first + count - 1, read at once
  // into one buffer (shorter at the file's end).
  struct Extent {
    uint64_t first = 0;
    size_t count = 0;
    mutable uint64_t used = 0;  // when last used, for the budget
    std::vector<uint8_t> bytes;
  };
  Extent* find(uint64_t number) const {
    if (last_ && number >= last_->first && number < last_->first + last_->count) return last_;
    auto it = index_.find(number);
    return it == index_.end() ? nullptr : it->second;
  }
  // Reads chunks number .. number + count - 1 (fewer past the file's end).
  void load(uint64_t number, size_t count, uint64_t fileSize);
  void drop(Extent& e);  // lets it go (its buffer is kept for the next read)

  Reader read_;
  std::vector<std::unique_ptr<Extent>> extents_;
  std::unordered_map<uint64_t, Extent*> index_;  // the cached chunks by number
  mutable Extent* last_ = nullptr;               // the extent used last
  size_t held_ = 0;                              // bytes the extents hold
  mutable uint64_t clock_ = 0;
  uint64_t lastLoaded_ = UINT64_MAX;  // the last chunk a miss read
};

}  // namespace vorn
