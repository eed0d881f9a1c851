// Files on Windows: one HANDLE per File, opened with no sharing so that the
// retail system, a second vorn or any other program cannot open a table while
// this process has it, and this process cannot open one another program has.
// Reads and writes at 64-bit offsets (tables past 2 GB in the 32-bit build);
// sync is FlushFileBuffers, which on a network share reaches the server's disk.
#include "runtime/platform/file.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/wide_text_win.h"
#include "runtime/platform/write_faults.h"

namespace vorn::platform {

namespace {

// ReadFile and WriteFile take a DWORD count; larger transfers go in pieces.
constexpr size_t kMaxTransfer = 1u << 30;

HANDLE handleOf(intptr_t fd) { return reinterpret_cast<HANDLE>(fd); }

std::string systemMessage(DWORD err) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                                 nullptr, err, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT),
                                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : "system error " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == ' ' || message.back() == '.')) message.pop_back();
  return message;
}

// The system's refusal of `what` on `path`, in the system's words.
RuntimeError osError(ErrorKind kind, const std::string& path, const std::string& what, DWORD err) {
  return RuntimeError(kind, what + ": " + systemMessage(err))
      .inFile(fileNameOf(path))
      .withOsError(static_cast<int>(err));
}

bool isSharingRefusal(DWORD err) { return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION; }

bool isDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

OVERLAPPED at(uint64_t offset) {
  OVERLAPPED where{};
  where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  where.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return where;
}

}  // namespace

File File::open(const std::string& path, Mode mode) {
  DWORD access = GENERIC_READ;
  DWORD disposition = OPEN_EXISTING;
  switch (mode) {
    case Mode::ReadOnly: break;
    case Mode::ReadWrite: access |= GENERIC_WRITE; break;
    case Mode::CreateTruncate:
      access |= GENERIC_WRITE;
      disposition = CREATE_ALWAYS;
      break;
  }
  // No sharing: while this handle is open, every other open of the file fails.
  HANDLE h = CreateFileW(wideText(path).c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (isSharingRefusal(err)) {
      if (mode == Mode::ReadWrite) return File(-1, path);  // another program has it: tryLockExclusive says so
      throw osError(ErrorKind::Open, path, "held by another process", err);
    }
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_INVALID_NAME)
      throw osError(ErrorKind::NoFile, path, "cannot open", err);
    if (isDirectory(path)) {
      throw RuntimeError(ErrorKind::Open, "not a regular file").inFile(fileNameOf(path));
    }
    if (mode != Mode::ReadOnly && (err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT))
      throw osError(ErrorKind::ReadOnly, path, "cannot be opened for writing", err);
    throw osError(ErrorKind::Open, path, "cannot open", err);
  }
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    throw RuntimeError(ErrorKind::Open, "not a regular file").inFile(fileNameOf(path));
  }
  File file(reinterpret_cast<intptr_t>(h), path);
  file.previewGuard_ = mode == Mode::ReadWrite;
  return file;
}

namespace {

// The operations of a File whose open was refused: the file is another program's.
[[noreturn]] void heldElsewhere(const std::string& path) {
  throw osError(ErrorKind::Open, path, "held by another process", ERROR_SHARING_VIOLATION);
}

}  // namespace

uint64_t File::size() const {
  if (!isOpen()) heldElsewhere(path_);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handleOf(fd_), &size))
    throw osError(ErrorKind::Io, path_, "cannot read the file size", GetLastError());
  return static_cast<uint64_t>(size.QuadPart);
}

size_t File::readAt(void* buf, size_t n, uint64_t offset) const {
  if (!isOpen()) heldElsewhere(path_);
  size_t done = 0;
  auto* out = static_cast<char*>(buf);
  while (done < n) {
    const DWORD chunk = static_cast<DWORD>(std::min(n - done, kMaxTransfer));
    OVERLAPPED where = at(offset + done);
    DWORD got = 0;
    if (!ReadFile(handleOf(fd_), out + done, chunk, &got, &where)) {
      const DWORD err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      throw osError(ErrorKind::Io, path_, "read failed", err).retryable();
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

void File::writeAt(const void* buf, size_t n, uint64_t offset) {
  if (!isOpen()) heldElsewhere(path_);
  refuseOriginalInPreview();
  size_t done = 0;
  const auto* in = static_cast<const char*>(buf);
  while (done < n) {
    const size_t chunk = writeFaults::allowed(std::min(n - done, kMaxTransfer));
    if (chunk == 0) throw osError(ErrorKind::Io, path_, "write failed", ERROR_DISK_FULL).retryable();
    OVERLAPPED where = at(offset + done);
    DWORD put = 0;
    if (!WriteFile(handleOf(fd_), in + done, static_cast<DWORD>(chunk), &put, &where))
      throw osError(ErrorKind::Io, path_, "write failed", GetLastError()).retryable();
    writeFaults::spent(put);
    writeFaults::wrote(path_, offset + done, in + done, put);
    done += put;
  }
  if (n > 0) writeFaults::completed(path_);
}


// WriteFileGather takes only whole pages of unbuffered files: the pieces are joined.
void File::writeGathered(const std::vector<Piece>& pieces, uint64_t offset) { writeJoined(pieces, offset); }

void File::truncate(uint64_t size) {
  if (!isOpen()) heldElsewhere(path_);
  refuseOriginalInPreview();
  // The file pointer serves only this: every read and write names its offset.
  // (SetFileInformationByHandle would need no pointer, but Windows XP lacks it.)
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(handleOf(fd_), end, nullptr, FILE_BEGIN) || !SetEndOfFile(handleOf(fd_)))
    throw osError(ErrorKind::Io, path_, "cannot set the file size", GetLastError()).retryable();
}

void File::sync() {
  if (!isOpen()) heldElsewhere(path_);
  if (isDiverted()) return;  // a private copy goes nowhere
  if (!writeFaults::syncAllowed(path_))
    throw osError(ErrorKind::Io, path_, "cannot flush to disk", ERROR_IO_DEVICE).retryable();
  if (!FlushFileBuffers(handleOf(fd_)))
    throw osError(ErrorKind::Io, path_, "cannot flush to disk", GetLastError()).retryable();
}

// The open took the file for this process alone; nobody else can have it now.
bool File::tryLockExclusive() { return isOpen(); }

void File::close() {
  if (isOpen()) {
    CloseHandle(handleOf(fd_));
    fd_ = -1;
  }
  if (heldFd_ != -1) {
    CloseHandle(handleOf(heldFd_));
    heldFd_ = -1;
  }
}

// The copy is a temporary file in the user's temporary folder, never in the data
// directory, opened for this process alone and deleted by the system when its
// last handle closes: also when the process is ended from outside.
File File::privateCopy(const std::string& place) const {
  if (!isOpen()) heldElsewhere(path_);
  const HANDLE from = handleOf(heldFd_ != -1 ? heldFd_ : fd_);
  wchar_t dir[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH)
    throw osError(ErrorKind::Io, path_, "no private copy can be made", GetLastError()).retryable();
  (void)place;  // the temporary folder is the one place here (previewCopyPlaces)
  static unsigned counter = 0;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring name = std::wstring(dir) + L"vorn-preview-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter) + L".tmp";
    h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (h == INVALID_HANDLE_VALUE) throw osError(ErrorKind::Io, path_, "no private copy can be made", err).retryable();
  File copy(reinterpret_cast<intptr_t>(h), path_);
  std::vector<char> buffer(1 << 20);
  for (uint64_t offset = 0;;) {
    OVERLAPPED where = at(offset);
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &where)) {
      err = GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      throw osError(ErrorKind::Io, path_, "no private copy can be made", err).retryable();
    }
    if (got == 0) break;
    OVERLAPPED to = at(offset);
    DWORD put = 0;
    if (!WriteFile(h, buffer.data(), got, &put, &to) || put != got)
      throw osError(ErrorKind::Io, path_, "no private copy can be made", GetLastError()).retryable();
    offset += got;
  }
  return copy;
}

void File::divertTo(const File& copy) {
  HANDLE dup = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handleOf(copy.fd_), GetCurrentProcess(), &dup, 0, FALSE,
                       DUPLICATE_SAME_ACCESS))
    throw osError(ErrorKind::Open, path_, "cannot open the private copy", GetLastError());
  if (heldFd_ != -1) {
    CloseHandle(handleOf(fd_));
  } else {
    heldFd_ = fd_;
  }
  fd_ = reinterpret_cast<intptr_t>(dup);
}

// Windows offers no way to drop one file's pages from its cache: a backup's
// copies are flushed (FlushFileBuffers) and read back, but the read may come
// from the cache rather than the disk.
void File::dropCachedPages() const {}

std::string File::identity() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handleOf(heldFd_ != -1 ? heldFd_ : fd_), &info))
    throw osError(ErrorKind::Io, path_, "cannot read the file's identity", GetLastError());
  // The 64-bit file index is not unique everywhere (ReFS has 128-bit ids, and a
  // server may give none): the name in its directory keeps two tables apart.
  return std::to_string(info.dwVolumeSerialNumber) + ":" + std::to_string(info.nFileIndexHigh) + ":" +
         std::to_string(info.nFileIndexLow) + ":" + asciiUpper(fileNameOf(path_));
}

DirectoryIdentity identifyDirectory(const std::string& dir) {
  DirectoryIdentity out;
  const std::wstring wide = wideText(dir.empty() ? std::string(".") : dir);
  std::vector<wchar_t> full(32768);
  const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (n == 0 || n >= full.size()) throw osError(ErrorKind::Io, dir, "cannot find the directory's path", GetLastError());
  out.path = utf8Text(std::wstring_view(full.data(), n));
  HANDLE h = CreateFileW(full.data(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(h, &info)) {
      out.device = info.dwVolumeSerialNumber;
      out.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    CloseHandle(h);
  }
  return out;
}

std::string randomHex(size_t bytes) {
  // The time, the process and the performance counter, mixed: what matters is
  // that two runs never share an id, not that it cannot be guessed.
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  uint64_t x = (static_cast<uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) * 0x9E3779B97F4A7C15ull ^
               static_cast<uint64_t>(counter.QuadPart) ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 40);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    const auto b = static_cast<uint8_t>(x >> 24);
    out += {hex[b >> 4], hex[b & 15]};
  }
  return out;
}

std::optional<std::string> findFile(const std::string& dir, std::string_view name) {
  const std::string base = dir.empty() ? std::string(".") : dir;
  // Windows compares names ignoring case itself; the entry gives the name as stored.
  if (name.find_first_of("*?") != std::string_view::npos) return std::nullopt;
  WIN32_FIND_DATAW entry{};
  HANDLE search = FindFirstFileW(wideText(base + "/" + std::string(name)).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> found;
  do {
    // The long name itself, not a match on an 8.3 short name.
    const std::string foundName = utf8Text(entry.cFileName);
    if (equalsIgnoreCase(foundName, name)) {
      found = base + "/" + foundName;
      break;
    }
  } while (FindNextFileW(search, &entry));
  FindClose(search);
  return found;
}

// A directory's read-only attribute does not keep files in it from being
// written; whether the files can be written is asked of each file.
bool isDirectoryWritable(const std::string& dir) { return isDirectory(dir.empty() ? "." : dir); }

bool isWritable(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wideText(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return false;
  HANDLE h = CreateFileW(wideText(path).c_str(), GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return isSharingRefusal(GetLastError());  // held, but not refused to us
  CloseHandle(h);
  return true;
}

// A file's directory entry reaches the disk with the file system's own log; a
// flush of the file (File::sync) is what a backup's copy needs.
void syncDirectory(const std::string&) {}

bool removeFile(const std::string& path) {
  if (!DeleteFileW(wideText(path).c_str())) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return false;
    throw osError(ErrorKind::Io, path, "cannot remove the file", err).retryable();
  }
  return true;
}

// Every table and index is opened with share mode 0: no other open succeeds while it is held.
bool othersCanWriteHeldFiles() { return false; }

}  // namespace vorn::platform
