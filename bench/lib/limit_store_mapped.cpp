// The limit program's tables on Linux: mapped shared, changed in place, msync and fsync once.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "bench/lib/limit_store.h"

namespace vorn::bench {

struct LimitStore::System {
  int fd = -1;
};

// The descriptor stays open beside the mapping because finish() appends and flushes through it. An
// empty file ends in "cannot map", since mmap rejects a length of zero.
LimitStore::LimitStore(const std::string& path) : system_(std::make_unique<System>()), path_(path) {
  system_->fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (system_->fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  if (fstat(system_->fd, &st) != 0) throw std::runtime_error("cannot stat " + path);
  size_ = static_cast<size_t>(st.st_size);
  void* map = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, system_->fd, 0);
  if (map == MAP_FAILED) throw std::runtime_error("cannot map " + path);
  data_ = static_cast<uint8_t*>(map);
}

// Leaving without finish() undoes nothing: the mapping is shared, so bytes already changed belong
// to the file and the kernel writes them out in its own time.
LimitStore::~LimitStore() {
  if (data_) munmap(data_, size_);
  if (system_->fd >= 0) ::close(system_->fd);
}

void LimitStore::changed(size_t, size_t) {}  // the mapping's dirty pages

void LimitStore::finish(const uint8_t* appended, size_t n, uint64_t at) {
  if (n > 0 && pwrite(system_->fd, appended, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
    throw std::runtime_error("cannot append to " + path_);
  // msync covers the mapping alone, which has the size the file had when opened; fsync is what
  // brings the appended bytes and the new length to disk.
  if (msync(data_, size_, MS_SYNC) != 0 || fsync(system_->fd) != 0) throw std::runtime_error("cannot flush " + path_);
}

}  // namespace vorn::bench
