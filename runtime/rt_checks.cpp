// The checks before the first change: the tables' layouts and fields, the
// values the phases will read, the indexes against their tables.
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/table/cursor/work_areas.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/files/table_check.h"
#include "runtime/table/format/dbf_header.h"

namespace vorn {

namespace {

// Runs the checks a run makes before its first write, and reports a refusal by raising a
// RuntimeError. DBCHECKFILES builds the TableLayout whose field numbers and offsets the later
// checks use to decode raw record bytes, so it comes first. Each check runs inside guarded() and
// beforeAnyChange(); those that open files do so through ChecksFiles, which shares one set of open
// files while a FilesHeldForChecks lives. RecordValues hands a visitor one record's values without
// a work area.
WorkAreas& areas() { return Runtime::current().areas(); }

}  // namespace

namespace {

// The reference returned points into table.fields, so it lasts only as long as the layout does. A
// type of 0 accepts a field of any type.
const FieldDesc& layoutField(const TableLayout& table, std::string_view name, char type) {
  const int index = findField(table.fields, name);
  if (index < 0) {
    throw RuntimeError(ErrorKind::NoField, "the table has no field " + std::string(name))
        .inFile(table.file)
        .inField(std::string(name));
  }
  const FieldDesc& field = table.fields[static_cast<size_t>(index)];
  if (type != 0 && field.type != type) {
    throw fieldOfOtherType(field, type, table.file);
  }
  return field;
}

}  // namespace

char TableLayout::type(std::string_view field) const {
  const int index = findField(fields, field);
  return index < 0 ? 0 : fields[static_cast<size_t>(index)].type;
}

int TableLayout::index(std::string_view field) const { return findField(fields, field); }

namespace {

// The checks before the first change: what they refuse has changed nothing, and
// the operator is told so. The files the checks hold are let go first.
template <class F>
auto beforeAnyChange(F&& f) -> decltype(f()) {
  // The error is caught by reference and rethrown with a bare throw, so the note added here
  // travels with the same object to guarded(). Exceptions of other types pass through untouched.
  try {
    return f();
  } catch (RuntimeError& e) {
    if (FilesForChecks* held = areas().filesForChecks()) held->releaseAll();
    // A note set nearer the cause is more specific, so it is kept.
    if (e.note.empty()) e.note = "Nothing has been changed: the run stops before its first change.";
    throw;
  }
}

// The files a check opens: those the checks hold, or its own, let go at its end.
class ChecksFiles {
 public:
  // The choice is made once, at construction: a null held_ means that no holder is active and own_
  // serves this check alone.
  ChecksFiles() : held_(areas().filesForChecks()) {}
  FilesForChecks& operator*() { return held_ ? *held_ : own_; }
  FilesForChecks* operator->() { return &**this; }

 private:
  FilesForChecks* held_;
  FilesForChecks own_;
};

// TableLayout::index gives -1 for a missing name, so a caller that passes its result straight on
// ends in this error, not in a read outside the vector.
const FieldDesc& recordField(const TableLayout& table, int field) {
  if (field < 0 || static_cast<size_t>(field) >= table.fields.size())
    throw noFieldNumbered(field, table.file);
  return table.fields[static_cast<size_t>(field)];
}

}  // namespace

std::string_view RecordValues::text(int field) const {
  const FieldDesc& f = recordField(table_, field);
  // Offsets count from the start of the record, whose byte 0 is the deletion mark. The view copies
  // nothing and lasts only as long as those bytes.
  return std::string_view(reinterpret_cast<const char*>(bytes_ + f.offset), f.length);
}

double RecordValues::number(int field) const {
  const FieldDesc& f = recordField(table_, field);
  if (f.type != 'N') {
    throw fieldOfOtherType(f, 'N', table_.file);
  }
  // The decoder is given only the field and the bytes, so the table's name and the record number
  // are added here.
  try {
    return decodeNumber(f, bytes_);
  } catch (RuntimeError& e) {
    e.file = table_.file;
    e.record = recno_;
    throw;
  }
}

bool RecordValues::logical(int field) const {
  const FieldDesc& f = recordField(table_, field);
  // A field of another type reads as false, where number() raises an error.
  return f.type == 'L' && decodeField(f, bytes_).l();
}

void RecordValues::read(int field) const {
  const FieldDesc& f = recordField(table_, field);
  try {
    // The value is dropped: the call is made for the error that undecodable bytes raise.
    decodeField(f, bytes_);
  } catch (RuntimeError& e) {
    e.file = table_.file;
    e.record = recno_;
    throw;
  }
}

bool ext::DBCHECKVALUES(const TableLayout& table, const RecordsHolding& only,
                   const std::function<void(const RecordValues&)>& visit) {
  auto check = [&] {
    const bool hideDeleted = Runtime::current().settings().deleted;
    ChecksFiles files;
    const std::string path = files->writable(table.file, "the table");
    DbfTable* file = files->table(path);
    if (!file) return false;
    // The selecting field's bytes: `text`, then blanks to the field's end.
    const FieldDesc* select = only.field < 0 ? nullptr : &recordField(table, only.field);
    std::string wanted;
    if (select) {
      // Returning true says the table was checked, with nothing to visit. Leaving here on a zero
      // length also guarantees that wanted[0] exists in the loop below.
      if (only.text.size() > select->length || select->length == 0) return true;  // no record can hold it
      // For example, "10023" in a field of 8 becomes "10023" and three blanks. An empty text
      // becomes all blanks and so selects the records whose field is blank.
      wanted = only.text + std::string(select->length - only.text.size(), ' ');
    }
    const uint32_t count = file->recordCount();
    // Record numbers start at 1, so the last one equals the count.
    for (uint32_t recno = 1; recno <= count; ++recno) {
      const uint8_t* bytes = file->read(recno);
      if (hideDeleted && bytes[0] == dbf::kDeleted) continue;
      // Most records are told apart by the first byte, without a call.
      if (select && (bytes[select->offset] != static_cast<uint8_t>(wanted[0]) ||
                     std::memcmp(bytes + select->offset, wanted.data(), wanted.size()) != 0))
        continue;
      // The RecordValues is a temporary pointing at the record's bytes, so visit must copy out
      // what it wants to keep.
      visit(RecordValues(table, recno, bytes));
    }
    files->settle(path);
    return true;
  };
  return guarded("DBCHECKVALUES", [&] { return beforeAnyChange(check); });
}

bool ext::DBCHECKVALUES(const TableLayout& table, const std::function<void(const RecordValues&)>& visit) {
  // A default RecordsHolding has field -1, which selects every record.
  return ext::DBCHECKVALUES(table, RecordsHolding{}, visit);
}

std::optional<TableLayout> ext::DBCHECKFILES(std::string_view table, const std::vector<std::string_view>& indexes) {
  return guarded("DBCHECKFILES", [&]() -> std::optional<TableLayout> {
    return beforeAnyChange([&]() -> std::optional<TableLayout> {
      ChecksFiles files;
      const std::string tablePath = files->writable(std::string(table) + ".dbf", "the table");
      std::optional<std::vector<FieldDesc>> fields = checkTableFiles(*files, tablePath, indexes, table);
      if (!fields) return std::nullopt;
      // Only the name after the last slash is kept: "data/imerch.dbf" gives "imerch.dbf". Without
      // a slash, npos + 1 wraps to 0 and the whole path stays.
      return TableLayout{tablePath.substr(tablePath.find_last_of('/') + 1), std::move(*fields)};
    });
  });
}

void ext::DBCHECKORDER(std::string_view table, std::string_view index, IndexUse use) {
  guarded("DBCHECKORDER", [&] {
    beforeAnyChange([&] {
      ChecksFiles files;
      // The first flag lets the last record's key be missing (AppendedTo and Held), the second
      // keeps what was read for the phases (Sought and AppendedTo).
      checkIndexBelongs(*files, files->writable(std::string(table) + ".dbf", "the table"), index, table,
                        use != IndexUse::Sought, use != IndexUse::Held);
    });
  });
}

// The count of exceptions in flight is taken now so that the destructor can tell a new one from
// one that was already unwinding.
ext::FilesHeldForChecks::FilesHeldForChecks() : unwinding_(std::uncaught_exceptions()) { areas().holdForChecks(true); }

ext::FilesHeldForChecks::~FilesHeldForChecks() {
  // The runtime may already be gone when this object ends, and then there is nothing to release or
  // park.
  Runtime* runtime = Runtime::installed();
  if (!runtime) return;
  // Checks that ended in a way out leave nothing open.
  if (std::uncaught_exceptions() > unwinding_) {
    runtime->areas().holdForChecks(false);
  } else {
    runtime->areas().parkCheckedTables();
  }
}

void ext::CHECKFIELD(const TableLayout& table, std::string_view name, char type) {
  guarded("CHECKFIELD", [&] { beforeAnyChange([&] { layoutField(table, name, type); }); });
}

void ext::CHECKHOLDS(const TableLayout& table, std::string_view name, const Value& value) {
  guarded("CHECKHOLDS", [&] {
    beforeAnyChange([&] {
      const FieldDesc& field = layoutField(table, name, 0);
      // checkHoldsWhole sees only the field and the value, so the table's name is added on the way
      // out.
      try {
        checkHoldsWhole(field, value);
      } catch (RuntimeError& e) {
        e.file = table.file;
        throw;
      }
    });
  });
}

}  // namespace vorn
