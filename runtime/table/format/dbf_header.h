// The header of a DBF table (version byte 0x03, or 0x83 with a memo file) and the layout of its records:
// the one place that knows where each header byte lies. Every integer is
// unsigned little-endian.
//
// The fixed part, 32 bytes:
//
//   offset  size  meaning
//   ------  ----  -------------------------------------------------------------
//        0     1  version: 0x03, or 0x83 for a table with a memo file (.dbt)
//        1     3  date of last update: year - 1900, month, day
//        4     4  number of records
//        8     2  header length: the first record starts here
//       10     2  record length, the deletion flag included
//       12    20  reserved: kept as found
//
// Then one 32-byte descriptor per field, then the byte 0x0D. Some writers pad
// the header after the 0x0D: the header length is what counts.
//
// A field descriptor, 32 bytes:
//
//   offset  size  meaning
//   ------  ----  -------------------------------------------------------------
//        0    11  name, ASCII, NUL-padded (10 characters at most)
//       11     1  type: C, N, L, D, M (other letters are passed through)
//       12     4  reserved; some writers keep the field's offset here: not read
//       16     1  length
//       17     1  decimals; for a C field the high byte of the length
//                 (length = byte 16 + 256 * byte 17)
//       18    14  reserved
//
// Records: record n (from 1) starts at header length + (n - 1) * record length;
// its first byte is the deletion flag (' ' live, '*' deleted), then the fields
// in descriptor order, each at 1 + the lengths of the fields before it. After
// the last record a writer puts the end byte 0x1A; no reader relies on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/format/field.h"

namespace vorn {

namespace dbf {

inline constexpr size_t kFixedSize = 32;
inline constexpr size_t kVersionOffset = 0;
inline constexpr size_t kDateOffset = 1;  // year - 1900, month, day
inline constexpr size_t kCountOffset = 4;
inline constexpr size_t kHeaderLengthOffset = 8;
inline constexpr size_t kRecordLengthOffset = 10;
// Bytes 1 .. 7, the date and the count, are the only ones a change of the
// table's records rewrites.
inline constexpr size_t kDateAndCountSize = 7;
inline constexpr size_t kDateSize = 3;

inline constexpr size_t kDescriptorSize = 32;
inline constexpr size_t kNameSize = 11;  // 10 characters and at least one NUL
inline constexpr size_t kMaxNameLength = 10;
inline constexpr size_t kTypeOffset = 11;
inline constexpr size_t kLengthOffset = 16;
inline constexpr size_t kDecimalsOffset = 17;

inline constexpr uint8_t kVersionPlain = 0x03;
inline constexpr uint8_t kVersionMemo = 0x83;
inline constexpr uint8_t kTerminator = 0x0D;  // after the last descriptor
inline constexpr uint8_t kEndOfFile = 0x1A;   // after the last record
inline constexpr uint8_t kLive = ' ';         // deletion flag of a live record
inline constexpr uint8_t kDeleted = '*';      // deletion flag of a record marked deleted

// The smallest header: the fixed part, one descriptor and the terminator.
inline constexpr size_t kMinHeaderLength = kFixedSize + kDescriptorSize + 1;

// Longest field lengths the descriptor can hold.
inline constexpr uint32_t kMaxCharacterLength = 65535;
inline constexpr uint32_t kMaxOtherLength = 255;

}  // namespace dbf

struct DbfHeader {
  uint8_t version = dbf::kVersionPlain;
  uint8_t updateYear = 0, updateMonth = 0, updateDay = 0;  // as stored: year - 1900, month, day
  uint32_t recordCount = 0;
  uint16_t headerLength = 0;  // records start here
  uint16_t recordLength = 0;  // deletion flag included
  std::vector<FieldDesc> fields;

  // The values of the fixed part's 32 bytes, unchecked; no fields.
  static DbfHeader decodeFixed(const uint8_t* fixed);

  // Parses and checks the header bytes (at least headerLength of them, or all the
  // file has) of a file of `fileSize` bytes. Throws RuntimeError Corrupt, with `fileName`
  // and the reason, when the file is not a DBF table of version 0x03 or 0x83, the descriptors are damaged,
  // the record length is not the sum of the field lengths or the file is shorter than
  // the header says. Field offsets are computed from the lengths; the offset bytes some
  // writers store in the descriptors are not read.
  static DbfHeader parse(const std::vector<uint8_t>& bytes, uint64_t fileSize, const std::string& fileName);

  // The field descriptors of a header of `headerLength` bytes (`header` holds
  // them all), offsets computed from the lengths, checked: each name 1 to 10
  // printable ASCII characters, no length 0, an end marker within the header
  // length, at least one field, and the record length the sum of the field
  // lengths. Throws RuntimeError Corrupt with `fileName` and `context` + the reason.
  static std::vector<FieldDesc> parseFields(const uint8_t* header, uint16_t headerLength, uint16_t recordLength,
                                            const std::string& fileName, std::string_view context = {});

  // A header for a new table of these fields: offsets, record length and header
  // length computed, no padding. The fields' lengths are the caller's to check.
  static DbfHeader forFields(std::vector<FieldDesc> fields, uint8_t version, Date updated);

  // The header's bytes as a new file holds them: the fixed part, the descriptors,
  // the terminator, and zeros up to headerLength; reserved bytes zero.
  std::vector<uint8_t> encode() const;

  // Where record `recno` (from 1) starts.
  uint64_t recordOffset(uint32_t recno) const {
    return headerLength + static_cast<uint64_t>(recno - 1) * recordLength;
  }
};

// The field a 32-byte descriptor describes, at `offset` in the record: the name
// up to its first NUL (at most 11 bytes; the caller checks it), the type, and the
// length (for C: byte16 + 256 * byte17, decimals 0) with the decimals.
FieldDesc decodeDescriptor(const uint8_t* descriptor, uint32_t offset);

// Bytes 1..7 of the header: update date (year - 1900, month, day) and record count.
void encodeDateAndCount(Date date, uint32_t count, uint8_t out[dbf::kDateAndCountSize]);

}  // namespace vorn
