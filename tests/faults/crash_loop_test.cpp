// A run can stop after any single write of a table, an index or the redo file,
// and the next run ends where one uninterrupted run ends. For every k, a child
// process runs the removal of branch K over a small sample and stops right after
// its k-th completed file write:
//
//   Killed      the process dies; the disk keeps every write it made (the
//               system's cache outlives the process);
//   PowerCut    the power goes as well: of each file's writes not yet flushed
//               to disk (fsync), the disk keeps a random part, in no order, or
//               none of them;
//   FailedWrite the k-th write fails (a full disk that stays full), and the
//               operator answers the error alert with Cancel or with "Exit with
//               LOG file".
//
// Then a rerun to the end leaves every table byte for byte as the uninterrupted
// run leaves it (header dates aside: a table the rerun need not change keeps
// the date of the start), every index sound and holding its table's keys, and
// no redo file behind. Each case runs with the default batches (a run this small
// makes one per close) and with a batch at every unit of work.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/test_hooks.h"
#include "runtime/runtime.h"
#include "runtime/table/storage/redo_log.h"
#include "runtime/table/storage/redo_record.h"
#include "runtime/table/cursor/work_areas.h"
#include "tests/faults/fault_support.h"
#include "tests/support/thrown.h"

namespace vorn::test {
namespace {

constexpr uint64_t kItems = 200;
constexpr uint64_t kSeed = 5;
constexpr int kStopped = 77;      // the child's status when it stopped at its write
constexpr int kRanToTheEnd = 78;  // ... when the run ended before it

enum class Stop { Killed, PowerCut, FailedWriteCancel, FailedWriteExitWithLog };
struct Case {
  const char* name;
  Stop stop;
  bool unitBatches;  // a batch at every unit of work
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void restore(DataDir& dir, const std::map<std::string, std::string>& files) {
  for (const auto& [name, bytes] : dir.snapshot())
    if (!files.count(name)) dir.removeFile(name);
  for (const auto& [name, bytes] : files) dir.setBytes(name, bytes);
}

std::function<void(Runtime&)> batches(bool unitBatches) {
  return [unitBatches](Runtime& runtime) {
    if (unitBatches) runtime.areas().batch().setLimit(1);
  };
}

// Counts completed writes and records every file event, while it lives.
class Recorder {
 public:
  struct Event {
    platform::FileEvent::Kind kind;
    std::string name;  // the file's name in the data directory
    uint64_t offset;
    std::string bytes;
  };

  Recorder(const std::string& dir, std::function<void(int)> atWrite) : dir_(dir) {
    platform::setWriteObserverForTests([this, atWrite = std::move(atWrite)](const std::string&) {
      ++writes_;
      if (atWrite) atWrite(writes_);
    });
    platform::setFileEventObserverForTests([this](const platform::FileEvent& e) {
      // The run names its files from the data directory as its working directory ("./imerch.dbf").
      const std::string where = platform::directoryOf(e.path);
      const bool inDir = where == dir_ || where == "." || e.path == dir_ || e.path == ".";
      if (!inDir) return;
      events_.push_back({e.kind, platform::fileNameOf(e.path), e.offset,
                         e.bytes ? std::string(static_cast<const char*>(e.bytes), e.size) : std::string()});
    });
  }
  ~Recorder() {
    platform::setWriteObserverForTests(nullptr);
    platform::setFileEventObserverForTests(nullptr);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  int writes() const { return writes_; }
  const std::vector<Event>& events() const { return events_; }
  // A flush to disk of `name` that failed: the system dropped what it had not written.
  void failedSync(const std::string& name) { events_.push_back({platform::FileEvent::Kind::Sync, name, kFailed, {}}); }
  static constexpr uint64_t kFailed = UINT64_MAX;  // the offset of a failed flush's event

 private:
  std::string dir_;
  int writes_ = 0;
  std::vector<Event> events_;
};

// The events as bytes, for a pipe from the child: kind, name, offset, bytes.
void sendEvents(int fd, const std::vector<Recorder::Event>& events) {
  std::string out;
  auto put = [&](uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); };
  for (const auto& e : events) {
    put(static_cast<uint64_t>(e.kind));
    put(e.name.size());
    out += e.name;
    put(e.offset);
    put(e.bytes.size());
    out += e.bytes;
  }
  for (size_t at = 0; at < out.size();) {
    const ssize_t n = ::write(fd, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
}

std::vector<Recorder::Event> receiveEvents(int fd) {
  std::string in;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    in.append(buf, static_cast<size_t>(n));
  }
  std::vector<Recorder::Event> events;
  size_t at = 0;
  auto get = [&]() {
    uint64_t v = 0;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return v;
  };
  while (at + 8 <= in.size()) {
    Recorder::Event e;
    e.kind = static_cast<platform::FileEvent::Kind>(get());
    const uint64_t nameLength = get();
    e.name = in.substr(at, nameLength);
    at += nameLength;
    e.offset = get();
    const uint64_t n = get();
    e.bytes = in.substr(at, n);
    at += n;
    events.push_back(std::move(e));
  }
  return events;
}

// Runs the removal in a child process that stops after (or, failing, at) its
// `k`-th write; the child's status, and the file events it made.
struct Child {
  int status = -1;
  std::vector<Recorder::Event> events;
};
Child runStopping(const DataDir& dir, int k, const Case& c, const std::function<void(Runtime&)>& setUp = {}) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    const bool failing = c.stop == Stop::FailedWriteCancel || c.stop == Stop::FailedWriteExitWithLog;
    Recorder* recorder = nullptr;
    Recorder r(dir.path(), [&](int n) {
      if (failing) {
        if (n == k - 1) platform::setWriteBudgetForTests(0);  // the next write finds the disk full
        return;
      }
      if (n == k) {
        sendEvents(pipeFds[1], recorder->events());
        ::_exit(kStopped);
      }
    });
    recorder = &r;
    if (failing && k == 1) platform::setWriteBudgetForTests(0);
    const int key = c.stop == Stop::FailedWriteExitWithLog ? int{'E'} : int{K_ENTER};
    const std::function<void(Runtime&)> unitBatches = batches(c.unitBatches);
    const HeadlessOutcome out = runRemovalOfKHeadless(
        dir,
        [&](Runtime& runtime) {
          unitBatches(runtime);
          if (setUp) setUp(runtime);
        },
        key);
    sendEvents(pipeFds[1], r.events());
    ::_exit(failing && out.status == 1 ? kStopped : out.status == 0 ? kRanToTheEnd : 100 + out.status);
  }
  ::close(pipeFds[1]);
  Child out;
  out.events = receiveEvents(pipeFds[0]);
  ::close(pipeFds[0]);
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return out;
  out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return out;
}

// How a power cut leaves the disk (afterPowerCut).
struct Cut {
  unsigned seed = 0;
  double keep = 0;        // of the writes since a file's last flush, the part kept at random
  bool torn = false;      // the last write is kept in part: its first sectors of 512 bytes
  bool entries = false;   // directory entries (a file made or removed) only where the directory was flushed
};

// What the disk holds after a power cut at the end of `events`: every file as
// it was at the start, with its writes up to its last flush to disk, and of the
// writes after it each one kept or lost at random (`keep` 0: all lost). Without
// `entries`, directory entries are on disk at once, as a journaling file system
// keeps them; with it, a file made or removed since the directory's last flush
// is not made or not removed.
std::map<std::string, std::string> afterPowerCut(const std::map<std::string, std::string>& start,
                                                 const std::vector<Recorder::Event>& events, const Cut& cut) {
  using Kind = platform::FileEvent::Kind;
  std::map<std::string, std::string> disk = start;
  std::map<std::string, std::vector<const Recorder::Event*>> pending;
  std::map<std::string, Kind> entries;  // made or removed since the directory's last flush
  auto apply = [&](std::string& file, const Recorder::Event& e, size_t n) {
    if (e.kind == Kind::Write) {
      n = std::min(n, e.bytes.size());
      if (file.size() < e.offset + n) file.resize(e.offset + n, '\0');
      file.replace(e.offset, n, e.bytes, 0, n);
    } else if (e.kind == Kind::Truncate) {
      file.resize(e.offset, '\0');
    }
  };
  std::map<std::string, std::string> removed;  // a removed file's bytes, while its removal is not on disk
  for (const auto& e : events) {
    switch (e.kind) {
      case Kind::Write:
      case Kind::Truncate: pending[e.name].push_back(&e); break;
      case Kind::Sync:
        if (e.offset != Recorder::kFailed)
          for (const Recorder::Event* p : pending[e.name]) apply(disk[e.name], *p, SIZE_MAX);
        pending[e.name].clear();  // written, or dropped by a flush that failed
        break;
      case Kind::Create:
        disk[e.name].clear();
        pending[e.name].clear();
        entries[e.name] = Kind::Create;
        removed.erase(e.name);
        break;
      case Kind::Remove:
        if (disk.count(e.name)) removed[e.name] = disk[e.name];
        disk.erase(e.name);
        pending.erase(e.name);
        entries[e.name] = Kind::Remove;
        break;
      case Kind::SyncDirectory:
        entries.clear();
        removed.clear();
        break;
    }
  }
  std::mt19937 rng(cut.seed);
  std::bernoulli_distribution kept(cut.keep);
  const Recorder::Event* last = nullptr;
  for (const auto& e : events)
    if (e.kind == Kind::Write) last = &e;
  for (const auto& [name, ops] : pending) {
    if (!disk.count(name)) continue;
    for (const Recorder::Event* p : ops) {
      if (cut.torn && p == last) {
        apply(disk[name], *p, 512 * std::uniform_int_distribution<size_t>(0, p->bytes.size() / 512)(rng));
      } else if (kept(rng)) {
        apply(disk[name], *p, SIZE_MAX);
      }
    }
  }
  if (cut.entries) {
    for (const auto& [name, kind] : entries) {
      if (kind == Kind::Create) disk.erase(name);
      if (kind == Kind::Remove && removed.count(name)) disk[name] = removed[name];
    }
  }
  return disk;
}

class CrashLoop : public ::testing::TestWithParam<Case> {};

const Case kCases[] = {
    {"Killed", Stop::Killed, false},
    {"KilledWithABatchAtEveryUnit", Stop::Killed, true},
    {"PowerCut", Stop::PowerCut, false},
    {"PowerCutWithABatchAtEveryUnit", Stop::PowerCut, true},
    {"FailedWriteThenCancel", Stop::FailedWriteCancel, true},
    {"FailedWriteThenExitWithLogFile", Stop::FailedWriteExitWithLog, true},
};
INSTANTIATE_TEST_SUITE_P(Stops, CrashLoop, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Invariants 1, 2, 3 and 11 (docs/invariants.md).
TEST_P(CrashLoop, AStopAfterEveryWriteThenARerunEndsAsAnUninterruptedRun) {
  const Case& c = GetParam();
  DataDir start;
  start.writeSample(kItems, kSeed);
  const std::map<std::string, std::string> startFiles = start.snapshot();

  DataDir uninterrupted;
  restore(uninterrupted, startFiles);
  int writes = 0;
  {
    Recorder counted(uninterrupted.path(), nullptr);
    ASSERT_EQ(runRemovalOfKHeadless(uninterrupted, batches(c.unitBatches), K_ENTER).status, 0);
    writes = counted.writes();
  }
  ASSERT_EQ(uninterrupted.check(), std::vector<std::string>{});
  const std::map<std::string, std::string> endFiles = uninterrupted.snapshot();
  ASSERT_EQ(endFiles.count(kRedoFileName), 0u);
  // Every phase had work: the loop goes through each of them.
  EXPECT_EQ(changedFiles(startFiles, endFiles),
            (std::vector<std::string>{"cinstall.dbf", "cjcusnum.ntx", "cjournal.dbf", "control.dbf", "customer.dbf",
                                      "iappro.dbf", "ijournal.dbf", "imerch.dbf", "istock.dbf", "repairs.dbf"}));
  ASSERT_GT(writes, c.unitBatches ? 50 : 10);

  const std::vector<Cut> cuts =
      c.stop == Stop::PowerCut
          ? std::vector<Cut>{{0, 0.0}, {1, 0.5}, {2, 0.5}, {3, 0.8}, {4, 0.5, true}, {5, 0.0, false, true},
                             {6, 0.8, true, true}}
          : std::vector<Cut>{{0, 1.0}};
  for (int k = 1; k <= writes + 1; ++k) {
    DataDir stopped;
    restore(stopped, startFiles);
    const Child child = runStopping(stopped, k, c);
    ASSERT_EQ(child.status, k <= writes ? kStopped : kRanToTheEnd) << "write " << k << " of " << writes;
    for (const Cut& cut : cuts) {
      SCOPED_TRACE("stopped at write " + std::to_string(k) + " of " + std::to_string(writes) +
                   (c.stop == Stop::PowerCut ? ", cut with seed " + std::to_string(cut.seed) : std::string()));
      // In the directory the run was stopped in: a redo file belongs to its own.
      DataDir& dir = stopped;
      if (c.stop == Stop::PowerCut) restore(dir, afterPowerCut(startFiles, child.events, cut));
      ASSERT_EQ(runRemovalOfKHeadless(dir, batches(c.unitBatches), K_ENTER).status, 0);
      ASSERT_EQ(dir.check(), std::vector<std::string>{});
      const std::map<std::string, std::string> got = dir.snapshot();
      ASSERT_EQ(got.count(kRedoFileName), 0u);
      ASSERT_EQ(differingTables(got, endFiles), std::vector<std::string>{});
    }
  }
}

// A run stopped with a batch in the redo file: the next run completes it before
// anything else and says so in its report; a preview over it completes it in its
// private copies only, and leaves the directory, the redo file included, as it is.
// Invariants 11 and 12 (docs/invariants.md).
TEST(Recovery, TheNextRunCompletesTheRedoFileFirstAndTheReportSaysSo) {
  DataDir start;
  start.writeSample(kItems, kSeed);
  const std::map<std::string, std::string> startFiles = start.snapshot();
  DataDir uninterrupted;
  restore(uninterrupted, startFiles);
  const HeadlessOutcome first = runRemovalOfKHeadless(uninterrupted);
  ASSERT_EQ(first.status, 0);

  // The first write after the redo file's first batch: a table's, the batch not yet all in the tables.
  DataDir stopped;
  int k = 0;
  for (k = 1; k < 100; ++k) {
    stopped.removeFile(kRedoFileName);
    restore(stopped, startFiles);
    ASSERT_EQ(runStopping(stopped, k, Case{"Killed", Stop::Killed, false}).status, kStopped);
    if (stopped.exists(kRedoFileName) && differingTables(stopped.snapshot(), startFiles) != std::vector<std::string>{} &&
        differingTables(stopped.snapshot(), uninterrupted.snapshot()) != std::vector<std::string>{})
      break;
  }
  ASSERT_TRUE(stopped.exists(kRedoFileName));
  const std::map<std::string, std::string> left = stopped.snapshot();
  const std::string note = "NOTE: the last run stopped part way; its last changes were completed first.";

  RunOptions preview;
  preview.preview = true;
  const HeadlessOutcome previewed = runRemovalOfKHeadless(stopped, preview);
  EXPECT_EQ(previewed.status, 0);
  EXPECT_NE(previewed.screensShowing(note), "");
  EXPECT_EQ(stopped.snapshot(), left);

  const HeadlessOutcome rerun = runRemovalOfKHeadless(stopped);
  EXPECT_EQ(rerun.status, 0);
  EXPECT_NE(rerun.screensShowing(note), "");
  // Before the confirmation: the stopped run, with its answers.
  // The night's totals add up: what the stopped run had removed and what the
  // rerun removed are what one run removes.
  auto figure = [](const std::string& screen, const std::string& label) {
    const size_t at = screen.find(label);
    return at == std::string::npos ? -1.0 : std::stod(screen.substr(at + label.size()));
  };
  const std::string whole = first.screensShowing("DELETION REPORT");
  const std::string resumed = rerun.screensShowing("The stopped run had removed");
  ASSERT_NE(resumed, "");
  EXPECT_EQ(figure(resumed, "The stopped run had removed ") + figure(resumed, " Merchandise:"),
            figure(whole, " Merchandise:"))
      << resumed;
  const std::string told = rerun.screensShowing("stopped part way; it is completed first");
  EXPECT_NE(told, "");
  EXPECT_NE(told.find("branch K, bin to keep 0,"), std::string::npos) << told;
  EXPECT_FALSE(stopped.exists(kRedoFileName));
  EXPECT_EQ(differingTables(stopped.snapshot(), uninterrupted.snapshot()), std::vector<std::string>{});
  EXPECT_EQ(stopped.check(), std::vector<std::string>{});
}


// ---- The redo file proves that it belongs to the tables it is written onto.

// A run stopped at a write into a table, with three batches at least in its
// redo file and the last of them part way in the tables.
struct StoppedRun {
  std::map<std::string, std::string> start;
  std::map<std::string, std::string> left;
  RedoContents redo;
};
StoppedRun stopInTheTables(DataDir& dir, const std::function<void(Runtime&)>& setUp = {}) {
  StoppedRun out;
  dir.writeSample(kItems, kSeed);
  out.start = dir.snapshot();
  for (int k = 1; k < 400; ++k) {
    restore(dir, out.start);
    const Child child = runStopping(dir, k, Case{"Killed", Stop::Killed, true}, setUp);
    if (child.status != kStopped || !dir.exists(kRedoFileName)) continue;
    const std::string redoBytes = dir.bytes(kRedoFileName);
    out.redo = decodeRedoFile(std::vector<uint8_t>(redoBytes.begin(), redoBytes.end()));
    if (out.redo.batches.size() < 3) continue;
    // Part of the last batch is in ijournal: it grew past what that batch found.
    for (const RedoFileChanges& f : out.redo.batches.back().files)
      if (f.name == "ijournal.dbf" && dir.bytes("ijournal.dbf").size() > f.sizeBefore) {
        out.left = dir.snapshot();
        return out;
      }
  }
  ADD_FAILURE() << "no stop with three batches and the last part way in the tables";
  return out;
}

// A table's header: where its records start, how long each is, how many it counts.
struct TableShape {
  size_t headerLength, recordLength, records;
};
TableShape shapeOfTable(const std::string& bytes) {
  auto u = [&](size_t at, int n) {
    size_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
    return v;
  };
  return {u(8, 2), u(10, 2), u(4, 4)};
}

// What finishing the redo file in `dir` refuses: the error, nothing written.
RuntimeError refusedRecovery(const DataDir& dir) {
  const std::map<std::string, std::string> before = dir.snapshot();
  RuntimeError e = test::thrown([&] { finishUnfinishedRun(dir.path()); });
  EXPECT_EQ(dir.snapshot(), before) << "the refusal wrote something";
  return e;
}

// Every place the batches change must hold what one of them found or left
// there: a byte that holds neither, in each file the redo file names, is
// another program's (or another copy's), refused naming that file.
TEST(RedoBelongs, APlaceHoldingWhatNoBatchFoundOrLeftIsRefusedWithNothingWritten) {
  DataDir dir;
  const StoppedRun stopped = stopInTheTables(dir);
  ASSERT_FALSE(stopped.redo.batches.empty());
  std::map<std::string, std::pair<uint64_t, uint8_t>> strangers;  // file: a place and a byte of no batch there
  for (const RedoBatch& batch : stopped.redo.batches)
    for (const RedoFileChanges& f : batch.files)
      for (const RedoChange& c : f.changes)
        if (!strangers.count(f.name) && !c.before.empty() && c.offset + 1 < stopped.left.at(f.name).size())
          strangers[f.name] = {c.offset, static_cast<uint8_t>(~c.after[0] == c.before[0] ? 0x7F : ~c.after[0])};
  ASSERT_GE(strangers.size(), 2u);
  for (const auto& [name, place] : strangers) {
    SCOPED_TRACE(name);
    restore(dir, stopped.left);
    std::string bytes = dir.bytes(name);
    bytes[place.first] = static_cast<char>(place.second);
    dir.setBytes(name, bytes);
    // vorn-check sees it coming, writing nothing.
    const std::optional<std::string> foreseen = redoRefusalIn(dir.path());
    ASSERT_TRUE(foreseen);
    EXPECT_EQ(foreseen->rfind(name + ": ", 0), 0u) << *foreseen;
    const RuntimeError e = refusedRecovery(dir);
    EXPECT_EQ(e.kind, ErrorKind::Corrupt);
    EXPECT_EQ(e.file, name);
    EXPECT_NE(e.description.find("neither found nor left"), std::string::npos) << e.description;
  }
  // Another program's record appended to ijournal after the stop.
  restore(dir, stopped.left);
  std::string journal = dir.bytes("ijournal.dbf");
  const TableShape shape = shapeOfTable(journal);
  journal.insert(shape.headerLength + shape.records * shape.recordLength, std::string(shape.recordLength, ' '));
  dir.setBytes("ijournal.dbf", journal);
  EXPECT_EQ(refusedRecovery(dir).file, "ijournal.dbf");
  // As the stop left them, the batches are completed.
  restore(dir, stopped.left);
  EXPECT_EQ(redoRefusalIn(dir.path()), std::nullopt);
  EXPECT_EQ(dir.snapshot(), stopped.left);
  EXPECT_TRUE(finishUnfinishedRun(dir.path()));
  EXPECT_FALSE(dir.exists(kRedoFileName));
}

TEST(RedoBelongs, ARedoFileOfAnotherDirectoryIsNeverWrittenIn) {
  DataDir dir;
  const StoppedRun stopped = stopInTheTables(dir);
  DataDir elsewhere;
  restore(elsewhere, stopped.left);
  const RuntimeError e = refusedRecovery(elsewhere);
  EXPECT_EQ(e.file, kRedoFileName);
  EXPECT_NE(e.description.find("another data directory"), std::string::npos) << e.description;
}

// One byte changed in any record with a whole record after it, or in the last
// one while part of its batch is in the tables, or the file cut inside its
// last record: never taken for an end.
TEST(RedoBelongs, ADamagedRecordIsNeverTakenForTheEnd) {
  DataDir dir;
  const StoppedRun stopped = stopInTheTables(dir);
  const std::string redo = stopped.left.at(kRedoFileName);
  std::vector<size_t> starts;  // of each record
  for (size_t at = redo.find("VORNREDO"); at != std::string::npos; at = redo.find("VORNREDO", at + 1)) starts.push_back(at);
  ASSERT_GE(starts.size(), 4u);
  starts.push_back(redo.size());
  for (size_t r = 0; r + 1 < starts.size(); ++r) {
    SCOPED_TRACE("record " + std::to_string(r));
    std::map<std::string, std::string> damaged = stopped.left;
    damaged[kRedoFileName][(starts[r] + starts[r + 1]) / 2] ^= 0x20;
    restore(dir, damaged);
    EXPECT_EQ(refusedRecovery(dir).kind, ErrorKind::Corrupt);
  }
  std::map<std::string, std::string> cut = stopped.left;
  cut[kRedoFileName].resize(starts[starts.size() - 2] + 40);
  restore(dir, cut);
  EXPECT_EQ(refusedRecovery(dir).kind, ErrorKind::Corrupt);
}

// A run started while another run of vorn holds the redo file (completing it,
// or writing it) stops as for a table another program holds, before anything.
TEST(RedoBelongs, ARunStartedWhileAnotherHoldsTheRedoFileStopsAsForAHeldTable) {
  DataDir dir;
  const StoppedRun stopped = stopInTheTables(dir);
  platform::File held = platform::File::open(dir.file(kRedoFileName), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(held.tryLockExclusive());
  const HeadlessOutcome out = runRemovalOfKHeadless(dir);
  EXPECT_EQ(out.status, kExitStopped);
  EXPECT_NE(out.screensShowing("Unable to gain exclusive access to vorn.redo"), "");
  EXPECT_EQ(dir.snapshot(), stopped.left);
}

// The redo file of an older run put back after the tables went on (its run
// completed, and more work done since): refused, never written in.
TEST(RedoBelongs, AnOlderRunsRedoFileIsRefused) {
  DataDir dir;
  const StoppedRun stopped = stopInTheTables(dir);
  ASSERT_EQ(runRemovalOfKHeadless(dir).status, 0);  // completes it and goes on to the end
  ASSERT_FALSE(dir.exists(kRedoFileName));
  dir.setBytes(kRedoFileName, stopped.left.at(kRedoFileName));
  const RuntimeError e = refusedRecovery(dir);
  EXPECT_EQ(e.kind, ErrorKind::Corrupt);
  EXPECT_NE(e.file, kRedoFileName) << "names the table that went on: " << e.description;
}

// The backup made for the stopped run copied back over the directory: the
// stopped run's changes are not written onto it, and its redo file goes.
TEST(RedoBelongs, TheBackupPutBackIsNotWrittenOnto) {
  DataDir dir;
  std::vector<FileSum> sums;
  {
    DataDir sample;
    sample.writeSample(kItems, kSeed);
    for (const auto& [name, bytes] : sample.snapshot())
      sums.push_back({name, bytes.size(), crc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())});
  }
  const StoppedRun stopped =
      stopInTheTables(dir, [&](Runtime& runtime) { runtime.areas().batch().setBackup("/backups/k", sums); });
  restore(dir, stopped.start);
  dir.setBytes(kRedoFileName, stopped.left.at(kRedoFileName));
  const std::optional<Recovery> recovery = finishUnfinishedRun(dir.path());
  ASSERT_TRUE(recovery);
  EXPECT_TRUE(recovery->backupPutBack);
  EXPECT_EQ(dir.snapshot(), stopped.start);

  // A shop's sale after the backup was put back: not the backup's any more,
  // and a place the run changes now holds the shop's bytes: refused.
  restore(dir, stopped.start);
  dir.setBytes(kRedoFileName, stopped.left.at(kRedoFileName));
  std::string journal = dir.bytes("ijournal.dbf");
  const TableShape shape = shapeOfTable(journal);
  journal.insert(shape.headerLength + shape.records * shape.recordLength, std::string(shape.recordLength, ' '));
  dir.setBytes("ijournal.dbf", journal);
  EXPECT_EQ(refusedRecovery(dir).file, "ijournal.dbf");
}


// A run in a child process whose flushes to disk fail where `fails` says (the
// system dropping what it had not written), the operator answering `key`; then
// the disk as those failures left it (every file as of its last flush that
// worked), a run on it, and that it ends as an uninterrupted run; `redoKept`:
// the redo file must be on that disk. The status of the run that met the failures.
int failingFlushesThenARunOnTheDisk(const std::map<std::string, std::string>& startFiles,
                                    const std::map<std::string, std::string>& endFiles,
                                    const std::function<bool(const std::string& name)>& fails, int key,
                                    bool redoKept) {
  DataDir dir;
  restore(dir, startFiles);
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    Recorder recorder(dir.path(), [](int) {});
    bool failed = false;
    platform::setSyncFailureForTests([&](const std::string& path) {
      if (!fails(platform::fileNameOf(path))) return false;
      recorder.failedSync(platform::fileNameOf(path));
      return failed = true;
    });
    const HeadlessOutcome out = runRemovalOfKHeadless(dir, batches(false), key);
    sendEvents(pipeFds[1], recorder.events());
    ::_exit(failed ? out.status : 99);
  }
  ::close(pipeFds[1]);
  const std::vector<Recorder::Event> events = receiveEvents(pipeFds[0]);
  ::close(pipeFds[0]);
  int raw = 0;
  if (::waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) return -1;
  restore(dir, afterPowerCut(startFiles, events, Cut{}));
  if (redoKept) EXPECT_TRUE(dir.exists(kRedoFileName)) << "the redo file went, the disk lacking what it holds";
  EXPECT_EQ(runRemovalOfKHeadless(dir).status, 0);
  EXPECT_FALSE(dir.exists(kRedoFileName));
  EXPECT_EQ(dir.check(), std::vector<std::string>{});
  EXPECT_EQ(differingTables(dir.snapshot(), endFiles), std::vector<std::string>{});
  return WEXITSTATUS(raw);
}

// A sample and its end after a whole run.
struct StartAndEnd {
  std::map<std::string, std::string> start, end;
  int flushes = 0;  // the flushes to disk of that run
};
StartAndEnd sampleAndItsRun() {
  DataDir dir;
  dir.writeSample(kItems, kSeed);
  StartAndEnd out;
  out.start = dir.snapshot();
  Recorder recorder(dir.path(), [](int) {});
  EXPECT_EQ(runRemovalOfKHeadless(dir).status, 0);
  for (const Recorder::Event& e : recorder.events()) out.flushes += e.kind == platform::FileEvent::Kind::Sync;
  out.end = dir.snapshot();
  return out;
}

// A table's flush to disk that fails as it closes (a disk's write-back error):
// whatever the operator answers, the redo file stays and the run ends naming
// the table; the next run, on what the disk holds, completes it.
TEST(FlushFailure, AtATablesCloseKeepsTheRedoFileForTheNextRun) {
  const StartAndEnd run = sampleAndItsRun();
  for (const std::string table : {"imerch.dbf", "ijournal.dbf", "customer.dbf", "cjcusnum.ntx", "repairs.dbf"}) {
    for (const int key : {int{K_ENTER}, int{'E'}}) {
      SCOPED_TRACE(table + (key == 'E' ? ", Exit with LOG file" : ", Cancel"));
      bool once = false;
      const auto fails = [&](const std::string& name) { return name == table && !once && (once = true); };
      EXPECT_EQ(failingFlushesThenARunOnTheDisk(run.start, run.end, fails, key, true), 1);
    }
  }
}

// Each flush to disk of the run failing in turn, the operator answering
// Cancel: the next run, on what the disk holds, ends as an uninterrupted run.
TEST(FlushFailure, AtEveryFlushOfTheRunThenARunOnWhatTheDiskHolds) {
  const StartAndEnd run = sampleAndItsRun();
  ASSERT_GT(run.flushes, 5);
  for (int k = 1; k <= run.flushes; ++k) {
    SCOPED_TRACE("flush " + std::to_string(k) + " of " + std::to_string(run.flushes));
    int n = 0;
    const int status =
        failingFlushesThenARunOnTheDisk(run.start, run.end, [&](const std::string&) { return ++n == k; }, K_ENTER,
                                        false);
    EXPECT_NE(status, 0) << "a failed flush ended as a run that went well";
    EXPECT_NE(status, 99) << "no flush failed";
  }
}

// The last batch (at the close after the sweep) whose write fails is offered
// Retry like any other: tried again, it goes out, and the report follows.
TEST(FlushFailure, TheLastBatchsFailedWriteIsOfferedRetryAndTheReportFollows) {
  DataDir dir;
  dir.writeSample(kItems, kSeed);
  const std::map<std::string, std::string> startFiles = dir.snapshot();
  int writes = 0;
  {
    Recorder recorder(dir.path(), [](int) {});
    ASSERT_EQ(runRemovalOfKHeadless(dir, batches(false), K_ENTER).status, 0);
    writes = recorder.writes();
  }
  const std::map<std::string, std::string> endFiles = dir.snapshot();
  restore(dir, startFiles);
  HeadlessOutcome out;
  {
    Recorder recorder(dir.path(), [&](int n) {
      if (n == writes - 1) platform::setWriteFailuresForTests(1);  // the run's last write
    });
    out = runRemovalOfKHeadless(dir, batches(false), 'R');
  }
  platform::setWriteFailuresForTests(0);
  EXPECT_EQ(out.status, 0);
  EXPECT_NE(out.screensShowing("Retry"), "");
  EXPECT_NE(out.screensShowing("DELETION REPORT"), "");
  EXPECT_FALSE(dir.exists(kRedoFileName));
  EXPECT_EQ(differingTables(dir.snapshot(), endFiles), std::vector<std::string>{});
}

}  // namespace
}  // namespace vorn::test
