// One DBF table file opened for exclusive use: its header, a read window of
// whole records, and the writes of single records and appends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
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
  const uint8_t* read(uint32_t recno);
  // Writes a whole record over record `recno` in one write.
  void write(uint32_t recno, const uint8_t* record);
  // Appends a record: the record and the end byte in one write, then the update
  // date and the new count in the header in one write. Returns its number.
  uint32_t append(const uint8_t* record, Date today);

  // Changed: writes the update date, then flushes the file to disk. Then releases
  // the lock and closes. Throws Io when the date or the flush fails (closed all the same).
  void close(Date today);

 private:
  DbfTable(platform::File file, DbfHeader header);
  void fill(uint32_t recno);

  platform::File file_;
  DbfHeader header_;
  std::string name_;
  std::vector<uint8_t> window_;  // whole records windowFirst_ .. windowFirst_ + windowCount_ - 1
  uint32_t windowFirst_ = 0;
  uint32_t windowCount_ = 0;
  std::vector<uint8_t> scratch_;  // an appended record and its end byte
  bool changed_ = false;
};

}  // namespace vorn
