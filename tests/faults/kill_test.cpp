// A process can die at any moment (SIGKILL, power loss). Runs of the real
// binary are killed at random moments of the work of every phase; after each
// kill every table and index is checked (once the redo file the kill left is
// completed, as the next run does first) and the run is started again, until a
// run completes. No record is ever changed without its journal entry, and in
// the end every table holds exactly the bytes of one uninterrupted run on the
// same sample (header dates aside): every record of the branch written off
// once, with one journal entry.
//
// The moments come from the files: a phase's kill comes once its journal has
// grown by a random number of the entries still to come, the sweep's once one
// of its tables changed, and then a random number of the program's system calls
// later, but before the run's last change (the removal of its redo file). The
// program is held (ptrace) at each of its system calls while the test looks at
// the files, so that the kill comes at that moment however busy the machine
// is. Where it cannot be traced the test looks while the program runs, and
// kills after a random pause of up to a few milliseconds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "runtime/table/format/dbf_header.h"
#include "runtime/table/storage/redo_log.h"
#include "tests/faults/fault_support.h"
#include "tests/faults/terminal_run.h"
#include "tests/support/syscall_hold.h"

namespace vorn::test {
namespace {

using std::chrono::microseconds;
using std::chrono::steady_clock;

constexpr int kRounds = 2;
constexpr int kKillsPerPhase = 4;
constexpr uint64_t kItems = 6000;
// At most this many of the program's system calls pass between the moment the
// files show and the kill.
constexpr int kMostCallsAfter = 24;

enum Phase { kMerchandise, kStock, kBalances, kSweep };

// Whole records in a table file now, by its size (appends grow it before the header count).
uint64_t recordsIn(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t head[dbf::kFixedSize] = {};
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const DbfHeader header = DbfHeader::decodeFixed(head);
  const uint64_t headerLength = header.headerLength;
  const uint64_t recordLength = header.recordLength;
  struct stat st {};
  if (recordLength == 0 || ::stat(path.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) < headerLength)
    return 0;
  return (static_cast<uint64_t>(st.st_size) - headerLength) / recordLength;
}

int64_t modified(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Waits until ready(), or until the program shows its report or has ended; true
// when ready. It looks without pausing: a phase's work may take only milliseconds.
template <class F>
bool waitUntil(VornOnTerminal& vorn, F ready) {
  const auto end = steady_clock::now() + std::chrono::seconds(30);
  auto nextStatusLook = steady_clock::now();
  while (steady_clock::now() < end) {
    if (ready()) return true;
    if (steady_clock::now() >= nextStatusLook) {
      if (vorn.session().exitStatus()) return false;
      if (vorn.session().screenText().find(kReportPrompt) != std::string::npos) return false;
      nextStatusLook = steady_clock::now() + std::chrono::milliseconds(20);
    }
  }
  return false;
}

// With the program held at its system calls: kills it at the first one at
// which ready() holds, or `more` calls after that one, but at the latest as it
// enters the removal of a file (the run's last change is its redo file's). True
// when the kill came so, inside the work; false when the program came to wait
// for a key first (the report: the run ended without the files showing it), and
// is left running then.
bool killInTheWork(VornOnTerminal& vorn, SyscallHold& hold, const std::function<bool()>& ready, int more) {
  bool reached = false;
  bool ended = false;
  const auto end = steady_clock::now() + std::chrono::seconds(60);
  const bool held = hold.holdAt([&](const SyscallEntry& call) {
    if (!reached) reached = ready();
    if (isWaitForKey(call)) {
      // The wait for the confirmation's key (typed already) comes before the
      // work; the report's after it.
      ended = reached || steady_clock::now() >= end ||
              vorn.session().screenText().find(kReportPrompt) != std::string::npos;
      if (ended) return true;
    }
    if (!reached) return false;
    return isRemoval(call) || more-- <= 0;
  });
  if (!held || ended) {
    hold.release();
    return false;
  }
  hold.kill();
  return true;
}

// Invariants 1, 2, 3 and 11 (docs/invariants.md).
TEST(Kill, AtRandomMomentsInEveryPhaseThenARunThatCompletes) {
  std::mt19937 random(20250401);
  auto below = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(random); };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    DataDir dir;
    dir.writeSample(kItems, 7 + static_cast<uint64_t>(round));
    const BranchState before = readBranchState(dir);
    DataDir uninterrupted;
    for (const auto& [name, bytes] : dir.snapshot()) uninterrupted.setBytes(name, bytes);
    {
      VornOnTerminal vorn(uninterrupted);
      ASSERT_TRUE(vorn.startRemovalOfK());
      ASSERT_EQ(vorn.finishReport(), 0) << vorn.session().screenText();
    }
    int killsInWork = 0;
    for (Phase phase : {kMerchandise, kStock, kBalances, kSweep}) {
      for (int k = 0; k < kKillsPerPhase; ++k) {
        SCOPED_TRACE("phase " + std::to_string(phase) + ", kill " + std::to_string(k));
        const Remaining left = remainingToWriteOff(before, readBranchState(dir));
        const std::string ijournal = dir.file("ijournal.dbf");
        const std::string cjournal = dir.file("cjournal.dbf");
        const std::vector<std::string> swept{dir.file("repairs.dbf"), dir.file("iappro.dbf"),
                                             dir.file("cinstall.dbf")};
        std::vector<int64_t> sweptAt;
        for (const std::string& f : swept) sweptAt.push_back(modified(f));
        // The journal size at which to kill: a random one of the entries still to come.
        const int due = phase == kMerchandise ? left.items
                        : phase == kStock      ? left.stockLines
                        : phase == kBalances   ? left.customers
                                               : 1;
        if (due == 0) continue;  // the kills before did this phase's work already
        uint64_t target = 0;
        switch (phase) {
          case kMerchandise: target = recordsIn(ijournal) + static_cast<uint64_t>(below(1, left.items)); break;
          case kStock: target = recordsIn(ijournal) + static_cast<uint64_t>(below(1, left.stockLines)); break;
          case kBalances: target = recordsIn(cjournal) + static_cast<uint64_t>(below(1, left.customers)); break;
          case kSweep: break;
        }

        auto ready = [&] {
          switch (phase) {
            case kMerchandise:
            case kStock: return recordsIn(ijournal) >= target;
            case kBalances: return recordsIn(cjournal) >= target;
            case kSweep:
              for (size_t i = 0; i < swept.size(); ++i) {
                if (modified(swept[i]) != sweptAt[i]) return true;
              }
              return false;
          }
          return false;
        };

        VornOnTerminal vorn(dir);
        ASSERT_TRUE(vorn.reachConfirmationOfK()) << vorn.session().screenText();
        bool inTheWork = false;
        {
          SyscallHold hold(vorn.pid());
          vorn.session().type("Y");
          if (hold.traced()) {
            inTheWork = killInTheWork(vorn, hold, ready, static_cast<int>(below(0, kMostCallsAfter)));
          } else {
            hold.release();
            inTheWork = waitUntil(vorn, ready);
            const auto pauseEnd = steady_clock::now() + microseconds(below(0, phase == kSweep ? 20000 : 300));
            while (steady_clock::now() < pauseEnd) {
            }
          }
        }
        vorn.signal(SIGKILL);
        const std::optional<int> status = vorn.session().waitExit();
        ASSERT_TRUE(status.has_value());
        if (*status == 128 + SIGKILL) {
          if (inTheWork) ++killsInWork;
        } else {
          // Nothing was left to do in this phase: the run ended before the kill.
          EXPECT_EQ(status, 0) << vorn.session().screenText();
        }
        ASSERT_EQ(checkAfterKill(dir), std::vector<std::string>{});
        ASSERT_EQ(journalProblems(before, readBranchState(dir), false, 0), std::vector<std::string>{});
      }
    }
    EXPECT_GE(killsInWork, 2);  // the journals grow at the batches: a phase's work may be one batch

    VornOnTerminal vorn(dir);
    ASSERT_TRUE(vorn.startRemovalOfK());
    EXPECT_EQ(vorn.finishReport(), 0) << vorn.session().screenText();
    EXPECT_EQ(checkAfterKill(dir), std::vector<std::string>{});
    EXPECT_EQ(journalProblems(before, readBranchState(dir), true, 0), std::vector<std::string>{});
    EXPECT_EQ(differingTables(dir.snapshot(), uninterrupted.snapshot()), std::vector<std::string>{});
    EXPECT_FALSE(dir.exists(vorn::kRedoFileName));
  }
}

}  // namespace
}  // namespace vorn::test
