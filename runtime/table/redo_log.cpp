/*
 * Encodes staged file changes as checksummed records in a log file, and replays that log into the
 * files it names. append builds one record in record_, frames it, then writes and flushes it at
 * size_, which moves on only when both succeed. decodeRedoFile reads the same layout back, so the
 * field order written through Writer and read through Reader must change together.
 * finishUnfinishedRun decodes the log, opens and checks every file it names, and only then writes
 * the first change.
 */
#include "runtime/table/redo_log.h"

#include <array>
#include <cstring>
#include <map>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/table/little_endian.h"

namespace vorn {

namespace {

constexpr char kMagic[8] = {'V', 'O', 'R', 'N', 'R', 'E', 'D', 'O'};
constexpr size_t kRecordHead = 16;

// CRC-32 (the zlib polynomial), eight bytes a step (slicing by eight).
uint32_t crc32(const uint8_t* p, size_t n) {
  // Built once, on the first call. table[0] steps the CRC by one byte; table[k][i] is the effect
  // of byte i with k zero bytes after it, which lets eight bytes be looked up apart and combined
  // with XOR.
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
  uint32_t c = 0xFFFFFFFFu;
  for (; n >= 8; p += 8, n -= 8) {
    // The running CRC goes into the first four bytes only. p[0] still has seven bytes of the step
    // after it, so it uses table[7]; p[7] has none and uses table[0].
    const uint32_t lo = c ^ (static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                             static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
    c = table[7][lo & 0xFF] ^ table[6][(lo >> 8) & 0xFF] ^ table[5][(lo >> 16) & 0xFF] ^ table[4][lo >> 24] ^
        table[3][p[4]] ^ table[2][p[5]] ^ table[1][p[6]] ^ table[0][p[7]];
  }
  for (; n > 0; ++p, --n) c = table[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Appends integers and bytes to a record.
class Writer {
 public:
  // Holds a reference to the record, which may move as it grows: a field to fill in later is
  // remembered by its offset from at(), not by a pointer.
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
  void u8(uint8_t v) { out_.push_back(v); }
  void u16(uint16_t v) { put(v, 2); }
  void u32(uint32_t v) { put(v, 4); }
  void u64(uint64_t v) { put(v, 8); }
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  size_t at() const { return out_.size(); }

 private:
  void put(uint64_t v, int n) {
    // Low byte first: 0x0102 as two bytes goes out as 02, 01.
    for (int i = 0; i < n; ++i) out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t>& out_;
};

// Reads a payload; any read past its end makes it bad.
class Reader {
 public:
  Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  uint64_t u(int n) {
    // take() has already moved at_ past the field, so the bytes are read back from at_ - n, the
    // highest first. After a failure every further read gives 0, and callers may check ok() once
    // at the end.
    if (!take(static_cast<size_t>(n))) return 0;
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p_[at_ - static_cast<size_t>(n) + static_cast<size_t>(i)];
    return v;
  }
  const uint8_t* bytes(size_t n) { return take(n) ? p_ + at_ - n : nullptr; }
  bool atEnd() const { return at_ == n_; }

 private:
  bool take(size_t n) {
    // Compared with what is left rather than as at_ + n, which a huge n could wrap; at_ never
    // exceeds n_, so the subtraction cannot.
    if (!ok_ || n > n_ - at_) return ok_ = false;
    at_ += n;
    return true;
  }
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Frames a payload starting at record[kRecordHead] as one batch record.
void frame(std::vector<uint8_t>& record) {
  // The record must already hold its kRecordHead reserved bytes, or this subtraction wraps. The
  // checksum covers the payload alone, not the magic or the length.
  const size_t payload = record.size() - kRecordHead;
  std::memcpy(record.data(), kMagic, sizeof kMagic);
  put32(record.data() + 8, static_cast<uint32_t>(payload));
  put32(record.data() + 12, crc32(record.data() + kRecordHead, payload));
}

}  // namespace

RedoContents decodeRedoFile(const std::vector<uint8_t>& bytes) {
  RedoContents out;
  size_t at = 0;
  while (at < bytes.size()) {
    const size_t left = bytes.size() - at;
    const uint8_t* p = bytes.data() + at;
    if (left < kRecordHead || std::memcmp(p, kMagic, sizeof kMagic) != 0) break;
    const uint32_t length = get32(p + 8);
    // The length is checked before the CRC is taken, since crc32 would otherwise run past the
    // buffer. left is at least kRecordHead here.
    if (length > left - kRecordHead || crc32(p + kRecordHead, length) != get32(p + 12)) break;
    Reader r(p + kRecordHead, length);
    RedoBatch batch;
    batch.number = static_cast<uint32_t>(r.u(4));
    const auto files = static_cast<size_t>(r.u(2));
    // The counts come from the payload; r.ok() ends the loop at the first read past its end,
    // however large the count.
    for (size_t i = 0; i < files && r.ok(); ++i) {
      RedoFileChanges f;
      const auto nameLength = static_cast<size_t>(r.u(1));
      if (const uint8_t* name = r.bytes(nameLength)) f.name.assign(reinterpret_cast<const char*>(name), nameLength);
      f.size = r.u(8);
      const auto changes = static_cast<size_t>(r.u(4));
      for (size_t c = 0; c < changes && r.ok(); ++c) {
        RedoChange change;
        change.offset = r.u(8);
        const auto n = static_cast<size_t>(r.u(4));
        if (const uint8_t* b = r.bytes(n)) change.bytes.assign(b, b + n);
        f.changes.push_back(std::move(change));
      }
      batch.files.push_back(std::move(f));
    }
    // A payload with bytes left over is refused like one too short, and the batch is not kept.
    if (!r.ok() || !r.atEnd()) break;
    out.batches.push_back(std::move(batch));
    at += kRecordHead + length;
  }
  out.torn = at < bytes.size();
  return out;
}

void RedoLog::append(const std::vector<StagedFile*>& files) {
  // Room for the head, which frame() fills in once the payload is complete.
  record_.assign(kRecordHead, 0);
  Writer w(record_);
  w.u32(++batches_);
  const size_t fileCountAt = w.at();
  w.u16(0);
  uint16_t fileCount = 0;
  for (const StagedFile* file : files) {
    if (!file->hasStaged()) continue;
    ++fileCount;
    w.u8(static_cast<uint8_t>(file->name().size()));
    w.bytes(file->name().data(), file->name().size());
    w.u64(file->size());
    const size_t countAt = w.at();
    w.u32(0);
    uint32_t count = 0;
    uint64_t end = UINT64_MAX;  // where the last change ends: one that follows it on joins it
    size_t lengthAt = 0;
    file->forEachChange([&](uint64_t offset, const uint8_t* bytes, size_t n) {
      // A change starting where the last one ended lengthens it: 20 bytes at 100, then 5 at 120,
      // are logged as one change of 25 bytes at 100.
      if (offset == end) {
        put32(record_.data() + lengthAt, get32(record_.data() + lengthAt) + static_cast<uint32_t>(n));
      } else {
        ++count;
        w.u64(offset);
        lengthAt = w.at();
        w.u32(static_cast<uint32_t>(n));
      }
      w.bytes(bytes, n);
      end = offset + n;
    });
    put32(record_.data() + countAt, count);
  }
  put16(record_.data() + fileCountAt, fileCount);
  // Comes after the counts and lengths are patched, because the CRC covers them.
  frame(record_);

  if (!file_.isOpen() && !files.empty()) directory_ = platform::directoryOf(files.front()->path());
  const std::string path = directory_ + "/" + kRedoFileName;
  if (!file_.isOpen()) {
    // Held while this run lives, so that another run started meanwhile does not
    // take it for one left behind. One this run kept (a batch it could not
    // write) is appended to, never made anew.
    if (std::optional<std::string> kept = platform::findFile(directory_, kRedoFileName)) {
      file_ = platform::File::open(*kept, platform::File::Mode::ReadWrite);
      (void)file_.tryLockExclusive();
      // New records go after what the kept file already holds.
      size_ = file_.size();
    } else {
      file_ = platform::File::open(path, platform::File::Mode::CreateTruncate);
      (void)file_.tryLockExclusive();
      size_ = 0;
      platform::syncDirectory(directory_);
    }
  }
  try {
    file_.writeAt(record_.data(), record_.size(), size_);
    file_.sync();
  } catch (...) {
    // Whatever part of the record reached the file is cut off again where it can be;
    // a part left behind fails its check at the next start.
    try {
      file_.truncate(size_);
    } catch (...) {
    }
    // The next batch tried takes this number again.
    --batches_;
    throw;
  }
  size_ += record_.size();
  // Swapped with an empty vector because clear() would keep the memory of one large batch.
  if (record_.capacity() > (8u << 20)) std::vector<uint8_t>().swap(record_);
}

void RedoLog::release() {
  file_.close();
  size_ = 0;
}

void RedoLog::remove() {
  // After release() the file is closed, so this leaves it in the directory.
  if (!file_.isOpen()) return;
  file_.close();
  platform::removeFile(directory_ + "/" + kRedoFileName);
  platform::syncDirectory(directory_);
  size_ = 0;
}

std::optional<std::string> redoFileIn(const std::string& directory) {
  return platform::findFile(directory, kRedoFileName);
}

std::optional<Recovery> finishUnfinishedRun(const std::string& directory) {
  const std::optional<std::string> path = redoFileIn(directory);
  if (!path) return std::nullopt;
  // The run that writes a redo file holds it locked while it lives: one held
  // is a run under way (its tables are held too, and their opens say so), not
  // one to complete.
  platform::File redo = platform::File::open(*path, platform::File::Mode::ReadWrite);
  if (!redo.tryLockExclusive()) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(redo.size()));
  // Cut to the bytes really read, so that a short read does not leave zeros to be decoded.
  bytes.resize(redo.readAt(bytes.data(), bytes.size(), 0));
  const RedoContents contents = decodeRedoFile(bytes);
  Recovery recovery;
  recovery.batches = contents.batches.size();
  recovery.dropped = contents.torn;

  // Each file once, in the order the batches first name them, with the size the last one leaves.
  std::map<std::string, uint64_t> finalSize;
  for (const RedoBatch& batch : contents.batches) {
    for (const RedoFileChanges& f : batch.files) {
      if (f.name.empty() || f.name.find_first_of("/\\") != std::string::npos || f.name == "." || f.name == "..")
        throw RuntimeError(ErrorKind::Corrupt, "the redo file names a file outside the data directory: " + f.name)
            .inFile(kRedoFileName);
      if (!finalSize.count(f.name)) recovery.files.push_back(f.name);
      finalSize[f.name] = f.size;
    }
  }
  // Kept open, and so locked, until all is written. Every file passes its checks before the first
  // write, so a failure here leaves them all as they were.
  std::map<std::string, platform::File> files;
  for (const std::string& name : recovery.files) {
    const std::optional<std::string> found = platform::findFile(directory, name);
    if (!found)
      throw RuntimeError(ErrorKind::NoFile, "the unfinished run's changes cannot be completed: " + name +
                                                " is not in the data directory")
          .inFile(name);
    platform::File file = platform::File::open(*found, platform::File::Mode::ReadWrite);
    if (!file.tryLockExclusive())
      throw RuntimeError(ErrorKind::Open, "the unfinished run's changes cannot be completed: another program holds " +
                                              name)
          .inFile(name);
    platform::PreviewCopies::divert(file);
    const uint64_t size = file.size();
    // A smaller file is accepted, since a batch may have been about to extend it: with a final
    // size of 1000, 900 bytes pass and 1100 throw.
    if (size > finalSize[name])
      throw RuntimeError(ErrorKind::Corrupt,
                         "the unfinished run's changes cannot be completed: " + name + " has " + std::to_string(size) +
                             " bytes, more than the " + std::to_string(finalSize[name]) +
                             " that run left; another program wrote to it since. " + kRedoFileName +
                             " was kept")
          .inFile(name);
    files.emplace(name, std::move(file));
  }
  // In batch order, so that where two batches change the same bytes the later one wins.
  for (const RedoBatch& batch : contents.batches)
    for (const RedoFileChanges& f : batch.files)
      for (const RedoChange& c : f.changes) files.at(f.name).writeAt(c.bytes.data(), c.bytes.size(), c.offset);
  // Flushed before the redo file is removed: the other way round, a power cut between the two
  // could lose changes held nowhere else.
  for (auto& [name, file] : files) file.sync();
  files.clear();
  if (!platform::PreviewCopies::active()) {
    redo.close();
    platform::removeFile(*path);
    platform::syncDirectory(directory);
  }
  return recovery;
}

}  // namespace vorn
