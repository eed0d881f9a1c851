// Files, locks and directories: the only place where the table engine meets the
// operating system. Every failure is a RuntimeError naming the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
  // A short write leaves the bytes past what was written as they were.
  void writeAt(const void* buf, size_t n, uint64_t offset);
  void truncate(uint64_t size);
  void sync();  // fsync: written data reach the disk

  // Exclusive lock on the whole file, shared by no other open file description:
  // two opens in one process exclude each other as two processes do.
  // Returns false, without waiting, when another holder has it.
  bool tryLockExclusive();

  void close();

 private:
  friend class MappedFile;
  File(intptr_t fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  intptr_t fd_ = -1;  // the descriptor; on Windows the HANDLE
  std::string path_;
};

// The path of `name` in `dir`: the exact name when it exists, else the first
// directory entry that equals it ignoring ASCII case (files copied from DOS are
// often upper case). nullopt when neither exists.
std::optional<std::string> findFile(const std::string& dir, std::string_view name);

bool isDirectoryWritable(const std::string& dir);
// False when the file cannot be opened for writing: no permission, or a
// read-only file system (which holds for root too).
bool isWritable(const std::string& path);

// Write-fault injection for tests of a full disk: after `bytesLeft` more bytes
// have been written through File::writeAt (any file), writes fail with ENOSPC.
// A negative value turns it off. Off by default.
void setWriteBudgetForTests(int64_t bytesLeft);

}  // namespace vorn::platform
