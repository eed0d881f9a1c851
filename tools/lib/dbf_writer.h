// Writes a new DBF table, for tools and tests (the utility itself never creates
// one): a header from a field list, then records in bulk, streamed through a
// large buffer; finish() writes the end byte and the record count.
//
//   DbfWriter w("imerch.dbf", {{"code", 'C', 10}, {"price", 'N', 10, 2}, {"in_stock", 'L', 1}});
//   w.append();  w.set("code", "R100");  w.set("price", 12.5);  w.set("in_stock", true);
//   w.append();  w.setDeleted();  ...
//   w.finish();
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/format/field.h"

namespace vorn {

struct FieldSpec {
  std::string name;      // 10 characters at most
  char type = 'C';       // 'C', 'N', 'L', 'D' or 'M' (or any letter, written as given)
  uint32_t length = 0;   // C up to 65535 (stored with the high byte in the decimals byte); others up to 255
  uint8_t decimals = 0;
};

class DbfWriter {
 public:
  // Creates (or truncates) `path` and writes the header with a count of 0.
  // version: 0x03, or 0x83 for a table with a memo file (the memo file is not written).
  // updated: the header's update date (empty: 1 January 2000, a fixed date for reproducible files).
  DbfWriter(const std::string& path, const std::vector<FieldSpec>& fields, uint8_t version = dbf::kVersionPlain,
            Date updated = {});
  ~DbfWriter();  // finishes, if finish() was not called (errors are lost then)
  DbfWriter(const DbfWriter&) = delete;
  DbfWriter& operator=(const DbfWriter&) = delete;

  const std::vector<FieldDesc>& fields() const { return fields_; }
  uint16_t headerLength() const { return headerLength_; }
  uint16_t recordLength() const { return recordLength_; }
  uint32_t recordCount() const { return count_; }

  // Starts a new blank record (all blanks, not deleted); the one before is kept.
  void append();
  // Set fields of the record being built. Throws RuntimeError (NoField, NoFit,
  // WrongType) naming the field; the record is unchanged then.
  void set(std::string_view name, const Value& value);
  void set(int index, const Value& value);
  void setDeleted(bool deleted = true);
  // The bytes of the record being built (deletion flag first), e.g. for NtxBuilder::add.
  const uint8_t* record() const;
  // Raw access for tests that need bytes no value gives.
  uint8_t* mutableRecord();

  // Writes out the buffered records, the end byte 0x1A and the header's count, and closes.
  void finish();

 private:
  void flush();

  platform::File file_;
  std::vector<FieldDesc> fields_;
  uint16_t headerLength_ = 0;
  uint16_t recordLength_ = 0;
  uint32_t count_ = 0;
  Date updated_;
  std::vector<uint8_t> buffer_;  // records not yet written; the last one is being built
  size_t used_ = 0;              // bytes of buffer_ in use, the record being built included
  uint64_t written_ = 0;         // bytes of records already in the file
  bool finished_ = false;
};

}  // namespace vorn
