// What a File does the same on every system: moving it, its name, the end of
// its life, and the preview's guard. The system calls are in file.cpp (POSIX)
// and file_win.cpp (Windows).
#include "runtime/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"

namespace vorn::platform {

File::File(File&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), heldFd_(other.heldFd_), previewGuard_(other.previewGuard_) {
  other.fd_ = -1;
  other.heldFd_ = -1;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    heldFd_ = other.heldFd_;
    previewGuard_ = other.previewGuard_;
    other.fd_ = -1;
    other.heldFd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

std::string File::name() const { return fileNameOf(path_); }

void File::refuseOriginalInPreview() const {
  if (!previewGuard_ || isDiverted() || !PreviewCopies::active()) return;
  throw RuntimeError(ErrorKind::Io, "a preview writes no data file").inFile(name());
}

}  // namespace vorn::platform
