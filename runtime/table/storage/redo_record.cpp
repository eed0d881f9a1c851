/*
 * Turns run records and batches of file changes into framed, checksummed records and back. A
 * BatchEncoder writes into the caller's buffer: file() starts a file, change() adds to it, and
 * finish() must come last, as it fills in the file count and the frame. decodeRedoFile() takes the
 * records in order, reading each payload through a Reader that turns bad at the first read past
 * its end. It stops at the first record that does not hold, and reports where that is and what can
 * be told about the rest.
 */
#include "runtime/table/storage/redo_record.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "runtime/table/format/little_endian.h"

namespace vorn {

// Eight bytes a step (slicing by eight).
uint32_t crc32(const uint8_t* p, size_t n, uint32_t crc) {
  // table[0] is the plain table for one byte a step; table[k][i] is the remainder of byte i with k
  // zero bytes after it. So eight bytes can be looked up separately and their results xored: the
  // first has seven more after it and uses table[7].
  static const std::array<std::array<uint32_t, 256>, 8> table = [] {
    std::array<std::array<uint32_t, 256>, 8> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
      for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
  }();
  // Undoes the inversion at the end of an earlier call, so a checksum can be carried on: the
  // result for a, passed in with b, gives that of a followed by b.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    const uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24] ^
        table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
  }
  for (; n > 0; ++p, --n) c = table[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

namespace {

void putInt(std::vector<uint8_t>& out, uint64_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void putText(std::vector<uint8_t>& out, const std::string& s, int lengthBytes) {
  const size_t max = lengthBytes == 1 ? 0xFF : 0xFFFF;
  // Cut to what the length field can count, so the length written matches the bytes after it.
  const size_t n = std::min(s.size(), max);
  putInt(out, n, lengthBytes);
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
}

// The record's head before its payload; frame() fills it in.
void openRecord(std::vector<uint8_t>& out) { out.assign(kRedoFrame, 0); }
void frame(std::vector<uint8_t>& record) {
  // The payload must be complete by now: its length and CRC are taken as it stands. The CRC does
  // not cover the frame itself.
  const size_t payload = record.size() - kRedoFrame;
  std::memcpy(record.data(), kRedoMagic, sizeof kRedoMagic);
  put32(record.data() + 8, static_cast<uint32_t>(payload));
  put32(record.data() + 12, crc32(record.data() + kRedoFrame, payload));
}

// Reads a payload; any read past its end makes it bad, and every read after
// that gives nothing.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == n_; }
  uint64_t u(int n) {
    const uint8_t* b = take(static_cast<size_t>(n));
    uint64_t v = 0;
    if (b)
      for (int i = n - 1; i >= 0; --i) v = v << 8 | b[i];
    return v;
  }
  // An unsigned number in 7-bit groups, lowest first (redo_record.h).
  uint64_t varint() {
    uint64_t v = 0;
    for (int shift = 0; shift < 64; shift += 7) {
      const uint8_t* b = take(1);
      if (!b) return 0;
      v |= static_cast<uint64_t>(*b & 0x7F) << shift;
      if (!(*b & 0x80)) return v;
    }
    // No payload has SIZE_MAX bytes left, so this take() fails and marks the reader bad.
    take(SIZE_MAX);  // more than 64 bits: bad
    return 0;
  }
  size_t left() const { return ok_ ? n_ - at_ : 0; }
  const uint8_t* take(size_t n) {
    // at_ never passes n_, so the subtraction cannot wrap, whereas at_ + n could with a huge n
    // from a damaged length.
    if (!ok_ || n > n_ - at_) {
      ok_ = false;
      return nullptr;
    }
    at_ += n;
    return p_ + at_ - n;
  }
  std::string text(int lengthBytes) {
    const auto n = static_cast<size_t>(u(lengthBytes));
    const uint8_t* b = take(n);
    return b ? std::string(reinterpret_cast<const char*>(b), n) : std::string();
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::optional<RunRecord> decodeRun(Reader& r, uint8_t& version, uint32_t& generation) {
  version = static_cast<uint8_t>(r.u(1));
  // The caller still gets the version, read ahead of the fields whose layout depends on it.
  if (version != kRedoVersion) return std::nullopt;
  generation = static_cast<uint32_t>(r.u(4));
  RunRecord run;
  if (const uint8_t* id = r.take(32)) run.id.assign(reinterpret_cast<const char*>(id), 32);
  run.started = static_cast<int64_t>(r.u(8));
  run.directory = r.text(2);
  run.device = r.u(8);
  run.inode = r.u(8);
  run.answers = r.text(2);
  run.backupDir = r.text(2);
  const auto files = static_cast<size_t>(r.u(2));
  // The loop ends when the bytes do, whatever the count says; the check after it then rejects the
  // run.
  for (size_t i = 0; i < files && r.ok(); ++i) {
    FileSum sum;
    sum.name = r.text(1);
    sum.size = r.u(8);
    sum.crc = static_cast<uint32_t>(r.u(4));
    run.backup.push_back(std::move(sum));
  }
  if (!r.ok() || !r.atEnd()) return std::nullopt;
  return run;
}

// A batch's payload after its kind. Reads as far as it goes: `whole` tells
// whether all of it was there and nothing after it; a change or a file cut off
// part way is left out.
RedoBatch decodeBatch(Reader& r, bool& whole) {
  RedoBatch batch;
  batch.number = static_cast<uint32_t>(r.u(4));
  batch.totals = r.text(2);
  const auto files = static_cast<size_t>(r.u(2));
  for (size_t i = 0; i < files && r.ok(); ++i) {
    RedoFileChanges f;
    f.name = r.text(1);
    f.sizeBefore = r.u(8);
    f.sizeAfter = r.u(8);
    const auto changes = static_cast<size_t>(r.u(4));
    if (!r.ok()) break;
    uint64_t end = 0;  // where the change before ends
    for (size_t c = 0; c < changes; ++c) {
      RedoChange change;
      // Stored as the gap from the end of the change before. A gap so large that the sum wraps
      // gives an offset below end, which is refused below.
      change.offset = end + r.varint();
      const uint64_t n = r.varint();
      const uint64_t notBefore = r.varint();
      // The record holds how many of the n bytes have no bytes before: n = 70 and notBefore = 20
      // give m = 50. More than n is impossible and becomes UINT64_MAX, which fails m <= n.
      const uint64_t m = notBefore <= n ? n - notBefore : UINT64_MAX;
      const uint8_t* after = change.offset >= end && n <= r.left() ? r.take(static_cast<size_t>(n)) : nullptr;
      const uint8_t* before = after && m <= n ? r.take(static_cast<size_t>(m)) : nullptr;
      if (!after || !before) {
        // Turns ok() false, which ends the loop over the files too; the changes read so far stay
        // in f.
        r.take(SIZE_MAX);  // bad from here on
        break;
      }
      change.after.assign(after, after + n);
      change.before.assign(before, before + m);
      end = change.offset + n;
      f.changes.push_back(std::move(change));
    }
    if (f.name.empty()) break;
    batch.files.push_back(std::move(f));
  }
  whole = r.ok() && r.atEnd();
  return batch;
}

// Whether a whole record starts at `at`: its magic, a length inside the bytes and its CRC.
bool wholeRecordAt(const std::vector<uint8_t>& bytes, size_t at) {
  if (bytes.size() - at < kRedoFrame || std::memcmp(bytes.data() + at, kRedoMagic, sizeof kRedoMagic) != 0)
    return false;
  const uint32_t length = get32(bytes.data() + at + 8);
  return length <= bytes.size() - at - kRedoFrame &&
         crc32(bytes.data() + at + kRedoFrame, length) == get32(bytes.data() + at + 12);
}

}  // namespace

std::vector<uint8_t> encodeRunRecord(const RunRecord& run, uint32_t generation) {
  std::vector<uint8_t> out;
  openRecord(out);
  out.push_back(kRunKind);
  out.push_back(kRedoVersion);
  putInt(out, generation, 4);
  std::string id = run.id;
  // decodeRun() takes exactly 32 characters: a shorter id is filled up with '0', a longer one cut.
  id.resize(32, '0');
  out.insert(out.end(), id.begin(), id.end());
  putInt(out, static_cast<uint64_t>(run.started), 8);
  putText(out, run.directory, 2);
  putInt(out, run.device, 8);
  putInt(out, run.inode, 8);
  putText(out, run.answers, 2);
  putText(out, run.backupDir, 2);
  putInt(out, run.backup.size(), 2);
  for (const FileSum& sum : run.backup) {
    putText(out, sum.name, 1);
    putInt(out, sum.size, 8);
    putInt(out, sum.crc, 4);
  }
  frame(out);
  return out;
}

BatchEncoder::BatchEncoder(std::vector<uint8_t>& out, uint32_t number, const std::string& totals) : out_(out) {
  openRecord(out_);
  u8(kBatchKind);
  put(number, 4);
  putText(out_, totals, 2);
  fileCountAt_ = out_.size();
  put(0, 2);
}

void BatchEncoder::put(uint64_t v, int n) { putInt(out_, v, n); }

void BatchEncoder::varint(uint64_t v) {
  while (v >= 0x80) {
    // 300 goes out as 0xAC 0x02: its low seven bits, 44, with the top bit set for more to come,
    // then 2.
    out_.push_back(static_cast<uint8_t>(v | 0x80));
    v >>= 7;
  }
  out_.push_back(static_cast<uint8_t>(v));
}

void BatchEncoder::file(const std::string& name, uint64_t sizeBefore, uint64_t sizeAfter) {
  // The change still open belongs to the file before, so it is written before the counters start
  // afresh.
  endChange();
  ++files_;
  putText(out_, name, 1);
  put(sizeBefore, 8);
  put(sizeAfter, 8);
  changeCountAt_ = out_.size();
  put(0, 4);
  changes_ = 0;
  lastEnd_ = 0;
}

void BatchEncoder::change(uint64_t offset, const uint8_t* after, const uint8_t* before, size_t n, size_t m) {
  if (n == 0) return;
  // The bytes before follow the bytes after: only a change whose bytes before
  // are all there (or none) takes the next one on, and that one must have none.
  if (!after_.empty() && offset == offset_ + n_ && m == 0 && (m_ == n_ || m_ == 0)) {
    // 50 bytes at 100 with m = 50, then 20 at 150 with m = 0, become one change of n = 70, m = 50.
    // A piece at 170 then starts a new one, as m_ is neither n_ nor 0.
    after_.push_back({after, n});
    n_ += n;
    return;
  }
  endChange();
  offset_ = offset;
  n_ = n;
  m_ = m;
  // Only pointers are kept: the caller's bytes must stay in place until endChange() copies them,
  // which may be as late as finish().
  after_.push_back({after, n});
  if (m > 0) before_.push_back({before, m});
}

void BatchEncoder::endChange() {
  if (after_.empty()) return;
  put32(out_.data() + changeCountAt_, ++changes_);
  // A file's changes must come in rising order without overlap: an offset below lastEnd_ wraps
  // here, and decodeBatch() refuses the batch.
  varint(offset_ - lastEnd_);
  varint(n_);
  varint(n_ - m_);
  for (const Piece& p : after_) bytes(p.p, p.n);
  for (const Piece& p : before_) bytes(p.p, p.n);
  lastEnd_ = offset_ + n_;
  after_.clear();
  before_.clear();
}

void BatchEncoder::finish() {
  endChange();
  put16(out_.data() + fileCountAt_, files_);
  // Comes after the counts are filled in, since the CRC covers them.
  frame(out_);
}

RedoContents decodeRedoFile(const std::vector<uint8_t>& bytes) {
  RedoContents out;
  size_t at = 0;
  bool first = true;
  while (at < bytes.size() && wholeRecordAt(bytes, at)) {
    const uint32_t length = get32(bytes.data() + at + 8);
    Reader r(bytes.data() + at + kRedoFrame, length);
    const auto kind = static_cast<uint8_t>(r.u(1));
    if (first) {
      if (kind != kRunKind) {
        out.version = 1;  // an earlier vorn's file: it began with a batch
        break;
      }
      out.run = decodeRun(r, out.version, out.generation);
      if (!out.run) break;
    } else {
      bool whole = false;
      if (kind != kBatchKind) break;
      RedoBatch batch = decodeBatch(r, whole);
      if (!whole) break;
      out.batches.push_back(std::move(batch));
    }
    first = false;
    at += kRedoFrame + length;
  }
  // The end of the last record that held; 0 when the first one already failed.
  out.wholeEnd = at;
  out.tail = at < bytes.size();
  if (!out.tail) return out;
  // A whole record further on: the bad one is damage, not a record cut short.
  for (size_t p = at + 1; p + kRedoFrame <= bytes.size(); ++p) {
    // Jumps to the next magic. One that merely occurs in the data fails wholeRecordAt(), and the
    // search goes on a byte later.
    p = static_cast<size_t>(std::search(bytes.begin() + static_cast<std::ptrdiff_t>(p), bytes.end(),
                                        std::begin(kRedoMagic), std::end(kRedoMagic)) -
                            bytes.begin());
    if (p >= bytes.size()) break;
    if (wholeRecordAt(bytes, p)) {
      out.damagedInside = true;
      break;
    }
  }
  // What the tail's batch says as far as it goes.
  if (!first && bytes.size() - at > kRedoFrame && std::memcmp(bytes.data() + at, kRedoMagic, 8) == 0) {
    // Bounded by the bytes there, not by the record's length, which may count bytes that never
    // reached the file.
    Reader r(bytes.data() + at + kRedoFrame, bytes.size() - at - kRedoFrame);
    if (r.u(1) == kBatchKind) {
      bool whole = false;
      out.tailBatch = decodeBatch(r, whole);
    }
  }
  return out;
}

}  // namespace vorn
