// One DBF table file opened for exclusive use: its header, the reads and writes
// of single records, and appends.
//
// The file's bytes as they were at open are mapped (platform::MappedFile): a read
// is a pointer into the mapping, and a change is stored into it, only the bytes
// that differ. A change that one store instruction can hold is made so; a larger
// one goes out in one write of the changed bytes, so that a process killed at any
// moment leaves each record either as it was or with all of its changes. Appends
// lie past the mapping: the record goes out in one write, then the new count and
// date are stored into the mapped header. A file that cannot be mapped is read
// through a window of whole records and written with single writes instead.
//
// The exclusive lock keeps out only programs that ask for it. Before each write
// and append the table checks that the file is still as it left it: the count in
// the header (read from the mapping, no system call) and, before appends and
// writes without the mapping, the file's size (one system call). A file cut
// shorter under the mapping is caught when a lost page is touched
// (platform::MappedFile); a cut inside the page a mapped write goes to is found
// by the size at the close. Any of these is the Corrupt error naming the file,
// and from then on the table writes nothing more to it, its header date
// included, so that nothing the other program put there is overwritten.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "runtime/table/dbf_header.h"

namespace vorn {

class DbfTable {
 public:
  // Opens `path` read-write and locks it exclusively, then reads and checks the
  // header. Returns nullptr, having changed nothing, when another open holds the
  // lock. Throws RuntimeError: NoFile, ReadOnly (file or directory cannot be
  // written), Open, Corrupt — each naming the file.
  static std::unique_ptr<DbfTable> open(const std::string& path);

  ~DbfTable() = default;
  DbfTable(const DbfTable&) = delete;
  DbfTable& operator=(const DbfTable&) = delete;

  const std::string& fileName() const { return name_; }  // "imerch.dbf", as in the directory
  const DbfHeader& header() const { return header_; }
  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  uint32_t recordCount() const { return header_.recordCount; }
  uint16_t recordLength() const { return header_.recordLength; }
  bool changed() const { return changed_; }

  // The bytes of record `recno` (1 .. recordCount), deletion flag first. The pointer
  // is valid until the next read() of this table; write() keeps it current.
  const uint8_t* read(uint32_t recno) {
    if (recno != 0 && recno <= header_.recordCount) {
      const uint64_t offset = header_.recordOffset(recno);
      if (map_.covers(offset, header_.recordLength)) [[likely]] return map_.data() + offset;
    }
    return readOutsideMapping(recno);
  }
  // Writes record `recno` as `record`: its bytes that differ from the file's, all
  // of them or none (see above). A record with the bytes it had is not written
  // and does not count as a change (no new update date on close).
  void write(uint32_t recno, const uint8_t* record);
  // Appends a record: the record and the end byte in one write, then the update
  // date and the new count in the header, in one store or one write. Returns its number.
  uint32_t append(const uint8_t* record, Date today);

  // Changed: writes the update date, then flushes the file to disk. Then releases
  // the lock and closes. Throws Io when the date or the flush fails (closed all the same).
  void close(Date today);
  // close() in two steps, for a flush on another thread: the update date (Io
  // when it cannot be written), then the flush and the release of the lock.
  // writeCloseDate also checks the file once more; a change of another program
  // found then (foundChanged()) is raised by flushAndRelease, after the flush.
  void writeCloseDate(Date today);
  void flushAndRelease();
  bool foundChanged() const { return changedError_ != nullptr; }

  // Record `recno` has just been written or appended. Once the records written
  // reach some megabytes past the last range given, the range up to it: for an
  // early write-back (platform::MappedFile::WriteBack) of the file's bytes.
  struct Range {
    uint64_t offset = 0, length = 0;
  };
  std::optional<Range> writeBackDue(uint32_t recno) {
    const uint64_t end = header_.recordOffset(recno) + header_.recordLength;
    if (end < writeBackFrom_ + kWriteBackStep) [[likely]] return std::nullopt;
    const Range due{writeBackFrom_, end - writeBackFrom_};
    writeBackFrom_ = end;
    return due;
  }
  // A handle for that write-back (shared by the jobs that use it).
  std::shared_ptr<platform::MappedFile::WriteBack> writeBackHandle();

  // Before a write or append, and before a write elsewhere that stems from what was
  // read here (an index key): throws the Corrupt error when another program changed
  // the file (checkFile, with the size when `size`) or some table's mapping is lost
  // (what was read through it is gone).
  void checkUnchanged(bool size);

  // Whether the file's bytes are read and changed through a mapping.
  bool mapped() const { return map_.isMapped(); }

 private:
  // read() of a record not in the mapping: the window, or the NoRecord error.
  const uint8_t* readOutsideMapping(uint32_t recno);
  DbfTable(platform::File file, DbfHeader header, uint64_t size);
  void fill(uint32_t recno);
  // Changes the header's bytes 1 .. n to head[0 .. n - 1]: one store or one write.
  void writeHeadBytes(const uint8_t* head, size_t n);
  // The same without the size, in a few loads: the count in the mapped header is
  // the one this table left, and no mapping is lost.
  bool unchangedAtAGlance() const {
    if (foreign_ || platform::anyMappingLost() || !map_.covers(4, 4)) return false;
    const uint8_t* p = map_.data() + 4;
    const uint32_t count = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    return count == header_.recordCount;
  }
  // Throws the Corrupt error when another program changed the file: the header's
  // count, the mapping's pages, and with `size` the file's size (one system call).
  void checkFile(bool size);
  [[noreturn]] void changedUnderUs(const std::string& how);

  uint64_t size_ = 0;     // the file's size as this table last left it
  bool foreign_ = false;  // another program changed the file: nothing more is written to it
  std::exception_ptr changedError_;  // that change, found at close, raised once the file is flushed

  platform::File file_;
  platform::MappedFile map_;  // bytes 0 .. size at open - 1, when the file could be mapped
  DbfHeader header_;
  std::string name_;
  std::vector<uint8_t> window_;  // without a mapping, or past it: whole records windowFirst_ .. windowFirst_ + windowCount_ - 1
  uint32_t windowFirst_ = 0;
  uint32_t windowCount_ = 0;
  std::vector<uint8_t> scratch_;  // an appended record and its end byte
  bool changed_ = false;
  static constexpr uint64_t kWriteBackStep = 8 << 20;
  uint64_t writeBackFrom_ = 0;  // where the next early write-back starts
  std::shared_ptr<platform::MappedFile::WriteBack> writeBack_;
};

}  // namespace vorn
