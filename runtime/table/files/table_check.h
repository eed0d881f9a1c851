// A table and its index files checked before a run changes anything: opened as
// a work area opens them, so that whatever their opens would refuse is refused
// now, and held for the checks after and for the phases without a byte changed.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/format/field.h"

namespace vorn {

class DbfTable;
class NtxIndex;

// The path of `file` in the current directory, found as the work areas find
// it (name case ignored). Throws NoFile ("the table imerch.dbf does not exist",
// `what` naming the kind) or ReadOnly, retryable, when it cannot be written.
std::string findWritable(std::string_view file, const char* what);

// The files the checks open, held from one check to the next: each table and
// index is found, opened and its header read once for all of them, not once a
// check (on a share every open and read is a round trip). Nothing is written
// to any; letting one go changes no byte of it.
class FilesForChecks {
 public:
  FilesForChecks() = default;
  ~FilesForChecks();
  FilesForChecks(const FilesForChecks&) = delete;
  FilesForChecks& operator=(const FilesForChecks&) = delete;

  // findWritable, once a file: a file found writable stays so while it is held.
  std::string writable(std::string_view file, const char* what);
  // The table at `path`, opened at the first ask; nullptr when another process
  // holds it (asked again at the next ask).
  DbfTable* table(const std::string& path);
  // The index at `path` over the table at `tablePath` (its `fields`, `alias`),
  // opened at the first ask.
  NtxIndex& index(const std::string& path, const std::string& tablePath, const std::vector<FieldDesc>& fields,
                  std::string_view alias);
  // The last check of the table or index at `path` is done: it stays open for
  // the phases, and keeps what it read when that is the whole file and the
  // files held keep no more than one file's read cache together (else the
  // phase reads it again).
  void settle(const std::string& path);

  // An index held, with the table and alias it was opened over.
  struct HeldIndex {
    std::string tablePath;
    std::string alias;
    std::unique_ptr<NtxIndex> index;
  };
  struct Held {
    std::map<std::string, std::unique_ptr<DbfTable>> tables;  // by path
    std::map<std::string, HeldIndex> indexes;                  // by path
  };
  // Every file held, handed over. What a check read of a file here and there
  // (the index checks' samples) is let go; a header's chunk or a whole file is kept.
  Held take();
  // Lets every file go, and forgets what was found.
  void releaseAll();

 private:
  std::map<std::string, std::string, std::less<>> found_;
  Held held_;
};

// Opens the table at `tablePath` and each index named in `indexes` (".ntx"
// implied, found by findWritable) over it (its key expression compiled against
// the table's fields, `alias` allowed as their prefix), held in `files` for the
// checks after this one. What this finds: a table whose header or field
// descriptors are damaged, one shorter than its header and record count
// say (an empty file among them), an index whose header is damaged, whose key
// expression the engine does not take, whose key size is not the expression's
// width, whose root page is not sound. Returns the table's fields, or nullopt,
// having opened no index, when another process holds the table. Throws
// RuntimeError naming the file and the reason.
std::optional<std::vector<FieldDesc>> checkTableFiles(FilesForChecks& files, const std::string& tablePath,
                                                      const std::vector<std::string_view>& indexes,
                                                      std::string_view alias);

// Throws Corrupt naming the index when the index `index` (".ntx" implied,
// found by findWritable) is not its table's: when it holds another count of
// keys than the table at `tablePath` has records (deleted ones included), or a
// record of a sample (runs of records spread over the table, the first and the
// last among them) does not stand under the key its values give (an
// index copied from another table or directory, one the retail system left out
// of date, a record appended without its key). With `lastKeyMayLack` the key
// of the table's last record may be missing (as the retail system stopped
// between appending that record and indexing it leaves it): for an index no
// seek of the run is misled by, one the run appends through (whose first
// append puts that key back) or only holds. `readAgain`: a phase reads the
// index, and finds what the check read of it (see settle); else that is let
// go. Both files are opened as checkTableFiles opens them (or taken from
// `files`, where they are held). False, having checked nothing, when another
// process holds the table.
bool checkIndexBelongs(FilesForChecks& files, const std::string& tablePath, std::string_view index,
                       std::string_view alias, bool lastKeyMayLack, bool readAgain);

// Throws NoFit, naming the field, its width and the value (file left empty),
// when the field cannot hold `value` in full: a character value longer than the
// field, which a write would cut to its length, or a value checkFits refuses.
void checkHoldsWhole(const FieldDesc& field, const Value& value);

}  // namespace vorn
