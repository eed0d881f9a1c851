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
  uint32_t offset = 1;
  for (const FieldSpec& wanted : fields) {
    if (wanted.name.empty() || wanted.name.size() > 10) badLayout(path, "field name \"" + wanted.name + "\" is not 1 to 10 characters");
    if (wanted.length == 0 || (wanted.type == 'C' ? wanted.length > 65535 : wanted.length > 255))
      badLayout(path, "field " + wanted.name + " has length " + std::to_string(wanted.length));
    FieldDesc f;
    f.name = wanted.name;
    f.type = wanted.type;
    f.length = wanted.length;
    f.decimals = wanted.type == 'C' ? 0 : wanted.decimals;
    f.offset = offset;
    offset += wanted.length;
    fields_.push_back(std::move(f));
  }
  if (offset > 65535) badLayout(path, "records of " + std::to_string(offset) + " bytes are too long");
  recordLength_ = static_cast<uint16_t>(offset);
  headerLength_ = static_cast<uint16_t>(32 + 32 * fields_.size() + 1);

  std::vector<uint8_t> header(headerLength_, 0);
  header[0] = version;
  encodeDateAndCount(updated_, 0, &header[1]);
  header[8] = static_cast<uint8_t>(headerLength_);
  header[9] = static_cast<uint8_t>(headerLength_ >> 8);
  header[10] = static_cast<uint8_t>(recordLength_);
  header[11] = static_cast<uint8_t>(recordLength_ >> 8);
  for (size_t i = 0; i < fields_.size(); ++i) {
    uint8_t* d = &header[32 + 32 * i];
    const FieldDesc& f = fields_[i];
    std::memcpy(d, f.name.data(), f.name.size());
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = static_cast<uint8_t>(f.length);
    d[17] = f.type == 'C' ? static_cast<uint8_t>(f.length >> 8) : f.decimals;
  }
  header[headerLength_ - 1] = 0x0D;

  file_ = platform::File::open(path, platform::File::Mode::CreateTruncate);
  file_.writeAt(header.data(), header.size(), 0);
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
  if (finished_) badLayout(file_.name(), "the table is finished");
  if (used_ + recordLength_ > buffer_.size()) flush();
  std::memset(buffer_.data() + used_, ' ', recordLength_);
  used_ += recordLength_;
  ++count_;
}

uint8_t* DbfWriter::mutableRecord() {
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

void DbfWriter::setDeleted(bool deleted) { mutableRecord()[0] = deleted ? '*' : ' '; }

void DbfWriter::finish() {
  if (finished_) return;
  finished_ = true;
  if (used_ + 1 > buffer_.size()) flush();
  buffer_[used_++] = 0x1A;
  flush();
  uint8_t head[7];
  encodeDateAndCount(updated_, count_, head);
  file_.writeAt(head, sizeof head, 1);
  file_.close();
}

}  // namespace vorn
