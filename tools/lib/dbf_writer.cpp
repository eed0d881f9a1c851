/*
 * Builds each record in place at the end of a memory buffer and writes the buffer out only when
 * the next record would not fit. The constructor checks the field list and writes a header,
 * append() opens a blank record, and the set calls encode values into that last record until the
 * next append(). finish() adds the end byte, flushes, and only then patches the date and count, so
 * a file cut short still shows the count it was created with.
 */
#include "tools/lib/dbf_writer.h"

#include <cstring>

#include "runtime/base/error.h"
#include "runtime/table/format/dbf_header.h"

namespace vorn {

namespace {
constexpr size_t kBufferBytes = 4 * 1024 * 1024;
}  // namespace

DbfWriter::DbfWriter(const std::string& path, const std::vector<FieldSpec>& fields, uint8_t version, Date updated)
    : updated_(updated.empty() ? Date::fromYmd(2000, 1, 1) : updated) {
  if (fields.empty()) throw RuntimeError(ErrorKind::Argument, "a table needs at least one field").inFile(path);
  std::vector<FieldDesc> descs;
  // Starts at 1 for the deletion flag in byte 0: a C field of 10 and an N field of 8 give 1 + 10 +
  // 8 = 19 bytes.
  uint32_t offset = 1;
  for (const FieldSpec& wanted : fields) {
    if (wanted.name.empty() || wanted.name.size() > dbf::kMaxNameLength)
      throw RuntimeError(ErrorKind::Argument, "field name \"" + wanted.name + "\" is not 1 to 10 characters")
          .inFile(path);
    if (wanted.length == 0 ||
        wanted.length > (wanted.type == 'C' ? dbf::kMaxCharacterLength : dbf::kMaxOtherLength))
      throw RuntimeError(ErrorKind::Argument, "field " + wanted.name + " has length " + std::to_string(wanted.length))
          .inFile(path);
    descs.push_back(FieldDesc{wanted.name, wanted.type, wanted.length, wanted.decimals, 0});
    offset += wanted.length;
  }
  if (offset > 65535)
    throw RuntimeError(ErrorKind::Argument, "records of " + std::to_string(offset) + " bytes are too long")
        .inFile(path);
  const DbfHeader header = DbfHeader::forFields(std::move(descs), version, updated_);
  fields_ = header.fields;
  recordLength_ = header.recordLength;
  headerLength_ = header.headerLength;

  // Opened only after the checks above, so a bad field list does not truncate an existing file.
  file_ = platform::File::open(path, platform::File::Mode::CreateTruncate);
  const std::vector<uint8_t> bytes = header.encode();
  file_.writeAt(bytes.data(), bytes.size(), 0);
  // A whole number of records, so none is split between two writes: at 100 bytes each, 41943
  // records take 4194300 of the 4194304 bytes.
  size_t records = kBufferBytes / recordLength_;
  buffer_.resize((records > 0 ? records : 1) * recordLength_);
}

DbfWriter::~DbfWriter() {
  if (!finished_ && file_.isOpen()) {
    try {
      finish();
    } catch (...) {
    }
  }
}

void DbfWriter::flush() {
  if (used_ == 0) return;
  file_.writeAt(buffer_.data(), used_, headerLength_ + written_);
  written_ += used_;
  used_ = 0;
}

void DbfWriter::append() {
  if (finished_) throw RuntimeError(ErrorKind::Argument, "the table is finished").inFile(file_.name());
  if (used_ + recordLength_ > buffer_.size()) flush();
  std::memset(buffer_.data() + used_, dbf::kLive, recordLength_);
  used_ += recordLength_;
  ++count_;
}

uint8_t* DbfWriter::mutableRecord() {
  // After finish() has flushed, used_ is 0 while count_ may not be, so late changes are refused
  // too.
  if (count_ == 0 || used_ == 0)
    throw RuntimeError(ErrorKind::Argument, "no record: call append() first").inFile(file_.name());
  return buffer_.data() + used_ - recordLength_;
}

const uint8_t* DbfWriter::record() const { return const_cast<DbfWriter*>(this)->mutableRecord(); }

void DbfWriter::set(std::string_view name, const Value& value) {
  int index = findField(fields_, name);
  if (index < 0) {
    throw RuntimeError(ErrorKind::NoField, "the table has no field " + std::string(name))
        .inFile(file_.name())
        .inField(std::string(name));
  }
  set(index, value);
}

void DbfWriter::set(int index, const Value& value) {
  if (index < 0 || static_cast<size_t>(index) >= fields_.size())
    throw RuntimeError(ErrorKind::Argument, "field number " + std::to_string(index + 1) + " is not in the table")
        .inFile(file_.name());
  const FieldDesc& f = fields_[static_cast<size_t>(index)];
  try {
    encodeChecked(f, value, mutableRecord());
  } catch (RuntimeError& e) {
    e.file = file_.name();
    throw;
  }
}

void DbfWriter::setDeleted(bool deleted) { mutableRecord()[0] = deleted ? dbf::kDeleted : dbf::kLive; }

void DbfWriter::finish() {
  if (finished_) return;
  // Set before any writing, so the destructor does not try again after a failure here.
  finished_ = true;
  // A buffer filled exactly by its last record has no room for the end byte.
  if (used_ + 1 > buffer_.size()) flush();
  buffer_[used_++] = dbf::kEndOfFile;
  flush();
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(updated_, count_, head);
  file_.writeAt(head, sizeof head, dbf::kDateOffset);
  file_.close();
}

}  // namespace vorn
