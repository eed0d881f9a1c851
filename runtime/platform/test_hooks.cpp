// The file layer's fault seam with the tests' hooks: it defines every function
// of write_faults.h, so that a program linking it (the tests) never takes
// write_faults.cpp's from the platform library.
#include "runtime/platform/test_hooks.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "runtime/platform/write_faults.h"

namespace vorn::platform {

namespace {

// Bytes writes may still make before they fail as a full disk would; -1: no limit.
// Atomic so that it stays well-defined whoever sets it.
std::atomic<int64_t> writeBudget{-1};
// Writes still to fail, one each, before the disk has room again.
std::atomic<int> failingWrites{0};

// Set by a test while nothing else writes; read after every write.
std::function<void(const std::string&)>& writeObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

std::function<void(const FileEvent&)>& eventObserver() {
  static std::function<void(const FileEvent&)> observer;
  return observer;
}

// Atomic so that it stays well-defined whoever sets it.
std::atomic<bool> mappingIsAllowed{true};

// Asked from the flush thread too: under its own lock.
std::mutex syncFailureLock;
std::function<bool(const std::string&)>& syncFailure() {
  static std::function<bool(const std::string&)> fails;
  return fails;
}

}  // namespace

namespace writeFaults {

void event(const FileEvent& e) {
  if (auto& observer = eventObserver()) observer(e);
}

size_t allowed(size_t n) {
  for (int left = failingWrites.load(); left > 0;)
    if (failingWrites.compare_exchange_weak(left, left - 1)) return 0;
  const int64_t budget = writeBudget.load();
  if (budget >= 0 && static_cast<uint64_t>(budget) < n) return static_cast<size_t>(budget);
  return n;
}

void spent(size_t n) {
  const int64_t budget = writeBudget.load();
  if (budget >= 0) writeBudget.store(budget > static_cast<int64_t>(n) ? budget - static_cast<int64_t>(n) : 0);
}

void completed(const std::string& path) {
  if (auto& observer = writeObserver()) observer(path);
}

bool syncAllowed(const std::string& path) {
  const std::lock_guard<std::mutex> lock(syncFailureLock);
  return !syncFailure() || !syncFailure()(path);
}

bool mappingAllowed() { return mappingIsAllowed.load(); }

}  // namespace writeFaults

void setWriteBudgetForTests(int64_t bytesLeft) { writeBudget.store(bytesLeft < 0 ? -1 : bytesLeft); }

void setFileEventObserverForTests(std::function<void(const FileEvent& event)> observer) {
  eventObserver() = std::move(observer);
}

void setWriteObserverForTests(std::function<void(const std::string& path)> observer) {
  writeObserver() = std::move(observer);
}

void setMappingAllowedForTests(bool allowed) { mappingIsAllowed.store(allowed); }

void setWriteFailuresForTests(int count) { failingWrites.store(count); }

void setSyncFailureForTests(std::function<bool(const std::string& path)> fails) {
  const std::lock_guard<std::mutex> lock(syncFailureLock);
  syncFailure() = std::move(fails);
}

}  // namespace vorn::platform
