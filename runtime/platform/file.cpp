#include "runtime/platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "runtime/error.h"

namespace vorn::platform {

namespace {

// Bytes File::writeAt may still write before it fails as a full disk would; -1: no limit.
// Test hook only; atomic so that it stays well-defined whoever sets it.
std::atomic<int64_t> writeBudget{-1};

std::string lastComponent(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

RuntimeError osError(ErrorKind kind, const std::string& path, const std::string& what, int err) {
  RuntimeError e(kind, what + ": " + std::strerror(err));
  e.file = lastComponent(path);
  e.osError = err;
  return e;
}

// Network file systems whose flock() is a byte-range lock on the whole file
// (nfs(5), mount.cifs(8)): there the fcntl lock already meets every flock()
// of another client, and a flock() of our own would collide with it.
bool flockIsByteRangeLock(int fd) {
  constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kNfs || type == kSmb || type == static_cast<long>(kCifs) || type == static_cast<long>(kSmb2);
}

char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

File File::open(const std::string& path, Mode mode) {
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::ReadOnly: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::CreateTruncate: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) throw osError(ErrorKind::NoFile, path, "cannot open", err);
    if (mode != Mode::ReadOnly && (err == EACCES || err == EROFS || err == EPERM))
      throw osError(ErrorKind::ReadOnly, path, "cannot be opened for writing", err);
    throw osError(ErrorKind::Open, path, "cannot open", err);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    RuntimeError e(ErrorKind::Open, "not a regular file");
    e.file = lastComponent(path);
    e.osError = S_ISREG(st.st_mode) ? err : 0;
    throw e;
  }
  return File(fd, path);
}

File::File(File&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

File::~File() { close(); }

std::string File::name() const { return lastComponent(path_); }

uint64_t File::size() const {
  // The end, as lseek finds it: cheaper than fstat on a file being appended to
  // (a table checks it before every append). Reads and writes give their offsets,
  // so the descriptor's own offset serves nothing else.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw osError(ErrorKind::Io, path_, "cannot read the file size", errno);
  return static_cast<uint64_t>(end);
}

size_t File::readAt(void* buf, size_t n, uint64_t offset) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      RuntimeError e = osError(ErrorKind::Io, path_, "read failed", errno);
      e.canRetry = true;
      throw e;
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

void File::writeAt(const void* buf, size_t n, uint64_t offset) {
  size_t done = 0;
  const auto* in = static_cast<const char*>(buf);
  while (done < n) {
    size_t chunk = n - done;
    int64_t budget = writeBudget.load();
    if (budget >= 0 && static_cast<uint64_t>(budget) < chunk) chunk = static_cast<size_t>(budget);
    ssize_t r;
    if (chunk == 0) {
      r = -1;
      errno = ENOSPC;
    } else {
      r = ::pwrite(fd_, in + done, chunk, static_cast<off_t>(offset + done));
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      RuntimeError e = osError(ErrorKind::Io, path_, "write failed", errno);
      e.canRetry = true;
      throw e;
    }
    if (budget >= 0) writeBudget.store(budget - r);
    done += static_cast<size_t>(r);
  }
}

void File::truncate(uint64_t size) {
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    RuntimeError e = osError(ErrorKind::Io, path_, "cannot set the file size", errno);
    e.canRetry = true;
    throw e;
  }
}

void File::sync() {
  if (::fsync(fd_) != 0) {
    RuntimeError e = osError(ErrorKind::Io, path_, "cannot flush to disk", errno);
    e.canRetry = true;
    throw e;
  }
}

bool File::tryLockExclusive() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far the file grows
  fl.l_pid = 0;
  for (;;) {
    if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) break;
    int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EACCES) return false;
    throw osError(ErrorKind::Open, path_, "cannot lock", err);
  }
  // Programs that lock with flock() (flock(1), many scripts) do not meet the fcntl
  // lock on a local file system: take theirs too, so that either kind keeps us out.
  if (flockIsByteRangeLock(fd_)) return true;
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    int err = errno;
    if (err == EINTR) continue;
    fl.l_type = F_UNLCK;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
    if (err == EWOULDBLOCK) return false;
    throw osError(ErrorKind::Open, path_, "cannot lock", err);
  }
}

void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::optional<std::string> findFile(const std::string& dir, std::string_view name) {
  std::string base = dir.empty() ? std::string(".") : dir;
  std::string exact = base + "/" + std::string(name);
  struct stat st {};
  if (::stat(exact.c_str(), &st) == 0) return exact;
  DIR* d = ::opendir(base.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* entry = ::readdir(d)) {
    if (equalsIgnoreCase(entry->d_name, name)) {
      found = base + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(d);
  return found;
}

bool isDirectoryWritable(const std::string& dir) {
  return ::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0;
}

bool isWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

void setWriteBudgetForTests(int64_t bytesLeft) { writeBudget.store(bytesLeft < 0 ? -1 : bytesLeft); }

}  // namespace vorn::platform
