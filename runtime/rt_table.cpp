// The table and field functions of the contract, over the Runtime's work
// areas: selecting an area, opening and closing a table and its index, moving
// in it, and a record's fields. The checks before the first change are in
// rt_checks.cpp, the units of work and the redo file in rt_units.cpp, the
// files as files in rt_files.cpp.
#include <optional>
#include <string>

#include "runtime/base/error.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/table/cursor/work_areas.h"

namespace vorn {

namespace {

// Free functions that turn table, index and field calls into work on the installed Runtime's
// single set of work areas, fetched anew for each call. Operations that can fail mostly run inside
// guarded under their own name, while simple state queries call the areas directly. The checks
// meant to run before the first change open files through a shared or private holder and mark
// their errors as having changed nothing. A FieldRef made by FIELDREF carries an area number and a
// field index, so later reads and writes reach that area whichever one is selected. A few helpers
// for files, backup and preview hand failures back as text instead of raising them.
WorkAreas& areas() { return Runtime::current().areas(); }

// Scans from area 1 upwards, so the lowest free number wins. Having no free area is an error and
// not a zero result, because the callers already use 0 to ask for this search.
int firstFreeArea(WorkAreas& a) {
  for (int n = 1; n <= WorkAreas::kCount; ++n)
    if (!a.area(n).used()) return n;
  throw RuntimeError(ErrorKind::Argument, "every work area is in use");
}

// Accepts a number or an alias, after trimming. "7" selects area 7, "0" the first free area, and
// text with any non-digit is looked up as an alias. Blank text is refused before any selection
// changes.
void selectByText(std::string_view text) {
  const std::string t = ALLTRIM(text);
  if (t.empty()) throw RuntimeError(ErrorKind::Argument, "no work area given");
  bool digits = true;
  int n = 0;
  for (char ch : t) {
    // The bound on n keeps a long run of digits from overflowing int. With "10000", n is 1000 when
    // the fifth digit arrives, so the loop stops and the whole text is treated as an alias.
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

// Both refusals come before the selection moves, so a call turned down for readOnly or a wrong
// alias type leaves the current area selected.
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
    // The free area must be selected before use, which opens the table in whatever area is
    // current. Without newArea the table goes into the area already selected.
    if (newArea) a.select(firstFreeArea(a));
    a.use(name, alias.isNil() ? std::string_view() : std::string_view(alias.c()));
  });
}

bool NETERR() { return areas().netErr(); }

void ORDLISTCLEAR() {
  guarded("ORDLISTCLEAR", [&] {
    WorkArea& area = areas().current();
    // An area with no table is passed over silently, so clearing orders there is not an error.
    if (area.used()) area.clearOrders();
  });
}

void ORDLISTADD(std::string_view indexName) {
  guarded("ORDLISTADD", [&] { areas().addOrder(indexName); });
}

bool DBSEEK(const Value& key) {
  return guarded("DBSEEK", [&] { return areas().current().seek(key); });
}

// Works on the area named in the field reference, not on the selected one as DBSEEK and
// ext::ORDKEYLEN do.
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

// Never raises a RuntimeError: an expression that cannot be evaluated has type "U", so callers can
// probe one before using it.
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
      // Past the last record there is no record to name, and a record number set deeper down is
      // kept.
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
  // Uses FIELDGET's operation name, as FIELDNUMBER does, so an error reads the same whichever form
  // of the read was called.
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
    // The name is looked up inside the wrapper, so an unknown field is reported with the table's
    // name too.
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

// Tests one value without storing it. The text in what is added in brackets to the error's
// description, so the operator can see which piece of work the value belongs to.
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

// Passes a number through the field's own encoding and back, giving the value as the field would
// hold it. Other values, and fields not of type N, come back unchanged.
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
    // The buffer holds this field only. With its real offset, say 300, the field would lie outside
    // the 256 bytes.
    alone.offset = 0;
    uint8_t bytes[256];
    try {
      encodeChecked(alone, value, bytes);
    } catch (const RuntimeError&) {
      // A number the field cannot take is returned as given. Reporting it is left to CHECKFIT or
      // to the write itself.
      return value;
    }
    return decodeField(alone, bytes);
  });
}

void ext::CHECKFIT(const RecordChange& change, std::string_view what) {
  for (const FieldValue& f : change) ext::CHECKFIT(f.field, f.value, what);
}

// Puts the values one after another and undoes nothing: if the third raises an error, the first
// two are already in their records. CHECKFIT on the same change tests the values beforehand
// without storing them.
void FIELDPUT(const RecordChange& change) {
  for (const FieldValue& f : change) FIELDPUT(f.field, f.value);
}

}  // namespace vorn
