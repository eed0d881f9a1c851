// The header of a DBF table (dBASE III family): the fixed 32 bytes and the
// field descriptors, read and checked before any record is touched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/table/field.h"

namespace vorn {

struct DbfHeader {
  uint8_t version = 0x03;      // 0x03, or 0x83 with a memo file
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;   // records start here
  uint16_t recordLength = 0;   // deletion flag included
  std::vector<FieldDesc> fields;

  // Parses and checks the header bytes (at least headerLength of them, or all the
  // file has) of a file of `fileSize` bytes. Throws RuntimeError Corrupt, with `fileName`
  // and the reason, when the file is not a dBASE III table, the descriptors are damaged,
  // the record length is not the sum of the field lengths or the file is shorter than
  // the header says. Field offsets are computed from the lengths; the offset bytes some
  // writers store in the descriptors are not read.
  static DbfHeader parse(const std::vector<uint8_t>& bytes, uint64_t fileSize, const std::string& fileName);

  // Where record `recno` (from 1) starts.
  uint64_t recordOffset(uint32_t recno) const {
    return headerLength + static_cast<uint64_t>(recno - 1) * recordLength;
  }
};

// Bytes 1..7 of the header: update date (year - 1900, month, day) and record count.
void encodeDateAndCount(Date date, uint32_t count, uint8_t out[7]);

}  // namespace vorn
