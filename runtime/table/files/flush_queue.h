// Flushes of closed tables, done by one thread of their own while the program
// goes on.
//
// A table whose phase has closed it has all its bytes in the file already; what
// is left is to wait for the disk (msync, fsync) and then let go of the locks.
// A job does exactly that, in that order, so that no lock is given up before
// its file's changes are on disk. Jobs run one after the other in the order
// they were handed in. Whoever opens one of a job's files again waits for that
// job first; a job that failed keeps its error until someone asks for it.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/base/error.h"

namespace vorn {

class FlushQueue {
 public:
  class Job {
   public:
    virtual ~Job() = default;
    // The files the job holds (full paths as opened), for waitFor.
    virtual const std::vector<std::string>& paths() const = 0;
    // The file names errors are reported for ("imerch.dbf").
    virtual const std::string& fileName() const = 0;
    // Flushes and releases; throws RuntimeError when a flush fails (released all the same).
    virtual void run() = 0;
  };

  FlushQueue() = default;
  ~FlushQueue();  // waits for every job
  FlushQueue(const FlushQueue&) = delete;
  FlushQueue& operator=(const FlushQueue&) = delete;

  // Takes the job for the flush thread; where no thread can be started, runs it
  // here and now. Either way the job is taken: its failure is kept as any other.
  void submit(std::unique_ptr<Job> job);
  // Waits until no job handed in so far holds `path`.
  void waitFor(const std::string& path);
  // Waits for every job; the errors of the failed ones (taken: asked only once).
  std::vector<RuntimeError> waitAll();
  // Throws the first error of a job that has failed so far, and forgets it.
  void rethrowFailure();
  // The files of every job that ever failed, told or not: each may lack
  // changes its close wrote (a failed fsync drops the pages it could not write),
  // so the redo file must stay for the next run.
  std::vector<std::string> failedFiles();

 private:
  void work();
  bool holds(const std::string& path) const;  // under the mutex

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::unique_ptr<Job>> jobs_;  // the front one runs while running_
  bool running_ = false;
  bool stopping_ = false;
  std::vector<RuntimeError> failures_;
  std::vector<std::string> failedFiles_;
  std::thread thread_;
};

}  // namespace vorn
