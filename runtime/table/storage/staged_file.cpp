#include "runtime/table/storage/staged_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/base/error.h"

namespace vorn {

namespace {

constexpr size_t kWriteChunk = 4 << 20;        // the most one write of apply() takes
constexpr uint64_t kJoinGap = 32 * 1024;        // unchanged bytes joined into a write rather than a write more

}  // namespace

StagedFile::StagedFile(platform::File file, size_t guardedHead, const char* what, std::vector<uint8_t> first)
    : file_(std::move(file)),
      name_(file_.name()),
      what_(what),
      cache_([this](uint8_t* buf, size_t n, uint64_t offset) { return file_.readAt(buf, n, offset); }) {
  fileSize_ = file_.size();
  size_ = fileSize_;
  // Mapped under the exclusive lock the owner took; a program that ignores the
  // lock and cuts the file shorter is caught by the mapping (checkUnchanged).
  if (auto map = platform::MappedFile::map(file_, fileSize_)) map_ = std::move(*map);
  if (!map_.isMapped()) cache_.seed(std::move(first), fileSize_);
  othersWrite_ = platform::othersCanWriteHeldFiles();
  head_.resize(static_cast<size_t>(std::min<uint64_t>(guardedHead, fileSize_)));
  readBase(head_.data(), head_.size(), 0);
}

void StagedFile::changedUnderUs(const std::string& how) {
  foreign_ = true;
  throw RuntimeError(ErrorKind::Corrupt,
                     std::string("another program changed the ") + what_ + " while this program held it: " + how)
      .inFile(name_);
}

void StagedFile::readBase(uint8_t* out, size_t n, uint64_t offset) const {
  if (n == 0) return;
  if (map_.covers(offset, n)) {
    std::memcpy(out, map_.data() + offset, n);
    return;
  }
  // The file held these bytes when this program last left it: it was cut shorter since.
  if (cache_.get(out, n, offset, fileSize_) < n)
    const_cast<StagedFile*>(this)->changedUnderUs("the file was cut shorter than its " + std::to_string(fileSize_) +
                                                  " bytes");
}

void StagedFile::readFresh(uint8_t* out, size_t n, uint64_t offset) {
  if (map_.covers(offset, n)) {
    std::memcpy(out, map_.data() + offset, n);
    if (map_.lost()) changedUnderUs("the file was cut shorter");
    return;
  }
  if (file_.readAt(out, n, offset) < n) changedUnderUs("the file was cut shorter");
}

size_t StagedFile::readAt(void* buf, size_t n, uint64_t offset) const {
  if (offset >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  auto* out = static_cast<uint8_t*>(buf);
  const uint64_t end = offset + n;
  const uint64_t baseEnd = std::min(end, fileSize_);
  if (offset < baseEnd) readBase(out, static_cast<size_t>(baseEnd - offset), offset);
  if (end > fileSize_) {
    const uint64_t from = std::max(offset, fileSize_);
    std::memset(out + (from - offset), 0, static_cast<size_t>(end - from));
  }
  if (blocks_.empty() || n == 0) return n;
  for (uint64_t number = offset / kBlock; number <= (end - 1) / kBlock; ++number) {
    const Block* b = find(number);
    if (!b) continue;
    const uint64_t start = number * kBlock;
    auto copy = [&](uint32_t lo, uint32_t hi) {
      const uint64_t from = std::max(offset, start + lo);
      const uint64_t to = std::min(end, start + hi);
      if (from < to)
        std::memcpy(out + (from - offset), at(*b, static_cast<uint32_t>(from - start)), static_cast<size_t>(to - from));
    };
    if (b->whole) {
      copy(0, kBlock);
    } else {
      for (int r = 0; r < b->changed.n; ++r) copy(b->changed.lo[r], b->changed.hi[r]);
    }
  }
  return n;
}

uint8_t* BlockHeap::allocate(size_t n) {
  constexpr size_t kChunk = 256 * 1024;
  n = (n + 15) / 16 * 16;
  if (chunks_.empty()) chunks_.emplace_back(new uint8_t[kChunk]);
  if (at_ + n > kChunk) {
    if (++chunk_ == chunks_.size()) chunks_.emplace_back(new uint8_t[kChunk]);
    at_ = 0;
  }
  uint8_t* p = chunks_[chunk_].get() + at_;
  at_ += n;
  return p;
}

StagedFile::Block& StagedFile::block(uint64_t number, bool& created) {
  if (Block* b = find(number)) {
    created = false;
    return *b;
  }
  created = true;
  const uint64_t start = number * kBlock;
  Block b{};
  b.number = number;
  b.baseLength = start < fileSize_ ? static_cast<uint16_t>(std::min<uint64_t>(kBlock, fileSize_ - start)) : 0;
  b.whole = b.baseLength == 0 || !map_.covers(start, b.baseLength);
  if (b.whole) {  // the file's bytes, then zeros past its end
    b.capacity = kBlock;
    b.data = allocate(2 * kBlock);
    readBase(b.data, b.baseLength, start);
    std::memset(b.data + b.baseLength, 0, kBlock - b.baseLength);
    std::memcpy(b.data + kBlock, b.data, b.baseLength);
  }
  if (slot_.size() <= number) slot_.resize(static_cast<size_t>(number) + 1 + slot_.size() / 2, 0);
  slot_[number] = static_cast<uint32_t>(blocks_.size() + 1);
  blocks_.push_back(b);
  if (b.whole) {  // reads of any of its bytes come from the block
    stagedBegin_ = std::min(stagedBegin_, start);
    stagedEnd_ = std::max(stagedEnd_, start + kBlock);
  }
  return blocks_.back();
}

void StagedFile::widen(Block& b, uint32_t lo, uint32_t hi) {
  if (b.data && lo >= b.windowAt && hi <= b.windowAt + b.capacity) return;
  const uint32_t from = b.data ? std::min<uint32_t>(lo, b.windowAt) : lo;
  const uint32_t to = b.data ? std::max<uint32_t>(hi, b.windowAt + b.capacity) : hi;
  // Twice as wide at least, so that a block changed bit by bit is moved a few times only.
  const uint32_t capacity = std::min<uint32_t>(kBlock, (std::max<uint32_t>(to - from, 2u * b.capacity) + 63) / 64 * 64);
  const uint32_t windowAt = std::min<uint32_t>(from, kBlock - capacity);
  uint8_t* data = allocate(2 * capacity);
  if (b.data) {  // what it held, at its place in the new window
    std::memcpy(data + (b.windowAt - windowAt), b.data, b.capacity);
    std::memcpy(data + capacity + (b.windowAt - windowAt), b.data + b.capacity, b.capacity);
  }
  b.data = data;
  b.windowAt = static_cast<uint16_t>(windowAt);
  b.capacity = static_cast<uint16_t>(capacity);
}

void StagedFile::dropBlocks() {
  for (const Block& b : blocks_) slot_[b.number] = 0;
  blocks_.clear();
  stagedBegin_ = UINT64_MAX;
  stagedEnd_ = 0;
  if (heap_ == &ownHeap_) ownHeap_.clear();
  heapUsed_ = 0;
  guards_.clear();
  guardBytes_.clear();
  if (!guarded_.empty()) std::fill(guarded_.begin(), guarded_.end(), 0);
}

bool StagedFile::newGuard(uint64_t offset) {
  if (guarded_.size() < 2 * (guards_.size() + 1)) {  // at most half full
    std::vector<uint64_t> old = std::move(guarded_);
    guarded_.assign(std::max<size_t>(64, old.size() * 2), 0);
    for (uint64_t key : old)
      if (key != 0)
        for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> 40;; ++i)
          if (guarded_[i & (guarded_.size() - 1)] == 0) {
            guarded_[i & (guarded_.size() - 1)] = key;
            break;
          }
  }
  const uint64_t key = offset + 1;
  for (size_t i = (key * 0x9E3779B97F4A7C15ull) >> 40;; ++i) {
    uint64_t& slot = guarded_[i & (guarded_.size() - 1)];
    if (slot == key) return false;
    if (slot == 0) {
      slot = key;
      return true;
    }
  }
}

void StagedFile::guard(uint64_t offset, size_t n) {
  if (!staging_ || !othersWrite_ || n == 0) return;
  if (map_.covers(offset, n)) {
    if (!newGuard(offset)) return;  // guarded since the last flush: those bytes count
    guards_.push_back(Guard{offset, static_cast<uint32_t>(n), guardBytes_.size()});
    guardBytes_.insert(guardBytes_.end(), map_.data() + offset, map_.data() + offset + n);
    return;
  }
  // Not mapped: its blocks are staged whole, their bytes in the file kept. One
  // staged here goes with the unit when the unit is taken back, as a changed one does.
  const uint64_t last = std::min(offset + n, fileSize_);
  for (uint64_t number = offset / kBlock; number * kBlock < last; ++number) {
    bool created = false;
    const Block& b = block(number, created);
    if (!created) continue;
    openUnit();
    undo_.push_back(Undo{number, true, b.changed, 0, 0, undoBytes_.size()});
  }
}

void StagedFile::writeAt(const void* buf, size_t n, uint64_t offset) {
  if (n == 0) return;
  if (foreign_) changedUnderUs("it was found changed before");
  if (!staging_) {
    checkUnchanged();
    try {
      file_.writeAt(buf, n, offset);
    } catch (const RuntimeError&) {
      // A write that failed part way (a full disk) may have grown the file: that growth is ours.
      try {
        const uint64_t now = file_.size();
        if (now > fileSize_ && now <= offset + n) size_ = fileSize_ = now;
        // ... and may have changed part of the header: those bytes are ours too.
        if (offset < head_.size()) readFresh(head_.data(), head_.size(), 0);
      } catch (const RuntimeError&) {
      }
      cache_.clear();
      throw;
    }
    written_ = unsynced_ = true;
    size_ = fileSize_ = std::max(size_, offset + n);
    cache_.put(offset, static_cast<const uint8_t*>(buf), n);
    if (offset < head_.size()) readAt(head_.data(), head_.size(), 0);
    return;
  }
  openUnit();
  const auto* in = static_cast<const uint8_t*>(buf);
  uint64_t pos = offset;
  size_t left = n;
  while (left > 0) {
    const uint64_t number = pos / kBlock;
    const auto at = static_cast<uint32_t>(pos % kBlock);
    const auto k = static_cast<uint32_t>(std::min<size_t>(left, kBlock - at));
    bool created = false;
    Block& b = block(number, created);
    undo_.push_back(Undo{number, created, b.changed, at, k, undoBytes_.size()});
    cover(b, at, at + k);
    stagedBegin_ = std::min(stagedBegin_, pos);
    stagedEnd_ = std::max(stagedEnd_, pos + k);
    uint8_t* bytes = this->at(b, at);
    if (!created) undoBytes_.insert(undoBytes_.end(), bytes, bytes + k);
    std::memcpy(bytes, in, k);
    pos += k;
    in += k;
    left -= k;
  }
  size_ = std::max(size_, offset + n);
}

void StagedFile::fillFromFile(Block& b, uint32_t from, uint32_t to) {
  if (from >= to) return;
  const uint32_t inFile = std::min<uint32_t>(std::max<uint32_t>(from, b.baseLength), to);
  readBase(at(b, from), inFile - from, b.number * kBlock + from);
  std::memset(at(b, inFile), 0, to - inFile);
  std::memcpy(originalAt(b, from), at(b, from), to - from);
}

void StagedFile::cover(Block& b, uint32_t at, uint32_t end) {
  // Ranges closer than this are joined: a range more costs more than the bytes between.
  constexpr uint32_t kJoinBytes = 16;
  const Ranges& c = b.changed;
  uint16_t lo[Ranges::kMax + 1], hi[Ranges::kMax + 1];
  int n = 0;
  int i = 0;
  for (; i < c.n && c.hi[i] + kJoinBytes < at; ++i, ++n) {  // the ranges before it
    lo[n] = c.lo[i];
    hi[n] = c.hi[i];
  }
  // It and the ranges it meets, as one; the bytes between them are the file's.
  uint32_t from = at, to = end;
  int met = i;
  for (; met < c.n && c.lo[met] <= to + kJoinBytes; ++met) {
    from = std::min<uint32_t>(from, c.lo[met]);
    to = std::max<uint32_t>(to, c.hi[met]);
  }
  if (!b.whole) {
    widen(b, std::min<uint32_t>(from, c.n > 0 ? c.lo[0] : from), std::max<uint32_t>(to, c.n > 0 ? c.hi[c.n - 1] : to));
    uint32_t held = from;
    for (int k = i; k < met; ++k) {
      fillFromFile(b, held, c.lo[k]);
      held = std::max<uint32_t>(held, c.hi[k]);
    }
    fillFromFile(b, held, to);
  }
  lo[n] = static_cast<uint16_t>(from);
  hi[n++] = static_cast<uint16_t>(to);
  for (int k = met; k < c.n; ++k, ++n) {  // the ranges after it
    lo[n] = c.lo[k];
    hi[n] = c.hi[k];
  }
  if (n > Ranges::kMax) {  // one too many: the two closest become one
    int best = 0;
    for (int k = 1; k + 1 < n; ++k)
      if (lo[k + 1] - hi[k] < lo[best + 1] - hi[best]) best = k;
    if (!b.whole) fillFromFile(b, hi[best], lo[best + 1]);
    hi[best] = hi[best + 1];
    for (int k = best + 1; k + 1 < n; ++k) {
      lo[k] = lo[k + 1];
      hi[k] = hi[k + 1];
    }
    --n;
  }
  Ranges& out = b.changed;
  out.n = static_cast<uint8_t>(n);
  std::copy(lo, lo + n, out.lo);
  std::copy(hi, hi + n, out.hi);
}

void StagedFile::endUnit() {
  undo_.clear();
  undoBytes_.clear();
  inUnit_ = false;
}

void StagedFile::undoUnit() {
  for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
    Block* b = find(u->block);
    if (!b) continue;
    if (u->created) {
      // Staged in this unit: every block staged after it was taken back before it,
      // so it is the last one.
      slot_[b->number] = 0;
      blocks_.pop_back();
      continue;
    }
    std::memcpy(at(*b, u->at), undoBytes_.data() + u->saved, u->n);
    b->changed = u->before;
  }
  if (inUnit_) size_ = unitSize_;
  endUnit();
}

void StagedFile::checkUnchanged() {
  if (foreign_) changedUnderUs("it was found changed before");
  if (map_.lost()) changedUnderUs("the file was cut shorter");
  if (platform::anyMappingLost()) {
    // Another file's pages are gone: what was read through them may have been
    // zeros, and these changes may stem from it.
    throw RuntimeError(ErrorKind::Corrupt, "another program changed a file while this program held it: " +
                                               platform::lostMappingFile() + " was cut shorter")
        .inFile(platform::lostMappingFile());
  }
  if (!othersWrite_) return;  // no other program can open the file
  const uint64_t now = file_.size();
  if (now != fileSize_)
    changedUnderUs("the file has " + std::to_string(now) + " bytes where this program left " +
                   std::to_string(fileSize_));
  // The bytes of the staged blocks as they were when staged: a block that holds
  // only its changed bytes, those; a whole one, all of its bytes in the file. A
  // run of adjacent whole blocks not mapped is read at once; where the first
  // run starts at the header, the header is checked from that read.
  std::vector<const Block*> order = sortedBlocks();
  const bool headInFirstRun = !order.empty() && order[0]->number == 0 && order[0]->whole &&
                              order[0]->baseLength >= head_.size() && !map_.covers(0, head_.size());
  std::vector<uint8_t> fresh(head_.size());
  if (!headInFirstRun) {
    readFresh(fresh.data(), fresh.size(), 0);
    if (fresh != head_) changedUnderUs("its header is not as this program left it");
  }
  for (const Guard& g : guards_) {
    if (!map_.covers(g.offset, g.n)) changedUnderUs("the file was cut shorter");
    if (std::memcmp(map_.data() + g.offset, guardBytes_.data() + g.at, g.n) != 0) differs(g.offset, g.n);
    if (map_.lost()) changedUnderUs("the file was cut shorter");
  }
  freshGaps_.clear();
  for (size_t i = 0; i < order.size();) {
    const Block& first = *order[i];
    const uint64_t start = first.number * kBlock;
    if (!first.whole) {
      for (int r = 0; r < first.changed.n; ++r) {
        const uint32_t lo = first.changed.lo[r];
        const uint32_t to = std::min<uint32_t>(first.changed.hi[r], first.baseLength);
        if (lo >= to) continue;
        if (!map_.covers(start + lo, to - lo)) changedUnderUs("the file was cut shorter");
        if (std::memcmp(map_.data() + start + lo, originalAt(first, lo), to - lo) != 0) differs(start + lo, to - lo);
        if (map_.lost()) changedUnderUs("the file was cut shorter");
      }
      ++i;
      continue;
    }
    // Whole blocks near each other are read at once, the file's bytes between
    // them with them: those bytes, read now, may then be written with the
    // blocks (one write for the run instead of one a block; see apply).
    size_t last = i;
    uint64_t end = start + first.baseLength;
    while (last + 1 < order.size() && order[last]->baseLength == kBlock) {
      const Block& next = *order[last + 1];
      const uint64_t nextStart = next.number * kBlock;
      if (!next.whole || next.baseLength == 0 || nextStart - end > kJoinGap || end - start >= kWriteChunk) break;
      ++last;
      end = nextStart + next.baseLength;
    }
    if (end > start) {
      fresh.resize(static_cast<size_t>(end - start));
      readFresh(fresh.data(), fresh.size(), start);
      if (start == 0 && headInFirstRun && !std::equal(head_.begin(), head_.end(), fresh.begin()))
        changedUnderUs("its header is not as this program left it");
      for (size_t k = i; k <= last; ++k) {
        const Block& b = *order[k];
        const uint64_t at = b.number * kBlock - start;
        if (std::memcmp(fresh.data() + at, originalAt(b, 0), b.baseLength) != 0) differs(b.number * kBlock, b.baseLength);
        if (k == last) break;
        const uint64_t gapAt = b.number * kBlock + kBlock, gap = order[k + 1]->number * kBlock - gapAt;
        if (gap == 0) continue;
        cache_.put(gapAt, fresh.data() + (gapAt - start), static_cast<size_t>(gap));
        freshGaps_.emplace_back(gapAt, gap);
      }
    }
    i = last + 1;
  }
}

std::vector<const StagedFile::Block*> StagedFile::sortedBlocks() const {
  std::vector<const Block*> order;
  order.reserve(blocks_.size());
  for (const Block& b : blocks_) order.push_back(&b);
  std::sort(order.begin(), order.end(), [](const Block* a, const Block* b) { return a->number < b->number; });
  return order;
}

void StagedFile::differs(uint64_t offset, size_t n) {
  changedUnderUs("bytes " + std::to_string(offset) + " to " + std::to_string(offset + n - 1) +
                 " are not as this program read them");
}

void StagedFile::forEachChange(
    const std::function<void(uint64_t, const uint8_t*, const uint8_t*, size_t, size_t)>& f) const {
  for (const Block* b : sortedBlocks())
    for (int r = 0; r < b->changed.n; ++r) {
      const uint32_t lo = b->changed.lo[r], hi = b->changed.hi[r];
      const uint32_t inFile = std::clamp<uint32_t>(b->baseLength, lo, hi);
      f(b->number * kBlock + lo, at(*b, lo), originalAt(*b, lo), hi - lo, inFile - lo);
    }
}

void StagedFile::apply() {
  if (foreign_) changedUnderUs("it was found changed before");
  // What each block writes: a whole one, all of its bytes in the file as it will
  // be; one that holds only its changed bytes, those.
  struct Piece {
    uint64_t offset;
    const uint8_t* bytes;
    size_t n;
    bool head;    // in the file's first block
    bool stored;  // into the mapping
  };
  std::vector<Piece> pieces;
  pieces.reserve(blocks_.size());
  for (const Block* b : sortedBlocks()) {
    const uint64_t start = b->number * kBlock;
    if (b->whole) {
      pieces.push_back(
          {start, b->data, static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - start)), b->number == 0, false});
      continue;
    }
    // A block is stored into the mapping whole or written whole: one of its
    // changes past the mapping (an append) takes the others with it.
    const bool stored = b->changed.n > 0 && map_.covers(start, b->changed.hi[b->changed.n - 1]);
    for (int r = 0; r < b->changed.n; ++r)
      pieces.push_back({start + b->changed.lo[r], at(*b, b->changed.lo[r]),
                        static_cast<size_t>(b->changed.hi[r] - b->changed.lo[r]), b->number == 0, stored});
  }
  // The pieces inside the mapping are stored into it (no system call: the
  // mapping is the file's page cache); the others go out in runs, one write a
  // run, small gaps of the file's own bytes joined in where they are at hand.
  // The file's first block goes last, so that a table's count never covers
  // appended records not yet written.
  auto writeRuns = [&](bool head) {
    std::vector<platform::File::Piece> run;
    std::vector<std::vector<uint8_t>> gaps;
    uint64_t runAt = 0, runEnd = 0;
    auto flushRun = [&] {
      if (run.empty()) return;
      file_.writeGathered(run, runAt);
      uint64_t at = runAt;
      for (const platform::File::Piece& piece : run) {  // the cache keeps the file's bytes
        cache_.put(at, static_cast<const uint8_t*>(piece.bytes), piece.n);
        at += piece.n;
      }
      run.clear();
      gaps.clear();
    };
    for (const Piece& p : pieces) {
      if (p.head != head || p.stored) continue;
      if (!run.empty()) {
        const uint64_t gap = p.offset - runEnd;
        const bool join = runEnd - runAt < kWriteChunk &&
                          (gap == 0 || (gap <= kJoinGap && p.offset <= fileSize_ &&
                                        baseAtHand(runEnd, static_cast<size_t>(gap))));
        if (!join) {
          flushRun();
        } else if (gap > 0) {
          if (map_.covers(runEnd, static_cast<size_t>(gap))) {
            run.push_back({map_.data() + runEnd, static_cast<size_t>(gap)});
          } else {
            gaps.emplace_back(static_cast<size_t>(gap));
            readBase(gaps.back().data(), gaps.back().size(), runEnd);
            run.push_back({gaps.back().data(), gaps.back().size()});
          }
        }
      }
      if (run.empty()) runAt = p.offset;
      run.push_back({p.bytes, p.n});
      runEnd = p.offset + p.n;
    }
    flushRun();
  };
  auto store = [&](bool head) {
    for (const Piece& p : pieces)
      if (p.head == head && p.stored) map_.store(p.offset, p.bytes, p.n);
    if (map_.lost()) changedUnderUs("the file was cut shorter");
  };
  writeRuns(false);
  store(false);
  writeRuns(true);
  store(true);
  written_ = written_ || !blocks_.empty();
  unsynced_ = unsynced_ || !blocks_.empty();
  fileSize_ = size_;
  dropBlocks();
  endUnit();
  freshGaps_.clear();
  readAt(head_.data(), head_.size(), 0);
}

void StagedFile::discard() {
  dropBlocks();
  freshGaps_.clear();
  size_ = fileSize_;
  endUnit();
}

void StagedFile::sync() {
  if (!unsynced_ || !file_.isOpen()) return;
  file_.sync();
  unsynced_ = false;
}

void StagedFile::syncForClose() {
  map_.unmap();
  sync();
}

void StagedFile::close() {
  dropBlocks();
  ownHeap_.release();
  map_.unmap();
  file_.close();
}

}  // namespace vorn
