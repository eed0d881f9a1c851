// A shared, writable memory mapping of an open file's first bytes. Reads are plain
// loads; a store is in the file's page cache the moment it is made, in program
// order, with no system call, so a process that dies at any moment leaves exactly
// the stores made before that moment, as it would leave its finished writes.
//
// The mapping never grows: bytes past its size (appends) go through File::writeAt.
// It is made only for a file the process holds under its exclusive lock: a file
// cut shorter by someone else while mapped would raise SIGBUS on the next touch
// of the lost pages, and the lock is what excludes that.
#pragma once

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
  uint64_t size() const { return size_; }
  const uint8_t* data() const { return base_; }
  // Whether bytes offset .. offset + n - 1 are all inside the mapping.
  bool covers(uint64_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }

  // Stores the n bytes at `offset` with a single store instruction, so that a process
  // killed at any moment leaves either all of them or none; the bytes around them in
  // the stored block are stored back as they are. Returns false, having stored
  // nothing, when the bytes do not fit one store (more than kOneStoreBytes, or too
  // near a page boundary or the end of the mapping).
  bool storeWhole(uint64_t offset, const uint8_t* bytes, size_t n);
#if defined(__x86_64__)
  static constexpr size_t kOneStoreBytes = 16;  // one SSE2 store, part of every x86-64
#else
  static constexpr size_t kOneStoreBytes = 8;  // one aligned 64-bit store
#endif

  // msync: the stores reach the file on disk (File::sync then flushes the rest).
  // Throws Io naming the file.
  void sync();
  void unmap();

  // A second descriptor of an open file, for asking the system from any thread
  // to start writing the file's changed bytes to disk now, without waiting for
  // them: the flush at close then finds less to wait for. A hint: nothing is
  // reported, and the flush at close still counts. It holds the file open (and
  // so its lock) until it is gone.
  class WriteBack {
   public:
    explicit WriteBack(const File& file);
    ~WriteBack();
    WriteBack(const WriteBack&) = delete;
    WriteBack& operator=(const WriteBack&) = delete;
    void start(uint64_t offset, uint64_t length);

   private:
    int fd_ = -1;
  };

 private:
  MappedFile(uint8_t* base, uint64_t size, std::string path) : base_(base), size_(size), path_(std::move(path)) {}

  uint8_t* base_ = nullptr;
  uint64_t size_ = 0;
  std::string path_;
};

// For tests of the path without a mapping: false makes MappedFile::map return
// nullopt for every file. True (mapping allowed) by default.
void setMappingAllowedForTests(bool allowed);

}  // namespace vorn::platform
