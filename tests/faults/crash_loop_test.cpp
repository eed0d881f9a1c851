// A run can die after any single write of a table or an index, and the next run
// carries on from there. For every k, a child process runs the removal of branch K
// over a small sample and dies (_exit) right after its k-th completed file write
// (File::writeAt, or one store into a table's mapping); then every table and index
// is checked (headers never counting records ahead of the file, every index
// holding its table), no record of the branch is written off without its journal
// entry, and a rerun to the end leaves the tables as one uninterrupted run on the
// same day leaves them, but for at most one journal entry made twice (the death
// came after the entry and before the change of the record it describes) and the
// one gap of the debtor totals described at the end.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "runtime/text.h"
#include "runtime/value.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

// Branch K: 7 items, 5 stock lines, 2 customers with a balance and 2 without, and
// repairs, approvals and instalments of theirs. A run makes about 60 writes.
constexpr uint64_t kItems = 200;
constexpr uint64_t kSeed = 5;
constexpr int kDied = 77;         // the child's status when it stopped at its write
constexpr int kRanToTheEnd = 78;  // ... when the run ended before it

// While it lives, counts the completed file writes (the run's, in its working
// directory) and calls `atWrite` with the count after each.
class CountedWrites {
 public:
  explicit CountedWrites(std::function<void(int)> atWrite = nullptr) {
    platform::setWriteObserverForTests([this, atWrite = std::move(atWrite)](const std::string&) {
      ++count_;
      if (atWrite) atWrite(count_);
    });
  }
  ~CountedWrites() { platform::setWriteObserverForTests(nullptr); }
  CountedWrites(const CountedWrites&) = delete;
  CountedWrites& operator=(const CountedWrites&) = delete;
  int count() const { return count_; }

 private:
  int count_ = 0;
};

void restore(DataDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : files) dir.setBytes(name, bytes);
}

// Runs the removal in a child process that ends right after its `stopAt`-th
// write; the child's exit status.
int runDyingAfterWrite(const DataDir& dir, int stopAt) {
  const pid_t child = ::fork();
  if (child == 0) {
    CountedWrites writes([stopAt](int n) {
      if (n == stopAt) ::_exit(kDied);
    });
    runRemovalOfKHeadless(dir);
    ::_exit(kRanToTheEnd);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isTable(const std::string& name) {
  return name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0;
}

bool sameRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const Record& x, const Record& y) { return x.deleted == y.deleted && x.fields == y.fields; });
}

// A journal with one record more than `want`, whose removal makes them equal.
bool oneEntryMadeTwice(const std::vector<Record>& have, const std::vector<Record>& want) {
  if (have.size() != want.size() + 1) return false;
  for (size_t skip = 0; skip < have.size(); ++skip) {
    std::vector<Record> less = have;
    less.erase(less.begin() + static_cast<long>(skip));
    if (sameRecords(less, want)) return true;
  }
  return false;
}

long cents(const Value& v) { return std::lround(v.n() * 100); }

// The debtor totals of control (record 2) still holding the balances of one
// customer of the branch that the rerun's totals no longer hold, everything else
// equal: the death came after the customer's balances were zeroed and before the
// totals were lowered. A rerun cannot see it: the customer no longer qualifies.
bool totalsStillHoldOneCustomer(const std::vector<Record>& have, const std::vector<Record>& want,
                                const std::vector<Record>& customersBefore) {
  if (have.size() != want.size() || have.size() < 2) return false;
  for (size_t r = 0; r < have.size(); ++r)
    if (r != 1 && !sameRecords({have[r]}, {want[r]})) return false;
  const std::vector<std::pair<const char*, const char*>> totals{{"bal_upto30", "bal_30"},
                                                                 {"bal_upto60", "bal_60"},
                                                                 {"bal_upto90", "bal_90"},
                                                                 {"bal_over90", "bal_over"},
                                                                 {"bal_total", "balance"}};
  for (const auto& [name, value] : have[1].fields) {
    const bool total = std::any_of(totals.begin(), totals.end(), [&](const auto& t) { return name == t.first; });
    if (!total && !(value == want[1].get(name))) return false;
  }
  for (const Record& c : customersBefore) {
    if (c.deleted || TRIM(c.get("branch").c()) != "K" || c.get("balance").n() == 0) continue;
    if (std::all_of(totals.begin(), totals.end(), [&](const auto& t) {
          return cents(have[1].get(t.first)) - cents(want[1].get(t.first)) == cents(c.get(t.second));
        }))
      return true;
  }
  return false;
}

// Differences between the tables of a rerun and those of the uninterrupted run.
// Allowed: the header's date of last update as it was at the start (a death after
// a table's last change and before its close, and a rerun that changes nothing
// there); one journal entry made twice; the debtor totals still holding one
// customer's balances (above). The index files are not compared byte for byte (a
// death can leave a page that no tree reaches); the directory check holds each to
// its table.
struct Differences {
  std::vector<std::string> problems;
  int entriesMadeTwice = 0;
  bool totalsBehind = false;
};

Differences tableDifferences(const DataDir& rerun, const DataDir& uninterrupted,
                             const std::map<std::string, std::string>& startFiles,
                             const std::map<std::string, std::string>& expected, const BranchState& before) {
  Differences out;
  const std::map<std::string, std::string> got = rerun.snapshot();
  for (const auto& [name, bytes] : expected) {
    if (!isTable(name)) continue;
    auto it = got.find(name);
    if (it == got.end()) {
      out.problems.push_back(name + ": missing");
      continue;
    }
    const std::string& have = it->second;
    if (have == bytes) continue;
    if (have.size() == bytes.size() && have.size() > 4 && have[0] == bytes[0] &&
        have.compare(4, std::string::npos, bytes, 4, std::string::npos) == 0 &&
        have.compare(1, 3, startFiles.at(name), 1, 3) == 0)
      continue;
    const std::string table = name.substr(0, name.size() - 4);
    const std::vector<Record> records = rerun.read(table);
    const std::vector<Record> want = uninterrupted.read(table);
    if ((table == "ijournal" || table == "cjournal") && oneEntryMadeTwice(records, want)) {
      ++out.entriesMadeTwice;
    } else if (table == "control" && totalsStillHoldOneCustomer(records, want, before.customer)) {
      out.totalsBehind = true;
    } else {
      out.problems.push_back(name + ": differs from the uninterrupted run's (" + std::to_string(records.size()) +
                             " records, expected " + std::to_string(want.size()) + ")");
    }
  }
  if (out.entriesMadeTwice > 1) out.problems.push_back("an entry made twice in more than one journal");
  return out;
}

// Both ways a table is changed: stores into its mapping, and writes through the
// file when it cannot be mapped. The child inherits the choice.
class CrashLoop : public ::testing::TestWithParam<bool> {
 protected:
  CrashLoop() { platform::setMappingAllowedForTests(GetParam()); }
  ~CrashLoop() override { platform::setMappingAllowedForTests(true); }
};

INSTANTIATE_TEST_SUITE_P(Tables, CrashLoop, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mapped" : "Unmapped"; });

TEST_P(CrashLoop, DeathAfterEveryWriteOfARunThenARerunEndsAsAnUninterruptedRun) {
  DataDir start;
  start.writeSample(kItems, kSeed);
  const std::map<std::string, std::string> startFiles = start.snapshot();
  const BranchState before = readBranchState(start);

  DataDir uninterrupted;
  restore(uninterrupted, startFiles);
  int writes = 0;
  {
    CountedWrites counted;
    ASSERT_EQ(runRemovalOfKHeadless(uninterrupted).status, 0);
    writes = counted.count();
  }
  ASSERT_EQ(uninterrupted.check(), std::vector<std::string>{});
  ASSERT_EQ(journalProblems(before, readBranchState(uninterrupted), true, 0), std::vector<std::string>{});
  const std::map<std::string, std::string> endFiles = uninterrupted.snapshot();
  // Every phase had work: the loop goes through each of them.
  EXPECT_EQ(changedFiles(startFiles, endFiles),
            (std::vector<std::string>{"cinstall.dbf", "cjcusnum.ntx", "cjournal.dbf", "control.dbf", "customer.dbf",
                                      "iappro.dbf", "ijournal.dbf", "imerch.dbf", "istock.dbf", "repairs.dbf"}));
  ASSERT_GT(writes, 50);

  std::vector<int> deathsLeavingTotalsBehind;
  int deathsBetweenEntryAndChange = 0;
  for (int k = 1; k <= writes + 1; ++k) {
    SCOPED_TRACE("died after write " + std::to_string(k) + " of " + std::to_string(writes));
    DataDir dir;
    restore(dir, startFiles);
    const int status = runDyingAfterWrite(dir, k);
    ASSERT_EQ(status, k <= writes ? kDied : kRanToTheEnd);

    ASSERT_EQ(checkAfterKill(dir), std::vector<std::string>{});
    ASSERT_EQ(journalProblems(before, readBranchState(dir), false, 0), std::vector<std::string>{});

    ASSERT_EQ(runRemovalOfKHeadless(dir).status, 0);
    ASSERT_EQ(dir.check(), std::vector<std::string>{});
    ASSERT_EQ(journalProblems(before, readBranchState(dir), true, 1), std::vector<std::string>{});
    const Differences differences = tableDifferences(dir, uninterrupted, startFiles, endFiles, before);
    ASSERT_EQ(differences.problems, std::vector<std::string>{});
    if (differences.totalsBehind) deathsLeavingTotalsBehind.push_back(k);
    if (differences.entriesMadeTwice > 0) ++deathsBetweenEntryAndChange;
  }
  // Among them, for every record written off, a death between its journal entry
  // and its change.
  const Remaining due = remainingToWriteOff(before, before);
  EXPECT_GE(deathsBetweenEntryAndChange, due.items + due.stockLines + due.customers);
  // The one gap left open, by the balance phase's order of writes (journal entry,
  // customer, control): a death after a customer's record is written and before
  // control's is leaves the debtor totals holding that customer's balances, and no
  // rerun can tell. Exactly one moment per customer whose balance is removed.
  const auto withBalance = std::count_if(before.customer.begin(), before.customer.end(), [](const Record& c) {
    return !c.deleted && TRIM(c.get("branch").c()) == "K" && c.get("balance").n() != 0;
  });
  EXPECT_EQ(static_cast<long>(deathsLeavingTotalsBehind.size()), withBalance)
      << ::testing::PrintToString(deathsLeavingTotalsBehind);
}

}  // namespace
}  // namespace vorn::test
