// Holds a running program (ptrace) at the entry of a chosen system call, so
// that a test acts at a known point of a run however busy the machine is: a
// signal or a key in the middle of the write-off, another program's change just
// before a check. Linux only.
//
//   SyscallHold hold(vorn.pid());
//   if (!hold.traced()) GTEST_SKIP() << "the program cannot be traced here";
//   vorn.session().type("Y");
//   ASSERT_TRUE(hold.holdAt(isJournalAppend(dir)));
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
  // and holds it there; false when it ended first (or is not traced).
  bool holdAt(const std::function<bool(const SyscallEntry&)>& match);
  // Lets the program go on, untraced.
  void release();

 private:
  pid_t pid_;
  bool traced_ = false;
};

// The write of one journal entry to ijournal (its record and the end byte in one
// write; ijournal's record length read from the directory's table): in a run of
// the write-off, the first one comes with the first item written off.
std::function<bool(const SyscallEntry&)> isJournalAppend(const DataDir& dir);

}  // namespace vorn::test
