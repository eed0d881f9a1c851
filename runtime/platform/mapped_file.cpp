#include "runtime/platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/error.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace vorn::platform {

namespace {

// Test hook only; atomic so that it stays well-defined whoever sets it.
std::atomic<bool> mappingAllowed{true};

// The smallest page size of the machines we run on: a block stored in one
// instruction never crosses a boundary of it, so the store cannot fault half way.
constexpr uint64_t kPageBytes = 4096;

// File systems that give a rewritten block new disk space: a store into a mapping
// of theirs can fail on a full disk, and fails as SIGBUS.
constexpr long kCopyOnWriteFileSystems[] = {
    0x9123683E,  // btrfs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
};

bool storesNeedNoNewSpace(int fd, uint64_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size) return false;
  // Fewer allocated blocks than bytes: the file has holes, and a store into one allocates.
  if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size)) return false;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  for (long type : kCopyOnWriteFileSystems)
    if (static_cast<long>(fs.f_type) == type) return false;
  return true;
}

std::string lastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::optional<MappedFile> MappedFile::map(const File& file, uint64_t length) {
  if (!mappingAllowed.load() || length == 0 || !file.isOpen()) return std::nullopt;
  if (length > static_cast<uint64_t>(SIZE_MAX)) return std::nullopt;
  if (!storesNeedNoNewSpace(file.fd_, length)) return std::nullopt;
  void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, file.fd_, 0);
  if (base == MAP_FAILED) return std::nullopt;
  return MappedFile(static_cast<uint8_t*>(base), length, file.path());
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(other.base_), size_(other.size_), path_(std::move(other.path_)) {
  other.base_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    base_ = other.base_;
    size_ = other.size_;
    path_ = std::move(other.path_);
    other.base_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

bool MappedFile::storeWhole(uint64_t offset, const uint8_t* bytes, size_t n) {
  constexpr uint64_t width = kOneStoreBytes;
  if (n == 0) return true;
  if (!base_ || n > width || !covers(offset, n) || size_ < width) return false;
  // The block: starting at the bytes, ending with them, or aligned around them;
  // inside the mapping and inside one page.
  const uint64_t candidates[] = {offset, offset + n >= width ? offset + n - width : UINT64_MAX,
                                 offset & ~(width - 1)};
  uint64_t start = UINT64_MAX;
  for (uint64_t c : candidates) {
    if (c == UINT64_MAX || c > offset || c + width < offset + n || c + width > size_) continue;
    if (c % kPageBytes + width > kPageBytes) continue;
    if (width == 8 && c % 8 != 0) continue;  // the 64-bit store is single only when aligned
    start = c;
    break;
  }
  if (start == UINT64_MAX) return false;
  uint8_t block[width];
  std::memcpy(block, base_ + start, width);
  std::memcpy(block + (offset - start), bytes, n);
#if defined(__x86_64__)
  __m128i value;
  std::memcpy(&value, block, sizeof value);
  // Written out as one instruction so that no compiler splits it.
  asm volatile("movdqu %1, %0" : "=m"(*reinterpret_cast<uint8_t(*)[16]>(base_ + start)) : "x"(value));
#else
  uint64_t value;
  std::memcpy(&value, block, sizeof value);
  __atomic_store_n(reinterpret_cast<uint64_t*>(base_ + start), value, __ATOMIC_RELAXED);
#endif
  return true;
}

void MappedFile::sync() {
  if (!base_) return;
  if (::msync(base_, static_cast<size_t>(size_), MS_SYNC) != 0) {
    int err = errno;
    RuntimeError e(ErrorKind::Io, std::string("cannot flush to disk: ") + std::strerror(err));
    e.file = lastComponent(path_);
    e.osError = err;
    e.canRetry = true;
    throw e;
  }
}

void MappedFile::unmap() {
  if (base_) {
    ::munmap(base_, static_cast<size_t>(size_));
    base_ = nullptr;
    size_ = 0;
  }
}

void setMappingAllowedForTests(bool allowed) { mappingAllowed.store(allowed); }

MappedFile::WriteBack::WriteBack(const File& file) : fd_(file.fd_ >= 0 ? ::fcntl(file.fd_, F_DUPFD_CLOEXEC, 0) : -1) {}

MappedFile::WriteBack::~WriteBack() {
  if (fd_ >= 0) ::close(fd_);
}

void MappedFile::WriteBack::start(uint64_t offset, uint64_t length) {
  if (fd_ < 0 || length == 0) return;
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#else
  (void)offset;
#endif
}

}  // namespace vorn::platform
