/*
 * Writes a new table file from start to end. The constructor checks the field list, writes a first
 * header and sizes a buffer; append() starts a record in that buffer, and set() and setDeleted()
 * change the record appended last. Filled buffers go to the file one behind the other after the
 * header. finish() ends the data and then goes back to put the date and the record count into the
 * header, so the count is right only once it has run.
 */
#include "runtime/table/dbf_writer.h"

#include <cstring>

#include "runtime/error.h"
#include "runtime/table/dbf_header.h"

namespace vorn {

namespace {
constexpr size_t kBufferBytes = 4 * 1024 * 1024;

[[noreturn]] void badLayout(const std::string& path, std::string why) {
  RuntimeError e(ErrorKind::Argument, std::move(why));
  e.file = path;
  throw e;
}
}  // namespace

DbfWriter::DbfWriter(const std::string& path, const std::vector<FieldSpec>& fields, uint8_t version, Date updated)
    : updated_(updated.empty() ? Date::fromYmd(2000, 1, 1) : updated) {
  if (fields.empty()) badLayout(path, "a table needs at least one field");
  std::vector<FieldDesc> descs;
  // Byte 0 of a record is the deletion flag, so the first field starts at 1. Fields of 10 and 8
  // bytes give 1 + 10 + 8 = 19, the record length that is checked below.
  uint32_t offset = 1;
  for (const FieldSpec& wanted : fields) {
    if (wanted.name.empty() || wanted.name.size() > dbf::kMaxNameLength)
      badLayout(path, "field name \"" + wanted.name + "\" is not 1 to 10 characters");
    if (wanted.length == 0 ||
        wanted.length > (wanted.type == 'C' ? dbf::kMaxCharacterLength : dbf::kMaxOtherLength))
      badLayout(path, "field " + wanted.name + " has length " + std::to_string(wanted.length));
    descs.push_back(FieldDesc{wanted.name, wanted.type, wanted.length, wanted.decimals, 0});
    offset += wanted.length;
  }
  if (offset > 65535) badLayout(path, "records of " + std::to_string(offset) + " bytes are too long");
  const DbfHeader header = DbfHeader::forFields(std::move(descs), version, updated_);
  fields_ = header.fields;
  recordLength_ = header.recordLength;
  headerLength_ = header.headerLength;

  file_ = platform::File::open(path, platform::File::Mode::CreateTruncate);
  const std::vector<uint8_t> bytes = header.encode();
  file_.writeAt(bytes.data(), bytes.size(), 0);
  // The buffer holds whole records, so a record is not split between two flushes: at 100 bytes
  // each, 41943 records fill 4194300 of the 4194304 bytes.
  size_t records = kBufferBytes / recordLength_;
  buffer_.resize((records > 0 ? records : 1) * recordLength_);
}

// Finishes a table the caller left open. A destructor must not throw, so a failure is dropped
// here; a caller who needs to know of it calls finish() itself.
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
  if (finished_) badLayout(file_.name(), "the table is finished");
  // Flushing before the new record is added, not after, keeps the latest record in the buffer,
  // where set() can still reach it.
  if (used_ + recordLength_ > buffer_.size()) flush();
  std::memset(buffer_.data() + used_, dbf::kLive, recordLength_);
  used_ += recordLength_;
  ++count_;
}

uint8_t* DbfWriter::mutableRecord() {
  // used_ is 0 again after finish(), so a late set() ends here too.
  if (count_ == 0 || used_ == 0) badLayout(file_.name(), "no record: call append() first");
  return buffer_.data() + used_ - recordLength_;
}

const uint8_t* DbfWriter::record() const { return const_cast<DbfWriter*>(this)->mutableRecord(); }

void DbfWriter::set(std::string_view name, const Value& value) {
  int index = findField(fields_, name);
  if (index < 0) {
    RuntimeError e(ErrorKind::NoField, "the table has no field " + std::string(name));
    e.file = file_.name();
    e.field = std::string(name);
    throw e;
  }
  set(index, value);
}

void DbfWriter::set(int index, const Value& value) {
  if (index < 0 || static_cast<size_t>(index) >= fields_.size())
    badLayout(file_.name(), "field number " + std::to_string(index + 1) + " is not in the table");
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
  // Set before the writes, so that the destructor does not repeat a finish() that threw halfway.
  finished_ = true;
  // The buffer may be exactly full of records, with no room for the end mark.
  if (used_ + 1 > buffer_.size()) flush();
  buffer_[used_++] = dbf::kEndOfFile;
  flush();
  uint8_t head[dbf::kDateAndCountSize];
  encodeDateAndCount(updated_, count_, head);
  file_.writeAt(head, sizeof head, dbf::kDateOffset);
  file_.close();
}

}  // namespace vorn
