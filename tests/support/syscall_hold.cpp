/*
 * Steps a traced program from one system call stop to the next until a predicate accepts an entry,
 * then leaves it stopped there. Linux takes ptrace requests only from the attaching thread, so one
 * thread must construct, hold and release.
 */
#include "tests/support/syscall_hold.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>


namespace vorn::test {

SyscallHold::SyscallHold(pid_t pid) : pid_(pid) {
  if (pid <= 0 || ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return;
  traced_ = true;
  ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
}

bool SyscallHold::holdAt(const std::function<bool(const SyscallEntry&)>& match) {
  if (!traced_) return false;
  // On the first call nothing is resumed here: the stop requested by the constructor is still to
  // be collected by waitpid() below.
  if (held_) {
    // Held at the call an earlier holdAt() found: on from there.
    held_ = false;
    ::ptrace(PTRACE_SYSCALL, pid_, nullptr, 0);
  }
  for (;;) {
    int status = 0;
    if (::waitpid(pid_, &status, __WALL) != pid_ || !WIFSTOPPED(status)) {
      traced_ = false;  // the program ended
      return false;
    }
    int deliver = 0;
    // PTRACE_O_TRACESYSGOOD sets bit 0x80 in system call stops, giving 133 where a plain SIGTRAP
    // gives 5. The same stop comes at entry and exit, so the info's op tells them apart.
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        SyscallEntry entry;
        entry.number = info.entry.nr;
        for (int i = 0; i < 6; ++i) entry.args[i] = info.entry.args[i];
        if (match(entry)) return held_ = true;
      }
    } else if (status >> 16 != PTRACE_EVENT_STOP) {
      // Passed on with the resume below, or the program would never receive it.
      deliver = WSTOPSIG(status);  // a signal for the program
    }
    ::ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver);
  }
}

void SyscallHold::release() {
  if (!traced_) return;
  traced_ = false;
  if (::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) == 0) return;
  // Not stopped: stop it first, for a detach needs a stopped program.
  ::ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
  int status = 0;
  if (::waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status)) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

// With fields of 10 and 20 bytes the record length is 31, so a pwrite64 counts from 32 bytes on;
// gathered writes count at any size. The length is captured by value, so the predicate does not
// need `dir` afterwards.
std::function<bool(const SyscallEntry&)> isBatchWrite(const DataDir& dir) {
  uint64_t recordLength = 1;  // the deletion flag
  for (const FieldDesc& field : dir.fields("ijournal")) recordLength += field.length;
  return [recordLength](const SyscallEntry& call) {
    return (call.number == SYS_pwrite64 && call.args[2] >= recordLength + 1) || call.number == SYS_pwritev ||
           call.number == SYS_pwritev2;
  };
}

}  // namespace vorn::test
