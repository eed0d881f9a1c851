/*
 * Tests the fixtures that other tests stand on. DataDir is written to and read back, through
 * parsed records as well as raw bytes, with normal and changed table layouts, and its snapshots
 * and clean-up are checked. HeadlessRun then runs a small procedure inside such a directory, and
 * the result is looked for on its screen and, once the session is gone, in the table file.
 */
#include "tests/support/fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/base/error.h"
#include "runtime/rt.h"
#include "tests/support/headless_backend.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {
namespace {

TEST(DataDir, WritesRowsAndReadsThemBack) {
  DataDir dir;
  // Field names are given in both cases, "cus" and "CUS", and must reach the same field.
  dir.write("iappro", {Row{{"cus", 12}, {"returned", false}, {"comment", "7 DAYS"}, {"value", 1090.125}},
                       Row{{"CUS", 7}, {"returned", true}}.deleted()});
  std::vector<Record> records = dir.read("iappro");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].recno, 1u);
  EXPECT_FALSE(records[0].deleted);
  EXPECT_EQ(records[0].get("cus").n(), 12);
  EXPECT_EQ(records[0].get("comment").c(), "7 DAYS              ");
  // The field keeps two decimals and the half is rounded up: 1090.125 is stored as 1090.13.
  EXPECT_EQ(records[0].get("VALUE").n(), 1090.13);
  EXPECT_TRUE(records[1].deleted);
  EXPECT_TRUE(records[1].get("returned").l());
  // Fields not named stay blank.
  EXPECT_EQ(records[1].get("comment").c(), std::string(20, ' '));
  EXPECT_TRUE(records[1].get("date_out").d().empty());
  // Record numbers start at 1. The raw record begins with the deletion flag, '*' for a deleted
  // one, so cus fills bytes 1 to 5, right-aligned: 7 is stored as four blanks and the digit.
  std::vector<uint8_t> raw = dir.rawRecord("iappro", 2);
  ASSERT_EQ(raw.size(), tools::talvikTable("iappro").recordLength());
  EXPECT_EQ(raw[0], '*');
  EXPECT_EQ(std::string(raw.begin() + 1, raw.begin() + 6), "    7");
  EXPECT_TRUE(dir.exists("iappro.ntx"));
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

TEST(DataDir, RefusesValuesThatDoNotFit) {
  DataDir dir;
  // Three refusals: six digits for the five places of cus, a field the table lacks, and text for a
  // numeric field.
  EXPECT_THROW(dir.write("repairs", {Row{{"cus", 123456}}}), RuntimeError);
  EXPECT_THROW(dir.write("repairs", {Row{{"nosuch", 1}}}), RuntimeError);
  EXPECT_THROW(dir.write("repairs", {Row{{"cus", "12"}}}), RuntimeError);
}

TEST(DataDir, WritesChangedLayouts) {
  DataDir dir;
  const tools::TableSpec& journal = tools::talvikTable("cjournal");
  dir.write(tools::withField(journal, FieldDesc{"cat", 'N', 3, 0, 0}), {Row{{"jcus", 5}, {"cat", 42}}});
  std::vector<Record> records = dir.read("cjournal");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].get("cat").isNumber());
  // Writing again replaces the table under the same name, so cat must be gone from what is read
  // next.
  dir.write(tools::withoutField(journal, "cat"), {Row{{"jcus", 5}}});
  EXPECT_FALSE(dir.read("cjournal")[0].has("cat"));
  // An index whose key names a dropped field cannot be built: leave the indexes out.
  const tools::TableSpec& repairs = tools::talvikTable("repairs");
  EXPECT_THROW(dir.write(tools::withoutField(repairs, "cus"), {}), RuntimeError);
  // Takes away any index left by the refused write, so that its absence at the end shows the next
  // write made none.
  dir.removeFile("repcus.ntx");
  dir.write(tools::withoutField(repairs, "cus"), {Row{{"inv_no", 1}}}, WriteOptions{.indexes = false});
  EXPECT_FALSE(dir.exists("repcus.ntx"));
}

TEST(DataDir, FillsTheMissingTables) {
  DataDir dir;
  dir.write("customer", {Row{{"cus", 1}, {"branch", "K"}, {"balance", 10}}});
  dir.fillMissingTables();
  // The table written beforehand keeps its single row; only absent tables are added.
  EXPECT_EQ(dir.read("customer").size(), 1u);
  for (const tools::TableSpec& t : tools::talvikSchema()) EXPECT_TRUE(dir.exists(t.name + ".dbf")) << t.name;
  std::vector<Record> control = dir.read("control");
  ASSERT_EQ(control.size(), 2u);
  // The total stays 0 although the customer above owes 10: filling does not add up balances, and
  // the check reports nothing about it.
  EXPECT_EQ(control[1].get("bal_total").n(), 0);
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
}

TEST(DataDir, SnapshotsShowWhichFilesChanged) {
  DataDir dir;
  dir.write("repairs", {Row{{"cus", 1}}});
  dir.write("isub", {Row{{"code", "M0000001"}}});
  auto before = dir.snapshot();
  // Two tables with one index each.
  EXPECT_EQ(before.size(), 4u);
  EXPECT_EQ(before.at("repairs.dbf"), dir.bytes("repairs.dbf"));
  std::string bytes = dir.bytes("repairs.dbf");
  bytes.back() = 'x';
  dir.setBytes("repairs.dbf", bytes);
  dir.removeFile("isubcode.ntx");
  dir.setBytes("new.txt", "n");
  // A removed, an added and an altered file all count as changed, listed by name; the untouched
  // isub.dbf is left out.
  EXPECT_EQ(changedFiles(before, dir.snapshot()),
            (std::vector<std::string>{"isubcode.ntx", "new.txt", "repairs.dbf"}));
}

TEST(DataDir, IsRemovedAtTheEnd) {
  // Declared outside the block so that the path outlives the DataDir whose destructor is being
  // tested.
  std::string path;
  {
    DataDir dir;
    path = dir.path();
    dir.writeSample(20);
    EXPECT_TRUE(std::filesystem::exists(path + "/imerch.dbf"));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(HeadlessRun, RunsAProcedureInTheDataDirectory) {
  DataDir dir;
  dir.write("repairs", {Row{{"cus", 12}, {"inv_no", 0}}, Row{{"cus", 7}, {"inv_no", 0}}});
  const auto before = std::filesystem::current_path();
  {
    // The working directory belongs to the session while it lives. The inner block ends it before
    // the checks below, which expect the old directory back.
    HeadlessRun session(dir);
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(dir.path()));
    uint32_t count = 0;
    int status = session.run([&] {
      DBSELECTAREA(2);
      // The first false opens the table in the area just selected instead of a new one; the last
      // two ask for exclusive use and for write access, which FIELDPUT needs. A newly opened table
      // stands on its first record, so -2 goes into record 1.
      DBUSEAREA(false, NIL, "repairs", NIL, false, false);
      count = LASTREC();
      FIELDPUT("inv_no", Value(-2));
      DEVPOS(23, 1);
      DEVOUT("Working on customer number");
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(session.screen().size(), 25u);
    // The output starts in column 1, so one blank comes before the 26 characters and one after
    // them: 28 in all.
    EXPECT_EQ(session.screenRow(23).substr(0, 28), " Working on customer number ");
  }
  EXPECT_EQ(std::filesystem::current_path(), before);
  // Read from the file after the session has ended, which shows that the change was really
  // written.
  EXPECT_EQ(dir.read("repairs")[0].get("inv_no").n(), -2);
}

}  // namespace
}  // namespace vorn::test
