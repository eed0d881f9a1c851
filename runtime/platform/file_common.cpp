// What a File does the same on every system: moving it, its name, the end of
// its life, and the preview's guard. The system calls are in file_posix.cpp (POSIX)
// and file_win.cpp (Windows).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/write_faults.h"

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

// Joined, then one writeAt: where the system has no gathered write at an
// offset, and where the tests watch every write.
// The buffer is the file's own, kept from one write to the next.
void File::writeJoined(const std::vector<Piece>& pieces, uint64_t offset) {
  joined_.clear();
  for (const Piece& p : pieces) {
    const auto* b = static_cast<const uint8_t*>(p.bytes);
    joined_.insert(joined_.end(), b, b + p.n);
  }
  writeAt(joined_.data(), joined_.size(), offset);
}

void File::refuseOriginalInPreview() const {
  if (!previewGuard_ || isDiverted() || !PreviewCopies::active()) return;
  throw RuntimeError(ErrorKind::Io, "a preview writes no data file").inFile(name());
}

std::optional<std::string> changeDirectory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = fsPath(dir);
  const fs::file_status status = fs::status(path, ec);
  if (!fs::exists(status)) return std::string("there is no such directory");
  if (!fs::is_directory(status)) return std::string("it is not a directory");
  fs::current_path(path, ec);
  if (ec) return ec.message();
  return std::nullopt;
}

std::string absolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(fsPath(path), ec);
  return ec ? path : pathText(absolute);
}

}  // namespace vorn::platform
