// Another program that ignores the lock changes a table while a run works on a
// large sample: it appends to ijournal (counting its records in the header, or
// only adding bytes) or cuts imerch shorter. The run is held (ptrace) at the
// start of a journal append while the other program does it, then goes on. It
// ends in the runtime error naming the table, with status 1: the other program's
// bytes are as it left them, every record the run wrote is still in its file,
// and every item written off has its journal entry.
//
// Without a lock nothing can keep out a change that comes between the run's
// check and its write; the hold puts the change just before the size is read,
// where the run must see it (the count in the header is checked before that:
// tests/dbf has the case of a count changed alone).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "runtime/base/exit_status.h"
#include "runtime/platform/file.h"
#include "tests/faults/terminal_run.h"
#include "tests/support/syscall_hold.h"

namespace vorn::test {
namespace {

constexpr uint64_t kItems = 200000;
constexpr uint32_t kForeignRecords = 200;

struct TableShape {
  uint64_t headerLength = 0, recordLength = 0, count = 0, size = 0;
  uint64_t kept = 0;  // for a cut: the records it leaves, all of them ahead of the run's place
};

TableShape shapeOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[12] = {};
  in.read(reinterpret_cast<char*>(h), sizeof h);
  TableShape t;
  t.headerLength = h[8] | h[9] << 8;
  t.recordLength = h[10] | h[11] << 8;
  t.count = h[4] | h[5] << 8 | h[6] << 16 | static_cast<uint64_t>(h[7]) << 24;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) t.size = static_cast<uint64_t>(st.st_size);
  return t;
}

void writeAt(const std::string& path, uint64_t offset, const std::string& bytes) {
  platform::File f = platform::File::open(path, platform::File::Mode::ReadWrite);  // no lock taken
  f.writeAt(bytes.data(), bytes.size(), offset);
}

// The size check before an append, before the size is read: lseek(fd, 0, SEEK_END).
bool isSizeCheck(const SyscallEntry& call) {
  return call.number == SYS_lseek && call.args[1] == 0 && call.args[2] == SEEK_END;
}

std::string littleEndian32(uint64_t n) {
  return {static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16), static_cast<char>(n >> 24)};
}

struct ForeignCase {
  const char* name;
  const char* table;  // the file changed, and the one the error names
  // The other program's change, given the shape of the table while the run is held.
  std::function<void(const DataDir&, const TableShape&)> change;
};

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

std::string blankRecords(const TableShape& t) { return std::string(t.recordLength * kForeignRecords, ' '); }

const ForeignCase kCases[] = {
    {"AppendsToIjournalAndCountsIt", "ijournal.dbf",
     [](const DataDir& dir, const TableShape& t) {
       const std::string path = dir.file("ijournal.dbf");
       writeAt(path, t.size - 1, blankRecords(t) + "\x1A");
       writeAt(path, 4, littleEndian32(t.count + kForeignRecords));
     }},
    {"AppendsToIjournalWithoutCounting", "ijournal.dbf",
     [](const DataDir& dir, const TableShape& t) { writeAt(dir.file("ijournal.dbf"), t.size, blankRecords(t)); }},
    {"CutsImerchShorter", "imerch.dbf",
     [](const DataDir& dir, const TableShape& t) {
       platform::File f = platform::File::open(dir.file("imerch.dbf"), platform::File::Mode::ReadWrite);
       f.truncate(t.headerLength + t.kept * t.recordLength);
     }},
};

class ForeignWriter : public ::testing::TestWithParam<ForeignCase> {};

TEST_P(ForeignWriter, EndsTheRunInTheErrorWithEveryRecordKept) {
  const ForeignCase& c = GetParam();
  DataDir dir;
  dir.writeSample(kItems);
  const BranchState before = readBranchState(dir);
  const std::string ijournal = dir.file("ijournal.dbf");
  const std::string changed = dir.file(c.table);

  VornOnTerminal vorn(dir);
  ASSERT_TRUE(vorn.reachConfirmationOfK()) << vorn.session().screenText();
  std::string theirs;
  TableShape shape;
  {
    // Once its first batch is written, held at the next batch's check of the files.
    SyscallHold hold(vorn.pid());
    if (!hold.traced()) GTEST_SKIP() << "the program cannot be traced here";
    vorn.session().type("Y");
    // The check comes after the batch is in the redo file, right before the
    // tables' writes: past the first batch's check and its writes first.
    ASSERT_TRUE(hold.holdAt(isBatchWrite(dir)));
    ASSERT_TRUE(hold.holdAt(isSizeCheck));
    ASSERT_TRUE(hold.holdAt(isBatchWrite(dir)));
    ASSERT_TRUE(hold.holdAt(isSizeCheck));
    // Still in the merchandise phase: a cut keeps the records up to half way
    // between the last one the run changed and the end.
    const BranchState held = readBranchState(dir);
    size_t reached = 0;
    for (size_t i = 0; i < held.imerch.size(); ++i)
      if (held.imerch[i].fields != before.imerch[i].fields) reached = i + 1;
    ASSERT_LT(reached + 100, held.imerch.size()) << "the run got too far before it was held";
    shape = shapeOf(changed);
    shape.kept = (reached + held.imerch.size()) / 2;
    c.change(dir, shape);
    theirs = dir.bytes(c.table);
  }

  ASSERT_TRUE(vorn.session().waitFor("Exit with LOG file", std::chrono::seconds(60))) << vorn.session().screenText();
  vorn.session().type("E");
  EXPECT_EQ(vorn.session().waitExit(), kExitErrorHandler) << vorn.session().screenText();
  const std::string log = dir.bytes("error.log");
  EXPECT_NE(log.find("another program changed the table"), std::string::npos) << log;
  EXPECT_NE(log.find(std::string("File: ") + c.table), std::string::npos) << log;

  if (std::string(c.table) == "ijournal.dbf") {
    // Nothing more written to it: the run's own entries and the other program's records as they were.
    EXPECT_EQ(dir.bytes(c.table), theirs);
  } else {
    // The run went on writing off items up to the cut; nothing past it came back.
    const std::string now = dir.bytes(c.table);
    EXPECT_EQ(now.size(), theirs.size());
    EXPECT_EQ(now.compare(0, 8, theirs, 0, 8), 0) << "the header as the other program left it";
    // Counted as what is left, for reading it back.
    writeAt(changed, 4, littleEndian32(shape.kept));
  }
  BranchState after = readBranchState(dir);
  BranchState expected = before;
  expected.imerch.resize(after.imerch.size());
  EXPECT_EQ(journalProblems(expected, after, false, 0), std::vector<std::string>{});
  EXPECT_GT(after.ijournal.size(), before.ijournal.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, ForeignWriter, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ForeignCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vorn::test
