// A table file as the limit program (bench/limit.cpp) holds it: all its bytes
// at data(), read and changed in place; finish() writes the appended records
// and what changed, then flushes the file to disk once.
//
// Each system has its own: on Linux the file is mapped shared (the changes are
// the mapping's dirty pages, msync and fsync at the end: limit_store_mapped.cpp);
// on Windows, which the engine does not map, it is read into memory in large
// reads and written back in as few writes as the changed bytes need, adjacent
// and nearby changed blocks joined, then FlushFileBuffers (limit_store_buffered.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace vorn::bench {

class LimitStore {
 public:
  explicit LimitStore(const std::string& path);  // throws std::runtime_error
  ~LimitStore();
  LimitStore(const LimitStore&) = delete;
  LimitStore& operator=(const LimitStore&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Bytes offset .. offset + n - 1 of data() were changed.
  void changed(size_t offset, size_t n);
  // Writes `n` bytes at `at` (the appended records, past the file's end), then
  // the changed bytes, then flushes the file to disk. Throws std::runtime_error.
  void finish(const uint8_t* appended, size_t n, uint64_t at);

 private:
  struct System;
  std::unique_ptr<System> system_;
  std::string path_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vorn::bench
