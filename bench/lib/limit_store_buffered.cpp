// The limit program's tables where the engine maps nothing (Windows): the file
// read into memory in reads of 1 MiB, the changed 4 KiB blocks written back in
// runs (blocks up to 64 KiB apart joined, their unchanged bytes written as they
// are), at most 1 MiB a write, then one flush. Through the engine's file layer,
// so that a call costs here what it costs vorn.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "bench/lib/limit_store.h"
#include "runtime/base/error.h"
#include "runtime/platform/file.h"

namespace vorn::bench {

namespace {
constexpr size_t kBlock = 4096;
constexpr size_t kRead = 1 << 20;       // one read
constexpr size_t kMaxWrite = 1 << 20;   // one write at most
constexpr size_t kJoinGap = 16;         // changed blocks this many blocks apart or nearer share a write
}  // namespace

struct LimitStore::System {
  platform::File file;
  std::vector<uint8_t> bytes;
  std::vector<bool> dirty;  // per block
};

LimitStore::LimitStore(const std::string& path) : system_(std::make_unique<System>()), path_(path) {
  try {
    system_->file = platform::File::open(path, platform::File::Mode::ReadWrite);
    size_ = static_cast<size_t>(system_->file.size());
    system_->bytes.resize(size_);
    for (size_t at = 0; at < size_; at += kRead) {
      const size_t want = std::min(kRead, size_ - at);
      if (system_->file.readAt(system_->bytes.data() + at, want, at) != want)
        throw std::runtime_error("cannot read " + path);
    }
  } catch (const RuntimeError& e) {
    throw std::runtime_error("cannot open " + path + ": " + e.what());
  }
  system_->dirty.assign((size_ + kBlock - 1) / kBlock, false);
  data_ = system_->bytes.data();
}

LimitStore::~LimitStore() = default;

void LimitStore::changed(size_t offset, size_t n) {
  if (n == 0) return;
  for (size_t b = offset / kBlock; b <= (offset + n - 1) / kBlock; ++b) system_->dirty[b] = true;
}

void LimitStore::finish(const uint8_t* appended, size_t n, uint64_t at) {
  try {
    platform::File& f = system_->file;
    if (n > 0) f.writeAt(appended, n, at);
    const std::vector<bool>& dirty = system_->dirty;
    const size_t blocks = dirty.size();
    for (size_t b = 0; b < blocks;) {
      if (!dirty[b]) {
        ++b;
        continue;
      }
      size_t end = b + 1;  // one past the run's last changed block
      for (size_t next = end; next < blocks && next - b < kMaxWrite / kBlock && next - end <= kJoinGap; ++next)
        if (dirty[next]) end = next + 1;
      const size_t from = b * kBlock, to = std::min(end * kBlock, size_);
      f.writeAt(data_ + from, to - from, from);
      b = end;
    }
    f.sync();
  } catch (const RuntimeError& e) {
    throw std::runtime_error("cannot write " + path_ + ": " + e.what());
  }
}

}  // namespace vorn::bench
