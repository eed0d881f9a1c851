// A run can die after any single write of a table or an index, and the next run
// carries on from there. For every k, a child process runs the removal of branch K
// over a small sample and dies (_exit) right after its k-th completed file write
// (File::writeAt, or one store into a table's mapping); then every table and index
// is checked, no record of the branch is written off without its journal entry,
// and a rerun to the end leaves the tables as one uninterrupted run on the same
// day leaves them, but for at most one journal entry made twice (the death came
// after the entry and before the change of the record it describes).
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "runtime/platform/file.h"
#include "runtime/platform/mapped_file.h"
#include "tests/faults/fault_support.h"

namespace vorn::test {
namespace {

constexpr uint64_t kItems = 200;  // 8 items, 40 stock lines, 2 customers of branch K; a side table of each kind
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

// Runs the removal in a child process that ends right after its `stopAt`-th write
// of the directory's files; the child's exit status.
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

// Differences between the tables of a rerun and those of the uninterrupted run:
// equal bytes (the header's date of last update may be the one from the start),
// or for a journal one record more whose removal makes them equal.
// The index files are not compared byte for byte (a death can leave a page that
// no tree reaches); the directory check holds each to its table.
std::vector<std::string> tableDifferences(const DataDir& rerun, const DataDir& uninterrupted,
                                          const std::map<std::string, std::string>& startFiles,
                                          const std::map<std::string, std::string>& expected) {
  std::vector<std::string> out;
  const std::map<std::string, std::string> got = rerun.snapshot();
  int twice = 0;
  for (const auto& [name, bytes] : expected) {
    if (!isTable(name)) continue;
    auto it = got.find(name);
    if (it == got.end()) {
      out.push_back(name + ": missing");
      continue;
    }
    if (it->second == bytes) continue;
    // A death after a table's last change and before its close leaves its header's
    // date of last update as it was, and a rerun that changes nothing there keeps it.
    if (it->second.size() == bytes.size() && it->second.size() > 4 &&
        it->second.compare(4, std::string::npos, bytes, 4, std::string::npos) == 0 && it->second[0] == bytes[0] &&
        it->second.compare(1, 3, startFiles.at(name), 1, 3) == 0)
      continue;
    const std::string table = name.substr(0, name.size() - 4);
    const bool journal = table == "ijournal" || table == "cjournal";
    std::vector<Record> want = uninterrupted.read(table);
    std::vector<Record> have = rerun.read(table);
    bool explained = false;
    if (journal && have.size() == want.size() + 1) {
      for (size_t skip = 0; skip < have.size() && !explained; ++skip) {
        std::vector<Record> less = have;
        less.erase(less.begin() + static_cast<long>(skip));
        explained = std::equal(less.begin(), less.end(), want.begin(), want.end(),
                               [](const Record& a, const Record& b) {
                                 return a.deleted == b.deleted && a.fields == b.fields;
                               });
      }
    }
    if (explained) {
      ++twice;
    } else {
      out.push_back(name + ": differs from the uninterrupted run's (" + std::to_string(have.size()) +
                    " records, expected " + std::to_string(want.size()) + ")");
    }
  }
  if (twice > 1) out.push_back(std::to_string(twice) + " journals with an entry made twice");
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
  start.writeSample(kItems, 1);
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
  ASSERT_GT(writes, 50);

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
    ASSERT_EQ(tableDifferences(dir, uninterrupted, startFiles, endFiles), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vorn::test
