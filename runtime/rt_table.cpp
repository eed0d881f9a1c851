// The table and field functions of the contract, over the Runtime's work areas.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/backup.h"
#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/preview_room.h"
#include "runtime/platform/signals.h"
#include "runtime/platform/text_file.h"
#include "runtime/platform/time.h"
#include "runtime/rt.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/storage/redo_log.h"
#include "runtime/table/files/table_check.h"
#include "runtime/table/cursor/work_areas.h"

namespace vorn {

namespace {

WorkAreas& areas() { return Runtime::current().areas(); }

int firstFreeArea(WorkAreas& a) {
  for (int n = 1; n <= WorkAreas::kCount; ++n)
    if (!a.area(n).used()) return n;
  throw RuntimeError(ErrorKind::Argument, "every work area is in use");
}

void selectByText(std::string_view text) {
  const std::string t = ALLTRIM(text);
  if (t.empty()) throw RuntimeError(ErrorKind::Argument, "no work area given");
  bool digits = true;
  int n = 0;
  for (char ch : t) {
    if (ch < '0' || ch > '9' || n > 100) {
      digits = false;
      break;
    }
    n = n * 10 + (ch - '0');
  }
  WorkAreas& a = areas();
  if (digits) {
    a.select(n == 0 ? firstFreeArea(a) : n);
  } else {
    a.select(a.byAlias(t).number());
  }
}

}  // namespace

// ---------------------------------------------------------------- work areas

void DBSELECTAREA(std::string_view area) {
  guarded("DBSELECTAREA", [&] { selectByText(area); });
}

void DBSELECTAREA(int area) {
  guarded("DBSELECTAREA", [&] {
    WorkAreas& a = areas();
    a.select(area == 0 ? firstFreeArea(a) : area);
  });
}

int SELECT() { return areas().selected(); }

void DBUSEAREA(bool newArea, const Value& /*driver: always the DBF driver with NTX indexes*/, std::string_view name,
               const Value& alias, bool /*shared: every open is exclusive*/, bool readOnly) {
  guarded("DBUSEAREA", [&] {
    WorkAreas& a = areas();
    if (readOnly) {
      throw RuntimeError(ErrorKind::Argument, "tables are opened read-write only").inFile(std::string(name));
    }
    if (!alias.isNil() && !alias.isCharacter()) {
      throw RuntimeError(ErrorKind::WrongType, "the alias must be character").withValue(alias.describe());
    }
    if (newArea) a.select(firstFreeArea(a));
    a.use(name, alias.isNil() ? std::string_view() : std::string_view(alias.c()));
  });
}

bool NETERR() { return areas().netErr(); }

void ORDLISTCLEAR() {
  guarded("ORDLISTCLEAR", [&] {
    WorkArea& area = areas().current();
    if (area.used()) area.clearOrders();
  });
}

void ORDLISTADD(std::string_view indexName) {
  guarded("ORDLISTADD", [&] { areas().addOrder(indexName); });
}

bool DBSEEK(const Value& key) {
  return guarded("DBSEEK", [&] { return areas().current().seek(key); });
}

std::optional<std::string> ext::ORDKEYWITH(FieldRef field, const Value& value) {
  return guarded("ORDKEYWITH", [&] { return areas().area(field.area).keyWith(field.index, value); });
}

void DBSKIP(int n) {
  guarded("DBSKIP", [&] { areas().current().skip(n); });
}

void DBGOTOP() {
  guarded("DBGOTOP", [&] { areas().current().goTop(); });
}

void DBGOTO(uint32_t recno) {
  guarded("DBGOTO", [&] { areas().current().goTo(recno); });
}

bool EOF() { return areas().current().eof(); }

uint32_t LASTREC() { return areas().current().lastRec(); }

void DBAPPEND() {
  guarded("DBAPPEND", [&] { areas().current().append(); });
}

std::string ext::DBRECOVER() {
  return guarded("DBRECOVER", [&]() -> std::string {
    const std::optional<Recovery> recovery = finishUnfinishedRun(".");
    if (!recovery) return {};
    if (!recovery->backupPutBack && recovery->batches > 0) areas().setRecoveredTotals(recovery->totals);
    if (recovery->backupPutBack)
      return "NOTE: the tables are the backup made for the last run, which stopped part way; its changes were "
             "not written onto them, and its vorn.redo was removed.";
    if (recovery->batches == 0)
      return recovery->droppedTail
                 ? "NOTE: the last run stopped part way; its unwritten last changes were dropped first."
                 : std::string();
    return recovery->droppedTail
               ? "NOTE: the last run stopped part way; its last changes were completed first, and a last batch "
                 "cut short, which had not reached the tables, was dropped."
               : "NOTE: the last run stopped part way; its last changes were completed first.";
  });
}

std::string ext::DBUNFINISHED() {
  const std::optional<RunRecord> run = redoRunIn(".");
  if (!run) return {};
  const std::string at = run->started > 0 ? platform::localDateTimeOf(run->started) : std::string();
  const std::string when = at.empty() ? std::string() : " on " + at;
  return "A run started" + when + " stopped part way; it is completed first (" +
         (run->answers.empty() ? std::string("its answers unknown") : run->answers) + ").";
}

bool ext::DBRUNUNDERWAY() { return redoHeldElsewhere("."); }

void ext::DBRUNANSWERS(std::string_view answers) { areas().batch().run().answers = std::string(answers); }

void ext::DBENDUNIT(std::string_view what, std::string_view totals) {
  guarded("DBENDUNIT", [&] { areas().endUnit(what, totals); });
}

std::string ext::DBREACHEDTOTALS() { return areas().batch().reachedTotals(); }

bool ext::DBUNITSDROPPED() { return areas().batch().droppedUnits(); }

void ext::DBCLOSEFORSTOP(bool rollBack) {
  try {
    Runtime::current().closeAllTablesForStop(rollBack);
  } catch (const RuntimeError&) {
    // Left to the program's end, which closes what is still open.
  }
}

std::string ext::DBRECOVEREDTOTALS() { return areas().recoveredTotals(); }

void DBCLOSEAREA() {
  guarded("DBCLOSEAREA", [&] { areas().closeCurrent(); });
}

void DBCLOSEALL() {
  // The last batch first, with the areas open, so that a write that fails
  // (a full disk) is offered Retry like any other.
  guarded("DBCLOSEALL", [&] { areas().flushAll(); });
  guarded("DBCLOSEALL", [&] {
    std::vector<std::string> failed = areas().closeAll(false);
    if (!failed.empty()) {
      std::string names;
      for (const auto& n : failed) names += (names.empty() ? "" : ", ") + n;
      throw RuntimeError(ErrorKind::Io, "changes could not be written out to " + names).inFile(failed.front());
    }
  });
}

namespace {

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
  try {
    return f();
  } catch (RuntimeError& e) {
    if (FilesForChecks* held = areas().filesForChecks()) held->releaseAll();
    if (e.note.empty()) e.note = "Nothing has been changed: the run stops before its first change.";
    throw;
  }
}

// The files a check opens: those the checks hold, or its own, let go at its end.
class ChecksFiles {
 public:
  ChecksFiles() : held_(areas().filesForChecks()) {}
  FilesForChecks& operator*() { return held_ ? *held_ : own_; }
  FilesForChecks* operator->() { return &**this; }

 private:
  FilesForChecks* held_;
  FilesForChecks own_;
};

const FieldDesc& recordField(const TableLayout& table, int field) {
  if (field < 0 || static_cast<size_t>(field) >= table.fields.size())
    throw noFieldNumbered(field, table.file);
  return table.fields[static_cast<size_t>(field)];
}

}  // namespace

std::string_view RecordValues::text(int field) const {
  const FieldDesc& f = recordField(table_, field);
  return std::string_view(reinterpret_cast<const char*>(bytes_ + f.offset), f.length);
}

double RecordValues::number(int field) const {
  const FieldDesc& f = recordField(table_, field);
  if (f.type != 'N') {
    throw fieldOfOtherType(f, 'N', table_.file);
  }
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
  return f.type == 'L' && decodeField(f, bytes_).l();
}

void RecordValues::read(int field) const {
  const FieldDesc& f = recordField(table_, field);
  try {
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
      if (only.text.size() > select->length || select->length == 0) return true;  // no record can hold it
      wanted = only.text + std::string(select->length - only.text.size(), ' ');
    }
    const uint32_t count = file->recordCount();
    for (uint32_t recno = 1; recno <= count; ++recno) {
      const uint8_t* bytes = file->read(recno);
      if (hideDeleted && bytes[0] == dbf::kDeleted) continue;
      // Most records are told apart by the first byte, without a call.
      if (select && (bytes[select->offset] != static_cast<uint8_t>(wanted[0]) ||
                     std::memcmp(bytes + select->offset, wanted.data(), wanted.size()) != 0))
        continue;
      visit(RecordValues(table, recno, bytes));
    }
    files->settle(path);
    return true;
  };
  return guarded("DBCHECKVALUES", [&] { return beforeAnyChange(check); });
}

bool ext::DBCHECKVALUES(const TableLayout& table, const std::function<void(const RecordValues&)>& visit) {
  return ext::DBCHECKVALUES(table, RecordsHolding{}, visit);
}

std::optional<TableLayout> ext::DBCHECKFILES(std::string_view table, const std::vector<std::string_view>& indexes) {
  return guarded("DBCHECKFILES", [&]() -> std::optional<TableLayout> {
    return beforeAnyChange([&]() -> std::optional<TableLayout> {
      ChecksFiles files;
      const std::string tablePath = files->writable(std::string(table) + ".dbf", "the table");
      std::optional<std::vector<FieldDesc>> fields = checkTableFiles(*files, tablePath, indexes, table);
      if (!fields) return std::nullopt;
      return TableLayout{tablePath.substr(tablePath.find_last_of('/') + 1), std::move(*fields)};
    });
  });
}

void ext::DBCHECKORDER(std::string_view table, std::string_view index, IndexUse use) {
  guarded("DBCHECKORDER", [&] {
    beforeAnyChange([&] {
      ChecksFiles files;
      checkIndexBelongs(*files, files->writable(std::string(table) + ".dbf", "the table"), index, table,
                        use != IndexUse::Sought, use != IndexUse::Held);
    });
  });
}

ext::FilesHeldForChecks::FilesHeldForChecks() : unwinding_(std::uncaught_exceptions()) { areas().holdForChecks(true); }

ext::FilesHeldForChecks::~FilesHeldForChecks() {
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
      try {
        checkHoldsWhole(field, value);
      } catch (RuntimeError& e) {
        e.file = table.file;
        throw;
      }
    });
  });
}

bool FILE(std::string_view file) {
  return guarded("FILE", [&] { return platform::findFile(".", file).has_value(); });
}

bool ext::FILEWRITABLE(std::string_view path) { return platform::isWritable(std::string(path)); }

bool ext::DIRWRITABLE(std::string_view dir) { return platform::isDirectoryWritable(std::string(dir)); }

std::optional<std::string> ext::APPENDTEXT(std::string_view path, std::string_view text) {
  return platform::appendText(path, text);
}

std::string CURDIR() {
  std::error_code ec;
  return platform::pathText(std::filesystem::current_path(ec));
}

void ext::SETPREVIEW() { Runtime::current().startPreview(); }

FileShape ext::FILESHAPE(std::string_view file) {
  FileShape shape;
  const std::optional<std::string> path = platform::findFile(".", file);
  if (!path) return shape;
  std::error_code ec;
  shape.bytes = std::filesystem::file_size(*path, ec);
  if (ec) shape.bytes = 0;
  std::ifstream in(*path, std::ios::binary);
  uint8_t head[12] = {};
  if (in.read(reinterpret_cast<char*>(head), sizeof head)) {
    shape.records = static_cast<uint32_t>(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24);
    shape.recordLength = static_cast<uint16_t>(head[10] | head[11] << 8);
  }
  return shape;
}

namespace {

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

std::optional<std::string> ext::PREVIEWROOM(uint64_t bytes) {
  std::string free;
  for (const platform::CopyPlace& place : platform::previewCopyPlaces()) {
    if (place.freeBytes && *place.freeBytes >= bytes) {
      platform::PreviewCopies::preferPlace(place.own ? std::string() : place.dir);
      return std::nullopt;
    }
    free += (free.empty() ? "" : ", ") + (place.own ? std::string("the data directory's file system") : place.dir) +
            " " + (place.freeBytes ? megabytes(*place.freeBytes) : std::string("unknown"));
  }
  return "The preview needs about " + megabytes(bytes) + " for its private copies of the tables, and no place has " +
         "that much room (free: " + free + ").";
}

bool ext::STOPREQUESTED() { return platform::terminationRequests() > 0; }

std::optional<std::string> ext::BACKUPFILES(std::string_view dir, const std::vector<std::string>& files,
                                       const std::function<void(const std::string& file)>& progress) {
  std::string named{dir};
  areas().releaseParked();  // each file is opened by the copy
  try {
    WriteBatch& batch = areas().batch();
    Backup backup{std::string(dir), batch.runId()};
    for (const std::string& name : files) {
      // A missing file is left to the open that needs it.
      const std::optional<std::string> path = platform::findFile(".", name);
      if (!path) continue;
      named = name;
      progress(name);
      backup.copy(*path);
    }
    named = std::string(dir);
    progress("");
    backup.finish();
    // The run's redo file names the backup and its files' sums: a run that
    // finds the tables put back from it does not write this run's changes onto them.
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(platform::fsPath(dir), ec);
    batch.setBackup(ec ? std::string(dir) : platform::pathText(where), backup.sums());
    return std::nullopt;
  } catch (const RuntimeError& e) {
    return (e.file.empty() ? named : e.file) + ": " + e.description;
  }
}

std::string TYPE(std::string_view expression) {
  try {
    return areas().typeOf(expression);
  } catch (const RuntimeError&) {
    return "U";
  }
}

// ---------------------------------------------------------------- fields

FieldRef ext::FIELDREF(std::string_view name, char type) {
  return guarded("FIELDREF", [&] {
    WorkAreas& a = areas();
    WorkArea& area = a.current();
    int index = area.fieldIndex(name);
    const FieldDesc& field = area.fields()[static_cast<size_t>(index)];
    if (type != 0 && field.type != type) {
      throw fieldOfOtherType(field, type, area.fileName());
    }
    return FieldRef{area.number(), index};
  });
}

namespace {

// An error about a field of the area's record names the table and, when the
// area stands on a record, its number: the operator can find the damage.
template <class F>
auto onRecordOf(WorkArea& area, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (RuntimeError& e) {
    if (area.used()) {
      if (e.file.empty()) e.file = area.fileName();
      if (!e.record && !area.eof() && area.recno() > 0) e.record = area.recno();
    }
    throw;
  }
}

}  // namespace

Value FIELDGET(FieldRef field) {
  return guarded("FIELDGET", [&] {
    WorkArea& area = areas().area(field.area);
    return onRecordOf(area, [&] { return area.get(field.index); });
  });
}

FieldText ext::FIELDTEXT(FieldRef field) {
  return guarded("FIELDGET", [&] {
    WorkArea& area = areas().area(field.area);
    return onRecordOf(area, [&] { return FieldText{area.text(field.index)}; });
  });
}

double ext::FIELDNUMBER(FieldRef field) {
  return guarded("FIELDGET", [&] {
    WorkArea& area = areas().area(field.area);
    return onRecordOf(area, [&] { return area.number(field.index); });
  });
}

Value FIELDGET(std::string_view name) {
  return guarded("FIELDGET", [&] {
    WorkArea& area = areas().current();
    return onRecordOf(area, [&] { return area.get(area.fieldIndex(name)); });
  });
}

void FIELDPUT(FieldRef field, const Value& value) {
  guarded("FIELDPUT", [&] {
    WorkArea& area = areas().area(field.area);
    onRecordOf(area, [&] { area.put(field.index, value); });
  });
}

void FIELDPUT(std::string_view name, const Value& value) {
  guarded("FIELDPUT", [&] {
    WorkArea& area = areas().current();
    onRecordOf(area, [&] { area.put(area.fieldIndex(name), value); });
  });
}

void ext::CHECKFIT(FieldRef field, const Value& value, std::string_view what) {
  guarded("CHECKFIT", [&] {
    try {
      // Only the value against the field: the record it is meant for may be an
      // append still to come, so the area's position does not matter here.
      WorkArea& area = areas().area(field.area);
      if (field.index < 0 || static_cast<size_t>(field.index) >= area.fields().size()) {
        area.checkPut(field.index, value);  // raises NoField
      }
      try {
        area.checkValue(field.index, value);
      } catch (RuntimeError& e) {
        if (e.file.empty()) e.file = area.fileName();
        throw;
      }
    } catch (RuntimeError& e) {
      if (!what.empty()) e.description += " (" + std::string(what) + ")";
      throw;
    }
  });
}

Value ext::FIELDSTORED(FieldRef field, const Value& value) {
  return guarded("FIELDSTORED", [&]() -> Value {
    WorkArea& area = areas().area(field.area);
    if (field.index < 0 || static_cast<size_t>(field.index) >= area.fields().size()) {
      area.checkPut(field.index, value);  // raises NoField
    }
    const FieldDesc& f = area.fields()[static_cast<size_t>(field.index)];
    if (f.type != 'N' || !value.isNumber()) return value;
    // The field's bytes alone, as if it stood first in a record (N fields are at
    // most 255 bytes long).
    FieldDesc alone = f;
    alone.offset = 0;
    uint8_t bytes[256];
    try {
      encodeChecked(alone, value, bytes);
    } catch (const RuntimeError&) {
      return value;
    }
    return decodeField(alone, bytes);
  });
}

void ext::CHECKFIT(const RecordChange& change, std::string_view what) {
  for (const FieldValue& f : change) ext::CHECKFIT(f.field, f.value, what);
}

void FIELDPUT(const RecordChange& change) {
  for (const FieldValue& f : change) FIELDPUT(f.field, f.value);
}

}  // namespace vorn
