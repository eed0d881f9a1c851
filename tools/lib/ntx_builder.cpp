// A new NTX file written bottom-up from sorted keys.
//
// Each level is cut into pages of about three quarters of the maximum, spread
// evenly; the key between two pages moves up to the level above. The last level
// with one page is the root. Pages are written in order from offset 1024, the
// header last.
#include <algorithm>
#include <cstring>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/table/format/key_expr.h"
#include "runtime/table/format/ntx_page.h"
#include "tools/lib/ntx_builder.h"

namespace vorn {

using namespace ntx;

// Keys lie end to end without separators, and entry i has its record number in recnos[i], so both
// vectors must grow together. Pointers from key() hold only until the next addKey(), which may
// move the array.
struct NtxBuilder::Impl {
  std::string path;
  KeyExpr expr;
  bool unique = false;
  uint16_t keySize = 0;
  std::vector<char> keys;  // keySize bytes per entry
  std::vector<uint32_t> recnos;
  std::string scratch;

  const char* key(uint32_t i) const { return keys.data() + size_t(i) * keySize; }
};

namespace {

// One key of a level; child is the offset of the page whose keys sort before it, 0 on the leaf
// level. key points into Impl::keys, so moving a key up copies no text.
struct LevelItem {
  uint32_t child;
  uint32_t recno;
  const char* key;
};

// Hands out page offsets in write order and gathers the pages in memory. Between calls next_
// equals flushed_ plus the buffer's size; both start one page in, leaving room for the header.
class PageWriter {
 public:
  PageWriter(platform::File& file, const Layout& layout) : file_(file), layout_(layout) {}

  uint32_t write(const LevelItem* items, size_t n, uint32_t right) {
    uint32_t offset = next_;
    next_ += kPageSize;
    size_t at = buffer_.size();
    buffer_.resize(at + kPageSize);
    // Taken after the resize, which may move the buffer.
    uint8_t* b = buffer_.data() + at;
    encodeFreshSlots(b, layout_, static_cast<uint16_t>(n));
    for (size_t k = 0; k < n; ++k)
      encodeItem(b + layout_.freshSlot(static_cast<unsigned>(k)), items[k].child, items[k].recno, items[k].key,
                 layout_.keySize);
    // Slot n has no key, only the child for what sorts after the last key.
    put32(b + layout_.freshSlot(static_cast<unsigned>(n)) + kItemChildOffset, right);
    if (buffer_.size() >= 256 * kPageSize) flush();
    return offset;
  }

  void flush() {
    if (buffer_.empty()) return;
    file_.writeAt(buffer_.data(), buffer_.size(), flushed_);
    flushed_ += buffer_.size();
    buffer_.clear();
  }

 private:
  platform::File& file_;
  Layout layout_;
  uint64_t next_ = kPageSize;
  uint64_t flushed_ = kPageSize;
  std::vector<uint8_t> buffer_;
};

}  // namespace

NtxBuilder::NtxBuilder(std::string path, std::string expression, const std::vector<FieldDesc>& fields,
                       std::string_view alias, bool unique)
    : impl_(std::make_unique<Impl>(Impl{std::move(path), KeyExpr::compile(expression, fields, alias), unique, 0, {}, {}, {}})) {
  size_t length = impl_->expr.length();
  if (length == 0 || length > kMaxKeySize || expression.size() >= kExpressionSize)
    throw RuntimeError(ErrorKind::BadKey, "key expression \"" + expression + "\" gives a key of " +
                                              std::to_string(length) + " characters");
  impl_->keySize = static_cast<uint16_t>(length);
}

NtxBuilder::~NtxBuilder() = default;

void NtxBuilder::add(const uint8_t* record, uint32_t recno) {
  impl_->scratch.clear();
  impl_->expr.append(record, impl_->scratch);
  addKey(impl_->scratch, recno);
}

void NtxBuilder::addKey(std::string_view key, uint32_t recno) {
  if (recno == 0) throw RuntimeError(ErrorKind::Argument, "record number 0 cannot be indexed");
  Impl& m = *impl_;
  size_t n = std::min<size_t>(key.size(), m.keySize);
  m.keys.insert(m.keys.end(), key.begin(), key.begin() + static_cast<long>(n));
  m.keys.insert(m.keys.end(), m.keySize - n, ' ');
  m.recnos.push_back(recno);
}

void NtxBuilder::finish() {
  Impl& m = *impl_;
  const size_t count = m.recnos.size();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    int c = std::memcmp(m.key(a), m.key(b), m.keySize);
    // Equal keys go by record number, so the unique pass below can keep the first of each run: one
    // key added for records 3 and 1 sorts as 1, 3 and keeps 1.
    return c != 0 ? c < 0 : m.recnos[a] < m.recnos[b];
  });

  std::vector<LevelItem> level;
  level.reserve(count);
  for (uint32_t i : order) {
    if (m.unique && !level.empty() && std::memcmp(level.back().key, m.key(i), m.keySize) == 0) continue;
    level.push_back({0, m.recnos[i], m.key(i)});
  }

  Layout layout{m.keySize, maxKeysFor(m.keySize)};
  const size_t max = layout.maxKeys;
  const size_t fill = max - max / 4;
  platform::File file = platform::File::open(m.path, platform::File::Mode::CreateTruncate);
  PageWriter writer(file, layout);

  uint32_t right = 0;  // the rightmost child of the level being cut into pages
  uint32_t root = 0;
  for (;;) {
    const size_t keys = level.size();
    // The key between two pages sits on neither, hence the + 1s. With max 50, fill is 38, and 100
    // keys take (101 + 38) / 39 = 3 pages: two keys go up and 98 are split 33, 33, 32. No keys at
    // all still give one page, an empty root.
    size_t pages = (keys + 1 + fill) / (fill + 1);  // ceil((keys + 1) / (fill + 1))
    // Keys that fit one page stay on it: 45 keys at max 50 would otherwise make two pages and an
    // extra level.
    if (pages == 2 && keys <= max) pages = 1;
    std::vector<LevelItem> up;
    size_t pos = 0;
    const size_t onPages = keys - (pages - 1);
    for (size_t p = 0; p < pages; ++p) {
      size_t n = onPages / pages + (p < onPages % pages ? 1 : 0);
      bool last = p + 1 == pages;
      // The key after this page goes up, and its left child becomes this page's right child, since
      // that subtree sorts between the page's last key and it. The last page takes the rightmost
      // page of the level below instead, or 0 on the leaf level.
      uint32_t pageRight = last ? right : level[pos + n].child;
      uint32_t offset = writer.write(level.data() + pos, n, pageRight);
      if (last) {
        right = offset;
      } else {
        up.push_back({offset, level[pos + n].recno, level[pos + n].key});
      }
      pos += n + 1;
    }
    if (pages == 1) {
      root = right;
      break;
    }
    level = std::move(up);
  }
  writer.flush();

  // Filled in last because the root's offset is known only once the top level is written.
  Header header;
  header.signature = kSignature;
  header.version = 1;
  header.root = root;
  header.freeList = 0;
  header.keySize = m.keySize;
  header.itemSize = layout.itemSize();
  header.keyDecimals = 0;
  header.maxKeys = layout.maxKeys;
  header.half = static_cast<uint16_t>(layout.maxKeys / 2);
  header.expression = m.expr.text();
  header.unique = m.unique;
  file.writeAt(header.encode().data(), kPageSize, 0);
  file.sync();
  file.close();
}

}  // namespace vorn
