/*
 * Reads, checks and writes the header and the key pages of an NTX index as byte arrays in memory.
 * A page reaches its items through a table of slot offsets, so inserting or removing a key
 * permutes the table and leaves the other items where they are. The table holds one slot more than
 * the maximum of keys: the entry after the last key carries the rightmost child, and those behind
 * it are spare. Page::check establishes this layout, and the editing methods rely on it, returning
 * changed copies while the page itself stays as it was.
 */
#include "runtime/table/format/ntx_page.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace vorn::ntx {

// The count is rounded down to an even number: a quotient of 52 gives 51, then 50. A key too large
// for the page gives 0, which Header::parse would refuse as a maximum.
uint16_t maxKeysFor(uint16_t keySize) {
  // (page size - the count) / (item + its slot-table entry), less one for the rightmost child.
  int max = (kPageSize - 2) / (keySize + kItemOverhead + 2) - 1;
  max -= max % 2;
  return static_cast<uint16_t>(std::max(max, 0));
}

// ------------------------------------------------------------------ header

void Header::parse(const std::string& fileName) {
  auto damaged = [&](const std::string& why) {
    return RuntimeError(ErrorKind::Corrupt, "index header: " + why).inFile(fileName);
  };
  const uint8_t* b = bytes.data();
  signature = get16(b + kSignatureOffset);
  version = get16(b + kVersionOffset);
  root = get32(b + kRootOffset);
  freeList = get32(b + kFreeListOffset);
  itemSize = get16(b + kItemSizeOffset);
  keySize = get16(b + kKeySizeOffset);
  keyDecimals = get16(b + kKeyDecimalsOffset);
  maxKeys = get16(b + kMaxKeysOffset);
  half = get16(b + kHalfOffset);
  const char* expr = reinterpret_cast<const char*>(b + kExpressionOffset);
  // The search is bounded by the expression area, so a text without its NUL is noticed and not
  // read beyond; `expression` is assigned after that check.
  const void* nul = std::memchr(expr, 0, kExpressionSize);
  uint8_t flag = b[kUniqueOffset];
  unique = flag == 1;

  if (signature != kSignature && signature != kOldSignature)
    throw damaged("signature " + std::to_string(signature) + " is not an NTX index");
  if (keySize == 0 || keySize > kMaxKeySize) throw damaged("key size " + std::to_string(keySize) + " out of range");
  if (itemSize != keySize + kItemOverhead)
    throw damaged("item size " + std::to_string(itemSize) + " does not match key size " + std::to_string(keySize));
  // Built after the key size has passed its range check, since the fit of the page depends on it.
  Layout layout{keySize, maxKeys};
  if (maxKeys < 2 || !layout.fits())
    throw damaged("maximum of " + std::to_string(maxKeys) + " keys per page does not fit key size " +
                  std::to_string(keySize));
  if (!nul) throw damaged("key expression is not terminated");
  expression.assign(expr, static_cast<const char*>(nul) - expr);
  if (flag > 1) throw damaged("unique flag " + std::to_string(flag) + " is neither 0 nor 1");
}

// Writes over the bytes already held, so parts of the header that no field here covers keep their
// content.
const PageBytes& Header::encode() {
  uint8_t* b = bytes.data();
  encodeChangingHead(signature, version, root, freeList, b);
  put16(b + kItemSizeOffset, itemSize);
  put16(b + kKeySizeOffset, keySize);
  put16(b + kKeyDecimalsOffset, keyDecimals);
  put16(b + kMaxKeysOffset, maxKeys);
  put16(b + kHalfOffset, half);
  // Cleared first so that a shorter expression leaves nothing of the old one behind; the copy
  // stops one byte early to keep a closing NUL.
  std::memset(b + kExpressionOffset, 0, kExpressionSize);
  std::memcpy(b + kExpressionOffset, expression.data(), std::min<size_t>(expression.size(), kExpressionSize - 1));
  b[kUniqueOffset] = unique ? 1 : 0;
  return bytes;
}

// Touches these four fields of `out` and nothing else. encode() goes through it too, so both ways
// of writing them agree.
void Header::encodeChangingHead(uint16_t signature, uint16_t version, uint32_t root, uint32_t freeList,
                                uint8_t* out) {
  put16(out + kSignatureOffset, signature);
  put16(out + kVersionOffset, version);
  put32(out + kRootOffset, root);
  put32(out + kFreeListOffset, freeList);
}

// ------------------------------------------------------------------ key pages

RuntimeError damagedPage(const std::string& fileName, uint32_t offset, const std::string& what) {
  // Builds the error without throwing it; that is left to the caller.
  return RuntimeError(ErrorKind::Corrupt, "index page at offset " + std::to_string(offset) + ": " + what)
      .inFile(fileName)
      .atOffset(offset);
}

// Throws Corrupt at the first rule broken. The spare slots are checked as well as the used ones,
// because later insertions write items into them.
void Page::check(const PageBytes& bytes, const Layout& layout, uint32_t offset, uint64_t fileSize,
                 const std::string& fileName) {
  auto damaged = [&](const std::string& why) { return damagedPage(fileName, offset, why); };
  const uint8_t* b = bytes.data();
  unsigned count = get16(b + kCountOffset);
  if (count > layout.maxKeys)
    throw damaged("key count " + std::to_string(count) + " above the maximum " + std::to_string(layout.maxKeys));
  const unsigned slots = layout.maxKeys + 1u;
  // The slot offsets as a set of bits (offsets are below the page size), those
  // given twice in a second set; walked in ascending order, as a sort would give them.
  std::array<uint64_t, kPageSize / 64> seen{}, twice{};
  for (unsigned i = 0; i < slots; ++i) {
    uint16_t s = get16(b + kSlotTableOffset + 2 * i);
    // Also bounds the index into the bit sets below, so it must come before them.
    if (s < layout.itemsStart() || s + layout.itemSize() > kPageSize)
      throw damaged("slot " + std::to_string(i) + " offset " + std::to_string(s) + " outside the item area");
    const uint64_t bit = uint64_t{1} << (s % 64);
    if (seen[s / 64] & bit) twice[s / 64] |= bit;
    seen[s / 64] |= bit;
  }
  int previous = -1;
  for (unsigned w = 0; w < seen.size(); ++w) {
    // Clears the lowest set bit on each turn, which visits the offsets in ascending order. With
    // items of 18 bytes, slots at 100 and 110 overlap, as they are 10 apart; an offset given twice
    // shows as one bit here, hence the second set.
    for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
      const int at = static_cast<int>(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
      const bool repeated = (twice[w] >> (at % 64)) & 1;
      if (repeated || (previous >= 0 && at - previous < static_cast<int>(layout.itemSize())))
        throw damaged("slots overlap at offset " + std::to_string(at));
      previous = at;
    }
  }

  // The first entry settles whether the page is a leaf, and the rest, the rightmost child
  // included, must agree. On an empty page that first entry is the rightmost child itself.
  bool leaf = get32(b + get16(b + kSlotTableOffset) + kItemChildOffset) == 0;
  for (unsigned i = 0; i <= count; ++i) {
    const uint8_t* item = b + get16(b + kSlotTableOffset + 2 * i);
    uint32_t child = get32(item + kItemChildOffset);
    if (leaf != (child == 0)) throw damaged("mixes leaf and branch entries");
    // The sum is taken in 64 bits, so an offset near the 32-bit limit cannot wrap round and pass.
    if (child != 0 && (child % kPageSize != 0 || child + uint64_t(kPageSize) > fileSize || child == offset))
      throw damaged("child page offset " + std::to_string(child) + " is not a page of the file");
    if (i < count && get32(item + kItemRecnoOffset) == 0)
      throw damaged("record number 0 in entry " + std::to_string(i));
  }
}

// The keys are copied into strings, so the Node can be changed and outlive the page.
Node Page::decode() const {
  Node node;
  unsigned n = count();
  node.items.reserve(n + 1);
  for (unsigned i = 0; i < n; ++i) node.items.push_back(Item{child(i), recno(i), std::string(key(i))});
  node.right = child(n);
  return node;
}

// Puts a key with child 0, a leaf entry, before entry i; the page must hold fewer than maxKeys
// keys, or there is no spare slot. With 3 keys and i = 1, the table s0 s1 s2 s3 s4 becomes s0 s4
// s1 s2 s3.
PageBytes Page::withInserted(unsigned i, uint32_t recno, std::string_view key) const {
  PageBytes out = bytes_;
  uint8_t* b = out.data();
  unsigned n = count();
  uint16_t free = slot(n + 1);
  for (unsigned j = n + 1; j > i; --j) put16(b + kSlotTableOffset + 2 * j, slot(j - 1));
  put16(b + kSlotTableOffset + 2 * i, free);
  put16(b + kCountOffset, static_cast<uint16_t>(n + 1));
  encodeItem(b + free, 0, recno, key.data(), layout_.keySize);
  put32(b + slot(n) + kItemRecnoOffset, 0);  // the item now at slot[n + 1] carries only the rightmost child
  return out;
}

// Needs i below the count. With 3 keys and i = 1, the table s0 s1 s2 s3 becomes s0 s2 s3 s1: the
// rightmost child moves up with its entry, and s1 is the first spare, which the next insertion
// takes. The item's bytes stay in place.
PageBytes Page::withRemoved(unsigned i) const {
  PageBytes out = bytes_;
  uint8_t* b = out.data();
  unsigned n = count();
  uint16_t gone = slot(i);
  for (unsigned j = i; j < n; ++j) put16(b + kSlotTableOffset + 2 * j, slot(j + 1));
  put16(b + kSlotTableOffset + 2 * n, gone);
  put16(b + kCountOffset, static_cast<uint16_t>(n - 1));
  return out;
}

// Needs at most maxKeys items in `node`; the spare and freed slots then suffice for the new ones.
// Example with maxKeys 4: keys A C D in s0 s1 s2, holder s3 and spare s4, rewritten to A B D, keep
// s0 and s2, put B into s4 and free s1, giving the table s0 s4 s2 s3 s1.
PageBytes Page::rewritten(const Node& node) const {
  PageBytes out = bytes_;
  uint8_t* b = out.data();
  const unsigned oldCount = count();
  const unsigned slots = layout_.maxKeys + 1u;
  const uint16_t holder = slot(oldCount);

  // Items of the old page that stay (same key and record number) keep their slots;
  // both lists are in key order, so one merge pass pairs them.
  std::vector<int> kept(node.items.size(), -1);
  std::vector<uint16_t> freed;
  unsigned i = 0, j = 0;
  while (i < oldCount || j < node.items.size()) {
    if (i < oldCount && j < node.items.size()) {
      const Item& want = node.items[j];
      int c = key(i).compare(want.key);
      if (c == 0 && recno(i) == want.recno) {
        kept[j] = static_cast<int>(slot(i));
        ++i, ++j;
        continue;
      }
      // The old item sorts before the wanted one, by key and then record number, so it has no
      // partner and its slot is free.
      if (c < 0 || (c == 0 && recno(i) < want.recno)) {
        freed.push_back(slot(i++));
      } else {
        ++j;
      }
    } else if (i < oldCount) {
      freed.push_back(slot(i++));
    } else {
      ++j;
    }
  }
  // New items take the unused slots first, then the freed ones; what is left
  // follows the holder of the rightmost child, freed slots first.
  std::vector<uint16_t> pool;
  for (unsigned k = oldCount + 1; k < slots; ++k) pool.push_back(slot(k));
  size_t fromPool = 0;
  size_t fromFreed = 0;
  std::vector<uint16_t> table;
  table.reserve(slots);
  for (size_t k = 0; k < node.items.size(); ++k) {
    const Item& it = node.items[k];
    uint16_t s;
    if (kept[k] >= 0) {
      s = static_cast<uint16_t>(kept[k]);
      uint8_t* child = b + s + kItemChildOffset;
      // Pairing ignores the child, so a kept item may still need its link brought up to date.
      if (get32(child) != static_cast<uint32_t>(it.child)) put32(child, static_cast<uint32_t>(it.child));
    } else {
      s = fromPool < pool.size() ? pool[fromPool++] : freed[fromFreed++];
      encodeItem(b + s, static_cast<uint32_t>(it.child), it.recno, it.key.data(), layout_.keySize);
    }
    table.push_back(s);
  }
  table.push_back(holder);
  // The holder keeps its slot: it is in neither `pool` nor `freed`, so no new item has overwritten
  // it.
  put32(b + holder + kItemChildOffset, static_cast<uint32_t>(node.right));
  put32(b + holder + kItemRecnoOffset, 0);
  // With these the table has maxKeys + 1 entries again, each old slot once, as the loop below
  // expects.
  for (size_t k = fromFreed; k < freed.size(); ++k) table.push_back(freed[k]);
  for (size_t k = fromPool; k < pool.size(); ++k) table.push_back(pool[k]);
  put16(b + kCountOffset, static_cast<uint16_t>(node.items.size()));
  for (unsigned k = 0; k < slots; ++k) put16(b + kSlotTableOffset + 2 * k, table[k]);
  return out;
}

// Copies exactly keySize bytes without padding, so `key` must have at least that many.
void encodeItem(uint8_t* item, uint32_t child, uint32_t recno, const char* key, uint16_t keySize) {
  put32(item + kItemChildOffset, child);
  put32(item + kItemRecnoOffset, recno);
  std::memcpy(item + kItemKeyOffset, key, keySize);
}

// Writes the count and the whole slot table, spare entries included, but no items.
void encodeFreshSlots(uint8_t* page, const Layout& layout, uint16_t count) {
  put16(page + kCountOffset, count);
  for (unsigned k = 0; k <= layout.maxKeys; ++k) put16(page + kSlotTableOffset + 2 * k, layout.freshSlot(k));
}

PageBytes encodeFresh(const Node& node, const Layout& layout) {
  // Zeroed, so the entry of the rightmost child has record number 0 and the spare items are blank.
  // `node` may hold at most maxKeys items, which leaves a slot for that child.
  PageBytes out{};
  uint8_t* b = out.data();
  const size_t n = node.items.size();
  encodeFreshSlots(b, layout, static_cast<uint16_t>(n));
  for (size_t k = 0; k < n; ++k) {
    const Item& it = node.items[k];
    encodeItem(b + layout.freshSlot(static_cast<unsigned>(k)), static_cast<uint32_t>(it.child), it.recno,
               it.key.data(), layout.keySize);
  }
  put32(b + layout.freshSlot(static_cast<unsigned>(n)) + kItemChildOffset, static_cast<uint32_t>(node.right));
  return out;
}

}  // namespace vorn::ntx
