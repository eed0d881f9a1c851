// A table's or an index's file whose changes are held in this program's memory
// until the next flush point, then written in as few writes as they need.
//
// The file is read as this program sees it: its bytes as they are on disk, with
// the staged changes over them. A change goes into a staged block (a copy of the
// file's 4 KiB block, made at its first change, beside the block as it was then);
// the staged blocks are the only memory a change holds. Where the file is mapped
// a staged block holds only the bytes changed in it (and those bytes as they
// were), the mapping the rest. At a flush point the owner (WriteBatch) checks
// the file against what this program last left there (checkUnchanged), has the
// changes logged in the redo file (forEachChange), then writes them (apply):
// into the mapping where it covers them, else each run of them, small gaps of
// the file's own bytes joined in where they are at hand, in one write.
//
// A unit of work's changes can be taken back while it is open: every change
// since the last endUnit() is undone by undoUnit(), so that a unit stopped half
// way by a runtime error never reaches the file.
//
// Reads on Linux come from a mapping of the file's bytes at open (no system
// call); without one (Windows, a share that cannot map), through a ReadCache.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "runtime/table/storage/read_cache.h"

namespace vorn {

// Memory for staged blocks, handed out in pieces from chunks that are kept when
// it is emptied, so that one batch after another reuses the same memory.
class BlockHeap {
 public:
  uint8_t* allocate(size_t n);
  void clear() { chunk_ = at_ = 0; }
  void release() {
    chunks_.clear();
    clear();
  }

 private:
  std::vector<std::unique_ptr<uint8_t[]>> chunks_;
  size_t chunk_ = 0, at_ = 0;
};

class StagedFile {
 public:
  static constexpr size_t kBlock = 4096;

  // Takes the open, locked file. `guardedHead`: how many of its first bytes (the
  // header) are checked at each flush against what this program left there;
  // `what`: "table" or "index", for messages; `first`: its first bytes where the
  // opener read them already (up to ReadCache::kChunk), so that they are not read again.
  StagedFile(platform::File file, size_t guardedHead, const char* what, std::vector<uint8_t> first = {});
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  const std::string& name() const { return name_; }  // "imerch.dbf"
  const std::string& path() const { return file_.path(); }
  // The size as this program sees it: the file's, with the staged appends.
  uint64_t size() const { return size_; }

  // Bytes offset .. offset + n - 1 as they are in the mapping (or, for a file not
  // mapped, in the read cache), when it holds them and none of them is staged;
  // else nullptr. Valid until the next read, change or flush.
  const uint8_t* view(uint64_t offset, size_t n) const {
    if (staged(offset, n)) return nullptr;
    if (map_.covers(offset, n)) return map_.data() + offset;
    if (map_.isMapped() || offset + n > fileSize_) return nullptr;
    return cache_.view(offset, n);  // a file not mapped: where the read cache holds them
  }
  // Reads as this program sees the file. Returns the bytes read: less only past its end.
  size_t readAt(void* buf, size_t n, uint64_t offset) const;
  // Stages a change (past the end: an append, the gap before it zeros); a file
  // not in a batch writes it through at once.
  void writeAt(const void* buf, size_t n, uint64_t offset);
  // Bytes offset .. offset + n - 1 (a record about to be changed, all of it) are
  // checked at the next flush as the changed bytes are (checkUnchanged), where
  // another program can write the file: a change of theirs to any of its bytes
  // stops the batch, even where this program changes other bytes of it.
  void guard(uint64_t offset, size_t n);
  // Whether changes are staged for a WriteBatch (set when the batch takes the
  // file) or written through to the file as they are made (a table or index used
  // on its own, as the tools and the engine's own tests use them).
  void setStaging(bool on) { staging_ = on; }
  // The staged blocks' memory comes from `heap` (a batch's, shared by its files,
  // emptied when none of them has a staged block) instead of the file's own.
  void setHeap(BlockHeap* heap) { heap_ = heap ? heap : &ownHeap_; }
  bool staging() const { return staging_; }

  bool hasStaged() const { return !blocks_.empty() || size_ != fileSize_; }
  // Memory the staged blocks hold.
  size_t stagedMemory() const { return heapUsed_ + guardBytes_.size(); }
  // Some change was written to the file or is staged for it.
  bool changed() const { return written_ || hasStaged(); }

  // Units: the changes since the last endUnit() are the open unit.
  void endUnit();
  void undoUnit();

  // ---- at a flush point, in this order
  // Throws Corrupt naming the file when another program changed it since this
  // program last wrote or read it: its size, its header, or the bytes of a staged
  // block. From then on the file is never written again.
  void checkUnchanged();
  // Each staged change in file order: its offset, its bytes, the bytes the file
  // held there as this program last left it, its length n and how many m of
  // those bytes lay inside the file then (the rest were past its end).
  void forEachChange(const std::function<void(uint64_t offset, const uint8_t* after, const uint8_t* before, size_t n,
                                              size_t m)>& f) const;
  // The file's size as this program last left it (before the staged changes).
  uint64_t sizeOnFile() const { return fileSize_; }
  // Writes the staged changes; what is staged becomes the file's. Throws Io
  // (the changes stay staged, so that the write can be made again).
  void apply();
  // Drops every staged change (nothing of them is written).
  void discard();
  // ----
  void sync();   // fsync when written since the last one
  // The last sync before close(): the mapping goes first, so that writing back
  // the pages stored into needs no walk of a mapping of them (on a process with
  // threads, each page's walk stops every other processor's view of it).
  void syncForClose();
  void close();  // lets the file go, staged changes and all
  bool foreign() const { return foreign_; }
  bool mapped() const { return map_.isMapped(); }
  // The file's bytes this program keeps read (a file not mapped), and letting
  // them go: the next read reads the file again.
  size_t cachedBytes() const { return cache_.held(); }
  void dropCache() { cache_.clear(); }
  [[noreturn]] void changedUnderUs(const std::string& how);

 private:
  // The changed bytes of a block: a few ranges lo .. hi - 1, in order, apart.
  struct Ranges {
    static constexpr int kMax = 8;  // more are joined, the bytes between them with them
    uint16_t lo[kMax];
    uint16_t hi[kMax];
    uint8_t n = 0;
  };
  // A staged block. Where the file's bytes are mapped, it holds only its changed
  // bytes (and the file's bytes there as they were when first changed, which
  // the redo file logs and the flush checks), in a window of the block that grows as they do: the rest of
  // the block is the mapping's. Where they are not (or past the file's end), it
  // holds the whole block as this program sees it.
  struct Block {
    uint64_t number;
    uint8_t* data = nullptr;  // the window's bytes, then the same bytes as the file held them
    uint16_t windowAt = 0;    // the window: bytes windowAt .. windowAt + capacity - 1 of the block
    uint16_t capacity = 0;
    uint16_t baseLength;  // how many of its bytes were in the file when staged
    bool whole;           // the window is the whole block (the file's bytes not mapped)
    Ranges changed;
  };
  static uint8_t* at(const Block& b, uint32_t offset) { return b.data + (offset - b.windowAt); }
  uint8_t* originalAt(const Block& b, uint32_t offset) const { return b.data + b.capacity + (offset - b.windowAt); }
  struct Undo {
    uint64_t block;
    bool created;
    Ranges before;    // the block's changed ranges before
    uint32_t at, n;   // the bytes changed, kept at undoBytes_[saved ..]
    size_t saved;
  };

  // The staged block of this number, or nullptr (one look-up per read).
  Block* find(uint64_t number) {
    return number < slot_.size() && slot_[number] != 0 ? &blocks_[slot_[number] - 1] : nullptr;
  }
  const Block* find(uint64_t number) const {
    return number < slot_.size() && slot_[number] != 0 ? &blocks_[slot_[number] - 1] : nullptr;
  }
  // Whether some of bytes offset .. offset + n - 1 are staged ones.
  bool staged(uint64_t offset, size_t n) const {
    const uint64_t end = offset + n;
    // Outside the stretch of the staged blocks (a record read ahead of those a
    // pass changes behind it): no look-up.
    if (offset >= stagedEnd_ || end <= stagedBegin_ || n == 0) return false;
    for (uint64_t number = offset / kBlock; number <= (end - 1) / kBlock; ++number) {
      const Block* b = find(number);
      if (!b) continue;
      if (b->whole) return true;
      const uint64_t start = number * kBlock;
      for (int r = 0; r < b->changed.n; ++r)
        if (start + b->changed.lo[r] < end && start + b->changed.hi[r] > offset) return true;
    }
    return false;
  }
  // Bytes at .. end - 1 of the block become changed ones: where the block holds
  // only its changed bytes, those it did not hold yet are the file's.
  void cover(Block& b, uint32_t at, uint32_t end);
  // The file's bytes from .. to - 1 of a block holding only its changed bytes,
  // into it and as the original (zeros past the file's end).
  void fillFromFile(Block& b, uint32_t from, uint32_t to);
  // The window of a block holding only its changed bytes takes in lo .. hi - 1.
  void widen(Block& b, uint32_t lo, uint32_t hi);
  uint8_t* allocate(size_t n) {
    heapUsed_ += n;
    return heap_->allocate(n);
  }
  void dropBlocks();
  void openUnit() {  // the first change since the last endUnit() opens a unit
    if (inUnit_) return;
    inUnit_ = true;
    unitSize_ = size_;
  }
  std::vector<const Block*> sortedBlocks() const;  // by number
  [[noreturn]] void differs(uint64_t offset, size_t n);
  // Whether the file's own bytes offset .. offset + n - 1, as they are now, are
  // at hand without a read: in the mapping; in the cache where no other program
  // can have changed the file since; or read at this flush's check (a gap
  // between two staged runs).
  bool baseAtHand(uint64_t offset, size_t n) const {
    return map_.covers(offset, n) || (!othersWrite_ && cache_.holds(offset, n)) ||
           std::binary_search(freshGaps_.begin(), freshGaps_.end(), std::make_pair(offset, static_cast<uint64_t>(n)));
  }
  Block& block(uint64_t number, bool& created);
  // The file's own bytes (no staged ones): from the mapping or the cache.
  void readBase(uint8_t* out, size_t n, uint64_t offset) const;
  // The file's bytes as they are now, past the cache (for checkUnchanged).
  void readFresh(uint8_t* out, size_t n, uint64_t offset);

  platform::File file_;
  platform::MappedFile map_;
  std::string name_;
  const char* what_;
  uint64_t fileSize_ = 0;  // the file's size as this program last left it
  uint64_t size_ = 0;
  std::vector<Block> blocks_;      // in the order staged
  std::vector<uint32_t> slot_;     // by block number: its index in blocks_ + 1, 0 while not staged
  // The stretch of the file the staged bytes lie in (whole blocks, and the
  // changed bytes of the others; after a unit taken back, those since the last
  // flush): no staged byte outside it.
  uint64_t stagedBegin_ = UINT64_MAX;
  uint64_t stagedEnd_ = 0;
  // The guarded bytes (guard()) as they were when guarded, by their offset.
  struct Guard {
    uint64_t offset;
    uint32_t n;
    size_t at;  // in guardBytes_
  };
  std::vector<Guard> guards_;
  std::vector<uint8_t> guardBytes_;
  std::vector<uint64_t> guarded_;  // offsets + 1 of the guards, open addressing (0: free)
  bool newGuard(uint64_t offset);   // false when guarded since the last flush
  // Where the blocks' windows are: the batch's heap (setHeap), else its own.
  BlockHeap ownHeap_;
  BlockHeap* heap_ = &ownHeap_;
  size_t heapUsed_ = 0;  // of it, by this file's blocks
  // Another program can write the file while this one holds it (Linux): the
  // flush checks the file against the bytes kept as they were.
  bool othersWrite_ = true;
  bool staging_ = false;
  std::vector<uint8_t> head_;  // the guarded header bytes as this program last left them
  bool written_ = false;
  bool unsynced_ = false;
  bool foreign_ = false;

  std::vector<Undo> undo_;
  std::vector<uint8_t> undoBytes_;
  bool inUnit_ = false;
  uint64_t unitSize_ = 0;

  mutable ReadCache cache_;
  std::vector<std::pair<uint64_t, uint64_t>> freshGaps_;  // offset, length: read at this flush's check, in order
};

}  // namespace vorn
