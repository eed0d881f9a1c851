// Whole-table file work for tools and tests: building records, writing a new
// table with its index files in one pass, and reading a table file back with
// its header checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/table/field.h"
#include "runtime/value.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {

// One record of a table layout: the deletion flag and every field, blank at first.
class RecordBuffer {
 public:
  explicit RecordBuffer(const TableSpec& table);

  // Every field blank, the record live.
  void clear();
  // Throws RuntimeError (NoFit, WrongType, NoField) naming the table.
  void set(const FieldDesc& field, const Value& value);
  void set(std::string_view field, const Value& value);
  void setDeleted(bool deleted);
  // Copies raw bytes over the whole record (deletion flag included); sizes must match.
  void assign(const uint8_t* bytes);

  const TableSpec& table() const { return *table_; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  const TableSpec* table_;
  std::vector<uint8_t> bytes_;
};

// Writes a new table file `dir/name.dbf` and its index files, record after record.
// Records go out through a large buffer; the header carries the final count once
// finish() has run. The index keys are collected by NtxBuilder and written at the end.
class TableOutput {
 public:
  // `updated`: the header's date of last update.
  TableOutput(const std::string& dir, const TableSpec& table, Date updated);
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  void append(const RecordBuffer& record);
  uint32_t count() const { return count_; }
  // Header with the count, end byte, index files. Required; a TableOutput destroyed
  // without finish() leaves a file that holds no records.
  void finish();

 private:
  void flush();

  const TableSpec& table_;
  Date updated_;
  platform::File file_;
  std::vector<uint8_t> buffer_;
  uint64_t written_ = 0;  // bytes of records already in the file
  uint32_t count_ = 0;
  bool finished_ = false;
  struct Indexes;
  std::unique_ptr<Indexes> indexes_;
};

// The header bytes of a new table of this layout with `count` records
// (version 0x03, no memo file).
std::vector<uint8_t> dbfHeader(const TableSpec& table, uint32_t count, Date updated);

// A table file opened read-only, its header parsed and checked.
struct DbfHeader {
  uint8_t version = 0;
  int updateYear = 0, updateMonth = 0, updateDay = 0;  // as stored: year - 1900, month, day
  uint32_t count = 0;
  uint16_t headerLength = 0;
  uint16_t recordLength = 0;
  std::vector<FieldDesc> fields;  // offsets computed from the lengths
};

class DbfReader {
 public:
  // Throws RuntimeError: NoFile, Open, or Corrupt when the header is not a valid
  // dBASE III header (version, descriptors, terminator, lengths).
  explicit DbfReader(const std::string& path);

  const DbfHeader& header() const { return header_; }
  uint64_t fileSize() const { return size_; }
  // The number of whole records the file's bytes hold after the header.
  uint64_t wholeRecords() const;

  // Record n (from 1), raw bytes with the deletion flag. Throws Corrupt past the file's end.
  std::vector<uint8_t> record(uint32_t recno) const;

  // Reads the records 1 .. count in order, in large chunks: returns the next
  // record's bytes (valid until the next call) or nullptr at the end. Throws
  // Corrupt when the file ends before the header's count.
  const uint8_t* next();
  uint32_t recno() const { return recno_; }

 private:
  platform::File file_;
  DbfHeader header_;
  uint64_t size_ = 0;
  std::vector<uint8_t> chunk_;
  uint32_t chunkFirst_ = 0;  // record number of the chunk's first record
  uint32_t chunkCount_ = 0;
  uint32_t recno_ = 0;
};

}  // namespace vorn::tools
