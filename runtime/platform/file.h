// Files, locks and directories: the only place where the table engine meets the
// operating system. Every failure is a RuntimeError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::platform {

class MappedFile;

class File {
 public:
  enum class Mode { ReadOnly, ReadWrite, CreateTruncate };

  // Opens `path`. Throws RuntimeError: NoFile when it does not exist, ReadOnly when
  // ReadWrite is refused for lack of permission (file or read-only file system), Open otherwise.
  // On Windows the open itself takes the file for this process alone (no sharing
  // with any other open, this process's own included): a ReadWrite open refused
  // because the file is open elsewhere returns a File that is not open, whose
  // tryLockExclusive() returns false and whose other operations throw Open.
  static File open(const std::string& path, Mode mode);

  File() = default;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();  // closes the descriptor, which releases the lock

  bool isOpen() const { return fd_ != -1; }
  const std::string& path() const { return path_; }
  // The last path component, for messages ("imerch.dbf").
  std::string name() const;

  uint64_t size() const;
  // Reads up to n bytes at offset; returns the number read (less only at end of file).
  size_t readAt(void* buf, size_t n, uint64_t offset) const;
  // Writes all n bytes at offset or throws (Io; canRetry, e.g. for a full disk).
  // A short write leaves the bytes past what was written as they were. While a
  // preview runs, a file opened ReadWrite and not diverted to its private copy
  // refuses every write and truncate (Io), so that no original is ever changed.
  void writeAt(const void* buf, size_t n, uint64_t offset);
  // The pieces one after the other from `offset`, as writeAt of their bytes
  // joined would write them, without joining them first where the system can
  // write from several buffers at once.
  struct Piece {
    const void* bytes;
    size_t n;
  };
  void writeGathered(const std::vector<Piece>& pieces, uint64_t offset);
  void truncate(uint64_t size);
  void sync();  // fsync: written data reach the disk (nothing to do for a private copy)

  // Exclusive lock on the whole file, shared by no other open file description:
  // two opens in one process exclude each other as two processes do. Both kinds
  // of lock are taken, the fcntl record lock (which lockf() also takes) and the
  // flock() lock, so that a holder of either keeps us out.
  // Returns false, without waiting and holding nothing, when another holder has it.
  bool tryLockExclusive();

  void close();

  // Private copies (see PreviewCopies): an unnamed temporary file holding this
  // file's bytes, made in the file's own directory when that file system allows
  // one, else in $TMPDIR or /var/tmp. It has no name in any directory, so it is
  // gone once its last descriptor closes, however the process ends. Named after
  // this file for messages. Throws Io naming this file when no copy can be made.
  // `place`, when given: a directory tried first (chosen for its room).
  File privateCopy(const std::string& place = {}) const;
  // From now on every read and write of this open file goes to `copy` (a copy
  // made by privateCopy, shared, not taken over); this file's own descriptor is
  // kept only for its lock, and closes with it.
  void divertTo(const File& copy);
  bool isDiverted() const { return heldFd_ != -1; }
  // The same text for every open of one file (device and inode; on Windows the
  // volume, the file index and the name).
  std::string identity() const;
  // Forgets the file's pages in the system's cache (after sync), so that the next
  // reads come from the disk. Only a hint: nothing happens where it is not offered.
  void dropCachedPages() const;

 private:
  friend class MappedFile;
  File(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  void refuseOriginalInPreview() const;
  // The pieces joined in one buffer, then one writeAt (Windows: the system has
  // no gathered write at an offset).
  void writeJoined(const std::vector<Piece>& pieces, uint64_t offset);
  intptr_t fd_ = -1;  // the descriptor; on Windows the HANDLE
  std::string path_;
  intptr_t heldFd_ = -1;  // the original's descriptor (HANDLE), kept for its lock, while fd_ is a private copy
  // Opened ReadWrite: while a preview runs, written only once diverted to its copy.
  bool previewGuard_ = false;
  std::vector<uint8_t> joined_;  // writeJoined's buffer
};

// The path of `name` in `dir`: the exact name when it exists, else the first
// directory entry that equals it ignoring ASCII case (files copied from DOS are
// often upper case). nullopt when neither exists.
std::optional<std::string> findFile(const std::string& dir, std::string_view name);

bool isDirectoryWritable(const std::string& dir);
// Flushes a directory's entries to disk (a file created in it stays after a crash).
// Throws Io naming the directory.
void syncDirectory(const std::string& dir);
// False when the file cannot be opened for writing: no permission, or a
// read-only file system (which holds for root too).
bool isWritable(const std::string& path);
// Removes a file; false when there was none. Throws Io naming it when it cannot be removed.
bool removeFile(const std::string& path);

// Who a directory is: its absolute path, and its device and inode (on Windows
// the volume's serial number and the directory's file index), 0 where the
// system gives none. Throws Io naming it when it cannot be found.
struct DirectoryIdentity {
  std::string path;
  uint64_t device = 0;
  uint64_t inode = 0;
};
DirectoryIdentity identifyDirectory(const std::string& dir);
// Makes `dir` the current directory (vorn -C DIR). nullopt when it is; else
// why not, in words ("there is no such directory", "it is not a directory").
std::optional<std::string> changeDirectory(const std::string& dir);
// The path made absolute against the current directory; as given when it is
// absolute already or empty.
std::string absolutePath(const std::string& path);

// Random bytes from the system's source of them, as hex digits (2 a byte).
std::string randomHex(size_t bytes);

// Whether another program can write a file this program holds open under its
// exclusive lock: on Linux the lock binds only programs that ask for it; on
// Windows the open itself shares the file with no one.
bool othersCanWriteHeldFiles();

}  // namespace vorn::platform
