// NTX pages: the 1024-byte header and key pages, their layout and checks. An
// NTX file is a B-tree of 1024-byte pages; every page address is a byte offset
// from the start of the file. Page 0 is the header. Integers are unsigned
// little-endian.
//
// The header page:
//
//   offset  size  meaning
//   ------  ----  -------------------------------------------------------------
//        0     2  signature: 6 (3 in files of an older generation)
//        2     2  version: a change counter, raised by one with each change of the tree
//        4     4  offset of the root page
//        8     4  offset of the first free page, 0 when none; the first 4 bytes
//                 of a free page hold the offset of the next one
//       12     2  item size: key size + 8
//       14     2  key size
//       16     2  key decimals
//       18     2  maximum number of keys on a page
//       20     2  half that maximum
//       22   256  key expression, NUL-terminated
//      278     1  unique flag: 1 keeps only the first record of each key
//      279   745  the rest: kept as found
//
// A key page:
//
//   offset             size                    meaning
//   ------             ----                    --------------------------------
//        0             2                       n, the number of keys on the page
//        2             2 * (max + 1)           slot table: the page offsets of the
//                                              item slots, in key order; every
//                                              entry set, the unused ones too
//        2 + 2(max+1)  item size * (max + 1)   the item slots
//
// An item slot: the left child page (4; 0 in a leaf), the record number (4),
// the key (key size). Entries 0 .. n - 1 are the keys; the item at slot[n]
// carries only the rightmost child, and its record number is written as 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/table/format/little_endian.h"

namespace vorn::ntx {

inline constexpr uint32_t kPageSize = 1024;

// The header page.
inline constexpr uint32_t kSignatureOffset = 0;
inline constexpr uint32_t kVersionOffset = 2;
inline constexpr uint32_t kRootOffset = 4;
inline constexpr uint32_t kFreeListOffset = 8;
inline constexpr uint32_t kItemSizeOffset = 12;
inline constexpr uint32_t kKeySizeOffset = 14;
inline constexpr uint32_t kKeyDecimalsOffset = 16;
inline constexpr uint32_t kMaxKeysOffset = 18;
inline constexpr uint32_t kHalfOffset = 20;
inline constexpr uint32_t kExpressionOffset = 22;
inline constexpr uint32_t kExpressionSize = 256;
inline constexpr uint32_t kUniqueOffset = 278;
// Signature, version, root and free list: the header bytes a change rewrites.
inline constexpr uint32_t kChangingHeadSize = 12;
inline constexpr uint16_t kSignature = 6;
inline constexpr uint16_t kOldSignature = 3;
inline constexpr uint16_t kMaxKeySize = 256;

// A key page and its items.
inline constexpr uint32_t kCountOffset = 0;
inline constexpr uint32_t kSlotTableOffset = 2;
inline constexpr uint32_t kItemChildOffset = 0;
inline constexpr uint32_t kItemRecnoOffset = 4;
inline constexpr uint32_t kItemKeyOffset = 8;
inline constexpr uint32_t kItemOverhead = 8;  // item size = key size + 8
// The first 4 bytes of a free page: the next free page.
inline constexpr uint32_t kNextFreeOffset = 0;

// No sound tree of 1024-byte pages is deeper than this.
inline constexpr unsigned kMaxDepth = 48;

using PageBytes = std::array<uint8_t, kPageSize>;

// Maximum keys on a page for a new file of this key size.
uint16_t maxKeysFor(uint16_t keySize);

// The header page's fields.
struct Header {
  uint16_t signature = kSignature;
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

  // Parses the fields out of `bytes` and checks them. Throws RuntimeError Corrupt,
  // with `fileName` and the reason, when the page is not an NTX header this
  // program can read.
  void parse(const std::string& fileName);
  // Writes the fields into `bytes` and returns them.
  const PageBytes& encode();
  // The first kChangingHeadSize bytes as they are after a change: signature,
  // version, root and free list.
  static void encodeChangingHead(uint16_t signature, uint16_t version, uint32_t root, uint32_t freeList,
                                 uint8_t* out);
};

// The page layout for one key size and maximum.
struct Layout {
  uint16_t keySize = 0;
  uint16_t maxKeys = 0;
  uint16_t itemSize() const { return static_cast<uint16_t>(keySize + kItemOverhead); }
  uint32_t itemsStart() const { return kSlotTableOffset + 2u * (maxKeys + 1u); }
  // Where slot k of a page laid out fresh lies: the slots in order after the table.
  uint16_t freshSlot(unsigned k) const { return static_cast<uint16_t>(itemsStart() + k * itemSize()); }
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

// The Corrupt error for a damaged page: naming the index file and the page's offset.
RuntimeError damagedPage(const std::string& fileName, uint32_t offset, const std::string& what);

// A key page as read from the file, checked.
class Page {
 public:
  // Checks the page: count within the maximum, slots inside the page and apart,
  // children 0 throughout (leaf) or page offsets inside `fileSize`, record
  // numbers from 1. Throws the damagedPage error for `fileName` and `offset` otherwise.
  static void check(const PageBytes& bytes, const Layout& layout, uint32_t offset, uint64_t fileSize,
                    const std::string& fileName);

  Page(const PageBytes& bytes, const Layout& layout, uint32_t offset)
      : bytes_(bytes), layout_(layout), offset_(offset) {}

  uint32_t offset() const { return offset_; }
  const PageBytes& bytes() const { return bytes_; }
  const Layout& layout() const { return layout_; }
  uint16_t count() const { return get16(bytes_.data() + kCountOffset); }
  uint16_t slot(unsigned i) const { return get16(bytes_.data() + kSlotTableOffset + 2 * i); }
  // Child to the left of entry i; i == count gives the rightmost child.
  uint32_t child(unsigned i) const { return get32(bytes_.data() + slot(i) + kItemChildOffset); }
  uint32_t recno(unsigned i) const { return get32(bytes_.data() + slot(i) + kItemRecnoOffset); }
  std::string_view key(unsigned i) const {
    return {reinterpret_cast<const char*>(bytes_.data() + slot(i) + kItemKeyOffset), layout_.keySize};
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

// One item's bytes at `item`: child, record number, key (keySize bytes).
void encodeItem(uint8_t* item, uint32_t child, uint32_t recno, const char* key, uint16_t keySize);

// The count and the slot table of a page laid out fresh, at `page`: slot k names
// layout.freshSlot(k). The items are the caller's to write (encodeItem).
void encodeFreshSlots(uint8_t* page, const Layout& layout, uint16_t count);

// A fresh page holding `node` (children resolved), slots laid out in order.
PageBytes encodeFresh(const Node& node, const Layout& layout);

}  // namespace vorn::ntx
