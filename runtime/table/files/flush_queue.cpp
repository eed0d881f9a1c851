#include "runtime/table/files/flush_queue.h"

#include <algorithm>
#include <optional>

#include "runtime/platform/thread.h"

namespace vorn {

FlushQueue::~FlushQueue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

namespace {

// The job's flush and release; its failure, if any, named after its file. The
// file is closed by then, so there is nothing to retry or to ignore: the failure
// can only end the run, reported.
std::optional<RuntimeError> runJob(FlushQueue::Job& job) {
  std::optional<RuntimeError> failure;
  try {
    job.run();
  } catch (const RuntimeError& e) {
    failure = e;
  } catch (const std::exception& e) {
    failure = RuntimeError(ErrorKind::Io, std::string("the changes could not be flushed to disk: ") + e.what());
  }
  if (failure) {
    if (failure->file.empty()) failure->file = job.fileName();
    failure->canRetry = false;
    failure->canIgnore = false;
  }
  return failure;
}

}  // namespace

void FlushQueue::submit(std::unique_ptr<Job> job) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!thread_.joinable()) {
    try {
      thread_ = platform::startQuietThread([this] { work(); });
    } catch (const std::exception&) {
      // No thread to be had: the flush is done here and now, as without the queue.
      lock.unlock();
      std::optional<RuntimeError> failure = runJob(*job);
      lock.lock();
      if (failure) {
        failedFiles_.push_back(failure->file);
        failures_.push_back(std::move(*failure));
      }
      return;
    }
  }
  jobs_.push_back(std::move(job));
  lock.unlock();
  changed_.notify_all();
}

void FlushQueue::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to do
    Job& job = *jobs_.front();
    running_ = true;
    lock.unlock();
    std::optional<RuntimeError> failure = runJob(job);
    lock.lock();
    if (failure) {
      failedFiles_.push_back(failure->file);
      failures_.push_back(std::move(*failure));
    }
    jobs_.pop_front();
    running_ = false;
    changed_.notify_all();
  }
}

bool FlushQueue::holds(const std::string& path) const {
  for (const auto& job : jobs_) {
    const std::vector<std::string>& paths = job->paths();
    if (std::find(paths.begin(), paths.end(), path) != paths.end()) return true;
  }
  return false;
}

void FlushQueue::waitFor(const std::string& path) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return !holds(path); });
}

std::vector<RuntimeError> FlushQueue::waitAll() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return jobs_.empty(); });
  std::vector<RuntimeError> out = std::move(failures_);
  failures_.clear();
  return out;
}

void FlushQueue::rethrowFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failures_.empty()) return;
  RuntimeError e = std::move(failures_.front());
  failures_.erase(failures_.begin());
  throw e;
}

std::vector<std::string> FlushQueue::failedFiles() {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedFiles_;
}

}  // namespace vorn
