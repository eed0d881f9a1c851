// NTX index files: open and checks, the cursor, and changes that keep the file
// a valid tree at every moment (the walk that verifies a whole tree is in
// ntx_verify.cpp).
//
// A change that touches more than one page writes every page it rebuilds to a
// fresh place first (taken off the free list, whose new head is written first,
// or from the end of the file), then makes them reachable with one write (the
// topmost changed page in place, or the header's root), and only then puts the
// pages they replace on the free list. A crash between two writes leaks a page
// at worst.
#include "runtime/table/files/ntx_index.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <optional>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/table/format/key_expr.h"
#include "runtime/table/format/ntx_page.h"
#include "runtime/table/files/ntx_verify.h"
#include "runtime/table/storage/staged_file.h"

namespace vorn {

using namespace ntx;

namespace {

// A 64-bit fingerprint of a page's bytes (FNV-1a over its 8-byte words, each
// step's high bits folded down): two different pages share one about once in 2^64.
uint64_t fingerprint(const PageBytes& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < bytes.size(); i += 8) {
    uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  return h;
}


// A few dozen recently used pages; it does not grow with the file.
class PageCache {
 public:
  static constexpr size_t kCapacity = 32;

  std::shared_ptr<const Page> find(uint32_t offset) {
    for (Slot& s : slots_)
      if (s.page && s.page->offset() == offset) {
        s.used = ++tick_;
        return s.page;
      }
    return nullptr;
  }
  void put(std::shared_ptr<const Page> page) {
    Slot* target = nullptr;
    for (Slot& s : slots_)
      if (s.page && s.page->offset() == page->offset()) target = &s;
    if (!target && slots_.size() < kCapacity) target = &slots_.emplace_back();
    if (!target) {
      target = &slots_.front();
      for (Slot& s : slots_)
        if (!s.page || (target->page && s.used < target->used)) target = &s;
    }
    target->page = std::move(page);
    target->used = ++tick_;
  }
  void drop(uint32_t offset) {
    for (Slot& s : slots_)
      if (s.page && s.page->offset() == offset) s.page.reset();
  }
  void clear() { slots_.clear(); }

 private:
  struct Slot {
    std::shared_ptr<const Page> page;
    uint64_t used = 0;
  };
  std::vector<Slot> slots_;
  uint64_t tick_ = 0;
};

// Orders of entries: (key, recno) against a target.
struct Target {
  std::string_view key;
  uint32_t recno = 0;
  bool prefix = false;  // compare keys over the target's length only, ignore recno
  bool after = false;   // the first entry greater than the target instead of not less
};

// True when entry i of the page comes at or after the target (after it, for `after`).
bool atOrAfter(const Page& p, unsigned i, const Target& t) {
  std::string_view k = p.key(i);
  if (t.prefix) return k.substr(0, t.key.size()).compare(t.key) >= 0;
  int c = k.compare(t.key);
  if (c != 0) return c > 0;
  return t.after ? p.recno(i) > t.recno : p.recno(i) >= t.recno;
}

unsigned lowerBound(const Page& p, const Target& t) {
  unsigned lo = 0, hi = p.count();
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    if (atOrAfter(p, mid, t))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

void setChild(Node& node, size_t i, uint64_t child) {
  if (i < node.items.size())
    node.items[i].child = child;
  else
    node.right = child;
}

uint64_t childOf(const Node& node, size_t i) { return i < node.items.size() ? node.items[i].child : node.right; }

// The pages one change writes.
struct Change {
  std::vector<Node> fresh;                  // pages written to new places; children may be kPending | index
  std::shared_ptr<const Page> inPlace;      // the page that makes them reachable ...
  std::optional<Node> inPlaceNode;          // ... rebuilt from this node,
  std::optional<PageBytes> inPlaceBytes;    // ... or written as these bytes
  std::optional<uint64_t> newRoot;          // ... or the header's new root
  std::vector<uint32_t> freed;              // pages no longer in the tree

  uint64_t add(Node node) {
    fresh.push_back(std::move(node));
    return kPending | (fresh.size() - 1);
  }
};

}  // namespace

class NtxIndex::Impl {
 public:
  Impl(platform::File file, Header header, KeyExpr expr, std::vector<uint8_t> first)
      : file_(std::move(file), kPageSize, "index", std::move(first)), name_(file_.name()), header_(std::move(header)),
        layout_{header_.keySize, header_.maxKeys}, expr_(std::move(expr)) {
    fileSize_ = file_.size();
    half_ = layout_.maxKeys / 2u;
  }
  ~Impl() {
    try {
      close();
    } catch (...) {
    }
  }

  void checkRoot() { page(header_.root); }

  const std::string& fileName() const { return name_; }
  const std::string& expression() const { return header_.expression; }
  uint16_t keySize() const { return header_.keySize; }
  bool unique() const { return header_.unique; }

  std::string keyOf(const uint8_t* record) const { return expr_.key(record, header_.keySize); }

  // ---------------------------------------------------------------- cursor

  uint32_t first() {
    stack_.clear();
    descendLeft(header_.root);
    return settle();
  }

  uint32_t next() {
    if (!onEntry_) return 0;
    if (!stackValid_) return seekTo(Target{curKey_, curRecno_, false, true});
    auto p = page(stack_.back().page);
    unsigned i = ++stack_.back().idx;
    if (!p->leaf()) descendLeft(p->child(i));
    return settle();
  }

  uint32_t seek(std::string_view key) {
    std::string k(key.substr(0, header_.keySize));
    uint32_t r = seekTo(Target{k, 0, true, false});
    if (r && curKey_.compare(0, k.size(), k) == 0) return r;
    clearCursor();
    return 0;
  }

  bool position(std::string_view key, uint32_t recno) {
    std::string k = padded(key);
    uint32_t r = seekTo(Target{k, recno, false, false});
    if (r == recno && r != 0 && curKey_ == k) return true;
    clearCursor();
    return false;
  }

  const std::string& currentKey() const { return curKey_; }
  uint32_t currentRecno() const { return curRecno_; }

  // ---------------------------------------------------------------- changes

  void insert(std::string_view key, uint32_t recno) {
    if (recno == 0) throw RuntimeError(ErrorKind::Argument, "record number 0 cannot be indexed").inFile(name_);
    std::string k = padded(key);
    auto path = descend(Target{k, header_.unique ? 0u : recno, false, false});
    if (auto found = entryAt(path)) {
      const Page& p = *path[*found].page;
      unsigned i = path[*found].idx;
      if (p.key(i) == k && (header_.unique || p.recno(i) == recno)) return;
    }
    const size_t d = path.size() - 1;
    const Page& leaf = *path[d].page;
    Change change;
    if (leaf.count() < layout_.maxKeys) {
      change.inPlace = path[d].page;
      change.inPlaceBytes = leaf.withInserted(path[d].idx, recno, k);
      commit(change);
      return;
    }
    Node cur = leaf.decode();
    cur.items.insert(cur.items.begin() + path[d].idx, Item{0, recno, k});
    for (size_t l = d;; --l) {
      if (cur.items.size() <= layout_.maxKeys) {
        change.inPlace = path[l].page;
        change.inPlaceNode = std::move(cur);
        break;
      }
      // Split: the middle item goes up, with the lower half as its left child.
      size_t h = cur.items.size() / 2;
      Item middle = std::move(cur.items[h]);
      Node left, right;
      left.items.assign(std::make_move_iterator(cur.items.begin()),
                        std::make_move_iterator(cur.items.begin() + static_cast<long>(h)));
      left.right = middle.child;
      right.items.assign(std::make_move_iterator(cur.items.begin() + static_cast<long>(h) + 1),
                         std::make_move_iterator(cur.items.end()));
      right.right = cur.right;
      middle.child = change.add(std::move(left));
      uint64_t rightRef = change.add(std::move(right));
      change.freed.push_back(path[l].page->offset());
      if (l == 0) {
        Node root;
        root.items.push_back(std::move(middle));
        root.right = rightRef;
        change.newRoot = change.add(std::move(root));
        break;
      }
      Node parent = path[l - 1].page->decode();
      unsigned ci = path[l - 1].idx;
      parent.items.insert(parent.items.begin() + ci, std::move(middle));
      setChild(parent, ci + 1, rightRef);
      cur = std::move(parent);
    }
    commit(change);
  }

  void remove(std::string_view key, uint32_t recno) {
    std::string k = padded(key);
    auto path = descend(Target{k, recno, false, false});
    auto found = entryAt(path);
    if (!found) return;
    const size_t f = *found;
    if (path[f].page->key(path[f].idx) != k || path[f].page->recno(path[f].idx) != recno) return;
    const size_t d = path.size() - 1;
    const Page& leaf = *path[d].page;

    Change change;
    if (f == d && (d == 0 || leaf.count() > half_)) {
      change.inPlace = path[d].page;
      change.inPlaceBytes = leaf.withRemoved(path[d].idx);
      commit(change);
      return;
    }
    std::vector<Node> nodes;
    for (auto& step : path) nodes.push_back(step.page->decode());
    if (f < d) {
      // An entry of a branch page gives way to its predecessor, the last key of the
      // rightmost leaf of its left subtree (the descent went down that way).
      if (nodes[d].items.empty()) throw damagedPage(name_, leaf.offset(), "empty leaf");
      Item pred = std::move(nodes[d].items.back());
      nodes[d].items.pop_back();
      Item& target = nodes[f].items[path[f].idx];
      target.recno = pred.recno;
      target.key = std::move(pred.key);
    } else {
      nodes[d].items.erase(nodes[d].items.begin() + path[d].idx);
    }

    size_t top = f;
    for (size_t l = d; l >= 1; --l) {
      Node& n = nodes[l];
      bool under = n.items.size() < half_;
      if (l == top && !under) break;
      Node& p = nodes[l - 1];
      size_t ci = path[l - 1].idx;
      change.freed.push_back(path[l].page->offset());
      if (!under) {
        setChild(p, ci, change.add(std::move(n)));
        continue;
      }
      top = std::min(top, l - 1);
      if (ci > 0) {
        uint32_t siblingOffset = static_cast<uint32_t>(childOf(p, ci - 1));
        Node s = page(siblingOffset)->decode();
        change.freed.push_back(siblingOffset);
        Item& sep = p.items[ci - 1];
        if (s.items.size() > half_) {
          Item up = std::move(s.items.back());
          s.items.pop_back();
          n.items.insert(n.items.begin(), Item{s.right, sep.recno, std::move(sep.key)});
          s.right = up.child;
          sep.recno = up.recno;
          sep.key = std::move(up.key);
          sep.child = change.add(std::move(s));
          setChild(p, ci, change.add(std::move(n)));
        } else {
          Node m = std::move(s);
          m.items.push_back(Item{m.right, sep.recno, std::move(sep.key)});
          for (Item& it : n.items) m.items.push_back(std::move(it));
          m.right = n.right;
          p.items.erase(p.items.begin() + static_cast<long>(ci) - 1);
          setChild(p, ci - 1, change.add(std::move(m)));
        }
      } else {
        if (p.items.empty()) throw damagedPage(name_, path[l - 1].page->offset(), "branch page without keys");
        uint32_t siblingOffset = static_cast<uint32_t>(childOf(p, 1));
        Node s = page(siblingOffset)->decode();
        change.freed.push_back(siblingOffset);
        Item& sep = p.items[0];
        if (s.items.size() > half_) {
          Item up = std::move(s.items.front());
          s.items.erase(s.items.begin());
          n.items.push_back(Item{n.right, sep.recno, std::move(sep.key)});
          n.right = up.child;
          sep.recno = up.recno;
          sep.key = std::move(up.key);
          sep.child = change.add(std::move(n));
          setChild(p, 1, change.add(std::move(s)));
        } else {
          Node m = std::move(n);
          m.items.push_back(Item{m.right, sep.recno, std::move(sep.key)});
          for (Item& it : s.items) m.items.push_back(std::move(it));
          m.right = s.right;
          p.items.erase(p.items.begin());
          setChild(p, 0, change.add(std::move(m)));
        }
      }
    }
    if (top == 0 && nodes[0].items.empty() && nodes[0].right != 0) {
      // The root lost its last key: its only child becomes the root.
      change.newRoot = nodes[0].right;
      change.freed.push_back(path[0].page->offset());
    } else {
      change.inPlace = path[top].page;
      change.inPlaceNode = std::move(nodes[top]);
    }
    commit(change);
  }

  void sync() { file_.syncForClose(); }

  void close() {
    if (closed_) return;
    std::exception_ptr first;
    try {
      // What a batch left staged is its to write or drop, never the index's own.
      if (file_.hasStaged() && !file_.staging()) {
        file_.endUnit();
        file_.checkUnchanged();
        file_.apply();
      }
      sync();
    } catch (...) {
      first = std::current_exception();
    }
    file_.close();
    closed_ = true;
    if (first) std::rethrow_exception(first);
  }

  StagedFile& staged() { return file_; }

  // After a unit was taken back: the header and the pages as staged now.
  void reload() {
    cache_.clear();
    clearCursor();
    stackValid_ = false;
    fileSize_ = file_.size();
    if (file_.readAt(header_.bytes.data(), kPageSize, 0) == kPageSize) header_.parse(name_);
  }

  // ---------------------------------------------------------------- checks

  std::vector<Entry> verify(uint32_t recordCount) {
    const TreeReader read{[this](uint32_t offset) { return page(offset); },
                          [this](uint32_t offset) {
                            checkFreePage(offset);
                            return readNext(offset);
                          }};
    return verifyTree(read, header_, name_, recordCount);
  }

 private:
  struct Step {
    std::shared_ptr<const Page> page;
    unsigned idx;
  };
  struct CursorStep {
    uint32_t page;
    unsigned idx;
  };

  std::string padded(std::string_view key) const {
    std::string k(key.substr(0, header_.keySize));
    k.resize(header_.keySize, ' ');
    return k;
  }

  std::shared_ptr<const Page> page(uint32_t offset) {
    if (auto p = cache_.find(offset)) return p;
    if (offset < kPageSize || offset % kPageSize != 0 || offset + uint64_t(kPageSize) > fileSize_)
      throw damagedPage(name_, offset, "not a page of the file");
    PageBytes bytes;
    if (file_.readAt(bytes.data(), kPageSize, offset) < kPageSize) throw damagedPage(name_, offset, "cut short");
    // A page read again with the bytes it was checked with is not checked again.
    const uint64_t print = fingerprint(bytes);
    if (const auto seen = checked_.find(offset); seen == checked_.end() || seen->second != print) {
      Page::check(bytes, layout_, offset, fileSize_, name_);
      checked_[offset] = print;
    }
    auto p = std::make_shared<const Page>(bytes, layout_, offset);
    cache_.put(p);
    return p;
  }

  // Root to leaf, taking at each page the first entry not before the target.
  std::vector<Step> descend(const Target& t) {
    std::vector<Step> path;
    uint32_t offset = header_.root;
    for (;;) {
      if (path.size() >= kMaxDepth)
        throw damagedPage(name_, offset, "tree deeper than " + std::to_string(kMaxDepth) + " levels");
      auto p = page(offset);
      unsigned i = lowerBound(*p, t);
      bool leaf = p->leaf();
      path.push_back({p, i});
      if (leaf) return path;
      offset = p->child(i);
    }
  }

  // The level of the path whose position is the entry the descent found.
  static std::optional<size_t> entryAt(const std::vector<Step>& path) {
    for (size_t l = path.size(); l-- > 0;)
      if (path[l].idx < path[l].page->count()) return l;
    return std::nullopt;
  }

  void descendLeft(uint32_t offset) {
    for (;;) {
      if (stack_.size() >= kMaxDepth)
        throw damagedPage(name_, offset, "tree deeper than " + std::to_string(kMaxDepth) + " levels");
      auto p = page(offset);
      stack_.push_back({offset, 0});
      if (p->leaf()) return;
      offset = p->child(0);
    }
  }

  // Moves up from positions past a page's last entry; puts the cursor on the entry reached.
  uint32_t settle() {
    while (!stack_.empty()) {
      auto p = page(stack_.back().page);
      unsigned i = stack_.back().idx;
      if (i < p->count()) {
        curKey_.assign(p->key(i));
        curRecno_ = p->recno(i);
        onEntry_ = true;
        stackValid_ = true;
        return curRecno_;
      }
      stack_.pop_back();
    }
    clearCursor();
    return 0;
  }

  uint32_t seekTo(const Target& t) {
    std::string key(t.key);  // the target may point into curKey_
    Target own = t;
    own.key = key;
    stack_.clear();
    for (auto& step : descend(own)) stack_.push_back({step.page->offset(), step.idx});
    return settle();
  }

  void clearCursor() {
    stack_.clear();
    curKey_.clear();
    curRecno_ = 0;
    onEntry_ = false;
  }

  // ---------------------------------------------------------------- writing

  void writePage(uint32_t offset, const PageBytes& bytes) {
    file_.writeAt(bytes.data(), kPageSize, offset);
    fileSize_ = std::max<uint64_t>(fileSize_, offset + uint64_t(kPageSize));
    cache_.put(std::make_shared<const Page>(bytes, layout_, offset));
  }

  // The header's version, root and free list (its first bytes); `raise`: the
  // write that opens a change of the tree, whose version it raises by one.
  void storeHeader(uint32_t root, uint32_t freeList, bool raise = false) {
    const uint16_t version = static_cast<uint16_t>(header_.version + (raise ? 1 : 0));
    uint8_t b[kChangingHeadSize];
    Header::encodeChangingHead(header_.signature, version, root, freeList, b);
    file_.writeAt(b, sizeof b, 0);
    std::copy(b, b + sizeof b, header_.bytes.begin());
    header_.version = version;
    header_.root = root;
    header_.freeList = freeList;
  }

  void checkFreePage(uint32_t offset) const {
    if (offset < kPageSize || offset % kPageSize != 0 || offset + uint64_t(kPageSize) > fileSize_)
      throw damagedPage(name_, offset, "free list points outside the file");
  }

  uint32_t readNext(uint32_t offset) const {
    uint8_t b[4];
    if (file_.readAt(b, 4, offset + kNextFreeOffset) < 4) throw damagedPage(name_, offset, "cut short");
    return get32(b);
  }

  // Offsets for n new pages: off the free list first (its new head written at
  // once, so that a crash leaks them rather than leaving them listed), then from
  // the end of the file.
  std::vector<uint32_t> allocate(size_t n) {
    std::vector<uint32_t> out;
    uint32_t head = header_.freeList;
    while (out.size() < n && head != 0) {
      checkFreePage(head);
      if (std::find(out.begin(), out.end(), head) != out.end())
        throw damagedPage(name_, head, "free list runs in a cycle");
      out.push_back(head);
      head = readNext(head);
    }
    if (!out.empty()) storeHeader(header_.root, head);
    uint64_t end = (fileSize_ + kPageSize - 1) / kPageSize * kPageSize;
    while (out.size() < n) {
      if (end + kPageSize > UINT32_MAX) throw RuntimeError(ErrorKind::Io, "index file would exceed 4 GB").inFile(name_);
      out.push_back(static_cast<uint32_t>(end));
      end += kPageSize;
    }
    return out;
  }

  void commit(Change& change) {
    try {
      // Each change of the tree (a key put in or taken out) is one new
      // version, however many opens of the file the changes take: a run
      // stopped part way and run again leaves the count an uninterrupted run
      // leaves.
      storeHeader(header_.root, header_.freeList, true);
      std::vector<uint32_t> offsets = allocate(change.fresh.size());
      auto resolve = [&](uint64_t c) {
        return (c & kPending) ? offsets[static_cast<size_t>(c & 0xFFFFFFFFu)] : static_cast<uint32_t>(c);
      };
      auto resolveNode = [&](Node& node) {
        for (Item& it : node.items) it.child = resolve(it.child);
        node.right = resolve(node.right);
      };
      for (size_t i = 0; i < change.fresh.size(); ++i) {
        resolveNode(change.fresh[i]);
        writePage(offsets[i], encodeFresh(change.fresh[i], layout_));
      }
      if (change.inPlaceBytes) {
        writePage(change.inPlace->offset(), *change.inPlaceBytes);
      } else if (change.inPlaceNode) {
        resolveNode(*change.inPlaceNode);
        writePage(change.inPlace->offset(), change.inPlace->rewritten(*change.inPlaceNode));
      } else if (change.newRoot) {
        storeHeader(resolve(*change.newRoot), header_.freeList);
      }
      if (!change.freed.empty()) {
        for (uint32_t off : change.freed) cache_.drop(off);
        for (size_t i = 0; i < change.freed.size(); ++i) {
          uint8_t b[4];
          put32(b, i + 1 < change.freed.size() ? change.freed[i + 1] : header_.freeList);
          file_.writeAt(b, 4, change.freed[i] + kNextFreeOffset);
        }
        storeHeader(header_.root, change.freed[0]);
      }
    } catch (...) {
      cache_.clear();
      stackValid_ = false;
      throw;
    }
    stackValid_ = false;
  }

  StagedFile file_;
  bool closed_ = false;
  std::string name_;
  Header header_;
  Layout layout_;
  KeyExpr expr_;
  PageCache cache_;
  // The pages checked so far, by offset: a fingerprint of the bytes checked.
  // Pages fall out of the cache and are read again (from the mapping, or the
  // file's read cache): the sweep of a run at 5,000,000 items reads 188,000
  // pages of 57,000, and checks each once (and again after a change).
  std::unordered_map<uint32_t, uint64_t> checked_;
  uint64_t fileSize_ = 0;
  unsigned half_ = 1;

  std::vector<CursorStep> stack_;
  bool onEntry_ = false;
  bool stackValid_ = false;
  std::string curKey_;
  uint32_t curRecno_ = 0;
};

NtxIndex::NtxIndex(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NtxIndex::~NtxIndex() = default;

const std::string& NtxIndex::fileName() const { return impl_->fileName(); }
const std::string& NtxIndex::expression() const { return impl_->expression(); }
uint16_t NtxIndex::keySize() const { return impl_->keySize(); }
bool NtxIndex::unique() const { return impl_->unique(); }
std::string NtxIndex::keyOf(const uint8_t* record) const { return impl_->keyOf(record); }
uint32_t NtxIndex::first() { return impl_->first(); }
uint32_t NtxIndex::next() { return impl_->next(); }
uint32_t NtxIndex::seek(std::string_view key) { return impl_->seek(key); }
bool NtxIndex::position(std::string_view key, uint32_t recno) { return impl_->position(key, recno); }
const std::string& NtxIndex::currentKey() const { return impl_->currentKey(); }
uint32_t NtxIndex::currentRecno() const { return impl_->currentRecno(); }
void NtxIndex::insert(std::string_view key, uint32_t recno) { impl_->insert(key, recno); }
void NtxIndex::remove(std::string_view key, uint32_t recno) { impl_->remove(key, recno); }
void NtxIndex::sync() { impl_->sync(); }
void NtxIndex::close() { impl_->close(); }
StagedFile& NtxIndex::staged() { return impl_->staged(); }
void NtxIndex::reload() { impl_->reload(); }
std::vector<NtxIndex::Entry> NtxIndex::verify(uint32_t recordCount) { return impl_->verify(recordCount); }

std::unique_ptr<NtxIndex> NtxIndex::open(const std::string& path, const std::vector<FieldDesc>& fields,
                                         std::string_view alias) {
  platform::File file = platform::File::open(path, platform::File::Mode::ReadWrite);
  const std::string name = file.name();
  if (!file.tryLockExclusive()) {
    // The table itself was ours to lock; another program holding only its index
    // may let it go, so the operator can try again.
    throw RuntimeError(ErrorKind::Open, "held by another process").inFile(name).retryable();
  }
  platform::PreviewCopies::divert(file);  // a preview reads and writes a private copy from here on

  uint64_t size = file.size();
  Header header;
  // The header page in one read with the pages after it (kept by the read cache).
  std::vector<uint8_t> first(static_cast<size_t>(std::min<uint64_t>(size, ReadCache::kChunk)));
  first.resize(file.readAt(first.data(), first.size(), 0));
  if (size < kPageSize || first.size() < kPageSize)
    throw RuntimeError(ErrorKind::Corrupt, "index file shorter than its header").inFile(name);
  std::copy(first.begin(), first.begin() + kPageSize, header.bytes.begin());
  header.parse(name);
  if (header.root < kPageSize || header.root % kPageSize != 0 || header.root + uint64_t(kPageSize) > size)
    throw RuntimeError(ErrorKind::Corrupt,
                       "index header: root page offset " + std::to_string(header.root) + " outside the file")
        .inFile(name);
  if (header.freeList != 0 &&
      (header.freeList < kPageSize || header.freeList % kPageSize != 0 || header.freeList + uint64_t(kPageSize) > size))
    throw RuntimeError(ErrorKind::Corrupt,
                       "index header: free page offset " + std::to_string(header.freeList) + " outside the file")
        .inFile(name);

  std::optional<KeyExpr> expr;
  try {
    expr.emplace(KeyExpr::compile(header.expression, fields, alias));
  } catch (RuntimeError& e) {
    e.file = name;
    throw;
  }
  if (expr->length() != header.keySize && expr->blankLength() != header.keySize)
    throw RuntimeError(ErrorKind::Corrupt, "key expression \"" + header.expression + "\" gives " +
                                               std::to_string(expr->length()) + " characters, the key size is " +
                                               std::to_string(header.keySize))
        .inFile(name);
  auto impl = std::make_unique<Impl>(std::move(file), std::move(header), std::move(*expr), std::move(first));
  impl->checkRoot();
  return std::unique_ptr<NtxIndex>(new NtxIndex(std::move(impl)));
}

}  // namespace vorn
