/*
 * Runs checkDirectory over data directories built on the spot and compares the problems it returns
 * with what was put there. Tables go in through DataDir, which also builds the index repcus.ntx
 * when repairs is written. A test of damage then changes bytes, or puts an older or newer index
 * back, behind the table's back, so the order of writing and damaging matters. Exact lists are
 * compared where the whole report is known, and a text is searched for where one fault may bring
 * others with it.
 */
#include "tools/lib/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/fixture.h"
#include "tools/lib/ntx_builder.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::tools {
namespace {

using test::DataDir;
using test::Row;

// repairs: header of 32 + 8 descriptors + end mark; rep_no (6) comes before cus (5).
constexpr size_t kRepairsHeader = 32 + 32 * 8 + 1;
// The header takes 32 + 256 + 1 = 289 bytes; one deletion flag byte and the 6 of rep_no follow, so
// cus of record 1 starts at byte 296.
constexpr size_t kRepairsCus = kRepairsHeader + 1 + 6;

// rep_no counts up from 1 in list order, so it equals the record number the problems name. Writing
// the table again replaces repcus.ntx too, which the index cases below rely on.
void writeRepairs(DataDir& dir, std::vector<int> customers) {
  std::vector<Row> rows;
  int n = 0;
  for (int cus : customers) rows.push_back(Row{{"rep_no", ++n}, {"cus", cus}, {"inv_no", 0}, {"descrip", "RESIZE"}});
  dir.write("repairs", rows);
}

// The edited bytes go back as they are, with no index rebuilt, so a changed cus leaves its old key
// in repcus.ntx. The edit may change the file's length as well.
void editBytes(DataDir& dir, const std::string& file, const std::function<void(std::string&)>& edit) {
  std::string bytes = dir.bytes(file);
  edit(bytes);
  dir.setBytes(file, bytes);
}

// A part of one problem is enough to match; an empty list mentions nothing.
bool mentions(const std::vector<std::string>& problems, const std::string& text) {
  for (const std::string& p : problems)
    if (p.find(text) != std::string::npos) return true;
  return false;
}

std::string joined(const std::vector<std::string>& problems) {
  std::string s;
  for (const std::string& p : problems) s += p + "\n";
  return s;
}

// Customer 12 comes twice and the numbers are out of order, so equal keys and sorting in the index
// are covered too.
TEST(CheckDirectory, AFreshDirectoryIsSound) {
  DataDir dir;
  writeRepairs(dir, {12, 7, 12, 30});
  dir.fillMissingTables();
  EXPECT_EQ(checkDirectory(dir.path()), std::vector<std::string>{});
}

// The retail system's own indexes over imerch, istock and ijournal, which vorn
// does not keep, are checked against their tables: one a run left out of date
// (a key field changed, an entry appended without its key) is named as needing
// the retail system's reindex; one still current is not.
TEST(CheckDirectory, NamesTheRetailSystemsIndexesThatNoLongerMatchTheirTables) {
  DataDir dir;
  dir.write("imerch", {Row{{"code", "R100"}, {"customer", 0}}, Row{{"code", "R200"}, {"customer", 0}}});
  dir.write("ijournal", {Row{{"code", "R100"}, {"type", "EX"}}});
  dir.fillMissingTables();
  dir.writeIndex("imerch", "imcust.ntx", "STR(CUSTOMER,5)+CODE");
  dir.writeIndex("imerch", "imcode.ntx", "CODE");
  dir.writeIndex("ijournal", "ijtype.ntx", "TYPE+CODE");
  EXPECT_EQ(checkDirectory(dir.path()), std::vector<std::string>{});

  // As a run leaves them; imcode.ntx, on a field the run does not change, stays current.
  dir.write("imerch", {Row{{"code", "R100"}, {"customer", 10000}}, Row{{"code", "R200"}, {"customer", 0}}});
  // Record 2 is new here while ijtype.ntx still holds one key, hence the missing record in the
  // report.
  dir.write("ijournal", {Row{{"code", "R100"}, {"type", "EX"}}, Row{{"code", "R200"}, {"type", "EX"}}});
  // Rewritten after the table, so it matches the new records; imcust.ntx is left alone and keeps
  // customer 0 for record 1, where the table now has 10000.
  dir.writeIndex("imerch", "imcode.ntx", "CODE");
  EXPECT_EQ(checkDirectory(dir.path()),
            (std::vector<std::string>{
                "ijtype.ntx: an index of the retail system over ijournal (key \"TYPE+CODE\") that its table no "
                "longer matches: rebuild it with the retail system's reindex (1 problem: record 2 is missing from the "
                "index)",
                "imcust.ntx: an index of the retail system over imerch (key \"STR(CUSTOMER,5)+CODE\") that its table "
                "no longer matches: rebuild it with the retail system's reindex (1 problem: record 1 is under key "
                "\"    0R100    \", its values give \"10000R100    \")"}));
}

TEST(CheckDirectory, ChangesNoByte) {
  DataDir dir;
  dir.writeSample(100);
  auto before = dir.snapshot();
  EXPECT_EQ(checkDirectory(dir.path()), std::vector<std::string>{});
  EXPECT_EQ(dir.snapshot(), before);
}

// One way to spoil a sound repairs table, applied after it is written.
struct Damage {
  const char* name;
  std::function<void(DataDir&)> damage;
  const char* expected;  // text of the problem reported
};

TEST(CheckDirectory, FindsEachKindOfDamage) {
  // The figures in the expected texts follow from the edits: 0x30 is 48 and 'X' is 88. Records are
  // 76 bytes long, so cutting 10 bytes off the end of four leaves three whole.
  const Damage cases[] = {
      {"file cut inside the last record",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b.resize(b.size() - 10); }); },
       "repairs.dbf: record count 4 but the file holds only 3 whole records"},
      {"record length that does not match the fields",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b[10] = static_cast<char>(b[10] + 1); }); },
       "repairs.dbf: record length"},
      {"foreign version byte",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b[0] = 0x30; }); },
       "repairs.dbf: version byte 48"},
      {"no end mark after the descriptors",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b[kRepairsHeader - 1] = 'X'; }); },
       "repairs.dbf: "},
      {"asterisks in a numeric field",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b.replace(kRepairsCus, 5, "*****"); }); },
       "repairs.dbf: record 1, field cus"},
      {"bad deletion flag",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b[kRepairsHeader] = 'X'; }); },
       "repairs.dbf: record 1 has deletion flag byte 88"},
      {"key that no longer matches its record",
       [](DataDir& d) { editBytes(d, "repairs.dbf", [](std::string& b) { b.replace(kRepairsCus, 5, "   99"); }); },
       "repcus.ntx: record 1 is under key \"   12\", its values give \"   99\""},
      {"record appended without its key",
       [](DataDir& d) {
         // The index of four records is kept, the table written with five, and the old index put
         // back over the new one.
         std::string index = d.bytes("repcus.ntx");
         writeRepairs(d, {12, 7, 12, 30, 5});
         d.setBytes("repcus.ntx", index);
       },
       "repcus.ntx: record 5 is missing from the index"},
      {"index pointing past the table",
       [](DataDir& d) {
         // The other way round: the index is taken from five records and laid beside a table of
         // four, so one key points at record 5, which is not there.
         writeRepairs(d, {12, 7, 12, 30, 5});
         std::string index = d.bytes("repcus.ntx");
         writeRepairs(d, {12, 7, 12, 30});
         d.setBytes("repcus.ntx", index);
       },
       "repcus.ntx: "},
      {"index file missing", [](DataDir& d) { d.removeFile("repcus.ntx"); }, "repcus.ntx: missing"},
      {"index of another key",
       [](DataDir& d) {
         TableSpec table = talvikTable("repairs");
         // The changed expression goes into the index as the table is written, so its keys agree
         // with it and the expression itself is what differs.
         table.indexes[0].expression = "STR(INV_NO)";
         d.write(table, {Row{{"cus", 12}}, Row{{"cus", 7}}, Row{{"cus", 12}}, Row{{"cus", 30}}});
       },
       "repcus.ntx: key expression \"STR(INV_NO)\", expected \"STR(CUS)\""},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    // A new directory for each case keeps one damage from showing up in the next.
    writeRepairs(dir, {12, 7, 12, 30});
    c.damage(dir);
    std::vector<std::string> problems = checkDirectory(dir.path());
    EXPECT_TRUE(mentions(problems, c.expected)) << joined(problems);
  }
}

// Key expressions vorn works with are not reported as wrong: another width,
// an alias before the field, another field put before it.
TEST(CheckDirectory, TakesTheKeyExpressionsVornTakes) {
  struct Case {
    const char* table;
    const char* expression;
    std::vector<FieldDesc> extra;
    std::vector<Row> rows;
  } cases[] = {
      {"cjournal", "STR(cjournal->jcus)", {}, {Row{{"jcus", 12}}, Row{{"jcus", 7}}}},
      {"cjournal", "STR(JCUS,8)", {}, {Row{{"jcus", 12}}, Row{{"jcus", 7}}}},
      {"cjournal", "JBRANCH+STR(JCUS)", {}, {Row{{"jcus", 12}, {"jbranch", "K"}}, Row{{"jcus", 7}}}},
      {"isub", "UPPER(CODE)+SUBCODE", {FieldDesc{"subcode", 'C', 3, 0, 0}}, {Row{{"code", "r100"}, {"subcode", "A"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    DataDir dir;
    TableSpec table = talvikTable(c.table);
    for (const FieldDesc& f : c.extra) table = withExtraField(table, f);
    dir.write(table, c.rows);
    // The index rebuilt on the expression, as the retail system would write it.
    DbfReader reader(dir.file(std::string(c.table) + ".dbf"));
    // Replaces the index that writing the table made. The fields come from the file just written,
    // so an added one such as subcode can be used in the key.
    NtxBuilder builder(dir.file(table.indexes[0].name + ".ntx"), c.expression, reader.header().fields, c.table);
    while (const uint8_t* record = reader.next()) builder.add(record, reader.recno());
    builder.finish();
    const std::vector<std::string> problems = checkDirectory(dir.path());
    // Just complaints about the expression are ruled out; other problems would not fail the test.
    EXPECT_FALSE(mentions(problems, "key expression")) << joined(problems);
  }
}

TEST(CheckDirectory, ValueChecksCanBeLeftOut) {
  DataDir dir;
  writeRepairs(dir, {12});
  // The asterisks fill inv_no, the 6 bytes after cus, at byte 301. No key uses that field, so the
  // index still matches and the value check alone can object.
  editBytes(dir, "repairs.dbf", [](std::string& b) { b.replace(kRepairsHeader + 1 + 6 + 5, 6, "******"); });
  EXPECT_FALSE(checkDirectory(dir.path()).empty());
  // With repairs the one table here, an empty list also shows that absent tables are not counted
  // as problems.
  EXPECT_EQ(checkDirectory(dir.path(), CheckOptions{false}), std::vector<std::string>{});
}

TEST(CheckDirectory, ListsAtMostTwentyProblemsPerFile) {
  DataDir dir;
  std::vector<int> customers(30, 12);
  writeRepairs(dir, customers);
  editBytes(dir, "repairs.dbf", [](std::string& b) {
    // Flag byte plus the eight field widths, 76 in all; record 2's flag is thus at byte 289 + 76 =
    // 365.
    const size_t length = 1 + 6 + 5 + 6 + 30 + 8 + 8 + 8 + 4;
    for (size_t r = 0; r < 30; ++r) b[kRepairsHeader + r * length] = 'X';
  });
  std::vector<std::string> problems = checkDirectory(dir.path());
  // Thirty bad flags give 20 problems listed and one closing line for the other 10.
  ASSERT_EQ(problems.size(), 21u);
  EXPECT_EQ(problems.back(), "repairs.dbf: ... and 10 more problems");
}

}  // namespace
}  // namespace vorn::tools
