// Bytes the run has no reason to change stay as they are: a rerun over a
// finished branch on another day writes nothing, and the indexes of tables
// the run never appends to are not repaired behind their owners' backs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "tests/faults/fault_support.h"
#include "tools/lib/dbf_files.h"
#include "tools/lib/ntx_builder.h"
#include "tools/lib/talvik_schema.h"

namespace vorn::test {
namespace {

TEST(Untouched, ARerunOverAFinishedBranchOnAnotherDayLeavesEveryFileByteIdentical) {
  DataDir dir;
  dir.writeSample(400);
  const auto fresh = dir.snapshot();
  ASSERT_EQ(runRemovalOfKHeadless(dir, Date::fromYmd(2025, 4, 1)).status, kExitNormal);
  const auto finished = dir.snapshot();
  // The first run wrote off, transferred out, cancelled, returned and paid.
  EXPECT_EQ(changedFiles(fresh, finished),
            (std::vector<std::string>{"cinstall.dbf", "cjcusnum.ntx", "cjournal.dbf", "control.dbf", "customer.dbf",
                                      "iappro.dbf", "ijournal.dbf", "imerch.dbf", "istock.dbf", "repairs.dbf"}));

  const HeadlessOutcome again = runRemovalOfKHeadless(dir, Date::fromYmd(2025, 4, 2));
  EXPECT_EQ(again.status, kExitNormal);
  EXPECT_NE(again.screensShowing("DELETION REPORT"), "");
  EXPECT_EQ(changedFiles(finished, dir.snapshot()), std::vector<std::string>{});
}

// The index rebuilt from every record of its table but the last: as a process
// killed between appending that record and indexing it leaves it.
void dropLastKey(DataDir& dir, const std::string& table) {
  const tools::TableSpec& layout = tools::talvikTable(table);
  ASSERT_EQ(layout.indexes.size(), 1u);
  const tools::IndexSpec& index = layout.indexes.front();
  tools::DbfReader reader(dir.file(table + ".dbf"));
  const uint32_t last = reader.header().count;
  ASSERT_GT(last, 0u) << table;
  NtxBuilder builder(dir.file(index.name + ".ntx"), index.expression, layout.fields);
  while (const uint8_t* record = reader.next()) {
    if (reader.recno() != last) builder.add(record, reader.recno());
  }
  builder.finish();
}

// isub is never appended to: its index stays one key short, byte for byte.
// cjournal gets an entry, and its index gets the missing key back before the
// new one. (The indexes the sweep seeks in must hold every key: one lacking
// its table's last record's is refused before the first change, CheckedFirst.)
TEST(Untouched, AMissingLastKeyIsPutBackOnlyInTheIndexOfAJournalAppendedTo) {
  DataDir dir;
  dir.writeSample(400);
  for (const char* table : {"isub", "cjournal"}) dropLastKey(dir, table);
  const auto before = dir.snapshot();
  const size_t entries = dir.read("cjournal").size();

  ASSERT_EQ(runRemovalOfKHeadless(dir).status, kExitNormal);
  const auto after = dir.snapshot();
  for (const char* index : {"isubcode.ntx", "repcus.ntx", "iappro.ntx", "cinstall.ntx"}) {
    EXPECT_TRUE(before.at(index) == after.at(index)) << index << " was rewritten";
  }
  ASSERT_GT(dir.read("cjournal").size(), entries) << "the sample has a balance to transfer at K";
  for (const std::string& problem : dir.check()) {
    EXPECT_EQ(problem.rfind("cjcusnum.ntx", 0), std::string::npos) << problem;
  }
}

}  // namespace
}  // namespace vorn::test
