/*
 * Stops a traced program at system calls and tells from a call's number and arguments what it is
 * about to do. The constructor attaches, holdAt() runs the program from stop to stop until a
 * predicate accepts a call, and release() or kill() ends the tracing. The predicates below are
 * meant for holdAt(); those that need more than the registers read the program's memory through
 * tracedBytes() while it is stopped.
 */
#include "tests/support/syscall_hold.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>


namespace vorn::test {

// Seizing does not stop the program; the interrupt does, and the first waitpid() in holdAt()
// collects that stop. If seizing fails, traced_ stays false and the other methods do nothing.
SyscallHold::SyscallHold(pid_t pid) : pid_(pid) {
  if (pid <= 0 || ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACESYSGOOD) != 0) return;
  traced_ = true;
  ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr);
}

bool SyscallHold::holdAt(const std::function<bool(const SyscallEntry&)>& match) {
  if (!traced_) return false;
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
    // PTRACE_O_TRACESYSGOOD sets bit 0x80 at system call stops: SIGTRAP is 5, so they show as 0x85
    // and a real SIGTRAP stays apart. Entry and exit both stop like this, hence the check of
    // info.op.
    if (WSTOPSIG(status) == (SIGTRAP | 0x80)) {
      __ptrace_syscall_info info{};
      if (::ptrace(PTRACE_GET_SYSCALL_INFO, pid_, sizeof info, &info) > 0 && info.op == PTRACE_SYSCALL_INFO_ENTRY) {
        SyscallEntry entry;
        entry.pid = pid_;
        entry.number = info.entry.nr;
        for (int i = 0; i < 6; ++i) entry.args[i] = info.entry.args[i];
        if (match(entry)) return held_ = true;
      }
    } else if (status >> 16 != PTRACE_EVENT_STOP) {
      // Passed on at the next resume, or the program would lose the signal. A PTRACE_EVENT_STOP,
      // such as the one from the interrupt, carries none to deliver.
      deliver = WSTOPSIG(status);  // a signal for the program
    }
    ::ptrace(PTRACE_SYSCALL, pid_, nullptr, deliver);
  }
}

void SyscallHold::release() {
  if (!traced_) return;
  traced_ = false;
  // This fails if the constructor's interrupt has not yet taken effect, or if the program has
  // already ended.
  if (::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr) == 0) return;
  // Not stopped: stop it first, for a detach needs a stopped program.
  ::ptrace(PTRACE_INTERRUPT, pid_, nullptr, nullptr);
  int status = 0;
  if (::waitpid(pid_, &status, __WALL) == pid_ && WIFSTOPPED(status)) ::ptrace(PTRACE_DETACH, pid_, nullptr, nullptr);
}

void SyscallHold::kill() {
  if (!traced_) return;
  traced_ = false;
  held_ = false;
  ::kill(pid_, SIGKILL);
  // As its tracer this process hears of the end first; the program's parent hears of it after.
  for (int status = 0; ::waitpid(pid_, &status, __WALL) == pid_;) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) return;
    ::ptrace(PTRACE_SYSCALL, pid_, nullptr, 0);  // a stop on the way to the end
  }
}

std::string tracedBytes(const SyscallEntry& call, uint64_t address, size_t length) {
  std::string bytes(length, '\0');
  if (length == 0 || address == 0) return {};
  iovec local{bytes.data(), length};
  iovec remote{reinterpret_cast<void*>(address), length};
  const ssize_t n = ::process_vm_readv(call.pid, &local, 1, &remote, 1, 0);
  // Cut to what was read, so that the zero filler is not taken for the program's data; a failed
  // read gives an empty string.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

bool isScreenWrite(const SyscallEntry& call) { return call.number == SYS_write && call.args[0] == 1; }

std::string screenBytes(const SyscallEntry& call) {
  return isScreenWrite(call) ? tracedBytes(call, call.args[1], static_cast<size_t>(call.args[2])) : std::string();
}

bool isWaitForKey(const SyscallEntry& call) {
  bool waits = false;
  if (call.number == SYS_poll) {
    // The timeout is an int in milliseconds: -1 waits without limit, 0 returns at once.
    waits = static_cast<int>(call.args[2]) != 0;
  } else if (call.number == SYS_ppoll) {
    const std::string limit = tracedBytes(call, call.args[2], sizeof(timespec));
    // For ppoll a null limit means no limit, and only a timespec of all zero bytes returns at
    // once. A limit that cannot be read counts as a wait.
    waits = call.args[2] == 0 || limit.size() < sizeof(timespec) ||
            limit.find_first_not_of('\0') != std::string::npos;
  }
  if (!waits) return false;
  const size_t count = std::min<uint64_t>(call.args[1], 16);
  const std::string fds = tracedBytes(call, call.args[0], count * sizeof(pollfd));
  for (size_t i = 0; i + sizeof(pollfd) <= fds.size(); i += sizeof(pollfd)) {
    pollfd fd{};
    std::memcpy(&fd, fds.data() + i, sizeof fd);
    if (fd.fd == 0) return true;
  }
  return false;
}

bool isRemoval(const SyscallEntry& call) { return call.number == SYS_unlink || call.number == SYS_unlinkat; }

std::function<bool(const SyscallEntry&)> isBatchWrite(const DataDir& dir) {
  // With fields of 8 and 3 bytes the record length is 12, so a pwrite64 of 13 bytes or more
  // matches; the gathered writes match at any size. The length is captured by value, so the
  // predicate does not need `dir` later.
  uint64_t recordLength = 1;  // the deletion flag
  for (const FieldDesc& field : dir.fields("ijournal")) recordLength += field.length;
  return [recordLength](const SyscallEntry& call) {
    return (call.number == SYS_pwrite64 && call.args[2] >= recordLength + 1) || call.number == SYS_pwritev ||
           call.number == SYS_pwritev2;
  };
}

int bytesToRead(pid_t pid) {
  const std::string terminal = "/proc/" + std::to_string(pid) + "/fd/0";
  // Opens the terminal anew through /proc; O_NOCTTY keeps it from becoming this process's
  // controlling terminal. FIONREAD only counts the bytes, so the program still gets them.
  const int fd = ::open(terminal.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) != 0) waiting = -1;
  ::close(fd);
  return waiting;
}

}  // namespace vorn::test
