/*
 * Checks an index by one recursive in-order descent from the root, then follows the free list. The
 * descent collects entries in key order and records each page offset it reaches. The free-list
 * pass tests against those offsets, so it must come second. The first fault throws, and no partial
 * result is returned.
 */
#include "runtime/table/files/ntx_verify.h"

#include <unordered_set>

#include "runtime/base/error.h"

namespace vorn::ntx {

namespace {

class TreeWalk {
 public:
  TreeWalk(const TreeReader& read, const Header& header, const std::string& name, uint32_t recordCount)
      : read_(read), header_(header), name_(name), recordCount_(recordCount) {}

  std::vector<NtxIndex::Entry> run() {
    visit(header_.root, 0);
    // The free list: pages of the file, outside the tree, each once.
    uint32_t next = header_.freeList;
    std::unordered_set<uint32_t> freePages;
    while (next != 0) {
      // (A page of the tree or one already listed has been checked to lie in the file.)
      if (seen_.count(next)) throw damagedPage(name_, next, "page on the free list is part of the tree");
      if (!freePages.insert(next).second) throw damagedPage(name_, next, "free list runs in a cycle");
      next = read_.nextFree(next);
    }
    return std::move(entries_);
  }

 private:
  void visit(uint32_t offset, unsigned depth) {
    // The root is depth 0, so this also bounds the recursion on a damaged file.
    if (depth >= kMaxDepth)
      throw damagedPage(name_, offset, "tree deeper than " + std::to_string(kMaxDepth) + " levels");
    if (!seen_.insert(offset).second)
      throw damagedPage(name_, offset, "page reached twice (a cycle or a shared page)");
    auto p = read_.page(offset);
    unsigned n = p->count();
    if (depth > 0 && n == 0) throw damagedPage(name_, offset, "page without keys below the root");
    bool leaf = p->leaf();
    if (leaf) {
      // The first leaf reached sets the depth that later leaves must match.
      if (leafDepth_ < 0) leafDepth_ = static_cast<int>(depth);
      if (leafDepth_ != static_cast<int>(depth)) throw damagedPage(name_, offset, "leaves at different depths");
    }
    // A page with n keys has n + 1 children: for n = 2 the order is child 0, key 0, child 1, key
    // 1, child 2, then the break.
    for (unsigned i = 0; i <= n; ++i) {
      if (!leaf) {
        uint32_t child = p->child(i);
        visit(child, depth + 1);
        p = read_.page(offset);
      }
      if (i == n) break;
      uint32_t recno = p->recno(i);
      std::string_view key = p->key(i);
      if (recno > recordCount_)
        throw damagedPage(name_, offset,
                          "record number " + std::to_string(recno) + " past the table's " +
                              std::to_string(recordCount_) + " records");
      // The previous entry may come from another page, so order is checked across page boundaries
      // too.
      if (!entries_.empty()) {
        const NtxIndex::Entry& prev = entries_.back();
        int c = key.compare(prev.key);
        // Equal keys need rising record numbers: after ("A", 5), ("A", 7) passes and ("A", 5)
        // fails; a unique index rejects both.
        if (c < 0 || (c == 0 && (header_.unique || recno <= prev.recno)))
          throw damagedPage(name_, offset, "keys out of order at entry " + std::to_string(i));
      }
      entries_.push_back({std::string(key), recno});
    }
  }

  // References to the caller's objects, which must outlive the walk.
  const TreeReader& read_;
  const Header& header_;
  const std::string& name_;
  const uint32_t recordCount_;
  std::unordered_set<uint32_t> seen_;
  std::vector<NtxIndex::Entry> entries_;
  int leafDepth_ = -1;
};

}  // namespace

std::vector<NtxIndex::Entry> verifyTree(const TreeReader& read, const Header& header, const std::string& fileName,
                                        uint32_t recordCount) {
  return TreeWalk(read, header, fileName, recordCount).run();
}

}  // namespace vorn::ntx
