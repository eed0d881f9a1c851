/*
 * Runs a child on a pseudo-terminal and drives it by polling: waitFor and waitExit loop over pump,
 * which takes a memory sample when one is due, waits a few milliseconds for output and appends
 * what it reads to output_. waitFor drops output_ up to the end of the text it found, so
 * successive waits search successive parts of the output. waitExit reaps the child and fills in
 * its status, end time and resource use; the destructor kills and reaps a child that was never
 * waited for.
 */
#include "bench/lib/pty_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vorn::bench {

namespace {

// A "Name:   1234 kB" line of /proc/<pid>/status.
int64_t statusKb(const std::string& status, std::string_view name) {
  const size_t at = status.find(name);
  if (at == std::string::npos) return 0;
  // strtoll skips the blanks and stops at the unit, so "VmHWM:   1234 kB" gives 1234; the counters
  // of /proc/<pid>/io, which have no unit, parse the same way.
  return std::strtoll(status.c_str() + at + name.size(), nullptr, 10);
}

}  // namespace

PtyRun::PtyRun(const std::vector<std::string>& argv, const std::string& dir) {
  struct winsize size {};
  size.ws_row = 25;
  size.ws_col = 80;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  started_ = Clock::now();
  lastSample_ = started_;
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error(std::string("forkpty: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm", 1);
    unsetenv("TMUX");
    // execv does not search PATH, and the directory has changed by now, so a relative argv[0] is
    // resolved against `dir`.
    execv(args[0], args.data());
    _exit(127);
  }
}

PtyRun::~PtyRun() {
  if (!exited_ && pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtyRun::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(master_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("write to terminal: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

void PtyRun::sample() {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
  std::stringstream text;
  text << in.rdbuf();
  const std::string status = text.str();
  if (status.empty()) return;
  memory_.hwmKb = std::max(memory_.hwmKb, statusKb(status, "VmHWM:"));
  memory_.peakAnonKb = std::max(memory_.peakAnonKb, statusKb(status, "RssAnon:"));
  memory_.peakFileKb = std::max(memory_.peakFileKb, statusKb(status, "RssFile:"));
}

bool PtyRun::pump(int ms) {
  const auto now = Clock::now();
  // Sampling is tied to pumping and happens at most every 2 ms, so the RssAnon and RssFile peaks
  // are the highest values seen, while VmHWM is kept by the kernel itself.
  if (now - lastSample_ >= std::chrono::milliseconds(2)) {
    sample();
    lastSample_ = now;
  }
  struct pollfd p {master_, POLLIN, 0};
  const int r = ::poll(&p, 1, ms);
  if (r < 0) return errno == EINTR;
  if (r == 0) return true;
  char buffer[65536];
  const ssize_t n = ::read(master_, buffer, sizeof buffer);
  if (n <= 0) return n < 0 && (errno == EINTR || errno == EAGAIN);  // EIO: the child closed the terminal
  output_.append(buffer, static_cast<size_t>(n));
  return true;
}

Clock::time_point PtyRun::waitFor(std::string_view text, std::chrono::seconds timeout) {
  const auto deadline = Clock::now() + timeout;
  size_t searched = 0;
  for (;;) {
    // Steps back by the text's length so that a text split over two reads is found: with 100 bytes
    // searched and a text of 5, the next search starts at 95.
    const size_t from = searched >= text.size() ? searched - text.size() : 0;
    const size_t at = output_.find(text, from);
    if (at != std::string::npos) {
      const auto seen = Clock::now();
      output_.erase(0, at + text.size());
      return seen;
    }
    searched = output_.size();
    if (Clock::now() > deadline) throw std::runtime_error("timed out waiting for \"" + std::string(text) + "\"");
    if (!pump(5))
      throw std::runtime_error("the program ended before showing \"" + std::string(text) + "\"; its last output: " + tail());
  }
}

int PtyRun::waitExit(std::chrono::seconds timeout) {
  if (exited_) return status_;
  const auto deadline = Clock::now() + timeout;
  while (pump(5)) {
    if (Clock::now() > deadline) throw std::runtime_error("timed out waiting for the program to end");
    // The output must still be read, or a child that fills the terminal's buffer would block and
    // never end; it is dropped because nothing searches it any more.
    output_.clear();
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid_, &status, 0, &usage) < 0) throw std::runtime_error("wait4 failed");
  ended_ = Clock::now();
  exited_ = true;
  maxRssKb_ = usage.ru_maxrss;
  cpuSeconds_ = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

// To be called before waitExit reaps the child: after that its /proc entry is gone and both counts
// come out as 0.
PtyRun::IoCalls PtyRun::ioCalls() const {
  std::ifstream in("/proc/" + std::to_string(pid_) + "/io");
  std::stringstream text;
  text << in.rdbuf();
  const std::string io = text.str();
  return {statusKb(io, "syscr:"), statusKb(io, "syscw:")};
}

std::string PtyRun::tail() const { return output_.size() > 2000 ? output_.substr(output_.size() - 2000) : output_; }

}  // namespace vorn::bench
