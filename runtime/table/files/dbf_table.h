// One DBF table file opened for exclusive use: its header, the reads and writes
// of single records, and appends.
//
// Its bytes are reached through a StagedFile: a read gives the record as this
// program sees it (a pointer into the file's mapping, or a copy with the staged
// changes in it), and a change or an append is staged in memory, only the bytes
// that differ, until the owner's next flush point writes it (WriteBatch); a
// table used on its own writes them at close. An append stages the record and
// the end byte, then the header's new count and date.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/date.h"
#include "runtime/platform/file.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/storage/staged_file.h"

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

  const std::string& fileName() const { return file_.name(); }  // "imerch.dbf", as in the directory
  const DbfHeader& header() const { return header_; }
  const std::vector<FieldDesc>& fields() const { return header_.fields; }
  uint32_t recordCount() const { return header_.recordCount; }
  uint16_t recordLength() const { return header_.recordLength; }
  // Some change was written or is staged (the header gets a new date at close).
  bool changed() const { return file_.changed(); }

  // The bytes of record `recno` (1 .. recordCount), deletion flag first, as this
  // program sees them. The pointer is valid until the next read() or change of this table.
  const uint8_t* read(uint32_t recno) {
    if (recno != 0 && recno <= header_.recordCount) [[likely]] {
      if (const uint8_t* p = file_.view(header_.recordOffset(recno), header_.recordLength)) [[likely]] return p;
    }
    return readStaged(recno);
  }
  // Stages record `recno` as `record`: each run of bytes that differ (runs fewer
  // than 16 bytes apart as one). A record with the bytes it has is no change at all.
  void write(uint32_t recno, const uint8_t* record);
  // Stages an append: the record and the end byte, then the update date and the
  // new count in the header. Returns its number.
  uint32_t append(const uint8_t* record, Date today);
  // A changed table: stages the update date of its header.
  void stageCloseDate(Date today);
  // The count in the header as staged now (after a unit taken back, the count before it).
  void reloadCount();

  // On its own (no WriteBatch): stages the date, writes what is staged, flushes
  // the file to disk, lets it go. Throws Io when a write or the flush fails (let go all the same).
  void close(Date today);
  // Flushes what was written to disk, then lets the file go (its staged changes
  // were written by the batch). Throws Io when the flush fails (let go all the same).
  void flushAndRelease();

  StagedFile& staged() { return file_; }
  // Whether the file's bytes are read through a mapping.
  bool mapped() const { return file_.mapped(); }

 private:
  DbfTable(platform::File file, DbfHeader header, std::vector<uint8_t> first);
  const uint8_t* readStaged(uint32_t recno);

  StagedFile file_;
  DbfHeader header_;
  std::vector<uint8_t> scratch_;  // a record read with staged bytes in it; an appended record and its end byte
  std::vector<uint8_t> before_;   // a changed record as it was
};

}  // namespace vorn
