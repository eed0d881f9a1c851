/*
 * Turns the leading bytes of a table file into a checked DbfHeader, and encodes the few header
 * bytes that later writes change. DbfTable::open passes the bytes to parse, where each check
 * relies on the ones before it and the first failure throws, so a returned header has passed them
 * all. append and writeCloseDate use encodeDateAndCount for the bytes they put back.
 */
#include "runtime/table/dbf_header.h"

#include <cstdio>

#include "runtime/error.h"

namespace vorn {

namespace {

constexpr size_t kFixed = 32;
constexpr size_t kDescriptor = 32;
constexpr uint8_t kTerminator = 0x0D;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: as an int, a top byte of 0x80 or more would not fit after
// moving 24 bits.
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void corrupt(const std::string& fileName, std::string why) {
  RuntimeError e(ErrorKind::Corrupt, std::move(why));
  e.file = fileName;
  throw e;
}

std::string hexByte(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

DbfHeader DbfHeader::parse(const std::vector<uint8_t>& bytes, uint64_t fileSize, const std::string& fileName) {
  if (bytes.size() < kFixed || fileSize < kFixed)
    corrupt(fileName, "not a dBASE III table: the file is shorter than a table header (" + std::to_string(fileSize) +
                          " bytes)");
  const uint8_t* p = bytes.data();
  DbfHeader h;
  h.version = p[0];
  if (h.version != 0x03 && h.version != 0x83)
    corrupt(fileName, "not a dBASE III table: version byte " + hexByte(h.version) + " (0x03 or 0x83 expected)");
  h.recordCount = u32(p + 4);
  h.headerLength = u16(p + 8);
  h.recordLength = u16(p + 10);
  // The least is 32 + 32 + 1 = 65 bytes: the fixed part, one descriptor and the end marker.
  if (h.headerLength < kFixed + kDescriptor + 1)
    corrupt(fileName, "damaged header: header length " + std::to_string(h.headerLength) + " is too small");
  // From here on, any position below headerLength can be read from `bytes`.
  if (fileSize < h.headerLength || bytes.size() < h.headerLength)
    corrupt(fileName, "damaged table: the file (" + std::to_string(fileSize) + " bytes) is shorter than its header (" +
                          std::to_string(h.headerLength) + " bytes)");

  size_t pos = kFixed;
  // Byte 0 of a record is the deletion flag. Fields of lengths 10 and 5 get offsets 1 and 11, and
  // leave 16, which recordLength must equal.
  uint32_t offset = 1;
  // The marker is looked for only where a descriptor would start, so a 0x0D inside one does not
  // end the list.
  while (pos < h.headerLength && p[pos] != kTerminator) {
    if (pos + kDescriptor > h.headerLength)
      corrupt(fileName, "damaged header: field descriptors run past the header length " +
                            std::to_string(h.headerLength));
    const uint8_t* d = p + pos;
    FieldDesc f = readDescriptor(d, offset);
    std::string which = "field " + std::to_string(h.fields.size() + 1);
    if (f.name.empty() || f.name.size() > 10) corrupt(fileName, "damaged header: " + which + " has no valid name");
    for (char ch : f.name)
      if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7E)
        corrupt(fileName, "damaged header: " + which + " has no valid name");
    if (f.length == 0) corrupt(fileName, "damaged header: field " + f.name + " has length 0");
    offset += f.length;
    h.fields.push_back(std::move(f));
    pos += kDescriptor;
  }
  if (pos >= h.headerLength)
    corrupt(fileName, "damaged header: the field descriptors have no end marker within the header length " +
                          std::to_string(h.headerLength));
  if (h.fields.empty()) corrupt(fileName, "damaged header: the table has no fields");
  if (offset != h.recordLength)
    corrupt(fileName, "damaged header: record length " + std::to_string(h.recordLength) +
                          " does not match the fields (" + std::to_string(offset) + ")");
  // Computed in 64 bits, since count times length can pass 32. A longer file is accepted: append
  // leaves an end-of-file byte after the last record.
  uint64_t needed = h.headerLength + static_cast<uint64_t>(h.recordCount) * h.recordLength;
  if (fileSize < needed)
    corrupt(fileName, "damaged table: the header counts " + std::to_string(h.recordCount) + " records (" +
                          std::to_string(needed) + " bytes) but the file has " + std::to_string(fileSize) + " bytes");
  return h;
}

// The year is held to one byte: 2024 gives 124, years before 1900 give 0 and those after 2155 give
// 255. The count goes low byte first, as u32 reads it.
void encodeDateAndCount(Date date, uint32_t count, uint8_t out[7]) {
  int year = date.empty() ? 0 : date.year() - 1900;
  out[0] = static_cast<uint8_t>(year < 0 ? 0 : (year > 255 ? 255 : year));
  out[1] = static_cast<uint8_t>(date.month());
  out[2] = static_cast<uint8_t>(date.day());
  out[3] = static_cast<uint8_t>(count);
  out[4] = static_cast<uint8_t>(count >> 8);
  out[5] = static_cast<uint8_t>(count >> 16);
  out[6] = static_cast<uint8_t>(count >> 24);
}

}  // namespace vorn
