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

#include "tests/support/fixture.h"

namespace vorn::test {

// A system call's number and its six arguments, as the program enters it.
struct SyscallEntry {
  uint64_t number = 0;
  uint64_t args[6] = {};
};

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

}  // namespace vorn::test
