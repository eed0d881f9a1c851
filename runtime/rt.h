// The runtime's contract: the functions the program calls, by the names it
// knows them by. Each acts on the installed Runtime; a RuntimeError raised
// underneath goes to the default error handler (see runtime.h, guarded()).
// The program's phases, screen and report (app/) include this header and
// nothing else of the runtime; only the command line (app/command_line.cpp,
// app/main.cpp), which checks the paths it is given before the runtime starts,
// uses the platform's path functions as well.
//
// Two kinds of name: in namespace vorn, the contract's own, the functions the
// retail system's programs call by these names (the table engine's, the
// console's and form input's, and the runtime library's FIELDGET, LASTREC,
// FILE, CURDIR, TIME, DTOC ...), with the overloads this program adds to them
// (FIELDGET and FIELDPUT of a FieldRef, FIELDPUT of a RecordChange, TRIM of a
// FieldText); in namespace vorn::ext, at the end, the functions this program
// adds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/keys.h"
#include "runtime/base/number_format.h"
#include "runtime/base/settings.h"
#include "runtime/base/text.h"
#include "runtime/base/value.h"
#include "runtime/runtime.h"
#include "runtime/table/format/field.h"

// <cstdio> defines EOF as a macro; the table engine's EOF() takes the name.
#undef EOF

namespace vorn {

inline const Value NIL{};

// ---------------------------------------------------------------- work areas

void DBSELECTAREA(std::string_view area);  // "1" to "5"
void DBSELECTAREA(int area);
int SELECT();  // the current area's number

// Opens `name` (".dbf" implied, found case-insensitively) in the current area,
// closing the table open there first. shared false: exclusive use. When another
// process holds the table, NETERR() is true and the area stays empty.
void DBUSEAREA(bool newArea, const Value& driver, std::string_view name, const Value& alias, bool shared,
               bool readOnly);
bool NETERR();
void ORDLISTCLEAR();
void ORDLISTADD(std::string_view indexName);  // ".ntx" implied; becomes the controlling order

bool DBSEEK(const Value& key);  // soft seek off; true when a record holds the key
void DBSKIP(int n = 1);
void DBGOTOP();
void DBGOTO(uint32_t recno);
bool EOF();
uint32_t LASTREC();
void DBAPPEND();
void DBCLOSEAREA();
void DBCLOSEALL();
// Whether `file` exists in the current directory, found as DBUSEAREA finds it
// (letter case ignored).
bool FILE(std::string_view file);
// The current (data) directory, in full.
std::string CURDIR();
// Type of an expression: "C", "N", "L", "D", or "U" when it cannot be evaluated.
// Understands field names, alias->field and (n)->field.
std::string TYPE(std::string_view expression);

// ---------------------------------------------------------------- fields

// A field of the table open in an area, resolved once by name (ext::FIELDREF).
struct FieldRef {
  int area = 0;
  int index = -1;
};

Value FIELDGET(FieldRef field);
Value FIELDGET(std::string_view name);  // current area
// The text of a character field as stored (ext::FIELDTEXT): trailing blanks
// kept, valid until the area moves or the record is written.
struct FieldText {
  std::string_view stored;
};
// TRIM of a field's text is a view of the same bytes, as long-lived as they are:
// the branch tests compare it without building a string for every record.
inline std::string_view TRIM(FieldText text) { return trimmed(text.stored); }
// A write to the phantom record at end of file is a runtime error. A value
// that does not fit the field is one too: never asterisks, never cut digits.
void FIELDPUT(FieldRef field, const Value& value);
void FIELDPUT(std::string_view name, const Value& value);

// One record's change: the fields and their new values, in the order they are
// written. Stated once, it is checked whole before the first of its records is
// written, then written.
struct FieldValue {
  FieldRef field;
  Value value;
};
using RecordChange = std::vector<FieldValue>;
void FIELDPUT(const RecordChange& change);  // each value, in order

// ---------------------------------------------------------------- screen

void SCROLL();
void SCROLL(int top, int left, int bottom);
void SETPOS(int row, int col);
void DEVPOS(int row, int col);
void DEVOUT(std::string_view text);
void DEVOUT(const Value& value);  // character as is, number as STR(), date as DTOC(), logical as T/F
inline void DEVOUT(const char* text) { DEVOUT(std::string_view(text)); }
inline void DEVOUT(const std::string& text) { DEVOUT(std::string_view(text)); }
int ROW();
int COL();
int MAXROW();
int MAXCOL();
void QOUT(std::string_view text = {});
void QQOUT(std::string_view text);

// ---------------------------------------------------------------- keyboard and dialogs

int INKEY();  // never waits; 0 when no key is in the type-ahead buffer
int LASTKEY();
// A modal box; ";" breaks lines. Without options a single acknowledgement.
// Returns the option chosen (from 1), 0 after Escape. Does not change LASTKEY().
int ALERT(std::string_view text, const std::vector<std::string>& options = {});
// The prompt on a new line, then the text typed up to Enter (Escape does not end it).
std::string _ACCEPT(std::string_view prompt);
void _WAIT(std::string_view prompt);
[[noreturn]] void _QUIT();  // ends the program at once, exit status 2

// ---------------------------------------------------------------- form input

struct GetSetBlock {
  std::function<Value()> get;
  std::function<void(const Value&)> set;
};
GetSetBlock ANCHORCB(std::string& variable);
GetSetBlock ANCHORCB(double& variable);
GetSetBlock ANCHORCB(bool& variable);

struct GetState;  // runtime/console/get.h
class GET {
 public:
  GET(int row, int col, GetSetBlock block, std::string name, std::string picture, const Value& color = NIL,
      std::function<bool()> valid = {}, std::function<bool()> when = {});
  GET& display();
  const std::shared_ptr<GetState>& state() const { return state_; }

 private:
  std::shared_ptr<GetState> state_;
};
using GetList = std::vector<GET>;
// Runs a read over the fields in list order (see the console for the keys).
void READMODAL(GetList& list);

// ---------------------------------------------------------------- settings, dates

void SET(int setting, const Value& value);
Value SET(int setting);  // the setting's current value
void SETCURSOR(int shape);
void SETCANCEL(bool enabled);
Date DATE();
std::string TIME();  // "hh:mm:ss", the local time of day; empty when the clock has none
std::string DTOC(Date date);  // in the date format of SET(4)

// ---------------------------------------------------------------- the additions' values

// A file's size and, for a table, its record count and length as its header
// gives them (ext::FILESHAPE).
struct FileShape {
  uint64_t bytes = 0;
  uint32_t records = 0;
  uint16_t recordLength = 0;
};

// A table's fields as ext::DBCHECKFILES found them in its header.
struct TableLayout {
  std::string file;  // "imerch.dbf", as in the directory
  std::vector<FieldDesc> fields;
  // The type letter of a field (name case ignored); 0 when the table has none.
  char type(std::string_view field) const;
  // The field's number in `fields` (name case ignored); -1 when the table has none.
  int index(std::string_view field) const;
};

// A record as ext::DBCHECKVALUES reads it, in no work area: its fields by number in
// the layout (TableLayout::index). A value that cannot be read (a numeric field
// holding "12x4" or asterisks, a date field holding no date) is the Corrupt
// error naming the table, the record number, the field and its bytes.
class RecordValues {
 public:
  RecordValues(const TableLayout& table, uint32_t recno, const uint8_t* bytes)
      : table_(table), recno_(recno), bytes_(bytes) {}
  uint32_t recno() const { return recno_; }
  // A field's bytes as stored, whatever its type.
  std::string_view text(int field) const;
  double number(int field) const;  // an N field
  bool logical(int field) const;   // an L field, true as FIELDGET reads it
  void read(int field) const;      // any field, read as FIELDGET reads it

 private:
  const TableLayout& table_;
  uint32_t recno_;
  const uint8_t* bytes_;
};

// The records ext::DBCHECKVALUES gives to its visit: those whose field `field`
// holds `text` (trailing blanks aside).
struct RecordsHolding {
  int field = -1;
  std::string text;
};

// ================================================================ this program's additions
//
// Everything below is vorn's own, not the contract's: the units of work and
// their recovery, the checks made before the first change, the backup, the
// preview and the fields resolved once. They live in namespace vorn::ext so
// that every call says so (ext::DBENDUNIT(), beside the contract's DBAPPEND()):
// the upper-case names keep the house style of the calls around them, and the
// prefix tells a reader which of them to look up in the contract and which
// here. The values they take (FieldRef, RecordChange, TableLayout ...) stay in
// vorn, so that argument-dependent lookup never finds one of them unprefixed.
// app/run.h's ext::MAINWITH is the same rule for the program's entry: MAIN with
// the command line's options.
namespace ext {

// ---------------------------------------------------------------- units of work

// Ends a unit of work: the journal entries appended and the records changed
// since the last one (in any area) belong together, and reach the files
// together or not at all. A runtime error before it takes them back. `what`
// names the unit ("item 10023") in the error of a write that fails.
// `totals`: the run's totals with this unit counted (the program's own text),
// carried by the batch that writes it; empty: as after the unit before.
void DBENDUNIT(std::string_view what = {}, std::string_view totals = {});
// The totals of the last unit that reached the redo file (or, in a preview,
// the private copies): what the run has removed for certain. Empty before any.
std::string DBREACHEDTOTALS();
// Whether units of work were given up before they reached the redo file (a
// flush that failed for good): the program's own counts then hold more than
// the files, and DBREACHEDTOTALS is what was removed.
bool DBUNITSDROPPED();
// Closes every table as the program's way out does (rollBack: after a runtime
// error, the open unit taken back first), so that what the run leaves is known
// before its record is kept. What could not be written is told at the end.
void DBCLOSEFORSTOP(bool rollBack);
// The totals of the stopped run whose redo file DBRECOVER completed: what that
// run had removed. Empty when it completed none (or the file had none).
std::string DBRECOVEREDTOTALS();
// Completes what a run that did not finish left in the redo file of the current
// directory (every table then as that run left it after its last whole unit),
// before anything else is opened: one line that says so, for the report; empty
// when there was nothing to complete.
std::string DBRECOVER();
// The run a redo file left in the current directory names, in a line for the
// operator before the run is confirmed: when it started and its answers. Empty
// when there is none (or it cannot be read: DBRECOVER then says why).
std::string DBUNFINISHED();
// Whether another run of vorn is under way in the current directory: it holds
// the redo file (and its tables).
bool DBRUNUNDERWAY();
// The answers of this run, as the operator reads them, for the redo file's run
// record (told before the next run completes it, should this one stop).
void DBRUNANSWERS(std::string_view answers);

// ---------------------------------------------------------------- indexes

// The key the controlling index gives a record whose `field` holds `value` (the
// other fields blank): the key that finds the records with that value. nullopt
// when the field cannot hold the value, so that no record holds it.
std::optional<std::string> ORDKEYWITH(FieldRef field, const Value& value);

// ---------------------------------------------------------------- fields

// Resolves a field of the current area. A missing field is a runtime error
// (NoField) naming the table and the field; with `type` given ('C', 'N', 'L',
// 'D'), a field of another type is one too (WrongType).
FieldRef FIELDREF(std::string_view name, char type = 0);

// FIELDGET(field).c() and FIELDGET(field).n() without the Value: the text of a
// character field as stored (trailing blanks kept), the number of a numeric
// field. A field of another type is a runtime error (WrongType), as asking its
// value for that type is.
FieldText FIELDTEXT(FieldRef field);
double FIELDNUMBER(FieldRef field);
// Raises the runtime error a FIELDPUT of `value` would raise, naming `what`
// (for example "item 10023") as well, without writing anything.
void CHECKFIT(FieldRef field, const Value& value, std::string_view what);
// The value FIELDGET gives after a FIELDPUT of `value`: a number as the field
// stores it, rounded to its decimals; any other value, or a number that does
// not fit, as it is. Writes nothing.
Value FIELDSTORED(FieldRef field, const Value& value);
void CHECKFIT(const RecordChange& change, std::string_view what);  // each value, in order

// ---------------------------------------------------------------- files, preview, backup

// Whether an existing file can be opened for writing (permissions, a read-only
// file system), and whether files can be made in a directory.
bool FILEWRITABLE(std::string_view path);
bool DIRWRITABLE(std::string_view dir);
// Appends `text`, whose lines end in "\n", to the text file `path` (made when
// missing) with the system's own line ends, and flushes it. The reason, when it
// cannot be written; nullopt when it was.
std::optional<std::string> APPENDTEXT(std::string_view path, std::string_view text);
// A file's size and, for a table, its record count and length as its header
// gives them: read without opening it for use (no lock, no private copy). Zeros
// for a file that is not there (found as DBUSEAREA finds it).
FileShape FILESHAPE(std::string_view file);
// From now until the program ends, every table and index opened is read and
// written through a private copy of its file (the preview): the originals are
// held as in a real run, and no byte of them changes.
void SETPREVIEW();
// In a preview, before its first copy: the private copies will need `bytes`.
// Puts them where that room is (the data directory's file system, else
// $TMPDIR, /var/tmp, /tmp; on Windows the temporary folder). nullopt when a
// place has the room; else why not, naming the room needed and the room free.
std::optional<std::string> PREVIEWROOM(uint64_t bytes);
// Whether a termination request (a signal, a console close) has come.
bool STOPREQUESTED();
// Copies each of `files` that is there (found as DBUSEAREA finds it) into the
// directory `dir` (made, or taken when it exists and is empty), each original
// held exclusively from its copy on; then flushes the copies, compares each with
// its original and lets the originals go. `progress` is told each file before it
// is copied, then "" while the copies are checked. nullopt when every copy is on
// disk and verified; else the file (or directory) and the reason, "name: why",
// and the copies made are gone again.
std::optional<std::string> BACKUPFILES(std::string_view dir, const std::vector<std::string>& files,
                                       const std::function<void(const std::string& file)>& progress);

// ---------------------------------------------------------------- checks before a run

// While one lives, the checks below hold the files they open from one check to
// the next: each table and index is found, opened and its header read once for
// all of them. When it ends, the tables and indexes stay open for the phases:
// DBUSEAREA takes a table held so instead of opening it again, with what the
// checks read of it, and ORDLISTADD an index over that table (its alias the
// table's name). The files no phase takes are let go by BACKUPFILES (which
// opens each file itself) or the program's end. A check's runtime error, or an
// end by a way out, lets every file go (a retry opens them afresh). Without
// one, each check opens and closes its own.
class FilesHeldForChecks {
 public:
  FilesHeldForChecks();
  ~FilesHeldForChecks();
  FilesHeldForChecks(const FilesHeldForChecks&) = delete;
  FilesHeldForChecks& operator=(const FilesHeldForChecks&) = delete;

 private:
  int unwinding_;  // exceptions in flight when it began
};

// Finds the table (".dbf" implied) and each index (".ntx" implied) as DBUSEAREA
// and ORDLISTADD find them and opens them as those do, in no work area, then
// closes them with no byte changed: so a file missing, read-only or damaged
// (header, field descriptors, a size short of what the header counts, an
// index's header, key expression or key size) is the runtime error naming it
// now rather than at its open. nullopt when another process holds the table:
// its own open meets that later.
std::optional<TableLayout> DBCHECKFILES(std::string_view table, const std::vector<std::string_view>& indexes = {});
// The index (".ntx" implied) is the table's as it stands: as many keys as the
// table has records (deleted ones included), and a sample of records each under
// the key its values give. Else the Corrupt error naming the index: a seek in
// it would find another table's records, or miss a record of this one, and an
// append through it would add keys to another table's tree. `use` says how
// the run uses the index: where it does not seek in it, the key of the
// table's last record may be missing. Passed over when another process holds
// the table.
enum class IndexUse {
  Sought,      // the run seeks records in it: every record's key must be there
  AppendedTo,  // the run appends through it, whose first append puts the last record's key back
  Held,        // the run only holds it: what the check read of it is not kept for the phases
};
void DBCHECKORDER(std::string_view table, std::string_view index, IndexUse use);
// The runtime error naming table and field when the table has no such field
// (NoField) or, with `type` given ('C', 'N', 'L', 'D'), one of another type (WrongType).
void CHECKFIELD(const TableLayout& table, std::string_view name, char type = 0);
// CHECKFIELD, then NoFit naming table, field, its width and the value when the
// field cannot hold `value` in full: a character value longer than the field
// (which FIELDPUT would cut to its length) or a number that does not fit.
void CHECKHOLDS(const TableLayout& table, std::string_view name, const Value& value);

// Reads every record of the table DBCHECKFILES found as `table` (live ones only
// while deleted records are hidden) in natural order and gives each to `visit`,
// with nothing changed; what visit raises is the runtime error. False, having
// read nothing, when another process holds the table.
bool DBCHECKVALUES(const TableLayout& table, const std::function<void(const RecordValues&)>& visit);
// The same for the records whose field `field` holds `text` (trailing blanks
// aside) only: the others are passed over without a call.
bool DBCHECKVALUES(const TableLayout& table, const RecordsHolding& only,
                   const std::function<void(const RecordValues&)>& visit);

// ---------------------------------------------------------------- other programs' indexes

// An index file of the current directory that the run does not open: its key
// expression as its header gives it, the table of `tables` it is over (the one
// whose fields the expression compiles against, its name allowed as the alias)
// and the fields of that table its key uses, lower case.
struct OtherIndex {
  std::string file;        // "imdesc.ntx", as named in the directory
  std::string expression;  // "UPPER(DESCRIP)+CODE"
  std::string table;       // "imerch"
  std::vector<std::string> fields;
};
// Every such index over one of `tables` (names without ".dbf"), `opened` (index
// names without ".ntx") left out, in the order of their names. A file that is
// not an index this program can read, or is over none of the tables, is passed
// over; nothing is opened for use, locked or changed.
std::vector<OtherIndex> OTHERINDEXES(const std::vector<std::string_view>& tables,
                                     const std::vector<std::string_view>& opened);

// ---------------------------------------------------------------- screen

// Draws what was written so far now, not at the next wait or redraw (for a
// line shown before a long step).
void DEVFLUSH();
// The text of the last ALERT the program showed (the error handler's are not
// among them); empty when none.
std::string LASTALERT();
// An alert's text as one line of prose, its lines joined without the box's
// separators (as a run without a screen writes it).
std::string ALERTASLINE(std::string_view text);
// A line the operator reads once the screen has closed, as the program's last
// word: on standard error after the terminal is given back (in a console
// window that closes with the program, above its prompt to close it too).
void SAYAFTER(std::string_view line);
// False in a run without a screen (the answers on the command line): its output
// goes out as lines to a script, and no key is typed.
bool HASSCREEN();

}  // namespace ext

}  // namespace vorn
