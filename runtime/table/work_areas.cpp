#include "runtime/table/work_areas.h"

#include <algorithm>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"

namespace vorn {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

using platform::withExtension;

std::string locate(const std::string& fileName, const char* what) {
  const std::string base = platform::fileNameOf(fileName);
  if (auto path = platform::findFile(platform::directoryOf(fileName), base)) return *path;
  throw RuntimeError(ErrorKind::NoFile, std::string(what) + " " + base + " does not exist").inFile(base);
}

// A closed table and its indexes, flushed and released on the queue's thread.
class ClosingTable final : public FlushQueue::Job {
 public:
  ClosingTable(std::unique_ptr<DbfTable> table, std::vector<std::unique_ptr<NtxIndex>> orders,
               std::vector<std::string> paths)
      : table_(std::move(table)), orders_(std::move(orders)), paths_(std::move(paths)), name_(table_->fileName()) {}
  const std::vector<std::string>& paths() const override { return paths_; }
  const std::string& fileName() const override { return name_; }
  void run() override {
    // Everything reaches the disk before any lock is let go.
    std::exception_ptr first;
    auto attempt = [&](auto&& step) {
      try {
        step();
      } catch (...) {
        if (!first) first = std::current_exception();
      }
    };
    for (auto& order : orders_) attempt([&] { order->sync(); });
    attempt([&] { table_->flushAndRelease(); });
    for (auto& order : orders_) attempt([&] { order->close(); });
    orders_.clear();
    table_.reset();
    if (first) std::rethrow_exception(first);
  }

 private:
  std::unique_ptr<DbfTable> table_;
  std::vector<std::unique_ptr<NtxIndex>> orders_;
  std::vector<std::string> paths_;
  std::string name_;
};

}  // namespace

// ---------------------------------------------------------------- WorkArea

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

bool WorkArea::open(const std::string& path, std::string alias) {
  std::unique_ptr<DbfTable> table = DbfTable::open(path);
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
  bool handedOver = false;
  if (flushes_ && table_->changed()) {
    flushes_->submit(std::make_unique<ClosingTable>(std::move(table_), std::move(orders_), paths_));
    handedOver = true;
  }
  // Everything reaches the disk before any lock is let go.
  auto attempt = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  if (!handedOver) {
    for (auto& order : orders_) attempt([&] { order->sync(); });
    attempt([&] { table_->flushAndRelease(); });
    for (auto& order : orders_) attempt([&] { order->close(); });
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

void WorkArea::addOrder(const std::string& path) {
  requireTable();
  commit();
  orders_.push_back(NtxIndex::open(path, table_->fields(), alias_));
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
    uint32_t r = order.first();
    while (r != 0 && r <= table_->recordCount() && hidden(r)) r = order.next();
    orderSynced_ = true;
    if (r == 0) {
      setPhantom();
    } else {
      load(r);
    }
    return;
  }
  uint32_t count = table_->recordCount();
  uint32_t r = 1;
  while (r <= count && hidden(r)) ++r;
  if (r > count) {
    setPhantom();
  } else {
    load(r);
  }
}

void WorkArea::skip(int n) {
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
      uint32_t r = order.next();
      while (r != 0 && r <= count && hidden(r)) r = order.next();
      if (r == 0) {
        setPhantom();
      } else {
        load(r);
      }
    } else {
      uint32_t r = recno_ + 1;
      while (r <= count && hidden(r)) ++r;
      if (r > count) {
        setPhantom();
      } else {
        load(r);
      }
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
  uint32_t count = table_->recordCount();
  uint32_t r = order.seek(k);
  while (r != 0 && r <= count && hidden(r)) r = order.next();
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
    state_ = State::AppendedKeysDue;  // the record is in the file: never written twice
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
    state_ = State::Clean;  // the record is in the file; its keys are left out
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
  int index = findField(table_->fields(), trimmed(name));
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

// ---------------------------------------------------------------- WorkAreas

WorkAreas::WorkAreas(const Settings& settings, Clock& clock) : settings_(settings), clock_(clock) {
  for (int i = 1; i <= kCount; ++i) areas_.push_back(std::make_unique<WorkArea>(i, settings_, clock_, batch_));
}

WorkAreas::~WorkAreas() {
  try {
    closeAll(true);
  } catch (...) {
  }
}

void WorkAreas::noSuchArea(int number) {
  throw RuntimeError(ErrorKind::Argument, "work area " + std::to_string(number) + " does not exist (1 to 5)");
}

void WorkAreas::select(int number) {
  WorkArea& target = area(number);
  if (number != selected_) {
    WorkArea& left = current();
    try {
      left.commit();
    } catch (RuntimeError& e) {
      // The moment is the selection; what failed is the record of the area left.
      if (e.operation.empty())
        e.operation = std::string(left.hasPending() ? "appending record " : "writing record ") +
                      std::to_string(left.recno()) + " of " + left.fileName() + " and its keys";
      throw;
    }
  }
  selected_ = target.number();
}

WorkArea* WorkAreas::findAlias(std::string_view alias) {
  alias = trimmed(alias);
  for (auto& a : areas_)
    if (a->used() && equalsIgnoreCase(a->alias(), alias)) return a.get();
  return nullptr;
}

WorkArea& WorkAreas::byAlias(std::string_view alias) {
  if (WorkArea* a = findAlias(alias)) return *a;
  throw RuntimeError(ErrorKind::NoRecord, "no table with the alias " + std::string(alias) + " is open");
}

void WorkAreas::setBackgroundFlush(bool on) {
  for (auto& a : areas_) a->setFlushQueue(on ? &flushes_ : nullptr);
}

bool WorkAreas::use(std::string_view name, std::string_view alias) {
  netErr_ = false;
  WorkArea& target = current();
  target.close(false);
  flushes_.rethrowFailure();
  std::string fileName = withExtension(trimmed(name), ".dbf");
  std::string path = locate(fileName, "the table");
  std::string aliasName(trimmed(alias));
  if (aliasName.empty()) {
    aliasName = platform::fileNameOf(trimmed(name));
    size_t dot = aliasName.find_last_of('.');
    if (dot != std::string::npos && dot > 0) aliasName.resize(dot);
  }
  if (WorkArea* other = findAlias(aliasName)) {
    throw RuntimeError(ErrorKind::Argument,
                       "the alias " + aliasName + " is already in use in work area " + std::to_string(other->number()))
        .inFile(platform::fileNameOf(fileName));
  }
  flushes_.waitFor(path);  // its flush from an earlier close holds its lock
  if (!target.open(path, aliasName)) {
    netErr_ = true;
    return false;
  }
  return true;
}

void WorkAreas::addOrder(std::string_view name) {
  WorkArea& target = current();
  if (!target.used()) {
    throw RuntimeError(ErrorKind::NoRecord, "no table is open in work area " + std::to_string(target.number()));
  }
  const std::string path = locate(withExtension(trimmed(name), ".ntx"), "the index");
  flushes_.waitFor(path);
  target.addOrder(path);
}

std::string WorkAreas::typeOf(std::string_view expression) {
  std::string_view expr = trimmed(expression);
  WorkArea* where = &current();
  size_t arrow = expr.find("->");
  if (arrow != std::string_view::npos) {
    std::string_view left = trimmed(expr.substr(0, arrow));
    expr = trimmed(expr.substr(arrow + 2));
    if (left.size() >= 2 && left.front() == '(' && left.back() == ')') {
      std::string_view digits = trimmed(left.substr(1, left.size() - 2));
      if (digits.empty() || digits.size() > 2) return "U";
      int n = 0;
      for (char ch : digits) {
        if (ch < '0' || ch > '9') return "U";
        n = n * 10 + (ch - '0');
      }
      if (n < 1 || n > kCount) return "U";
      where = areas_[static_cast<size_t>(n - 1)].get();
    } else {
      where = findAlias(left);
    }
  }
  if (!where || !where->used() || expr.empty()) return "U";
  int index = findField(where->fields(), expr);
  if (index < 0) return "U";
  char type = where->fields()[static_cast<size_t>(index)].type;
  switch (type) {
    case 'C':
    case 'N':
    case 'L':
    case 'D':
    case 'M': return std::string(1, type);
  }
  return "U";
}

void WorkAreas::closeCurrent() {
  current().close(false);
  flushes_.rethrowFailure();
}

void WorkAreas::endUnit(std::string_view what) {
  for (auto& a : areas_) a->commit();
  try {
    batch_.endUnit();
  } catch (RuntimeError& e) {
    if (e.operation.empty()) e.operation = "writing the changes of the units up to " + std::string(what) + " to the files";
    throw;
  }
  // A batch goes out at least every quarter of a second, so that a power cut
  // takes at most that much of the work with it.
  const int64_t now = clock_.monotonicMs();
  if (lastFlushMs_ < 0) {
    lastFlushMs_ = now;  // the run's first unit: the quarter of a second starts
  } else if (now - lastFlushMs_ >= kFlushEveryMs) {
    lastFlushMs_ = now;
    try {
      batch_.flush();
    } catch (RuntimeError& e) {
      if (e.operation.empty())
        e.operation = "writing the changes of the units up to " + std::string(what) + " to the files";
      throw;
    }
  }
  batch_.checkpoint([&] {
    // A closed table's flush that failed is that table's error, told now.
    std::vector<RuntimeError> failed = flushes_.waitAll();
    if (!failed.empty()) throw failed.front();
    return true;
  });
}

std::vector<std::string> WorkAreas::closeAll(bool rollBack) {
  std::vector<std::string> failed;
  auto fail = [&](const std::string& name) {
    if (!name.empty() && std::find(failed.begin(), failed.end(), name) == failed.end()) failed.push_back(name);
  };
  // The records not yet staged go into the open unit; one that cannot be (an
  // index that cannot take its key) takes the whole unit back with it.
  if (!rollBack) {
    for (auto& a : areas_) {
      try {
        a->commit();
      } catch (const RuntimeError&) {
        rollBack = true;
      }
    }
  }
  if (rollBack) {
    // After a runtime error the open unit may be half made: it is taken back.
    for (auto& a : areas_) a->rollBack();
    batch_.undoUnit();
    for (auto& a : areas_) a->reload();
  }
  // Every whole unit goes out in one last flush, with the tables' dates.
  for (auto& a : areas_) {
    try {
      a->stageCloseDate();
    } catch (const RuntimeError&) {
    }
  }
  try {
    batch_.endUnit();
    batch_.flush();
  } catch (const RuntimeError&) {
    // Dropped, and so named, unless another program's change stopped them: the
    // error said so, and none of the dropped units is in any file.
    if (!batch_.refused())
      for (auto& a : areas_)
        if (a->used() && a->hasStaged()) fail(a->fileName());
    batch_.abandon();
  }
  for (auto& a : areas_) {
    if (!a->used()) continue;
    std::string name = a->fileName();
    try {
      a->close(true);
    } catch (...) {
      fail(name);
    }
  }
  for (const RuntimeError& e : flushes_.waitAll()) fail(e.file);
  // Every table is on disk: the redo file goes, unless a batch in it did not reach them.
  try {
    batch_.finish(failed.empty());
  } catch (const RuntimeError& e) {
    fail(e.file);
  }
  selected_ = 1;
  return failed;
}

std::vector<std::string> WorkAreas::describe() const {
  std::vector<std::string> lines;
  for (const auto& a : areas_)
    if (a->used()) lines.push_back(a->describe());
  return lines;
}

}  // namespace vorn
