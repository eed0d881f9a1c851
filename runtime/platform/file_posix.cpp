#include "runtime/platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/write_faults.h"

namespace vorn::platform {

namespace {

// The system's refusal of `what` on `path`, in the system's words.
RuntimeError osError(ErrorKind kind, const std::string& path, const std::string& what, int err) {
  // Only the file's name goes into the error, not its directory. The caller passes errno as `err`,
  // read before any further system call can overwrite it.
  return RuntimeError(kind, what + ": " + std::strerror(err)).inFile(fileNameOf(path)).withOsError(err);
}

// Network file systems whose flock() is a byte-range lock on the whole file
// (nfs(5), mount.cifs(8)): there the fcntl lock already meets every flock()
// of another client, and a flock() of our own would collide with it.
bool flockIsByteRangeLock(int fd) {
  constexpr long kNfs = 0x6969, kSmb = 0x517B, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42;
  struct statfs fs {};
  // A file system that cannot be told counts as a local one, so tryLockExclusive then takes the
  // flock() as well.
  if (::fstatfs(fd, &fs) != 0) return false;
  const long type = static_cast<long>(fs.f_type);
  return type == kNfs || type == kSmb || type == static_cast<long>(kCifs) || type == static_cast<long>(kSmb2);
}

}  // namespace

// Opens an existing file, or creates or empties one, and sorts the system's refusals into NoFile,
// ReadOnly and Open. O_CLOEXEC keeps the descriptor out of programs started by exec, where it
// would hold the file and its locks open after this process had closed it.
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
    // For CreateTruncate this means that a directory on the path is missing, since the file itself
    // would have been created.
    if (err == ENOENT) throw osError(ErrorKind::NoFile, path, "cannot open", err);
    // A refusal of permission counts as ReadOnly only when writing was asked for; a file that may
    // not even be read falls through to Open.
    if (mode != Mode::ReadOnly && (err == EACCES || err == EROFS || err == EPERM))
      throw osError(ErrorKind::ReadOnly, path, "cannot be opened for writing", err);
    throw osError(ErrorKind::Open, path, "cannot open", err);
  }
  // Opening a directory for reading succeeds, so the type must be checked, and on the descriptor
  // rather than the path, which could name another file by now.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = errno;
    ::close(fd);
    throw RuntimeError(ErrorKind::Open, "not a regular file")
        .inFile(fileNameOf(path))
        .withOsError(S_ISREG(st.st_mode) ? err : 0);
  }
  File file(fd, path);
  // Only a file opened for change in place is guarded: refuseOriginalInPreview lets one made by
  // CreateTruncate be written even during a preview.
  file.previewGuard_ = mode == Mode::ReadWrite;
  if (mode == Mode::CreateTruncate) writeFaults::other(FileEvent::Kind::Create, path);
  return file;
}

uint64_t File::size() const {
  // The end, as lseek finds it: cheaper than fstat on a file being appended to
  // (a table checks it before every append). Reads and writes give their offsets,
  // so the descriptor's own offset serves nothing else.
  const off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) throw osError(ErrorKind::Io, path_, "cannot read the file size", errno);
  return static_cast<uint64_t>(end);
}

// Returns fewer than `n` bytes only when the file ends first: 50 bytes asked at offset 80 of a
// 100-byte file give 20 from the first pread, 0 from the second, and 20 as the result. Callers
// must compare the count.
size_t File::readAt(void* buf, size_t n, uint64_t offset) const {
  size_t done = 0;
  auto* out = static_cast<char*>(buf);
  while (done < n) {
    ssize_t r = ::pread(fd_, out + done, n - done, static_cast<off_t>(offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      throw osError(ErrorKind::Io, path_, "read failed", errno).retryable();
    }
    if (r == 0) break;
    done += static_cast<size_t>(r);
  }
  return done;
}

// Repeats pwrite until the `n` bytes are out, since one call may write less. An error part way
// leaves the earlier bytes in the file.
void File::writeAt(const void* buf, size_t n, uint64_t offset) {
  refuseOriginalInPreview();
  size_t done = 0;
  const auto* in = static_cast<const char*>(buf);
  while (done < n) {
    const size_t chunk = writeFaults::allowed(n - done);
    ssize_t r;
    // No allowance left is turned into the error of a full disk, so that it takes the same way out
    // as a real one.
    if (chunk == 0) {
      r = -1;
      errno = ENOSPC;
    } else {
      r = ::pwrite(fd_, in + done, chunk, static_cast<off_t>(offset + done));
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      throw osError(ErrorKind::Io, path_, "write failed", errno).retryable();
    }
    // Counted by what the system wrote, not by `chunk`, because the write may have been short.
    writeFaults::spent(static_cast<size_t>(r));
    writeFaults::wrote(path_, offset + done, in + done, static_cast<size_t>(r));
    done += static_cast<size_t>(r);
  }
  // Reached only when the whole request is written; a throw above skips it, and an empty write
  // reports nothing.
  if (n > 0) writeFaults::completed(path_);
}

void File::writeGathered(const std::vector<Piece>& pieces, uint64_t offset) {
  refuseOriginalInPreview();
  std::vector<iovec> iov;
  iov.reserve(pieces.size());
  for (const Piece& p : pieces)
    if (p.n > 0) iov.push_back({const_cast<void*>(p.bytes), p.n});
  size_t next = 0;
  uint64_t at = offset;
  while (next < iov.size()) {
    const int count = static_cast<int>(std::min<size_t>(iov.size() - next, IOV_MAX));
    // The fault seam may allow fewer bytes than the pieces hold (a disk that
    // fills up): the write stops there, as the system's own would.
    size_t asked = 0;
    for (int i = 0; i < count; ++i) asked += iov[next + static_cast<size_t>(i)].iov_len;
    const size_t allowed = writeFaults::allowed(asked);
    ssize_t r = -1;
    if (allowed == 0) {
      errno = ENOSPC;
    } else {
      int within = 0;
      size_t cut = 0;  // bytes of the pieces taken, up to `allowed`
      iovec last{};
      for (; within < count && cut < allowed; ++within) cut += iov[next + static_cast<size_t>(within)].iov_len;
      if (cut > allowed) {  // the last piece taken in part
        last = iov[next + static_cast<size_t>(within) - 1];
        iov[next + static_cast<size_t>(within) - 1].iov_len -= cut - allowed;
      }
      r = ::pwritev(fd_, iov.data() + next, within, static_cast<off_t>(at));
      if (last.iov_base) iov[next + static_cast<size_t>(within) - 1] = last;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      throw osError(ErrorKind::Io, path_, "write failed", errno).retryable();
    }
    writeFaults::spent(static_cast<size_t>(r));
    for (size_t left = static_cast<size_t>(r); left > 0 && next < iov.size();) {
      const size_t n = std::min(left, iov[next].iov_len);
      writeFaults::wrote(path_, at, iov[next].iov_base, n);
      at += n;
      left -= n;
      if (n == iov[next].iov_len) {
        ++next;
      } else {
        iov[next].iov_base = static_cast<char*>(iov[next].iov_base) + n;
        iov[next].iov_len -= n;
      }
    }
  }
  if (!iov.empty()) writeFaults::completed(path_);
}

// Cuts the file or extends it; an extended part reads as zeros.
void File::truncate(uint64_t size) {
  refuseOriginalInPreview();
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) {
    throw osError(ErrorKind::Io, path_, "cannot set the file size", errno).retryable();
  }
  writeFaults::other(FileEvent::Kind::Truncate, path_, size);
}

void File::sync() {
  if (isDiverted()) return;  // a private copy is thrown away: nothing of it needs to reach the disk
  if (!writeFaults::syncAllowed(path_))
    throw osError(ErrorKind::Io, path_, "cannot flush to disk", EIO).retryable();
  if (::fsync(fd_) != 0) {
    throw osError(ErrorKind::Io, path_, "cannot flush to disk", errno).retryable();
  }
  writeFaults::other(FileEvent::Kind::Sync, path_);
}

// Takes a lock on the whole file without waiting; false means that another holder has it, other
// failures throw. The lock belongs to the open file description, not the process: a second open of
// the same file in this process is kept out too, and closing that one does not drop this lock. A
// write lock needs a descriptor open for writing.
bool File::tryLockExclusive() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;  // to the end, however far the file grows
  // Must be 0 for this kind of lock, or the call fails with EINVAL.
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
    // Gives back the fcntl lock, so that a failed attempt leaves nothing locked. `err` was saved
    // before, as this call may change errno.
    fl.l_type = F_UNLCK;
    ::fcntl(fd_, F_OFD_SETLK, &fl);
    if (err == EWOULDBLOCK) return false;
    throw osError(ErrorKind::Open, path_, "cannot lock", err);
  }
}

// May be called again, as the destructor does after an explicit close: the -1 marks keep a
// descriptor number, perhaps reused by then, from being closed twice.
void File::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (heldFd_ >= 0) {
    ::close(heldFd_);
    heldFd_ = -1;
  }
}

namespace {

// An unnamed file in `dir` (O_TMPFILE); where the file system has none and
// `named` allows, a named one unlinked at once. -1 with errno.
int unnamedFileIn(const std::string& dir, bool named) {
  int fd;
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  // These three codes say that O_TMPFILE itself is not supported here; other failures, such as a
  // missing directory or a full disk, go back to the caller as they are.
  if (fd >= 0 || !named || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = dir + "/.vorn-copy-XXXXXX";
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  // The data lives on until the last descriptor closes, so nothing stays behind even if the
  // process is killed.
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

// All of `from`'s bytes into `to` (both at offset 0); errno on failure.
bool copyAll(int from, int to, uint64_t size) {
  loff_t in = 0;
  loff_t out = 0;
  // The kernel copies and moves `in` and `out` forward itself. Where it cannot, as between some
  // file systems, the loop below carries on from `in`: after 3 MB copied here, it starts at 3 MB.
  while (static_cast<uint64_t>(in) < size) {
    ssize_t n = ::copy_file_range(from, &in, to, &out, static_cast<size_t>(size - in), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    if (n < 0) return false;
    if (n == 0) return true;  // the file ended early: what there is, is copied
  }
  if (static_cast<uint64_t>(in) >= size) return true;
  std::vector<char> buf(1 << 20);
  while (static_cast<uint64_t>(in) < size) {
    ssize_t r = ::pread(from, buf.data(), buf.size(), in);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return r == 0;
    for (ssize_t done = 0; done < r;) {
      ssize_t w = ::pwrite(to, buf.data() + done, static_cast<size_t>(r - done), in + done);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
    in += r;
  }
  return true;
}

}  // namespace

// Tries `place`, the file's own directory, TMPDIR, /var/tmp and /tmp in turn, and throws the last
// place's error if none works. The copy carries the original's path, so its errors name the file
// the user knows.
File File::privateCopy(const std::string& place) const {
  const uint64_t bytes = size();
  std::vector<std::string> places{directoryOf(path_)};
  if (!place.empty()) places.insert(places.begin(), place);
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) places.emplace_back(tmp);
  places.emplace_back("/var/tmp");
  places.emplace_back("/tmp");
  int err = 0;
  for (const std::string& dir : places) {
    // Never a name in the file's own directory, not even for a moment.
    int fd = unnamedFileIn(dir, dir != directoryOf(path_));
    if (fd < 0) {
      err = errno;
      continue;
    }
    if (copyAll(heldFd_ >= 0 ? heldFd_ : fd_, fd, bytes)) return File(fd, path_);
    err = errno;
    ::close(fd);  // no room there (or no copy possible): the next place
  }
  throw osError(ErrorKind::Io, path_, "no private copy can be made", err).retryable();
}

// Duplicates the descriptor, so `copy` may be closed afterwards. With the original at 5 and a
// duplicate at 9, heldFd_ becomes 5 and fd_ 9; a second diversion closes 9 and leaves 5 held.
// Closing 5 would give up its lock. If the duplication fails, nothing has changed.
void File::divertTo(const File& copy) {
  int fd = ::fcntl(copy.fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) throw osError(ErrorKind::Open, path_, "cannot open the private copy", errno);
  if (heldFd_ >= 0) {
    ::close(fd_);
  } else {
    heldFd_ = fd_;
  }
  fd_ = fd;
}

// Pages not yet written to disk are not dropped, so sync() has to come first. It is only advice,
// and its result is ignored.
void File::dropCachedPages() const { (void)::posix_fadvise(fd_, 0, 0, POSIX_FADV_DONTNEED); }

// Device and inode, so two paths or hard links to one file give the same text. The original is
// asked, since a private copy has an inode of its own.
std::string File::identity() const {
  struct stat st {};
  if (::fstat(heldFd_ >= 0 ? heldFd_ : fd_, &st) != 0)
    throw osError(ErrorKind::Io, path_, "cannot read the file's identity", errno);
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

DirectoryIdentity identifyDirectory(const std::string& dir) {
  DirectoryIdentity out;
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real) throw osError(ErrorKind::Io, dir, "cannot find the directory's path", errno);
  out.path = real;
  std::free(real);
  struct stat st {};
  if (::stat(out.path.c_str(), &st) == 0) {
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
  }
  return out;
}

std::string randomHex(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  size_t got = 0;
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    while (got < bytes) {
      const ssize_t n = ::read(fd, raw.data() + got, bytes - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    ::close(fd);
  }
  if (got < bytes) {  // no source of randomness: the time and the process, mixed
    uint64_t x = static_cast<uint64_t>(::time(nullptr)) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(::getpid());
    for (size_t i = got; i < bytes; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      raw[i] = static_cast<uint8_t>(x);
    }
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (uint8_t b : raw) out += {hex[b >> 4], hex[b & 15]};
  return out;
}

// The exact spelling wins; only without it is the directory searched ignoring case, so
// "ORDERS.DAT" finds "orders.dat". If several entries match, the first one the directory lists is
// taken. The result has the spelling on disk.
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

// Makes created, renamed or removed names last through a crash, which flushing the file alone does
// not promise. EINVAL is let pass: it comes from file systems that cannot flush a directory.
void syncDirectory(const std::string& dir) {
  const std::string path = dir.empty() ? std::string(".") : dir;
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw osError(ErrorKind::Open, path, "cannot open the directory", errno);
  if (::fsync(fd) != 0 && errno != EINVAL) {
    int err = errno;
    ::close(fd);
    throw osError(ErrorKind::Io, path, "cannot flush the directory to disk", err).retryable();
  }
  ::close(fd);
  writeFaults::other(FileEvent::Kind::SyncDirectory, path);
}

// False for a missing file too.
bool isWritable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

// A file already gone is false, not an error. Only the name goes at once; descriptors still open
// keep the data.
bool removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) {
    if (errno == ENOENT) return false;
    throw osError(ErrorKind::Io, path, "cannot remove the file", errno).retryable();
  }
  writeFaults::other(FileEvent::Kind::Remove, path);
  return true;
}

// The locks here are advisory: a program that asks for none can still write to a file we hold.
bool othersCanWriteHeldFiles() { return true; }

}  // namespace vorn::platform
