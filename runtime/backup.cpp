#include "runtime/backup.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/backup_manifest.h"
#include "runtime/base/error.h"
#include "runtime/platform/path.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 1 << 20;

}  // namespace

Backup::Backup(std::string dir, std::string runId) : dir_(std::move(dir)), runId_(std::move(runId)) {
  std::error_code ec;
  const fs::path where = platform::fsPath(dir_);
  const fs::file_status status = fs::status(where, ec);
  if (fs::exists(status)) {
    if (!fs::is_directory(status))
      throw RuntimeError(ErrorKind::Open, "the backup directory is not a directory").inFile(dir_);
    if (!fs::is_empty(where, ec) || ec)
      throw RuntimeError(ErrorKind::Open, "the backup directory is not empty").inFile(dir_);
    return;
  }
  if (!fs::create_directories(where, ec) || ec)
    throw RuntimeError(ErrorKind::Open, "the backup directory cannot be made: " + ec.message()).inFile(dir_);
  madeDir_ = true;
}

Backup::~Backup() {
  if (finished_) return;
  std::error_code ec;
  for (Copied& c : files_) {
    c.original.close();
    fs::remove(platform::fsPath(c.copyPath), ec);
  }
  if (manifestBegun_) fs::remove(platform::fsPath(dir_) / kManifestName, ec);
  if (madeDir_) fs::remove(platform::fsPath(dir_), ec);
}

void Backup::copy(const std::string& path) {
  // Opened for writing only because that is what its exclusive lock takes; it is only read.
  platform::File original = platform::File::open(path, platform::File::Mode::ReadWrite);
  const std::string name = original.name();
  if (!original.tryLockExclusive()) {
    throw RuntimeError(ErrorKind::Open, "held by another program").inFile(name).retryable();
  }
  const std::string copyPath = platform::pathText(platform::fsPath(dir_) / platform::fsPath(name));
  files_.push_back(Copied{platform::File(), copyPath});
  platform::File copy = platform::File::open(copyPath, platform::File::Mode::CreateTruncate);
  // Before any byte is in it, the copy is made no more open to others than its
  // original (customer balances kept from other users stay so). A file system
  // without permissions (a FAT stick) keeps its own: the copy is made all the same.
  std::error_code ec;
  const fs::perms perms = fs::status(platform::fsPath(path), ec).permissions();
  if (!ec) fs::permissions(platform::fsPath(copyPath), perms & fs::perms::all, ec);
  std::vector<char> buffer(kChunk);
  const uint64_t size = original.size();
  FileSum sum{name, 0, 0};
  for (uint64_t at = 0; at < size;) {
    const size_t got = original.readAt(buffer.data(), buffer.size(), at);
    if (got == 0) break;
    copy.writeAt(buffer.data(), got, at);
    sum.crc = crc32(reinterpret_cast<const uint8_t*>(buffer.data()), got, sum.crc);
    at += got;
    sum.size = at;
  }
  copy.sync();
  copy.close();
  files_.back().original = std::move(original);
  sums_.push_back(std::move(sum));
}

// The data directory is the current one, named by its absolute path.
void Backup::writeManifest() {
  const BackupManifest manifest{runId_, platform::pathText(fs::current_path()), sums_};
  const std::string text = manifest.text();
  const std::string path = platform::pathText(platform::fsPath(dir_) / kManifestName);
  manifestBegun_ = true;
  platform::File file = platform::File::open(path, platform::File::Mode::CreateTruncate);
  file.writeAt(text.data(), text.size(), 0);
  file.sync();
  file.close();
  platform::syncDirectory(dir_);
}

void Backup::finish() {
  platform::syncDirectory(dir_);
  std::vector<char> a(kChunk);
  std::vector<char> b(kChunk);
  for (Copied& c : files_) {
    platform::File copy = platform::File::open(c.copyPath, platform::File::Mode::ReadOnly);
    copy.dropCachedPages();  // read back what the disk holds
    const std::string name = c.original.name();
    const uint64_t size = c.original.size();
    if (copy.size() != size) throw RuntimeError(ErrorKind::Io, "the copy in the backup has another size").inFile(name);
    for (uint64_t at = 0; at < size;) {
      const size_t n = c.original.readAt(a.data(), a.size(), at);
      if (n == 0) break;
      if (copy.readAt(b.data(), n, at) != n || std::memcmp(a.data(), b.data(), n) != 0)
        throw RuntimeError(ErrorKind::Io, "the copy in the backup differs from the file").inFile(name);
      at += n;
    }
  }
  writeManifest();
  finished_ = true;
  for (Copied& c : files_) c.original.close();
}

}  // namespace vorn
