/*
 * Builds table records in memory, writes them out as a new table with its indexes, and reads table
 * files back. RecordBuffer encodes values at their field offsets; TableOutput copies those bytes
 * to the table writer and passes the same bytes to the index builders, which finish after the
 * table. DbfReader checks the header in its constructor, and after that next() reads in sequence
 * through a chunk buffer while record() fetches a single record without disturbing that sequence.
 */
#include "tools/lib/dbf_files.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/table/format/dbf_header.h"
#include "tools/lib/dbf_writer.h"
#include "tools/lib/ntx_builder.h"

namespace vorn::tools {

namespace {

constexpr size_t kReadChunk = 1 << 20;

RuntimeError corrupt(const std::string& file, std::string what) {
  return RuntimeError(ErrorKind::Corrupt, std::move(what)).inFile(file);
}

}  // namespace

// ------------------------------------------------------------------ RecordBuffer

RecordBuffer::RecordBuffer(const TableSpec& table) : table_(&table), bytes_(table.recordLength(), ' ') {}

void RecordBuffer::clear() { std::fill(bytes_.begin(), bytes_.end(), static_cast<uint8_t>(' ')); }

void RecordBuffer::set(const FieldDesc& field, const Value& value) {
  try {
    encodeField(field, value, bytes_.data());
  } catch (RuntimeError& e) {
    // A file name already in the error is kept. The catch is by reference, so the plain rethrow
    // carries the added name.
    if (e.file.empty()) e.file = table_->name + ".dbf";
    throw;
  }
}

// Fields are mostly set in table order: the one after the last is tried first.
const FieldDesc& RecordBuffer::resolve(std::string_view field) {
  const std::vector<FieldDesc>& fields = table_->fields;
  // The hint is just a guess: clear() does not reset it, and a stale or out-of-range one costs a
  // search by name but cannot select the wrong field.
  size_t i = hint_;
  if (i >= fields.size() || fields[i].name != field) {
    int found = findField(fields, field);
    if (found < 0) table_->field(field);  // throws NoField
    i = static_cast<size_t>(found);
  }
  hint_ = i + 1;
  return fields[i];
}

void RecordBuffer::set(std::string_view field, const Value& value) { set(resolve(field), value); }

void RecordBuffer::setNumber(std::string_view name, int64_t units, int unitDecimals) {
  const FieldDesc& field = resolve(name);
  auto asValue = [&] {
    double n = static_cast<double>(units);
    for (int i = 0; i < unitDecimals; ++i) n /= 10;
    return Value(n);
  };
  // These cases go through the codec: a field that is not numeric, one with fewer decimals than
  // the units carry, and INT64_MIN, whose negation would overflow.
  if (field.type != 'N' || field.decimals < unitDecimals || units == INT64_MIN) {
    set(field, asValue());
    return;
  }
  uint64_t magnitude = static_cast<uint64_t>(units < 0 ? -units : units);
  // Scales to the field's own decimals: 1234 in cents for a field with 3 decimals becomes 12340,
  // written as "12.340".
  for (int i = unitDecimals; i < field.decimals; ++i) magnitude *= 10;
  char digits[32];
  int n = 0;
  // Digits come out last first, padded with zeros up to the point: 5 cents with 2 decimals gives
  // 5, 0, 0, which the loop below turns round into "0.05".
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0 || n <= field.decimals);  // at least one digit before the point
  std::string text;
  if (units < 0) text += '-';
  for (int i = n - 1; i >= 0; --i) {
    text += digits[i];
    if (i == field.decimals && field.decimals > 0) text += '.';
  }
  if (text.size() > field.length) {
    set(field, asValue());  // raises the codec's NoFit for this field
    return;
  }
  // Numbers stand at the right of their field, with blanks before them.
  uint8_t* p = bytes_.data() + field.offset;
  std::memset(p, ' ', field.length - text.size());
  std::memcpy(p + field.length - text.size(), text.data(), text.size());
}

void RecordBuffer::setDeleted(bool deleted) { bytes_[0] = deleted ? dbf::kDeleted : dbf::kLive; }

void RecordBuffer::assign(const uint8_t* bytes) { std::memcpy(bytes_.data(), bytes, bytes_.size()); }

// ------------------------------------------------------------------ TableOutput

struct TableOutput::Files {
  std::unique_ptr<DbfWriter> table;
  std::vector<std::unique_ptr<NtxBuilder>> indexes;
};

TableOutput::TableOutput(const std::string& dir, const TableSpec& table, Date updated, uint8_t version)
    : table_(table), files_(std::make_unique<Files>()) {
  std::vector<FieldSpec> specs;
  for (const FieldDesc& f : table.fields) specs.push_back(FieldSpec{f.name, f.type, f.length, f.decimals});
  files_->table = std::make_unique<DbfWriter>(dir + "/" + table.name + ".dbf", specs, version, updated);
  for (const IndexSpec& index : table.indexes)
    files_->indexes.push_back(
        std::make_unique<NtxBuilder>(dir + "/" + index.name + ".ntx", index.expression, table.fields));
}

TableOutput::~TableOutput() = default;

void TableOutput::append(const RecordBuffer& record) {
  // The copy below writes record.size() bytes into the writer's record, so the lengths have to
  // agree.
  if (record.size() != table_.recordLength())
    throw RuntimeError(ErrorKind::Argument, "record of another layout appended to " + table_.name);
  DbfWriter& w = *files_->table;
  w.append();
  std::memcpy(w.mutableRecord(), record.data(), record.size());
  // Raised before the index builders run, because record numbers start at 1.
  ++count_;
  for (auto& builder : files_->indexes) builder->add(record.data(), count_);
}

void TableOutput::finish() {
  if (finished_) return;
  // Set before the work starts, so a second call does nothing even if the first one threw.
  finished_ = true;
  files_->table->finish();
  for (auto& builder : files_->indexes) builder->finish();
}

// ------------------------------------------------------------------ DbfReader

DbfReader::DbfReader(const std::string& path) : file_(platform::File::open(path, platform::File::Mode::ReadOnly)) {
  const std::string name = platform::fileNameOf(path);
  size_ = file_.size();
  uint8_t fixed[dbf::kFixedSize] = {};
  if (file_.readAt(fixed, sizeof fixed, 0) != sizeof fixed) throw corrupt(name, "file too short for a table header");
  const DbfHeader fixedPart = DbfHeader::decodeFixed(fixed);
  TableFileHeader& h = header_;
  h.version = fixedPart.version;
  if (h.version != dbf::kVersionPlain && h.version != dbf::kVersionMemo)
    throw corrupt(name, "version byte " + std::to_string(h.version) + " is not a DBF table of version 0x03 or 0x83");
  h.updateYear = fixedPart.updateYear;
  h.updateMonth = fixedPart.updateMonth;
  h.updateDay = fixedPart.updateDay;
  h.count = fixedPart.recordCount;
  h.headerLength = fixedPart.headerLength;
  h.recordLength = fixedPart.recordLength;
  // The smallest header accepted is the fixed part plus one byte.
  if (h.headerLength < dbf::kFixedSize + 1 || h.headerLength > size_)
    throw corrupt(name, "header length " + std::to_string(h.headerLength) + " does not fit the file");
  std::vector<uint8_t> bytes(h.headerLength);
  if (file_.readAt(bytes.data(), bytes.size(), 0) != bytes.size()) throw corrupt(name, "file too short for its header");
  h.fields = DbfHeader::parseFields(bytes.data(), h.headerLength, h.recordLength, name);
}

uint64_t DbfReader::wholeRecords() const {
  // Guards the division against a zero length and the unsigned subtraction against wrapping. With
  // a header of 97 bytes, records of 50 and a file of 248, 151 / 50 gives 3 and the odd byte is
  // ignored.
  if (header_.recordLength == 0 || size_ <= header_.headerLength) return 0;
  return (size_ - header_.headerLength) / header_.recordLength;
}

std::vector<uint8_t> DbfReader::record(uint32_t recno) const {
  std::vector<uint8_t> bytes(header_.recordLength);
  // Widened before multiplying, as the offset can exceed 32 bits. For recno 0 the subtraction
  // wraps, but the test below rejects 0 before anything is read.
  uint64_t at = header_.headerLength + static_cast<uint64_t>(recno - 1) * header_.recordLength;
  if (recno == 0 || file_.readAt(bytes.data(), bytes.size(), at) != bytes.size())
    throw corrupt(file_.name(), "record " + std::to_string(recno) + " is not in the file");
  return bytes;
}

const uint8_t* DbfReader::next() {
  if (recno_ >= header_.count) return nullptr;
  ++recno_;
  // Refills when the record lies past the chunk. With records of 100 bytes a chunk takes 10485; in
  // a table of 12000 the second refill starts at record 10486 and reads the remaining 1515.
  if (recno_ >= chunkFirst_ + chunkCount_ || chunkCount_ == 0) {
    uint32_t perChunk = std::max<uint32_t>(1, static_cast<uint32_t>(kReadChunk / header_.recordLength));
    uint32_t n = std::min(perChunk, header_.count - recno_ + 1);
    chunk_.resize(static_cast<size_t>(n) * header_.recordLength);
    uint64_t at = header_.headerLength + static_cast<uint64_t>(recno_ - 1) * header_.recordLength;
    if (file_.readAt(chunk_.data(), chunk_.size(), at) != chunk_.size())
      throw corrupt(file_.name(), "file ends before record " + std::to_string(header_.count));
    chunkFirst_ = recno_;
    chunkCount_ = n;
  }
  return chunk_.data() + static_cast<size_t>(recno_ - chunkFirst_) * header_.recordLength;
}

}  // namespace vorn::tools
