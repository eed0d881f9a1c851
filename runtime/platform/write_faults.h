// The write faults of the tests (setWriteBudgetForTests, setWriteObserverForTests
// in file.h), kept apart from the system calls so that every face of the file
// layer (POSIX, Windows) counts bytes and writes in the same one place:
//
//   size_t chunk = writeFaults::allowed(n);   // 0: fail the write as a full disk
//   ... write chunk bytes ...
//   writeFaults::spent(written);
//   ...
//   writeFaults::completed(path);             // after the whole write reached the file
//
// A store into a mapping (MappedFile) is a completed write too.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/platform/file.h"

namespace vorn::platform::writeFaults {

// Of the next n bytes to write, how many the budget lets through (n without a budget).
size_t allowed(size_t n);
// n bytes reached a file: they come off the budget.
void spent(size_t n);
// One write of `path` (or one store into its mapping) is complete: tells the observer.
void completed(const std::string& path);
// A file event for the tests' power-cut observer (file.h).
void event(const FileEvent& e);
inline void wrote(const std::string& path, uint64_t offset, const void* bytes, size_t n) {
  event(FileEvent{FileEvent::Kind::Write, path, offset, bytes, n});
}
inline void other(FileEvent::Kind kind, const std::string& path, uint64_t offset = 0) {
  event(FileEvent{kind, path, offset, nullptr, 0});
}

}  // namespace vorn::platform::writeFaults
