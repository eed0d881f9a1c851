// Whole-table file work for tools and tests: building records, writing a new
// table with its index files in one pass, and reading a table file back with
// its header checked.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/value.h"
#include "runtime/platform/file.h"
#include "runtime/table/format/field.h"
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
  // A number given in units of 10^-unitDecimals (cents: unitDecimals 2), written
  // exactly as the codec would write it; quicker than a Value for bulk data.
  void setNumber(std::string_view field, int64_t units, int unitDecimals = 0);
  void setDeleted(bool deleted);
  // Copies raw bytes over the whole record (deletion flag included); sizes must match.
  void assign(const uint8_t* bytes);

  const TableSpec& table() const { return *table_; }
  const uint8_t* data() const { return bytes_.data(); }
  size_t size() const { return bytes_.size(); }

 private:
  const FieldDesc& resolve(std::string_view field);

  const TableSpec* table_;
  std::vector<uint8_t> bytes_;
  size_t hint_ = 0;  // the field most likely set next
};

// Writes a new table file `dir/name.dbf` and its index files, record after record,
// through DbfWriter; the index keys are collected by NtxBuilder and written at the end.
class TableOutput {
 public:
  // `updated`: the header's date of last update; `version` the header's first byte.
  TableOutput(const std::string& dir, const TableSpec& table, Date updated, uint8_t version = 0x03);
  ~TableOutput();
  TableOutput(const TableOutput&) = delete;
  TableOutput& operator=(const TableOutput&) = delete;

  void append(const RecordBuffer& record);
  uint32_t count() const { return count_; }
  // End byte, header count, then the index files. A TableOutput destroyed without
  // finish() (after an error) leaves the table with the records appended so far
  // and no index files.
  void finish();

 private:
  const TableSpec& table_;
  uint32_t count_ = 0;
  bool finished_ = false;
  struct Files;
  std::unique_ptr<Files> files_;
};

// A table file opened read-only, its header parsed and checked.
struct TableFileHeader {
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
  // DBF header of version 0x03 or 0x83 (version, descriptors, terminator, lengths).
  explicit DbfReader(const std::string& path);

  const TableFileHeader& header() const { return header_; }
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
  TableFileHeader header_;
  uint64_t size_ = 0;
  std::vector<uint8_t> chunk_;
  uint32_t chunkFirst_ = 0;  // record number of the chunk's first record
  uint32_t chunkCount_ = 0;
  uint32_t recno_ = 0;
};

}  // namespace vorn::tools
