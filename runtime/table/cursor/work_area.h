// One work area: at most one open table with its order list, a record cursor
// and the record being changed. WorkAreas (work_areas.h) holds the five.
//
// Writes are gathered per record: DBAPPEND gives the area a blank pending record
// and field writes on an existing record mark it dirty. Either goes into the
// table's staged changes (and its keys into the indexes') when the area is left
// for another, on every move (skip, goto, top, seek), at the end of a unit of
// work and on close. Nothing reaches a file before the next flush point of the
// areas' WriteBatch: a full batch at the end of a unit, a close, closeAll.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/clock.h"
#include "runtime/base/error.h"
#include "runtime/base/settings.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/files/flush_queue.h"
#include "runtime/table/files/ntx_index.h"
#include "runtime/table/storage/write_batch.h"

namespace vorn {

class WorkArea {
 public:
  WorkArea(int number, const Settings& settings, Clock& clock, WriteBatch& batch);
  ~WorkArea();
  WorkArea(const WorkArea&) = delete;
  WorkArea& operator=(const WorkArea&) = delete;

  int number() const { return number_; }
  bool used() const { return table_ != nullptr; }
  const std::string& alias() const { return alias_; }
  // The open table's path as it was opened; empty when the area is empty.
  std::string tablePath() const { return paths_.empty() || !table_ ? std::string() : paths_.front(); }
  // The table's file name ("imerch.dbf"); empty when the area is empty.
  std::string fileName() const;
  const std::vector<FieldDesc>& fields() const;

  // Opens the table at `path` with `alias`, or takes `opened`, that table opened
  // already (by the checks before the first change). Returns false (area left
  // empty) when another open holds the table. The area must be empty.
  bool open(const std::string& path, std::string alias, std::unique_ptr<DbfTable> opened = nullptr);
  // Writes out what is pending (unless rollBack), flushes the batch and closes
  // table and indexes. Throws when the flush fails and rollBack is false; the
  // area then stays open.
  // With a flush queue, a changed table's flush to disk and the release of its
  // locks are handed to the queue once its last bytes are in the files.
  void close(bool rollBack = false);
  void setFlushQueue(FlushQueue* queue) { flushes_ = queue; }

  void clearOrders();
  void addOrder(const std::string& path, std::unique_ptr<NtxIndex> opened = nullptr);

  // Navigation; each writes out the pending or changed record first.
  void goTop();
  void skip(int n) {
    // The next record in natural order, the common step of a pass, without a
    // call: the record is read once (the count cannot change while skipping, nor
    // a record's deletion flag).
    if (n == 1 && table_ && state_ == State::Clean && orders_.empty() && !eof_) [[likely]] {
      const uint32_t r = recno_ + 1;
      if (r <= table_->recordCount()) [[likely]] {
        const uint8_t* record = table_->read(r);
        if (!settings_.deleted || record[0] != dbf::kDeleted) [[likely]] {
          found_ = false;
          current_ = record;
          recno_ = r;
          return;
        }
      }
    }
    skipAny(n);
  }
  void goTo(uint32_t recno);
  bool seek(const Value& key);
  // The controlling index's key of a record whose field `index` holds `value`
  // and whose other fields are blank; nullopt when the field cannot hold the
  // value. Argument error when the area has no index.
  std::optional<std::string> keyWith(int index, const Value& value) const;

  bool eof() const { return eof_; }
  bool found() const { return found_; }
  uint32_t recno() const { return recno_; }
  uint32_t lastRec() const;
  bool deleted() const;

  void append();
  // Stages the pending append or changed record now.
  void commit() {
    if (table_ && state_ != State::Clean) writeOut();
  }
  // Drops the pending append or the changes of the current record.
  void rollBack();
  // After the batch took back the open unit: the table's count and the indexes
  // as staged now; the area is left at end of file.
  void reload();
  // A changed table: stages its header's update date.
  void stageCloseDate();
  bool hasPending() const { return state_ == State::Pending; }
  // Changes of its table or indexes are staged, not yet written.
  bool hasStaged();

  // Field access by index into fields(). get() of the phantom record at end of
  // file gives the empty value. put() checks the value first (nothing changes when
  // it does not fit) and raises NoRecord at end of file.
  Value get(int index) const;
  // get(index).c() and get(index).n() without the Value: a C field's bytes as
  // stored (valid until the area moves or the record is written), an N field's
  // number. WrongType for a field of another type.
  std::string_view text(int index) const {
    const FieldDesc& field = readableField(index, 'C');
    return {reinterpret_cast<const char*>(current_ + field.offset), field.length};
  }
  double number(int index) const { return decodeNumber(readableField(index, 'N'), current_); }
  void put(int index, const Value& value);
  void checkPut(int index, const Value& value) const;
  // checkFits of the value against the field alone, whatever the position. A
  // number's text is kept, so that a put() of the same number stores it as it is.
  void checkValue(int index, const Value& value) const;
  // Index of a field by name, ignoring case; raises NoField naming table and field.
  int fieldIndex(std::string_view name) const;

  // "1: imerch.dbf record 17 of 2000"
  std::string describe() const;

 private:
  // Pending: an append not yet in the file; Dirty: a changed record not yet
  // written; ...KeysDue: the record is in the file, its keys not yet in every index.
  enum class State { Clean, Dirty, Pending, AppendedKeysDue, ChangedKeysDue };

  void requireTable() const {
    if (!table_) [[unlikely]] noTable();
  }
  [[noreturn]] void noTable() const;
  const FieldDesc& writableField(int index, const Value& value) const {
    requireTable();
    const auto& fields = table_->fields();
    if (index >= 0 && static_cast<size_t>(index) < fields.size() && (!eof_ || state_ == State::Pending)) [[likely]]
      return fields[static_cast<size_t>(index)];
    unwritableField(index, value);
  }
  [[noreturn]] void unwritableField(int index, const Value& value) const;
  const FieldDesc& readableField(int index, char type) const {
    requireTable();
    const auto& fields = table_->fields();
    if (index >= 0 && static_cast<size_t>(index) < fields.size() && fields[static_cast<size_t>(index)].type == type)
        [[likely]]
      return fields[static_cast<size_t>(index)];
    unreadableField(index, type);
  }
  [[noreturn]] void unreadableField(int index, char type) const;
  bool hidden(uint32_t recno) { return settings_.deleted && table_->read(recno)[0] == dbf::kDeleted; }
  void load(uint32_t recno) {
    if (recno > table_->recordCount()) [[unlikely]] loadPastTheEnd(recno);
    current_ = table_->read(recno);
    recno_ = recno;
    eof_ = false;
  }
  [[noreturn]] void loadPastTheEnd(uint32_t recno);
  // Loads the record, or the phantom record when recno is 0.
  void loadOrPhantom(uint32_t recno) {
    if (recno == 0) {
      setPhantom();
    } else {
      load(recno);
    }
  }
  // The first record from recno on that is not hidden, in natural order or in
  // the order's (recno its current record); 0 when there is none.
  uint32_t visibleFrom(uint32_t recno);
  uint32_t visibleInOrder(NtxIndex& order, uint32_t recno);
  void skipAny(int n);  // skip() of any step, in any order
  void writeOut();
  void writeKeys();
  void setPhantom();
  void positionOrder();
  void restoreLastKey(NtxIndex& order);

  int number_;
  const Settings& settings_;
  Clock& clock_;
  WriteBatch& batch_;
  std::unique_ptr<DbfTable> table_;
  std::vector<std::unique_ptr<NtxIndex>> orders_;  // the first one controls the order
  std::vector<std::string> paths_;                 // the table's path, then its indexes' paths
  FlushQueue* flushes_ = nullptr;
  std::string alias_;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool found_ = false;
  bool orderSynced_ = true;  // the controlling index's cursor is on the current record
  bool lastKeysChecked_ = true;  // the orders hold the last record's key, or no append has come yet
  State state_ = State::Clean;
  const uint8_t* current_ = nullptr;  // the current record's bytes: window, buffer_ or blank_
  std::vector<uint8_t> buffer_;       // the record being changed or appended
  std::vector<uint8_t> original_;     // the changed record as it is in the file
  std::vector<uint8_t> blank_;        // the phantom record
  // The text of the number last checked for each N field, at the field's place.
  struct Checked {
    bool valid = false;
    double number = 0;
  };
  mutable std::vector<Checked> checked_;
  mutable std::vector<uint8_t> checkedBytes_;
};

}  // namespace vorn
