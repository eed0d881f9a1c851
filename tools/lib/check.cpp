/*
 * Checks tables and their index files against each other and returns what is wrong as text lines.
 * checkDirectory pairs the tables it finds with the index files their layout names and hands them
 * to checkTable, which reads the table once, works out the key of each record for each index, and
 * then compares those keys with the entries in the index tree. retailIndexesOutOfDate reuses
 * checkTable for index files outside the layouts, trying them against three candidate tables. A
 * RuntimeError about one file becomes a problem line, so the remaining files are still checked.
 */
#include "tools/lib/check.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/files/ntx_index.h"
#include "runtime/table/storage/redo_log.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {

namespace {

constexpr size_t kMostPerFile = 20;  // problems listed per file before the rest is only counted

using platform::fileNameOf;

std::string stem(const std::string& path) { return platform::pathText(platform::fsPath(path).stem()); }

// The key expression as compared: case and blanks ignored.
std::string normalised(const std::string& expression) {
  std::string out;
  for (char c : expression)
    if (c != ' ') out += c;
  return asciiLower(out);
}

// The field names of a key expression, lower case: its names that are neither
// a function (followed by "(") nor an alias (followed by "->").
std::vector<std::string> fieldNames(const std::string& expression) {
  std::vector<std::string> names;
  const std::string e = asciiLower(expression);
  auto isStart = [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; };
  auto isPart = [&](char c) { return isStart(c) || (c >= '0' && c <= '9'); };
  // Traced on "STR(cjournal->jcus)": str is followed by "(" and dropped, cjournal is followed by
  // "->" and dropped, jcus is kept. In "STR(JCUS,8)" the 8 cannot start a name, which leaves jcus.
  for (size_t i = 0; i < e.size();) {
    // The look back at the previous character keeps letters glued to a number, as in "8ab", from
    // being taken for a name.
    if (!isStart(e[i]) || (i > 0 && isPart(e[i - 1]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < e.size() && isPart(e[end])) ++end;
    size_t next = end;
    while (next < e.size() && e[next] == ' ') ++next;
    const bool function = next < e.size() && e[next] == '(';
    // `next` may equal e.size() here; compare then sees an empty piece and gives no match instead
    // of throwing.
    const bool alias = e.compare(next, 2, "->") == 0;
    if (!function && !alias) names.push_back(e.substr(i, end - i));
    i = end;
  }
  return names;
}

// The engine takes any key expression it can compile; what matters here is
// that the index is on the field the retail system keys it on: "STR(JCUS,8)",
// "STR(cjournal->jcus)" and "JBRANCH+STR(JCUS)" are all indexes on jcus,
// "UPPER(CODE)+SUBCODE" one on code.
bool keysOnTheExpectedFields(const std::string& actual, const std::string& expected) {
  if (normalised(actual) == normalised(expected)) return true;
  const std::vector<std::string> have = fieldNames(actual);
  // One-way test: every expected field must occur in the actual key, while extra fields and their
  // order are ignored. "JBRANCH+STR(JCUS)" yields jbranch and jcus, which satisfies an expected
  // "STR(JCUS)".
  for (const std::string& name : fieldNames(expected))
    if (std::find(have.begin(), have.end(), name) == have.end()) return false;
  return true;
}

std::string why(const RuntimeError& e) { return e.description.empty() ? std::string(e.what()) : e.description; }

// Problems of one file, with the tail only counted.
class FileProblems {
 public:
  FileProblems(std::vector<std::string>& out, std::string file) : out_(out), file_(std::move(file)) {}
  // The closing line is written at destruction, so the object's scope decides where it lands in
  // the list, and `out_` must outlive it. 25 problems give 20 lines and then "... and 5 more
  // problems", a wording retailIndexesOutOfDate parses.
  ~FileProblems() {
    if (dropped_ > 0) out_.push_back(file_ + ": ... and " + std::to_string(dropped_) + " more problems");
  }
  void add(const std::string& what) {
    if (listed_ < kMostPerFile) {
      out_.push_back(file_ + ": " + what);
      ++listed_;
    } else {
      ++dropped_;
    }
  }

 private:
  std::vector<std::string>& out_;
  std::string file_;
  size_t listed_ = 0;
  size_t dropped_ = 0;
};

// One index under check: opened before the table is read, given one key per record during the
// reading, and compared with its entries afterwards.
struct OpenIndex {
  IndexToCheck wanted;
  std::unique_ptr<NtxIndex> index;
  std::vector<std::string> keys;  // by record number - 1: the key of the record's current values
};

void compareEntries(FileProblems& problems, OpenIndex& open, const std::vector<NtxIndex::Entry>& entries,
                    uint32_t count) {
  std::vector<bool> seen(count, false);
  const NtxIndex::Entry* previous = nullptr;
  for (const NtxIndex::Entry& e : entries) {
    // An entry outside 1 .. count has no slot in `seen` or `keys`, so it is reported and left out
    // of the other tests, the order test included.
    if (e.recno == 0 || e.recno > count) {
      problems.add("entry for record " + std::to_string(e.recno) + " beyond the table's " + std::to_string(count));
      continue;
    }
    if (seen[e.recno - 1]) problems.add("record " + std::to_string(e.recno) + " is in the index twice");
    seen[e.recno - 1] = true;
    // The lookup relies on `keys` holding `count` elements; checkTable returns before this stage
    // when its pass over the table breaks off.
    const std::string& expected = open.keys[e.recno - 1];
    if (e.key != expected)
      problems.add("record " + std::to_string(e.recno) + " is under key \"" + e.key + "\", its values give \"" +
                   expected + "\"");
    // Entries must rise by key, and by record number within equal keys: ("A", 3) followed by ("A",
    // 2) is out of order, and so is an exact repeat.
    if (previous && (previous->key > e.key || (previous->key == e.key && previous->recno >= e.recno)))
      problems.add("entry (\"" + e.key + "\", " + std::to_string(e.recno) + ") out of order after (\"" +
                   previous->key + "\", " + std::to_string(previous->recno) + ")");
    previous = &e;
  }
  for (uint32_t i = 0; i < count; ++i)
    if (!seen[i]) problems.add("record " + std::to_string(i + 1) + " is missing from the index");
}

}  // namespace

std::vector<std::string> checkTable(const std::string& dbfPath, const std::vector<IndexToCheck>& indexes,
                                    const CheckOptions& options) {
  std::vector<std::string> out;
  const std::string name = fileNameOf(dbfPath);
  std::unique_ptr<DbfReader> reader;
  {
    FileProblems problems(out, name);
    try {
      reader = std::make_unique<DbfReader>(dbfPath);
    } catch (const RuntimeError& e) {
      problems.add(why(e));
      return out;
    }
    const TableFileHeader& h = reader->header();
    // A count of 10 over 9 whole records stops the check, since next() would fail on the missing
    // one. Bytes beyond the counted records are not a problem here.
    if (reader->wholeRecords() < h.count) {
      problems.add("record count " + std::to_string(h.count) + " but the file holds only " +
                   std::to_string(reader->wholeRecords()) + " whole records");
      return out;
    }
  }
  const TableFileHeader& h = reader->header();

  std::vector<OpenIndex> open;
  for (const IndexToCheck& wanted : indexes) {
    FileProblems problems(out, fileNameOf(wanted.path));
    try {
      OpenIndex o{wanted, NtxIndex::open(wanted.path, h.fields, stem(dbfPath)), {}};
      // A differing expression is reported, but the index stays in the check and is compared using
      // its own expression.
      if (!wanted.expression.empty() && !keysOnTheExpectedFields(o.index->expression(), wanted.expression))
        problems.add("key expression \"" + o.index->expression() + "\", expected \"" + wanted.expression + "\"");
      o.keys.reserve(h.count);
      // Only an index that opened gets this far; one that throws is reported and left out of the
      // key building and comparison.
      open.push_back(std::move(o));
    } catch (const RuntimeError& e) {
      problems.add(why(e));
    }
  }

  {
    FileProblems problems(out, name);
    try {
      while (const uint8_t* record = reader->next()) {
        const uint32_t recno = reader->recno();
        if (record[0] != dbf::kLive && record[0] != dbf::kDeleted)
          problems.add("record " + std::to_string(recno) + " has deletion flag byte " + std::to_string(record[0]));
        if (options.values) {
          for (const FieldDesc& f : h.fields) {
            // Caught field by field, so one bad value does not hide others in the same record or
            // stop the pass.
            try {
              decodeField(f, record);
            } catch (const RuntimeError& e) {
              problems.add("record " + std::to_string(recno) + ", field " + f.name + ": " + why(e));
            }
          }
        }
        // Done for deleted records too, because an index is expected to hold an entry for them as
        // well. It also keeps position recno - 1 in `keys` lined up with the record.
        for (OpenIndex& o : open) o.keys.push_back(o.index->keyOf(record));
      }
    } catch (const RuntimeError& e) {
      // Either reading a record or building a key failed, so the key lists are incomplete;
      // comparing them would report entries that may be sound.
      problems.add(why(e));
      return out;
    }
  }

  for (OpenIndex& o : open) {
    FileProblems problems(out, fileNameOf(o.wanted.path));
    try {
      std::vector<NtxIndex::Entry> entries = o.index->verify(h.count);
      compareEntries(problems, o, entries, h.count);
    } catch (const RuntimeError& e) {
      problems.add(why(e));
    }
    // Closing has its own try block, so an index whose verification failed is still closed and a
    // failing close is reported as well.
    try {
      o.index->close();
    } catch (const RuntimeError& e) {
      problems.add(why(e));
    }
  }
  return out;
}

std::vector<std::string> checkDirectory(const std::string& dir, const CheckOptions& options) {
  std::vector<std::string> tables;
  std::error_code ec;
  // If the directory cannot be opened, the iterator starts at its end and `ec` is set: the loop is
  // skipped and the error is returned below.
  for (const auto& entry : std::filesystem::directory_iterator(platform::fsPath(dir), ec)) {
    if (!entry.is_regular_file()) continue;
    if (asciiLower(platform::pathText(entry.path().extension())) == ".dbf")
      tables.push_back(platform::pathText(entry.path()));
  }
  if (ec) return {dir + ": cannot list the directory: " + ec.message()};
  // Directory iteration has no defined order; sorting keeps the report the same from run to run.
  std::sort(tables.begin(), tables.end());

  std::vector<std::string> out;
  if (std::optional<std::string> redo = redoFileLeft(dir)) out.push_back(std::move(*redo));
  for (const std::string& path : tables) {
    std::vector<IndexToCheck> indexes;
    const std::string table = asciiLower(stem(path));
    for (const TableSpec& layout : talvikSchema()) {
      // A table that no layout names keeps an empty index list and is checked on its own.
      if (layout.name != table) continue;
      for (const IndexSpec& index : layout.indexes) {
        std::optional<std::string> found = platform::findFile(dir, index.name + ".ntx");
        if (!found) {
          out.push_back(index.name + ".ntx: missing (index of " + fileNameOf(path) + ")");
          continue;
        }
        indexes.push_back({*found, index.expression});
      }
    }
    std::vector<std::string> problems = checkTable(path, indexes, options);
    out.insert(out.end(), problems.begin(), problems.end());
  }
  for (std::string& stale : retailIndexesOutOfDate(dir)) out.push_back(std::move(stale));
  return out;
}

std::vector<std::string> retailIndexesOutOfDate(const std::string& dir) {
  std::vector<std::string> known;
  for (const TableSpec& layout : talvikSchema())
    for (const IndexSpec& index : layout.indexes) known.push_back(asciiLower(index.name));
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::fsPath(dir), ec)) {
    if (!entry.is_regular_file() || asciiLower(platform::pathText(entry.path().extension())) != ".ntx") continue;
    const std::string name = asciiLower(platform::pathText(entry.path().stem()));
    if (std::find(known.begin(), known.end(), name) == known.end()) files.push_back(platform::pathText(entry.path()));
  }
  std::sort(files.begin(), files.end());

  std::vector<std::string> out;
  for (const std::string& index : files) {
    const std::string file = fileNameOf(index);
    // The index against each table its key compiles for (a key on code alone
    // compiles for all three): it is the one it matches, or else the one it
    // misses least.
    struct Against {
      std::string table, expression;
      std::vector<std::string> problems;
      size_t count = 0;  // problems, those only counted included
    };
    std::optional<Against> best;
    for (const char* table : {"imerch", "istock", "ijournal"}) {
      const std::optional<std::string> tablePath = platform::findFile(dir, std::string(table) + ".dbf");
      if (!tablePath) continue;
      Against against{table, {}, {}, 0};
      try {
        const DbfReader reader(*tablePath);
        // Opening the index with the table's fields is the test of whether its key fits this
        // table. The temporary index is gone at the end of this statement, before checkTable opens
        // the same file again.
        against.expression = NtxIndex::open(index, reader.header().fields, table)->expression();
      } catch (const RuntimeError&) {
        continue;  // not an index over this table
      }
      const std::string more = ": ... and ";
      // The empty expression skips the comparison of key expressions, and field values are not
      // decoded, since what matters is how well the index matches.
      for (std::string& p : checkTable(*tablePath, {{index, ""}}, CheckOptions{false})) {
        // checkTable also returns lines about the table file itself; those say nothing about the
        // index and must not raise its count.
        if (p.rfind(file + ": ", 0) != 0) continue;
        if (p.rfind(file + more, 0) == 0) {
          // stoul stops at the first non-digit, so "5 more problems" adds 5; with the 20 lines
          // listed before it the count is 25.
          against.count += std::stoul(p.substr(file.size() + more.size()));
        } else {
          against.problems.push_back(p.substr(file.size() + 2));
          ++against.count;
        }
      }
      // Strictly fewer problems are needed to replace the best so far, so on a tie the table tried
      // first stays.
      if (!best || against.count < best->count) best = std::move(against);
      if (best->count == 0) break;
    }
    // A count above 0 guarantees that problems.front() exists, because the "more problems" line
    // comes only after listed ones. An index that opened over none of the tables has no `best` and
    // is not reported.
    if (best && best->count > 0)
      out.push_back(file + ": an index of the retail system over " + best->table + " (key \"" + best->expression +
                    "\") that its table no longer matches: rebuild it with the retail system's reindex (" +
                    std::to_string(best->count) + (best->count == 1 ? " problem: " : " problems, the first: ") +
                    best->problems.front() + ")");
  }
  return out;
}

std::optional<std::string> redoFileLeft(const std::string& dir) {
  if (!platform::findFile(dir, kRedoFileName)) return std::nullopt;
  // The refusal is asked for first, because advising a run to complete the changes would be wrong
  // when vorn will not accept the file.
  if (std::optional<std::string> refused = redoRefusalIn(dir))
    return std::string(kRedoFileName) + ": left by a run of vorn that did not finish, and vorn will refuse it: " +
           *refused;
  return std::string(kRedoFileName) +
         ": left by a run of vorn that did not finish: its last changes are waiting there, and running vorn "
         "in this directory completes them (do not delete the file)";
}

std::vector<std::string> missingDataTables(const std::string& dir) {
  std::vector<std::string> missing;
  for (const char* name : {"customer.dbf", "imerch.dbf", "istock.dbf"}) {
    if (!platform::findFile(dir, name)) missing.push_back(name);
  }
  return missing;
}

}  // namespace vorn::tools
