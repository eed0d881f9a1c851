// Holds a running program (ptrace) at the entry of a chosen system call, so
// that a test acts at a known point of a run however busy the machine is: a
// signal or a key in the middle of the write-off, another program's change just
// before a check. Linux only.
//
//   SyscallHold hold(vorn.pid());
//   if (!hold.traced()) GTEST_SKIP() << "the program cannot be traced here";
//   vorn.session().type("Y");
//   ASSERT_TRUE(hold.holdAt(isBatchWrite(dir)));
//   hold.release();
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "tests/support/fixture.h"

namespace vorn::test {

// A system call's number and its six arguments, as the program enters it.
struct SyscallEntry {
  pid_t pid = 0;  // the program's
  uint64_t number = 0;
  uint64_t args[6] = {};
};

// Up to `length` bytes of the held program's memory at `address` (a buffer the
// call is given: the bytes a write writes, a path); fewer where it ends.
std::string tracedBytes(const SyscallEntry& call, uint64_t address, size_t length);

class SyscallHold {
 public:
  // Attaches to the program and stops it; it goes on at holdAt() or release().
  explicit SyscallHold(pid_t pid);
  ~SyscallHold() { release(); }
  SyscallHold(const SyscallHold&) = delete;
  SyscallHold& operator=(const SyscallHold&) = delete;

  // False when the program cannot be traced here (permissions, a sandbox).
  bool traced() const { return traced_; }
  // Lets the program run until it enters a system call that `match` accepts,
  // and holds it there; false when it ended first (or is not traced). Called
  // again, it goes on from the call held.
  bool holdAt(const std::function<bool(const SyscallEntry&)>& match);
  // Lets the program go on, untraced.
  void release();
  // Kills the program where it is held (SIGKILL) and waits until it has ended.
  void kill();

 private:
  pid_t pid_;
  bool traced_ = false;
  bool held_ = false;  // stopped at the entry of the call holdAt() found
};

// A write of a batch of changes: a write at least one journal entry long
// (ijournal's record length read from the directory's table), or a gathered
// write of a batch's blocks into a table. In a run, the first one is the redo
// file's first batch (in a preview, which keeps none, the first write into a
// private copy), made once the write-off's first quarter of a second of items
// is done (or a batch is full).
std::function<bool(const SyscallEntry&)> isBatchWrite(const DataDir& dir);

// A write to the program's screen (standard output, its terminal).
bool isScreenWrite(const SyscallEntry& call);
// What a screen write writes.
std::string screenBytes(const SyscallEntry& call);
// A wait for a key: a poll of the terminal that does not return at once (the
// record loops poll without waiting; the alerts and the report wait).
bool isWaitForKey(const SyscallEntry& call);
// The removal of a file (in a run, the redo file's once the run is done).
bool isRemoval(const SyscallEntry& call);

// Bytes waiting in the terminal of process `pid` (its standard input) for it to
// read; -1 when that cannot be told.
int bytesToRead(pid_t pid);

}  // namespace vorn::test
