// A shared memory mapping of an open file's first bytes: a read is a plain load,
// no system call, and sees every write made through the file since (one page
// cache); store() changes bytes the mapping covers the same way, the system
// writing them back as it writes back the file's other pages.
//
// The mapping never grows: bytes past its size (appends) are read through the file.
// It is made only for a file the process holds under its exclusive lock, but on
// Linux that lock is advisory: a program that ignores it can cut the file shorter,
// and the next touch of a lost page raises SIGBUS. The mapping catches that fault:
// zero-filled memory takes the place of the whole mapping (nothing reaches the
// file through it any more), the mapping covers nothing from then on (size() 0,
// covers() false) and reports lost(); its owner reads and writes through the file
// and treats the table as changed under it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/platform/file.h"

namespace vorn::platform {

class MappedFile {
 public:
  // Maps bytes 0 .. length - 1 of `file` (open read-write). nullopt, with nothing
  // mapped, when the mapping cannot be made or a store into it could need new disk
  // space (a file with holes, a copy-on-write file system: such a store would fail
  // as SIGBUS instead of an error): the caller then reads and writes through the file.
  static std::optional<MappedFile> map(const File& file, uint64_t length);

  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();  // unmaps; stores already made stay in the file

  bool isMapped() const { return base_ != nullptr; }
  // The bytes the mapping covers: its length, or 0 once lost.
  uint64_t size() const { return size_.load(std::memory_order_relaxed); }
  const uint8_t* data() const { return base_; }
  // Whether bytes offset .. offset + n - 1 are all inside the mapping.
  bool covers(uint64_t offset, size_t n) const {
    const uint64_t size = this->size();
    return offset <= size && n <= size - offset;
  }
  // The file was cut shorter than the mapping while mapped, and a lost page was
  // touched (the fault handler then sets the covered size to 0).
  bool lost() const { return base_ != nullptr && size() == 0; }

  // Copies n bytes into the file at offset (inside the mapping). A store is one
  // completed write for the write-fault seam. Refused (Io) for an original
  // while a preview runs, as File::writeAt refuses it.
  void store(uint64_t offset, const void* bytes, size_t n);

  void unmap();

 private:
  MappedFile(uint8_t* base, uint64_t length, int slot, std::string path);
  void take(MappedFile& other);  // the same on every system
  void followSlot();              // the system's part of take

  uint8_t* base_ = nullptr;
  uint64_t length_ = 0;               // mapped bytes, for munmap
  std::atomic<uint64_t> size_{0};     // covered bytes: length_, set to 0 by the fault handler
  int slot_ = -1;                     // where the fault handler finds this mapping
  std::string path_;
  bool refusesStores_ = false;  // an original while a preview runs
};

namespace detail {
extern std::atomic<int> lostMappings;  // counted by the fault handler, uncounted by unmap()
}

// Whether some mapping of this process is lost (see above) and not yet unmapped
// (one load), and the name of its file ("imerch.dbf"; empty when none is).
inline bool anyMappingLost() { return detail::lostMappings.load(std::memory_order_relaxed) != 0; }
std::string lostMappingFile();

}  // namespace vorn::platform
