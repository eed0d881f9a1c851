#include "runtime/table/dbf_table.h"

#include <cstring>

#include "runtime/error.h"

namespace vorn {

namespace {

constexpr size_t kWindowBytes = 256 * 1024;  // sequential reads: one pread per window
constexpr size_t kJumpBytes = 4 * 1024;      // a jump (index order, DBGOTO): a small window
constexpr uint8_t kEndOfFile = 0x1A;

std::string directoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path) {
  platform::File file = platform::File::open(path, platform::File::Mode::ReadWrite);
  if (!platform::isDirectoryWritable(directoryOf(path))) {
    RuntimeError e(ErrorKind::ReadOnly, "the directory of the table cannot be written");
    e.file = file.name();
    throw e;
  }
  if (!file.tryLockExclusive()) return nullptr;
  uint64_t size = file.size();
  std::vector<uint8_t> bytes(32);
  bytes.resize(file.readAt(bytes.data(), bytes.size(), 0));
  if (bytes.size() == 32) {
    size_t headerLength = bytes[8] | bytes[9] << 8;
    if (headerLength > bytes.size()) {
      bytes.resize(headerLength);
      bytes.resize(file.readAt(bytes.data(), headerLength, 0));
    }
  }
  DbfHeader header = DbfHeader::parse(bytes, size, file.name());
  return std::unique_ptr<DbfTable>(new DbfTable(std::move(file), std::move(header), size));
}

DbfTable::DbfTable(platform::File file, DbfHeader header, uint64_t size)
    : file_(std::move(file)), header_(std::move(header)), name_(file_.name()) {
  // Mapped under the exclusive lock taken above: no one else can cut the file short
  // while it is mapped (which would raise SIGBUS on the next touch of the lost pages).
  if (auto map = platform::MappedFile::map(file_, size)) map_ = std::move(*map);
  scratch_.resize(header_.recordLength + 1u);
}

void DbfTable::fill(uint32_t recno) {
  size_t len = header_.recordLength;
  if (window_.empty()) window_.resize(kWindowBytes / len > 0 ? kWindowBytes / len * len : len);
  bool sequential = windowCount_ == 0 ? recno == 1 : recno == windowFirst_ + windowCount_;
  size_t want = (sequential ? window_.size() : kJumpBytes) / len;
  if (want == 0) want = 1;
  if (want > window_.size() / len) want = window_.size() / len;
  uint32_t left = header_.recordCount - recno + 1;
  if (want > left) want = left;
  windowCount_ = 0;
  size_t got = file_.readAt(window_.data(), want * len, header_.recordOffset(recno));
  if (got < len) {
    RuntimeError e(ErrorKind::Io, "record " + std::to_string(recno) + " could not be read: the file is shorter");
    e.file = name_;
    throw e;
  }
  windowFirst_ = recno;
  windowCount_ = static_cast<uint32_t>(got / len);
}

const uint8_t* DbfTable::readOutsideMapping(uint32_t recno) {
  if (recno == 0 || recno > header_.recordCount) {
    RuntimeError e(ErrorKind::NoRecord, "record " + std::to_string(recno) + " is not in the table");
    e.file = name_;
    throw e;
  }
  uint64_t offset = header_.recordOffset(recno);
  if (map_.covers(offset, header_.recordLength)) return map_.data() + offset;
  if (recno < windowFirst_ || recno >= windowFirst_ + windowCount_) fill(recno);
  return window_.data() + static_cast<size_t>(recno - windowFirst_) * header_.recordLength;
}

void DbfTable::write(uint32_t recno, const uint8_t* record) {
  size_t len = header_.recordLength;
  uint64_t offset = header_.recordOffset(recno);
  // The table counts as changed (its header date is written on close) only once
  // a write has succeeded: a write that fails on a full disk changes nothing.
  if (map_.covers(offset, len)) {
    const uint8_t* now = map_.data() + offset;
    size_t first = 0;
    while (first < len && now[first] == record[first]) ++first;
    if (first == len) {
      changed_ = true;  // written, with the bytes it had
      return;
    }
    size_t last = len - 1;
    while (now[last] == record[last]) --last;
    size_t n = last - first + 1;
    // One store when the changed bytes fit one, else one write of them: never a
    // record with some of its changes made and others not.
    if (!map_.storeWhole(offset + first, record + first, n)) file_.writeAt(record + first, n, offset + first);
    changed_ = true;
    return;
  }
  file_.writeAt(record, len, offset);
  changed_ = true;
  if (recno >= windowFirst_ && recno < windowFirst_ + windowCount_) {
    uint8_t* at = window_.data() + static_cast<size_t>(recno - windowFirst_) * len;
    if (at != record) std::memmove(at, record, len);
  }
}

uint32_t DbfTable::append(const uint8_t* record, Date today) {
  size_t len = header_.recordLength;
  uint32_t recno = header_.recordCount + 1;
  std::memcpy(scratch_.data(), record, len);
  scratch_[len] = kEndOfFile;
  file_.writeAt(scratch_.data(), len + 1, header_.recordOffset(recno));
  uint8_t head[7];
  encodeDateAndCount(today, recno, head);
  writeHeadBytes(head, sizeof head);
  changed_ = true;
  header_.recordCount = recno;
  return recno;
}

void DbfTable::writeHeadBytes(const uint8_t* head, size_t n) {
  if (map_.covers(1, n)) {
    if (std::memcmp(map_.data() + 1, head, n) == 0) return;
    if (map_.storeWhole(1, head, n)) return;
  }
  file_.writeAt(head, n, 1);
}

void DbfTable::close(Date today) {
  try {
    writeCloseDate(today);
  } catch (...) {
    map_.unmap();
    file_.close();
    throw;
  }
  flushAndRelease();
}

void DbfTable::writeCloseDate(Date today) {
  if (!file_.isOpen() || !changed_) return;
  uint8_t head[7];
  encodeDateAndCount(today, header_.recordCount, head);
  writeHeadBytes(head, 3);
}

void DbfTable::flushAndRelease() {
  if (!file_.isOpen()) return;
  try {
    if (changed_) {
      map_.sync();
      file_.sync();
    }
  } catch (...) {
    map_.unmap();
    file_.close();
    throw;
  }
  map_.unmap();
  file_.close();
}

std::shared_ptr<platform::MappedFile::WriteBack> DbfTable::writeBackHandle() {
  if (!writeBack_) writeBack_ = std::make_shared<platform::MappedFile::WriteBack>(file_);
  return writeBack_;
}

}  // namespace vorn
