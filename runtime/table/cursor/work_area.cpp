#include "runtime/table/cursor/work_area.h"

#include <cstring>
#include <exception>

#include "runtime/base/error.h"
#include "runtime/table/files/closing_table.h"
#include "runtime/table/cursor/trimmed.h"

namespace vorn {

WorkArea::WorkArea(int number, const Settings& settings, Clock& clock, WriteBatch& batch)
    : number_(number), settings_(settings), clock_(clock), batch_(batch) {}

WorkArea::~WorkArea() {
  // The owner closes areas on every way out; this is the last resort, dropping what is not written.
  try {
    close(true);
  } catch (...) {
  }
}

std::string WorkArea::fileName() const { return table_ ? table_->fileName() : std::string(); }

const std::vector<FieldDesc>& WorkArea::fields() const {
  requireTable();
  return table_->fields();
}

void WorkArea::noTable() const {
  throw RuntimeError(ErrorKind::NoRecord, "no table is open in work area " + std::to_string(number_))
      .inFile(fileName());
}

bool WorkArea::open(const std::string& path, std::string alias, std::unique_ptr<DbfTable> opened) {
  std::unique_ptr<DbfTable> table = opened ? std::move(opened) : DbfTable::open(path);
  if (!table) return false;
  table_ = std::move(table);
  batch_.add(table_->staged());
  paths_.assign(1, path);
  alias_ = std::move(alias);
  blank_.assign(table_->recordLength(), ' ');
  checked_.assign(table_->fields().size(), Checked{});
  checkedBytes_.assign(table_->recordLength(), ' ');
  buffer_.assign(table_->recordLength(), ' ');
  original_.assign(table_->recordLength(), ' ');
  state_ = State::Clean;
  found_ = false;
  goTop();
  return true;
}

void WorkArea::close(bool rollBack) {
  if (!table_) return;
  if (rollBack) {
    this->rollBack();
  } else {
    commit();
  }
  // What is staged for this table goes out with the rest of the batch, before
  // the table leaves it: a unit may span this table and others.
  stageCloseDate();
  try {
    batch_.flush();
  } catch (...) {
    if (!rollBack) throw;
    batch_.abandon();
  }
  batch_.remove(table_->staged());
  for (auto& order : orders_) batch_.remove(order->staged());
  std::exception_ptr first;
  if (flushes_ && table_->changed()) {
    flushes_->submit(std::make_unique<ClosingTable>(std::move(table_), std::move(orders_), paths_));
  } else {
    try {
      flushAndRelease(*table_, orders_);
    } catch (const RuntimeError& e) {
      // Its changes may not be on disk (a flush that failed drops what it could
      // not write): whatever is chosen now, the redo file stays for the next run.
      batch_.noteUnflushed(e.file.empty() ? table_->staged().name() : e.file);
      first = std::current_exception();
    } catch (...) {
      first = std::current_exception();
    }
  }
  orders_.clear();
  lastKeysChecked_ = true;
  table_.reset();
  paths_.clear();
  alias_.clear();
  state_ = State::Clean;
  recno_ = 0;
  eof_ = true;
  found_ = false;
  orderSynced_ = true;
  current_ = nullptr;
  if (first) std::rethrow_exception(first);
}

bool WorkArea::hasStaged() {
  if (!table_) return false;
  if (table_->staged().hasStaged()) return true;
  for (auto& order : orders_)
    if (order->staged().hasStaged()) return true;
  return false;
}

void WorkArea::stageCloseDate() {
  if (table_) table_->stageCloseDate(clock_.today());
}

void WorkArea::reload() {
  if (!table_) return;
  table_->reloadCount();
  for (auto& order : orders_) order->reload();
  state_ = State::Clean;
  setPhantom();
  orderSynced_ = true;
}

void WorkArea::clearOrders() {
  requireTable();
  commit();
  std::exception_ptr first;
  try {
    batch_.flush();  // the keys staged for them
  } catch (...) {
    first = std::current_exception();
    batch_.abandon();  // the batch cannot be written, and its units span the indexes
  }
  for (auto& order : orders_) {
    batch_.remove(order->staged());
    try {
      order->close();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  orders_.clear();
  paths_.resize(1);
  orderSynced_ = true;
  lastKeysChecked_ = true;
  if (first) std::rethrow_exception(first);
}

void WorkArea::addOrder(const std::string& path, std::unique_ptr<NtxIndex> opened) {
  requireTable();
  commit();
  orders_.push_back(opened ? std::move(opened) : NtxIndex::open(path, table_->fields(), alias_));
  batch_.add(orders_.back()->staged());
  paths_.push_back(path);
  lastKeysChecked_ = false;
  if (orders_.size() == 1) positionOrder();
}

// A process that died after appending a record and before indexing it leaves
// that one key out of the index (the record is written first, then its key).
// Put it back, so the record can be found through the index again. Done before
// the first append through the area only: an index of a table this program
// never appends to belongs to the program that appends there, and is left as
// it is found.
void WorkArea::restoreLastKey(NtxIndex& order) {
  const uint32_t last = table_->recordCount();
  if (last == 0) return;
  const std::string key = order.keyOf(table_->read(last));
  if (!order.position(key, last)) order.insert(key, last);
  if (!eof_) current_ = table_->read(recno_);  // the read above may have moved the window
}

uint32_t WorkArea::lastRec() const {
  if (!table_) return 0;
  return table_->recordCount() + (state_ == State::Pending ? 1 : 0);
}

bool WorkArea::deleted() const { return table_ && !eof_ && current_ && current_[0] == dbf::kDeleted; }

void WorkArea::loadPastTheEnd(uint32_t recno) {
  {
    std::string index = orders_.empty() ? std::string() : orders_.front()->fileName();
    throw RuntimeError(ErrorKind::Corrupt, "the index " + index + " refers to record " + std::to_string(recno) +
                                               " past the table's " + std::to_string(table_->recordCount()) +
                                               " records")
        .inFile(index.empty() ? fileName() : index);
  }
}

void WorkArea::setPhantom() {
  recno_ = table_->recordCount() + 1;
  eof_ = true;
  current_ = blank_.data();
}

uint32_t WorkArea::visibleFrom(uint32_t recno) {
  const uint32_t count = table_->recordCount();
  while (recno <= count && hidden(recno)) ++recno;
  return recno > count ? 0 : recno;
}

uint32_t WorkArea::visibleInOrder(NtxIndex& order, uint32_t recno) {
  // A record past the table's end is not skipped: loading it reports the index.
  const uint32_t count = table_->recordCount();
  while (recno != 0 && recno <= count && hidden(recno)) recno = order.next();
  return recno;
}

void WorkArea::positionOrder() {
  orderSynced_ = true;
  if (orders_.empty() || eof_) return;
  NtxIndex& order = *orders_.front();
  orderSynced_ = order.position(order.keyOf(current_), recno_);
}

void WorkArea::goTop() {
  requireTable();
  commit();
  found_ = false;
  if (!orders_.empty()) {
    NtxIndex& order = *orders_.front();
    const uint32_t r = visibleInOrder(order, order.first());
    orderSynced_ = true;
    loadOrPhantom(r);
    return;
  }
  loadOrPhantom(visibleFrom(1));
}

void WorkArea::skipAny(int n) {
  requireTable();
  commit();
  found_ = false;
  if (n == 1 && orders_.empty() && !eof_) {
    // The next visible record in natural order, each record read once: the
    // count cannot change while skipping, nor a record's deletion flag.
    const uint32_t count = table_->recordCount();
    for (uint32_t r = recno_ + 1; r <= count; ++r) {
      const uint8_t* record = table_->read(r);
      if (settings_.deleted && record[0] == dbf::kDeleted) continue;
      current_ = record;
      recno_ = r;
      return;
    }
    setPhantom();
    return;
  }
  if (n == 0) {
    if (!eof_) load(recno_);
    return;
  }
  uint32_t count = table_->recordCount();
  if (n < 0) {
    if (!orders_.empty())
      throw RuntimeError(ErrorKind::Argument,
                         "skipping backwards through the index " + orders_.front()->fileName() + " is not supported")
          .inFile(fileName());
    for (int i = 0; i < -n; ++i) {
      uint32_t r = eof_ ? count : recno_ - 1;
      while (r >= 1 && hidden(r)) --r;
      if (r == 0) {  // before the first record: stay on the first one
        goTop();
        return;
      }
      load(r);
    }
    return;
  }
  for (int i = 0; i < n && !eof_; ++i) {
    if (!orders_.empty()) {
      NtxIndex& order = *orders_.front();
      if (!orderSynced_)
        throw RuntimeError(ErrorKind::Corrupt,
                           "the index " + order.fileName() + " has no key for record " + std::to_string(recno_))
            .inFile(fileName());
      loadOrPhantom(visibleInOrder(order, order.next()));
    } else {
      loadOrPhantom(visibleFrom(recno_ + 1));
    }
  }
}

void WorkArea::goTo(uint32_t recno) {
  requireTable();
  commit();
  found_ = false;
  if (recno >= 1 && recno <= table_->recordCount()) {
    load(recno);
  } else {
    setPhantom();
  }
  positionOrder();
}

std::optional<std::string> WorkArea::keyWith(int index, const Value& value) const {
  requireTable();
  if (orders_.empty())
    throw RuntimeError(ErrorKind::Argument, "no index is open in work area " + std::to_string(number_))
        .inFile(fileName());
  const auto& fields = table_->fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    throw noFieldNumbered(index, fileName());
  std::vector<uint8_t> record(table_->recordLength(), ' ');
  try {
    encodeChecked(fields[static_cast<size_t>(index)], value, record.data());
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
  return orders_.front()->keyOf(record.data());
}

bool WorkArea::seek(const Value& key) {
  requireTable();
  commit();
  if (orders_.empty())
    throw RuntimeError(ErrorKind::Argument,
                       "a seek needs an index, and no index is open in work area " + std::to_string(number_))
        .inFile(fileName());
  if (!key.isCharacter()) {
    throw RuntimeError(ErrorKind::WrongType, "the search key must be character")
        .inFile(fileName())
        .withValue(key.describe());
  }
  NtxIndex& order = *orders_.front();
  std::string_view k = key.c();
  if (k.size() > order.keySize()) k = k.substr(0, order.keySize());
  const uint32_t r = visibleInOrder(order, order.seek(k));
  orderSynced_ = true;
  if (r != 0 && std::string_view(order.currentKey()).substr(0, k.size()) == k) {
    load(r);
    found_ = true;
  } else {
    setPhantom();
    found_ = false;
  }
  return found_;
}

void WorkArea::append() {
  requireTable();
  commit();
  if (!lastKeysChecked_) {
    for (auto& order : orders_) restoreLastKey(*order);
    lastKeysChecked_ = true;
  }
  std::memset(buffer_.data(), ' ', buffer_.size());
  state_ = State::Pending;
  recno_ = table_->recordCount() + 1;
  eof_ = false;
  current_ = buffer_.data();
}

void WorkArea::writeOut() {
  if (state_ == State::Pending) {
    uint32_t recno = table_->append(buffer_.data(), clock_.today());
    state_ = State::AppendedKeysDue;  // the record is staged in the table: never appended twice
    recno_ = recno;
    current_ = buffer_.data();
  } else if (state_ == State::Dirty) {
    if (std::memcmp(buffer_.data(), original_.data(), buffer_.size()) == 0) {
      // Written with the bytes it had (an instalment paid again): nothing to write,
      // and the table does not count as changed.
      state_ = State::Clean;
      current_ = buffer_.data();
      return;
    }
    table_->write(recno_, buffer_.data());
    state_ = State::ChangedKeysDue;
    current_ = buffer_.data();
  }
  writeKeys();
}

// The keys of the record just written. An index write that fails leaves the
// state as it is, so that the next commit (the operation tried again) makes
// them: inserting an entry that is there, or removing one that is not, changes nothing.
void WorkArea::writeKeys() {
  bool moved = state_ == State::AppendedKeysDue;
  for (size_t i = 0; i < orders_.size(); ++i) {
    NtxIndex& order = *orders_[i];
    if (state_ == State::AppendedKeysDue) {
      order.insert(order.keyOf(buffer_.data()), recno_);
      continue;
    }
    std::string before = order.keyOf(original_.data());
    std::string after = order.keyOf(buffer_.data());
    if (before != after) {
      order.remove(before, recno_);
      order.insert(after, recno_);
      if (i == 0) moved = true;
    }
  }
  if (moved) positionOrder();
  state_ = State::Clean;
}

void WorkArea::rollBack() {
  if (!table_) return;
  if (state_ == State::Pending) {
    state_ = State::Clean;
    setPhantom();
  } else if (state_ == State::Dirty) {
    state_ = State::Clean;
    std::memcpy(buffer_.data(), original_.data(), buffer_.size());
    current_ = buffer_.data();
  } else {
    state_ = State::Clean;  // the record is staged in the table; its keys are left out
  }
}

Value WorkArea::get(int index) const {
  requireTable();
  const auto& fields = table_->fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    throw noFieldNumbered(index, fileName());
  return decodeField(fields[static_cast<size_t>(index)], current_);
}

void WorkArea::unreadableField(int index, char type) const {
  const auto& fields = table_->fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    throw noFieldNumbered(index, fileName());
  const FieldDesc& field = fields[static_cast<size_t>(index)];
  throw fieldOfOtherType(field, type, fileName());
}


void WorkArea::unwritableField(int index, const Value& value) const {
  const auto& fields = table_->fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    throw noFieldNumbered(index, fileName());
  const FieldDesc& field = fields[static_cast<size_t>(index)];
  throw RuntimeError(ErrorKind::NoRecord, "no record to write to: the table is at end of file")
      .inFile(fileName())
      .inField(field.name)
      .withValue(value.describe());
}

void WorkArea::checkPut(int index, const Value& value) const {
  const FieldDesc& field = writableField(index, value);
  try {
    checkFits(field, value);
  } catch (RuntimeError& e) {
    if (e.file.empty()) e.file = fileName();
    throw;
  }
}

void WorkArea::checkValue(int index, const Value& value) const {
  requireTable();
  const auto& fields = table_->fields();
  if (index < 0 || static_cast<size_t>(index) >= fields.size())
    throw noFieldNumbered(index, fileName());
  const FieldDesc& field = fields[static_cast<size_t>(index)];
  if (field.type != 'N' || !value.isNumber()) {
    checkFits(field, value);
    return;
  }
  Checked& checked = checked_[static_cast<size_t>(index)];
  checked.valid = false;
  encodeChecked(field, value, checkedBytes_.data());  // throws as checkFits does
  checked = {true, value.n()};
}

void WorkArea::put(int index, const Value& value) {
  const FieldDesc& field = writableField(index, value);
  bool first = state_ == State::Clean;
  if (!first && state_ != State::Dirty && state_ != State::Pending) [[unlikely]] {
    writeOut();  // the keys of the record written last, first
    first = true;
  }
  if (first) {
    if (current_ != buffer_.data()) std::memcpy(buffer_.data(), current_, buffer_.size());
    std::memcpy(original_.data(), buffer_.data(), buffer_.size());
    current_ = buffer_.data();
    state_ = State::Dirty;
  }
  if (field.type == 'C' && value.isCharacter()) {  // text is cut or padded to the field: it always fits
    const std::string& text = value.c();
    uint8_t* at = buffer_.data() + field.offset;
    const size_t n = text.size() < field.length ? text.size() : field.length;
    std::memcpy(at, text.data(), n);
    std::memset(at + n, ' ', field.length - n);
    return;
  }
  if (field.type == 'N' && value.isNumber()) {
    const Checked& checked = checked_[static_cast<size_t>(index)];
    const double n = value.n();
    if (checked.valid && std::memcmp(&checked.number, &n, sizeof n) == 0) {  // the same bits: the same text
      std::memcpy(buffer_.data() + field.offset, checkedBytes_.data() + field.offset, field.length);
      return;
    }
  }
  try {
    encodeChecked(field, value, buffer_.data());  // nothing changes when the value does not fit
  } catch (RuntimeError& e) {
    if (first) state_ = State::Clean;
    if (e.file.empty()) e.file = fileName();
    throw;
  }
}

int WorkArea::fieldIndex(std::string_view name) const {
  requireTable();
  int index = findField(table_->fields(), trimmedName(name));
  if (index < 0) {
    throw RuntimeError(ErrorKind::NoField, "the table has no field " + std::string(name))
        .inFile(fileName())
        .inField(std::string(name));
  }
  return index;
}

std::string WorkArea::describe() const {
  if (!table_) return std::to_string(number_) + ": empty";
  std::string line = std::to_string(number_) + ": " + table_->fileName() + " record " + std::to_string(recno_) +
                     " of " + std::to_string(table_->recordCount());
  if (eof_) line += " (end of file)";
  if (state_ == State::Pending) line += " (append not yet written)";
  if (state_ == State::Dirty) line += " (changes not yet written)";
  if (state_ == State::AppendedKeysDue || state_ == State::ChangedKeysDue) line += " (keys not yet in the indexes)";
  return line;
}

}  // namespace vorn
