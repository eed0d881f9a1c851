// NTX pages: the 1024-byte header and key pages, their layout and checks.
//
// A key page: count (2 bytes), a slot table of max + 1 offsets, then the item
// slots. An item: left child page (4), record number (4), key (key size). The
// item at slot[count] carries only the rightmost child.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/little_endian.h"

namespace vorn::ntx {

inline constexpr uint32_t kPageSize = 1024;
inline constexpr uint32_t kExpressionOffset = 22;
inline constexpr uint32_t kExpressionSize = 256;
inline constexpr uint32_t kUniqueOffset = 278;
inline constexpr unsigned kMaxDepth = 48;

using PageBytes = std::array<uint8_t, kPageSize>;

// Maximum keys on a page for a new file of this key size.
uint16_t maxKeysFor(uint16_t keySize);

// The header page's fields.
struct Header {
  uint16_t signature = 6;
  uint16_t version = 0;
  uint32_t root = 0;
  uint32_t freeList = 0;
  uint16_t itemSize = 0;
  uint16_t keySize = 0;
  uint16_t keyDecimals = 0;
  uint16_t maxKeys = 0;
  uint16_t half = 0;
  std::string expression;
  bool unique = false;
  PageBytes bytes{};  // the page as read: bytes this code does not know are kept

  // Parses the fields out of `bytes`. Returns an empty string, or what is wrong.
  std::string parse();
  // Writes the fields into `bytes` and returns them.
  const PageBytes& encode();
};

// The page layout for one key size and maximum.
struct Layout {
  uint16_t keySize = 0;
  uint16_t maxKeys = 0;
  uint16_t itemSize() const { return static_cast<uint16_t>(keySize + 8); }
  uint32_t itemsStart() const { return 2u + 2u * (maxKeys + 1u); }
  // Whether max + 1 items fit a page beside the count and slot table.
  bool fits() const { return itemsStart() + uint32_t(itemSize()) * (maxKeys + 1u) <= kPageSize; }
};

// An item as held in memory while pages are rebuilt. A child is a page offset,
// or (with kPending set) the number of a page not yet given an offset.
inline constexpr uint64_t kPending = uint64_t(1) << 32;

struct Item {
  uint64_t child = 0;
  uint32_t recno = 0;
  std::string key;
};

struct Node {
  std::vector<Item> items;
  uint64_t right = 0;  // child after the last item
};

// A key page as read from the file, checked.
class Page {
 public:
  // Checks the page: count within the maximum, slots inside the page and apart,
  // children 0 throughout (leaf) or page offsets inside `fileSize`, record
  // numbers from 1. Returns an empty string, or what is wrong.
  static std::string check(const PageBytes& bytes, const Layout& layout, uint32_t offset, uint64_t fileSize);

  Page(const PageBytes& bytes, const Layout& layout, uint32_t offset)
      : bytes_(bytes), layout_(layout), offset_(offset) {}

  uint32_t offset() const { return offset_; }
  const PageBytes& bytes() const { return bytes_; }
  const Layout& layout() const { return layout_; }
  uint16_t count() const { return get16(bytes_.data()); }
  uint16_t slot(unsigned i) const { return get16(bytes_.data() + 2 + 2 * i); }
  // Child to the left of entry i; i == count gives the rightmost child.
  uint32_t child(unsigned i) const { return get32(bytes_.data() + slot(i)); }
  uint32_t recno(unsigned i) const { return get32(bytes_.data() + slot(i) + 4); }
  std::string_view key(unsigned i) const {
    return {reinterpret_cast<const char*>(bytes_.data() + slot(i) + 8), layout_.keySize};
  }
  bool leaf() const { return child(0) == 0; }

  Node decode() const;

  // The page after inserting (0, recno, key) at entry i of a page that has room:
  // the slot table shifts and the new item takes the slot that slot[count + 1] named.
  PageBytes withInserted(unsigned i, uint32_t recno, std::string_view key) const;
  // The page without entry i: the slot table shifts, the freed slot becomes the first unused one.
  PageBytes withRemoved(unsigned i) const;
  // The page rewritten in place to hold `node` (children resolved): items that stay
  // keep their slots and bytes, new items take unused slots.
  PageBytes rewritten(const Node& node) const;

 private:
  PageBytes bytes_;
  Layout layout_;
  uint32_t offset_;
};

// A fresh page holding `node` (children resolved), slots laid out in order.
PageBytes encodeFresh(const Node& node, const Layout& layout);

}  // namespace vorn::ntx
