#include "runtime/table/files/dbf_table.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/table/format/little_endian.h"

namespace vorn {

std::unique_ptr<DbfTable> DbfTable::open(const std::string& path) {
  platform::File file = platform::File::open(path, platform::File::Mode::ReadWrite);
  if (!platform::isDirectoryWritable(platform::directoryOf(path))) {
    throw RuntimeError(ErrorKind::ReadOnly, "the directory of the table cannot be written").inFile(file.name());
  }
  if (!file.tryLockExclusive()) return nullptr;
  platform::PreviewCopies::divert(file);  // a preview reads and writes a private copy from here on
  uint64_t size = file.size();
  // The header in one read with what follows it (a header is shorter than a
  // chunk of the read cache, which keeps the rest for the records).
  std::vector<uint8_t> first(static_cast<size_t>(std::min<uint64_t>(size, ReadCache::kChunk)));
  first.resize(file.readAt(first.data(), first.size(), 0));
  std::vector<uint8_t> bytes(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(
                                                              std::min<size_t>(first.size(), dbf::kFixedSize)));
  if (bytes.size() == dbf::kFixedSize) {
    const size_t headerLength = DbfHeader::decodeFixed(bytes.data()).headerLength;
    if (headerLength > bytes.size())
      bytes.assign(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(std::min(headerLength, first.size())));
  }
  DbfHeader header = DbfHeader::parse(bytes, size, file.name());
  return std::unique_ptr<DbfTable>(new DbfTable(std::move(file), std::move(header), std::move(first)));
}

DbfTable::DbfTable(platform::File file, DbfHeader header, std::vector<uint8_t> first)
    : file_(std::move(file), dbf::kFixedSize, "table", std::move(first)), header_(std::move(header)) {
  scratch_.resize(header_.recordLength + 1u);
  before_.resize(header_.recordLength);
}

const uint8_t* DbfTable::readStaged(uint32_t recno) {
  if (recno == 0 || recno > header_.recordCount) {
    throw RuntimeError(ErrorKind::NoRecord, "record " + std::to_string(recno) + " is not in the table")
        .inFile(fileName());
  }
  if (file_.readAt(scratch_.data(), header_.recordLength, header_.recordOffset(recno)) < header_.recordLength)
    file_.changedUnderUs("the file was cut shorter: record " + std::to_string(recno) + " is no longer in it");
  return scratch_.data();
}

namespace {

// The first place from `at` on where the two records differ; `len` when none.
size_t nextDifference(const uint8_t* a, const uint8_t* b, size_t at, size_t len) {
  for (; at + 8 <= len; at += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + at, 8);
    std::memcpy(&y, b + at, 8);
    if (x != y) break;
  }
  while (at < len && a[at] == b[at]) ++at;
  return at;
}

}  // namespace

void DbfTable::write(uint32_t recno, const uint8_t* record) {
  const size_t len = header_.recordLength;
  const uint64_t offset = header_.recordOffset(recno);
  const uint8_t* now = file_.view(offset, len);
  if (!now) {
    if (file_.readAt(before_.data(), len, offset) < len)
      file_.changedUnderUs("the file was cut shorter: record " + std::to_string(recno) + " is no longer in it");
    now = before_.data();
  }
  size_t from = nextDifference(now, record, 0, len);
  if (from == len) return;  // the bytes it had: no change
  if (now != before_.data()) {  // a view, which staging may move: kept as it was
    std::memcpy(before_.data(), now, len);
    now = before_.data();
  }
  file_.guard(offset, len);
  // Each run of changed bytes is staged (and logged in the redo file) on its
  // own: the changed fields, not the stretch between them. Runs fewer than
  // kJoinBytes apart go as one, as the staged blocks join them.
  constexpr size_t kJoinBytes = 16;
  while (from < len) {
    size_t end = from + 1;  // past the run's last changed byte
    size_t next = nextDifference(now, record, end, len);
    while (next < len && next - end < kJoinBytes) {
      end = next + 1;
      next = nextDifference(now, record, end, len);
    }
    file_.writeAt(record + from, end - from, offset + from);
    from = next;
  }
}

uint32_t DbfTable::append(const uint8_t* record, Date today) {
  const size_t len = header_.recordLength;
  const uint32_t recno = header_.recordCount + 1;
  std::memcpy(scratch_.data(), record, len);
  scratch_[len] = dbf::kEndOfFile;
  file_.writeAt(scratch_.data(), len + 1, header_.recordOffset(recno));
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(today, recno, head);
  file_.writeAt(head, sizeof head, dbf::kDateOffset);
  header_.recordCount = recno;
  return recno;
}

void DbfTable::stageCloseDate(Date today) {
  if (!changed() || file_.foreign()) return;
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(today, header_.recordCount, head);
  uint8_t now[dbf::kDateSize];
  if (file_.readAt(now, sizeof now, dbf::kDateOffset) == sizeof now && std::memcmp(now, head, sizeof now) == 0)
    return;
  file_.writeAt(head, dbf::kDateSize, dbf::kDateOffset);
}

void DbfTable::reloadCount() {
  uint8_t count[4];
  if (file_.readAt(count, sizeof count, dbf::kCountOffset) == sizeof count) header_.recordCount = get32(count);
}

void DbfTable::close(Date today) {
  std::exception_ptr first;
  try {
    stageCloseDate(today);
    // What a batch left staged is its to write or drop, never the table's own.
    if (file_.hasStaged() && !file_.staging()) {
      file_.endUnit();
      file_.checkUnchanged();
      file_.apply();
    }
  } catch (...) {
    first = std::current_exception();
  }
  try {
    flushAndRelease();
  } catch (...) {
    if (!first) first = std::current_exception();
  }
  if (first) std::rethrow_exception(first);
}

void DbfTable::flushAndRelease() {
  try {
    file_.syncForClose();
  } catch (...) {
    file_.close();
    throw;
  }
  file_.close();
}

}  // namespace vorn
