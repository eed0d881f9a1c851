// What a MappedFile does the same on every system: moving it from one owner to
// another. The mappings themselves are in mapped_file_posix.cpp (POSIX) and
// mapped_file_win.cpp (Windows, which never maps).
#include "runtime/platform/mapped_file.h"

namespace vorn::platform {

void MappedFile::take(MappedFile& other) {
  base_ = other.base_;
  length_ = other.length_;
  size_.store(other.size_.load());
  slot_ = other.slot_;
  path_ = std::move(other.path_);
  refusesStores_ = other.refusesStores_;
  followSlot();
  other.base_ = nullptr;
  other.length_ = 0;
  other.size_.store(0);
  other.slot_ = -1;
}

MappedFile::MappedFile(MappedFile&& other) noexcept { take(other); }

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    take(other);
  }
  return *this;
}

}  // namespace vorn::platform
