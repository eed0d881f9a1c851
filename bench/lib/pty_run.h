// A program run on a pseudo-terminal of its own (forkpty), 80 x 25: keys are
// written to it, its output is read and searched for texts, its memory is
// sampled from /proc while it runs, and its resource use is taken when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::bench {

using Clock = std::chrono::steady_clock;

struct Memory {
  int64_t hwmKb = 0;         // VmHWM: peak resident set, file pages included
  int64_t peakAnonKb = 0;    // highest RssAnon seen: resident memory apart from mapped file pages
  int64_t peakFileKb = 0;    // highest RssFile seen
};

class PtyRun {
 public:
  // Starts `argv[0]` with `argv` in `dir`, TERM=xterm. Throws std::runtime_error.
  PtyRun(const std::vector<std::string>& argv, const std::string& dir);
  ~PtyRun();  // kills the program if it still runs
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  Clock::time_point started() const { return started_; }
  void write(std::string_view bytes);
  // Reads output until `text` has appeared in it since the last wait (or the
  // start); the moment it was seen. Throws on timeout or when the program ends first.
  Clock::time_point waitFor(std::string_view text, std::chrono::seconds timeout = std::chrono::seconds(600));
  // Reads output until the program ends; its exit status (128 + signal when killed).
  int waitExit(std::chrono::seconds timeout = std::chrono::seconds(600));
  Clock::time_point ended() const { return ended_; }

  const Memory& memory() const { return memory_; }
  // Read and write system calls the program has made so far (/proc/<pid>/io).
  struct IoCalls {
    int64_t reads = 0, writes = 0;
  };
  IoCalls ioCalls() const;
  int64_t maxRssKb() const { return maxRssKb_; }  // getrusage of the child, after it ended
  double cpuSeconds() const { return cpuSeconds_; }  // user + system time of the child
  // The output since the last waitFor, for messages.
  std::string tail() const;

 private:
  // Reads what is there (waiting at most `ms`); false when the terminal closed.
  bool pump(int ms);
  void sample();

  int master_ = -1;
  int pid_ = -1;
  bool exited_ = false;
  int status_ = 0;
  Clock::time_point started_, ended_, lastSample_;
  std::string output_;  // since the last waitFor
  Memory memory_;
  int64_t maxRssKb_ = 0;
  double cpuSeconds_ = 0;
};

}  // namespace vorn::bench
