#include "runtime/platform/write_faults.h"

#include <atomic>
#include <functional>
#include <memory>

#include "runtime/platform/file.h"

namespace vorn::platform {

namespace {

// Bytes writes may still make before they fail as a full disk would; -1: no limit.
// Test hook only; atomic so that it stays well-defined whoever sets it.
std::atomic<int64_t> writeBudget{-1};

// Set by a test while nothing else writes; read after every write.
std::function<void(const std::string&)>& writeObserver() {
  static std::function<void(const std::string&)> observer;
  return observer;
}

std::function<void(const FileEvent&)>& eventObserver() {
  static std::function<void(const FileEvent&)> observer;
  return observer;
}

}  // namespace

namespace writeFaults {

void event(const FileEvent& e) {
  if (auto& observer = eventObserver()) observer(e);
}

size_t allowed(size_t n) {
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

}  // namespace writeFaults

void setWriteBudgetForTests(int64_t bytesLeft) { writeBudget.store(bytesLeft < 0 ? -1 : bytesLeft); }

void setFileEventObserverForTests(std::function<void(const FileEvent& event)> observer) {
  eventObserver() = std::move(observer);
}

void setWriteObserverForTests(std::function<void(const std::string& path)> observer) {
  writeObserver() = std::move(observer);
}

}  // namespace vorn::platform
