// The file layer's fault seam: every face of it (POSIX, Windows) asks here at
// each write, each change of a file or directory, and each mapping, in one
// place. The shipped programs link write_faults.cpp, which has no faults: every
// write goes through whole, nothing observes, every file may be mapped. The
// tests link test_hooks.cpp in its place (test_hooks.h), whose hooks make the
// disk full, observe every write and file event, and turn the mappings off.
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
#include <cstdint>
#include <string>

namespace vorn::platform {

// A change of a file's bytes or of a directory's entries, or a flush of them to
// disk, as it happened (after it succeeded). A disk keeps what was flushed; of
// the rest, it may keep any part.
struct FileEvent {
  enum class Kind { Write, Truncate, Sync, Create, Remove, SyncDirectory };
  Kind kind;
  const std::string& path;  // the file, or the directory for SyncDirectory
  uint64_t offset = 0;      // Write: where; Truncate: the new size
  const void* bytes = nullptr;
  size_t size = 0;  // Write
};

}  // namespace vorn::platform

namespace vorn::platform::writeFaults {

// Of the next n bytes to write, how many may be written (n without a fault).
size_t allowed(size_t n);
// n bytes reached a file.
void spent(size_t n);
// One write of `path` (or one store into its mapping) is complete.
void completed(const std::string& path);
// A file event (above).
void event(const FileEvent& e);
inline void wrote(const std::string& path, uint64_t offset, const void* bytes, size_t n) {
  event(FileEvent{FileEvent::Kind::Write, path, offset, bytes, n});
}
inline void other(FileEvent::Kind kind, const std::string& path, uint64_t offset = 0) {
  event(FileEvent{kind, path, offset, nullptr, 0});
}
// Whether a flush of `path` to disk may succeed (false: it fails as a disk's
// write-back error does, the system dropping what it could not write).
bool syncAllowed(const std::string& path);
// Whether MappedFile::map may map a file at all.
bool mappingAllowed();

}  // namespace vorn::platform::writeFaults
