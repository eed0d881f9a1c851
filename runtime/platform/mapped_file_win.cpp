// On Windows tables are read and written through the file, never mapped. The
// data directory is often a network share: a mapped view of a file there is
// cached by this machine, the server sees its pages only when they are
// flushed, and a failing write back surfaces as an exception on a later touch
// instead of an error on the write. The 32-bit address space could not hold a
// large table's mapping either. The table engine's path for a file that cannot
// be mapped keeps every guarantee with plain reads and writes.
#include "runtime/platform/mapped_file.h"

namespace vorn::platform {

std::optional<MappedFile> MappedFile::map(const File&, uint64_t) { return std::nullopt; }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(other.base_), size_(other.size_), path_(std::move(other.path_)) {
  other.base_ = nullptr;
  other.size_ = 0;
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    base_ = other.base_;
    size_ = other.size_;
    path_ = std::move(other.path_);
    other.base_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

MappedFile::~MappedFile() = default;

bool MappedFile::storeWhole(uint64_t, const uint8_t*, size_t n) { return n == 0; }

void MappedFile::sync() {}

void MappedFile::unmap() {
  base_ = nullptr;
  size_ = 0;
}

void setMappingAllowedForTests(bool) {}

}  // namespace vorn::platform
