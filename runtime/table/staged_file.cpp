#include "runtime/table/staged_file.h"

#include <algorithm>
#include <cstring>

#include "runtime/error.h"

namespace vorn {

namespace {

constexpr size_t kSequentialWindow = 1 << 20;  // reading on from the last window: one read per MiB
constexpr size_t kJumpWindow = 16 * 1024;      // a jump (index order, a goto): a small window
constexpr size_t kWriteChunk = 4 << 20;        // the most one write of apply() takes
constexpr uint64_t kJoinGap = 32 * 1024;        // unchanged bytes joined into a write rather than a write more

}  // namespace

StagedFile::StagedFile(platform::File file, size_t guardedHead, const char* what)
    : file_(std::move(file)), name_(file_.name()), what_(what) {
  fileSize_ = file_.size();
  size_ = fileSize_;
  // Mapped under the exclusive lock the owner took; a program that ignores the
  // lock and cuts the file shorter is caught by the mapping (checkUnchanged).
  if (auto map = platform::MappedFile::map(file_, fileSize_)) map_ = std::move(*map);
  keepOriginals_ = platform::othersCanWriteHeldFiles();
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
  if (offset < windowAt_ || offset + n > windowAt_ + windowLength_) {
    // Reading on, or jumping forward by less than a window (a walk in index
    // order over a table kept in about that order): a big window.
    const bool sequential =
        windowLength_ > 0 && offset >= windowAt_ && offset <= windowAt_ + windowLength_ + kSequentialWindow;
    const uint64_t start = offset / kBlock * kBlock;
    size_t want = std::max(sequential ? kSequentialWindow : kJumpWindow, static_cast<size_t>(offset - start) + n);
    want = static_cast<size_t>(std::min<uint64_t>(want, fileSize_ - start));
    if (window_.size() < want) window_.resize(std::max(want, sequential ? kSequentialWindow : kJumpWindow));
    windowLength_ = 0;
    const size_t got = file_.readAt(window_.data(), want, start);
    windowAt_ = start;
    windowLength_ = got;
    // The file held these bytes when this program last left it: it was cut shorter since.
    if (offset + n > start + got)
      const_cast<StagedFile*>(this)->changedUnderUs("the file was cut shorter than its " + std::to_string(fileSize_) +
                                                    " bytes");
  }
  std::memcpy(out, window_.data() + (offset - windowAt_), n);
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
  for (auto it = blocks_.lower_bound(offset / kBlock); it != blocks_.end() && it->first <= (end - 1) / kBlock; ++it) {
    const uint64_t start = it->first * kBlock;
    const uint64_t from = std::max(offset, start);
    const uint64_t to = std::min(end, start + kBlock);
    std::memcpy(out + (from - offset), it->second.bytes.get() + (from - start), static_cast<size_t>(to - from));
  }
  return n;
}

StagedFile::Block& StagedFile::block(uint64_t number, bool& created) {
  auto it = blocks_.find(number);
  created = it == blocks_.end();
  if (!created) return it->second;
  Block b;
  b.bytes.reset(new uint8_t[kBlock]);  // the file's bytes, then zeros past its end
  const uint64_t start = number * kBlock;
  b.baseLength = start < fileSize_ ? static_cast<uint32_t>(std::min<uint64_t>(kBlock, fileSize_ - start)) : 0;
  readBase(b.bytes.get(), b.baseLength, start);
  std::memset(b.bytes.get() + b.baseLength, 0, kBlock - b.baseLength);
  if (keepOriginals_) {
    b.original.reset(new uint8_t[b.baseLength > 0 ? b.baseLength : 1]);
    std::memcpy(b.original.get(), b.bytes.get(), b.baseLength);
  }
  if (marked_.size() <= number) marked_.resize(static_cast<size_t>(number) + 1 + marked_.size() / 2, 0);
  marked_[number] = 1;
  return blocks_.emplace(number, std::move(b)).first->second;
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
      windowLength_ = 0;
      throw;
    }
    written_ = unsynced_ = true;
    size_ = fileSize_ = std::max(size_, offset + n);
    if (offset < windowAt_ + windowLength_ && offset + n > windowAt_) windowLength_ = 0;
    if (offset < head_.size()) readAt(head_.data(), head_.size(), 0);
    return;
  }
  if (!inUnit_) {
    inUnit_ = true;
    unitSize_ = size_;
  }
  const auto* in = static_cast<const uint8_t*>(buf);
  uint64_t pos = offset;
  size_t left = n;
  while (left > 0) {
    const uint64_t number = pos / kBlock;
    const auto at = static_cast<uint32_t>(pos % kBlock);
    const auto k = static_cast<uint32_t>(std::min<size_t>(left, kBlock - at));
    bool created = false;
    Block& b = block(number, created);
    undo_.push_back(Undo{number, created, b.lo, b.hi, at, k, undoBytes_.size()});
    if (!created) undoBytes_.insert(undoBytes_.end(), b.bytes.get() + at, b.bytes.get() + at + k);
    std::memcpy(b.bytes.get() + at, in, k);
    b.lo = std::min(b.lo, at);
    b.hi = std::max(b.hi, at + k);
    pos += k;
    in += k;
    left -= k;
  }
  size_ = std::max(size_, offset + n);
}

void StagedFile::endUnit() {
  undo_.clear();
  undoBytes_.clear();
  inUnit_ = false;
}

void StagedFile::undoUnit() {
  for (auto u = undo_.rbegin(); u != undo_.rend(); ++u) {
    auto it = blocks_.find(u->block);
    if (it == blocks_.end()) continue;
    if (u->created) {
      unmark(it->first);
      blocks_.erase(it);
      continue;
    }
    std::memcpy(it->second.bytes.get() + u->at, undoBytes_.data() + u->saved, u->n);
    it->second.lo = u->lo;
    it->second.hi = u->hi;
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
  if (!keepOriginals_) return;  // no other program can open the file
  const uint64_t now = file_.size();
  if (now != fileSize_)
    changedUnderUs("the file has " + std::to_string(now) + " bytes where this program left " +
                   std::to_string(fileSize_));
  std::vector<uint8_t> fresh(head_.size());
  readFresh(fresh.data(), fresh.size(), 0);
  if (fresh != head_) changedUnderUs("its header is not as this program left it");
  // The staged blocks as they were when staged, a run of adjacent ones read at once.
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    auto last = it;
    size_t bytes = it->second.baseLength;
    while (bytes % kBlock == 0 && std::next(last) != blocks_.end() && std::next(last)->first == last->first + 1 &&
           std::next(last)->second.baseLength > 0 && bytes < kWriteChunk) {
      ++last;
      bytes += last->second.baseLength;
    }
    if (bytes > 0) {
      const uint64_t start = it->first * kBlock;
      const uint8_t* now = nullptr;
      if (map_.covers(start, bytes)) {
        now = map_.data() + start;  // the page cache as it is now, no copy
      } else {
        fresh.resize(bytes);
        readFresh(fresh.data(), bytes, start);
        now = fresh.data();
      }
      size_t at = 0;
      for (auto b = it;; ++b) {
        if (map_.lost()) changedUnderUs("the file was cut shorter");
        if (std::memcmp(now + at, b->second.original.get(), b->second.baseLength) != 0)
          changedUnderUs("bytes " + std::to_string(b->first * kBlock) + " to " +
                         std::to_string(b->first * kBlock + b->second.baseLength - 1) +
                         " are not as this program read them");
        at += b->second.baseLength;
        if (b == last) break;
      }
    }
    it = std::next(last);
  }
}

void StagedFile::forEachChange(const std::function<void(uint64_t, const uint8_t*, size_t)>& f) const {
  for (const auto& [number, b] : blocks_)
    if (b.hi > b.lo) f(number * kBlock + b.lo, b.bytes.get() + b.lo, b.hi - b.lo);
}

void StagedFile::apply() {
  if (foreign_) changedUnderUs("it was found changed before");
  // Runs of staged blocks, with the file's own bytes between two of them joined
  // in when the gap is small and those bytes are at hand (written as the file
  // holds them); the run holding the header goes last, so that a table's count
  // never covers appended records not yet written.
  struct Run {
    std::map<uint64_t, Block>::iterator first, end;
  };
  std::vector<Run> runs;
  for (auto it = blocks_.begin(); it != blocks_.end();) {
    auto end = std::next(it);
    uint64_t bytes = kBlock;
    while (end != blocks_.end() && bytes < kWriteChunk) {
      const uint64_t gapFrom = (std::prev(end)->first + 1) * kBlock;
      const uint64_t gapTo = end->first * kBlock;
      if (gapTo != gapFrom && (gapTo - gapFrom > kJoinGap || gapTo > fileSize_ ||
                               !baseAtHand(gapFrom, static_cast<size_t>(gapTo - gapFrom))))
        break;
      bytes += gapTo - gapFrom + kBlock;
      ++end;
    }
    runs.push_back({it, end});
    it = end;
  }
  if (!runs.empty() && runs.front().first->first == 0) std::rotate(runs.begin(), runs.begin() + 1, runs.end());
  // Each run in one write from the blocks themselves and the mapping (the
  // bytes of a gap not mapped are copied first).
  std::vector<platform::File::Piece> pieces;
  std::vector<std::vector<uint8_t>> gaps;
  for (const Run& r : runs) {
    pieces.clear();
    gaps.clear();
    uint64_t at = r.first->first * kBlock;
    for (auto b = r.first; b != r.end; ++b) {
      const uint64_t blockStart = b->first * kBlock;
      if (blockStart > at) {  // a gap: the file's own bytes
        const size_t gap = static_cast<size_t>(blockStart - at);
        if (map_.covers(at, gap)) {
          pieces.push_back({map_.data() + at, gap});
        } else {
          gaps.emplace_back(gap);
          readBase(gaps.back().data(), gap, at);
          pieces.push_back({gaps.back().data(), gap});
        }
      }
      const size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - blockStart));
      pieces.push_back({b->second.bytes.get(), n});
      at = blockStart + n;
    }
    file_.writeGathered(pieces, r.first->first * kBlock);
  }
  written_ = written_ || !blocks_.empty();
  unsynced_ = unsynced_ || !blocks_.empty();
  fileSize_ = size_;
  unmarkAll();
  blocks_.clear();
  endUnit();
  windowLength_ = 0;
  readAt(head_.data(), head_.size(), 0);
}

void StagedFile::discard() {
  unmarkAll();
  blocks_.clear();
  size_ = fileSize_;
  endUnit();
}

void StagedFile::sync() {
  if (!unsynced_ || !file_.isOpen()) return;
  file_.sync();
  unsynced_ = false;
}

void StagedFile::close() {
  unmarkAll();
  blocks_.clear();
  map_.unmap();
  file_.close();
}

}  // namespace vorn
