/*
 * Converts between the bytes of a table's header and a DbfHeader, and refuses headers that
 * contradict themselves or the file's size. On the way in, parse checks sizes and version before
 * parseFields walks the descriptors, so that no byte outside the buffer is read. On the way out,
 * forFields derives offsets and lengths from a field list and encode lays the result out as bytes.
 * Both directions count record offsets from 1, since the deletion flag takes byte 0.
 */
#include "runtime/table/format/dbf_header.h"

#include <cstdio>
#include <cstring>

#include "runtime/base/error.h"
#include "runtime/table/format/little_endian.h"

namespace vorn {

using namespace dbf;

namespace {

std::string hexByte(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

}  // namespace

DbfHeader DbfHeader::decodeFixed(const uint8_t* p) {
  DbfHeader h;
  h.version = p[kVersionOffset];
  h.updateYear = p[kDateOffset];
  h.updateMonth = p[kDateOffset + 1];
  h.updateDay = p[kDateOffset + 2];
  h.recordCount = get32(p + kCountOffset);
  h.headerLength = get16(p + kHeaderLengthOffset);
  h.recordLength = get16(p + kRecordLengthOffset);
  return h;
}

FieldDesc decodeDescriptor(const uint8_t* d, uint32_t offset) {
  FieldDesc f;
  // The bound stops a name without a NUL at 11 bytes. parseFields then refuses it, as it takes 10
  // at most.
  size_t nameLen = 0;
  while (nameLen < kNameSize && d[nameLen] != 0) ++nameLen;
  f.name.assign(reinterpret_cast<const char*>(d), nameLen);
  f.type = static_cast<char>(d[kTypeOffset]);
  if (f.type == 'C') {
    // Length bytes 44 and 1 give 44 + 256 * 1 = 300. The second byte is used up by the length,
    // hence the 0 decimals below.
    f.length = d[kLengthOffset] + 256u * d[kDecimalsOffset];
    f.decimals = 0;
  } else {
    f.length = d[kLengthOffset];
    f.decimals = d[kDecimalsOffset];
  }
  f.offset = offset;
  return f;
}

std::vector<FieldDesc> DbfHeader::parseFields(const uint8_t* header, uint16_t headerLength, uint16_t recordLength,
                                              const std::string& fileName, std::string_view context) {
  auto damaged = [&](const std::string& why) {
    return RuntimeError(ErrorKind::Corrupt, std::string(context) + why).inFile(fileName);
  };
  std::vector<FieldDesc> fields;
  size_t pos = kFixedSize;
  // Both the next field's offset and the running record length: fields of 10 and 8 bytes get
  // offsets 1 and 11, and leave 19 here. At most 2046 descriptors fit a 16-bit header length, so
  // the sum cannot overflow 32 bits.
  uint32_t offset = 1;
  while (pos < headerLength && header[pos] != kTerminator) {
    if (pos + kDescriptorSize > headerLength)
      throw damaged("field descriptors run past the header length " + std::to_string(headerLength));
    FieldDesc f = decodeDescriptor(header + pos, offset);
    const std::string which = "field " + std::to_string(fields.size() + 1);
    if (f.name.empty() || f.name.size() > kMaxNameLength) throw damaged(which + " has no valid name");
    for (char ch : f.name)
      if (static_cast<unsigned char>(ch) < 0x21 || static_cast<unsigned char>(ch) > 0x7E)
        throw damaged(which + " has no valid name");
    if (f.length == 0) throw damaged("field " + f.name + " has length 0");
    offset += f.length;
    fields.push_back(std::move(f));
    pos += kDescriptorSize;
  }
  // The loop ends at the terminator or at the header's end; only the position tells which.
  if (pos >= headerLength)
    throw damaged("the field descriptors have no end marker within the header length " + std::to_string(headerLength));
  if (fields.empty()) throw damaged("the table has no fields");
  // Compared in 32 bits, so fields adding up to more than 65535 bytes never match by wrapping
  // round.
  if (offset != recordLength)
    throw damaged("record length " + std::to_string(recordLength) + " does not match the fields (" +
                  std::to_string(offset) + ")");
  return fields;
}

DbfHeader DbfHeader::parse(const std::vector<uint8_t>& bytes, uint64_t fileSize, const std::string& fileName) {
  auto damaged = [&](const std::string& why) { return RuntimeError(ErrorKind::Corrupt, why).inFile(fileName); };
  if (bytes.size() < kFixedSize || fileSize < kFixedSize)
    throw damaged("not a DBF table of version 0x03 or 0x83: the file is shorter than a table header (" + std::to_string(fileSize) +
                  " bytes)");
  const uint8_t* p = bytes.data();
  DbfHeader h = decodeFixed(p);
  if (h.version != kVersionPlain && h.version != kVersionMemo)
    throw damaged("not a DBF table of version 0x03 or 0x83: version byte " + hexByte(h.version) + " (0x03 or 0x83 expected)");
  if (h.headerLength < kMinHeaderLength)
    throw damaged("damaged header: header length " + std::to_string(h.headerLength) + " is too small");
  if (fileSize < h.headerLength || bytes.size() < h.headerLength)
    throw damaged("damaged table: the file (" + std::to_string(fileSize) + " bytes) is shorter than its header (" +
                  std::to_string(h.headerLength) + " bytes)");

  // The check above guarantees that the buffer holds headerLength bytes, which parseFields relies
  // on.
  h.fields = parseFields(p, h.headerLength, h.recordLength, fileName, "damaged header: ");
  // Widened to 64 bits because count times length can pass 32. With a 97-byte header, 100 records
  // of 19 bytes need 1997 bytes; a longer file is accepted, as an end byte may follow the records.
  uint64_t needed = h.headerLength + static_cast<uint64_t>(h.recordCount) * h.recordLength;
  if (fileSize < needed)
    throw damaged("damaged table: the header counts " + std::to_string(h.recordCount) + " records (" +
                  std::to_string(needed) + " bytes) but the file has " + std::to_string(fileSize) + " bytes");
  return h;
}

DbfHeader DbfHeader::forFields(std::vector<FieldDesc> fields, uint8_t version, Date updated) {
  DbfHeader h;
  h.version = version;
  uint8_t date[kDateAndCountSize];
  // Encoded with a count of 0 just to get the three date bytes, so the year is clamped here as in
  // any other header write.
  encodeDateAndCount(updated, 0, date);
  h.updateYear = date[0];
  h.updateMonth = date[1];
  h.updateDay = date[2];
  uint32_t offset = 1;
  for (FieldDesc& f : fields) {
    if (f.type == 'C') f.decimals = 0;
    f.offset = offset;
    offset += f.length;
  }
  // The casts keep only the low 16 bits, so the caller must hold both lengths to 65535 or less.
  h.recordLength = static_cast<uint16_t>(offset);
  h.headerLength = static_cast<uint16_t>(kFixedSize + kDescriptorSize * fields.size() + 1);
  h.fields = std::move(fields);
  return h;
}

std::vector<uint8_t> DbfHeader::encode() const {
  const size_t used = kFixedSize + kDescriptorSize * fields.size() + 1;
  // Sized by the larger of the two, so the writes below stay inside even if headerLength is too
  // small. Two fields use 32 + 64 + 1 = 97 bytes; a greater headerLength leaves zeros after the
  // terminator.
  std::vector<uint8_t> out(headerLength > used ? headerLength : used, 0);
  uint8_t* p = out.data();
  p[kVersionOffset] = version;
  p[kDateOffset] = updateYear;
  p[kDateOffset + 1] = updateMonth;
  p[kDateOffset + 2] = updateDay;
  put32(p + kCountOffset, recordCount);
  put16(p + kHeaderLengthOffset, headerLength);
  put16(p + kRecordLengthOffset, recordLength);
  for (size_t i = 0; i < fields.size(); ++i) {
    uint8_t* d = p + kFixedSize + kDescriptorSize * i;
    const FieldDesc& f = fields[i];
    // Copying at most 10 bytes leaves the eleventh at the buffer's zero, the NUL that ends the
    // name.
    std::memcpy(d, f.name.data(), f.name.size() < kMaxNameLength ? f.name.size() : kMaxNameLength);
    d[kTypeOffset] = static_cast<uint8_t>(f.type);
    d[kLengthOffset] = static_cast<uint8_t>(f.length);
    // Reverses decodeDescriptor: a character length of 300 is stored as 44 here above and 1 in
    // this byte.
    d[kDecimalsOffset] = f.type == 'C' ? static_cast<uint8_t>(f.length >> 8) : f.decimals;
  }
  p[used - 1] = kTerminator;
  return out;
}

void encodeDateAndCount(Date date, uint32_t count, uint8_t out[kDateAndCountSize]) {
  // One byte holds the year, so it is clamped: 2024 is stored as 124, a year before 1900 as 0 and
  // one after 2155 as 255.
  int year = date.empty() ? 0 : date.year() - 1900;
  out[0] = static_cast<uint8_t>(year < 0 ? 0 : (year > 255 ? 255 : year));
  out[1] = static_cast<uint8_t>(date.month());
  out[2] = static_cast<uint8_t>(date.day());
  put32(out + kDateSize, count);
}

}  // namespace vorn
