#include "runtime/table/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "runtime/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/table/little_endian.h"

namespace vorn {

namespace {

constexpr size_t kWindowBytes = 256 * 1024;  // sequential reads: one pread per window
constexpr size_t kJumpBytes = 4 * 1024;      // a jump (index order, DBGOTO): a small window

}  // namespace

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path) {
  platform::File file = platform::File::open(path, platform::File::Mode::ReadWrite);
  if (!platform::isDirectoryWritable(platform::directoryOf(path))) {
    throw RuntimeError(ErrorKind::ReadOnly, "the directory of the table cannot be written").inFile(file.name());
  }
  if (!file.tryLockExclusive()) return nullptr;
  platform::PreviewCopies::divert(file);  // a preview reads and writes a private copy from here on
  uint64_t size = file.size();
  std::vector<uint8_t> bytes(dbf::kFixedSize);
  bytes.resize(file.readAt(bytes.data(), bytes.size(), 0));
  if (bytes.size() == dbf::kFixedSize) {
    size_t headerLength = DbfHeader::decodeFixed(bytes.data()).headerLength;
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
  // Mapped under the exclusive lock taken above; a program that ignores the lock and
  // cuts the file short is caught by the mapping (see checkUnchanged).
  if (auto map = platform::MappedFile::map(file_, size)) map_ = std::move(*map);
  scratch_.resize(header_.recordLength + 1u);
  size_ = size;
}

void DbfTable::checkUnchanged(bool size) {
  if (platform::anyMappingLost() && !map_.lost()) {
    // Another table's pages are gone: what was read through them may have been
    // zeros, and this write may stem from it.
    throw RuntimeError(ErrorKind::Corrupt, "another program changed a table while this program held it: " +
                                               platform::lostMappingFile() + " was cut shorter")
        .inFile(platform::lostMappingFile());
  }
  checkFile(size);
}

void DbfTable::checkFile(bool size) {
  if (foreign_) changedUnderUs("it was found changed before");
  if (map_.lost()) changedUnderUs("the file was cut shorter");
  uint32_t count;
  if (map_.covers(dbf::kCountOffset, 4)) [[likely]] {
    count = get32(map_.data() + dbf::kCountOffset);
  } else {
    uint8_t bytes[4] = {};
    if (file_.readAt(bytes, sizeof bytes, dbf::kCountOffset) != sizeof bytes) changedUnderUs("the file was cut shorter");
    count = get32(bytes);
  }
  if (count != header_.recordCount)
    changedUnderUs("its header counts " + std::to_string(count) + " records where this program left " +
                   std::to_string(header_.recordCount));
  if (!size) return;
  const uint64_t now = file_.size();
  if (now != size_)
    changedUnderUs("the file has " + std::to_string(now) + " bytes where this program left " + std::to_string(size_));
}

void DbfTable::changedUnderUs(const std::string& how) {
  foreign_ = true;
  throw RuntimeError(ErrorKind::Corrupt, "another program changed the table while this program held it: " + how)
      .inFile(name_);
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
  // The header was checked against the file's size at open: the file was cut shorter since.
  if (got < len) changedUnderUs("the file was cut shorter: record " + std::to_string(recno) + " is no longer in it");
  windowFirst_ = recno;
  windowCount_ = static_cast<uint32_t>(got / len);
}

const uint8_t* DbfTable::readOutsideMapping(uint32_t recno) {
  if (recno == 0 || recno > header_.recordCount) {
    throw RuntimeError(ErrorKind::NoRecord, "record " + std::to_string(recno) + " is not in the table").inFile(name_);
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
  const bool inMapping = map_.covers(offset, len);
  if (!inMapping || !unchangedAtAGlance()) checkUnchanged(!inMapping);
  if (inMapping) {
    const uint8_t* now = map_.data() + offset;
    size_t first = 0;
    while (first < len && now[first] == record[first]) ++first;
    if (first == len) return;  // the bytes it had: the table is not changed by it
    size_t last = len - 1;
    while (now[last] == record[last]) --last;
    size_t n = last - first + 1;
    // The comparison above may have met a page cut off: then it read zeros.
    if (map_.lost()) changedUnderUs("the file was cut shorter");
    // One store when the changed bytes fit one, else one write of them: never a
    // record with some of its changes made and others not.
    if (!map_.storeWhole(offset + first, record + first, n)) file_.writeAt(record + first, n, offset + first);
    if (map_.lost()) changedUnderUs("the file was cut shorter");  // the store went nowhere
    changed_ = true;
    return;
  }
  uint8_t* at = recno >= windowFirst_ && recno < windowFirst_ + windowCount_
                    ? window_.data() + static_cast<size_t>(recno - windowFirst_) * len
                    : nullptr;
  if (at && at != record && std::memcmp(at, record, len) == 0) return;  // the bytes it had
  file_.writeAt(record, len, offset);
  changed_ = true;
  if (at && at != record) std::memmove(at, record, len);
}

uint32_t DbfTable::append(const uint8_t* record, Date today) {
  size_t len = header_.recordLength;
  uint32_t recno = header_.recordCount + 1;
  checkUnchanged(true);
  std::memcpy(scratch_.data(), record, len);
  scratch_[len] = dbf::kEndOfFile;
  const uint64_t end = header_.recordOffset(recno) + len + 1;
  try {
    file_.writeAt(scratch_.data(), len + 1, header_.recordOffset(recno));
    size_ = std::max(size_, end);
  } catch (const RuntimeError&) {
    // A write that failed part way (a full disk) may have grown the file: that growth is ours.
    try {
      const uint64_t now = file_.size();
      if (now > size_ && now <= end) size_ = now;
    } catch (const RuntimeError&) {
    }
    throw;
  }
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(today, recno, head);
  writeHeadBytes(head, sizeof head);
  if (map_.lost()) changedUnderUs("the file was cut shorter");  // the count went nowhere
  changed_ = true;
  header_.recordCount = recno;
  return recno;
}

void DbfTable::writeHeadBytes(const uint8_t* head, size_t n) {
  if (map_.covers(dbf::kDateOffset, n)) {
    if (std::memcmp(map_.data() + dbf::kDateOffset, head, n) == 0) return;
    if (map_.storeWhole(dbf::kDateOffset, head, n)) return;
  }
  file_.writeAt(head, n, dbf::kDateOffset);
}

void DbfTable::close(Date today) {
  // A date that cannot be written is reported, but what was written is flushed
  // all the same before the lock goes.
  std::exception_ptr dateError;
  try {
    writeCloseDate(today);
  } catch (...) {
    dateError = std::current_exception();
  }
  try {
    flushAndRelease();
  } catch (...) {
    if (!dateError) throw;
  }
  if (dateError) std::rethrow_exception(dateError);
}

void DbfTable::writeCloseDate(Date today) {
  if (!file_.isOpen()) return;
  // The date is a write like any other; and what was read through a mapping whose
  // file was cut shorter may have been zeros. Found now, the change is reported
  // once what this program wrote has been flushed (flushAndRelease).
  if (!foreign_ && (changed_ || map_.lost())) {
    try {
      checkFile(true);
    } catch (const RuntimeError&) {
      changedError_ = std::current_exception();
    }
  }
  if (!changed_ || foreign_) return;
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(today, header_.recordCount, head);
  writeHeadBytes(head, dbf::kDateSize);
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
  if (changedError_) std::rethrow_exception(std::exchange(changedError_, nullptr));
}

std::shared_ptr<platform::MappedFile::WriteBack> DbfTable::writeBackHandle() {
  if (!writeBack_) writeBack_ = std::make_shared<platform::MappedFile::WriteBack>(file_);
  return writeBack_;
}

}  // namespace vorn
