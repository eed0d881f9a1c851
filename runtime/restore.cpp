#include "runtime/restore.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/replace_file.h"
#include "runtime/table/storage/redo_log.h"

namespace vorn {

namespace {

namespace fs = std::filesystem;

constexpr size_t kChunk = 1 << 20;
// A manifest names a few dozen files: anything far larger is not one.
constexpr uint64_t kManifestLimit = 1 << 20;

std::string inDirectory(const std::string& dir, const std::string& name) {
  return platform::pathText(platform::fsPath(dir) / platform::fsPath(name));
}

std::string readManifest(const std::string& backupDir) {
  const std::string path = inDirectory(backupDir, kManifestName);
  platform::File file;
  try {
    file = platform::File::open(path, platform::File::Mode::ReadOnly);
  } catch (RuntimeError& e) {
    if (e.kind == ErrorKind::NoFile)
      e.description = "the backup directory has no manifest: it is not a finished backup of vorn --backup";
    throw;
  }
  const uint64_t size = file.size();
  if (size > kManifestLimit)
    throw RuntimeError(ErrorKind::Corrupt, "the manifest is far too large to be one").inFile(kManifestName);
  std::string text(static_cast<size_t>(size), '\0');
  if (file.readAt(text.data(), text.size(), 0) != text.size())
    throw RuntimeError(ErrorKind::Io, "the manifest could not be read whole").inFile(kManifestName);
  return text;
}

// A directory's absolute path, as a backup's manifest names it ("/data", not "/data/.").
fs::path absoluteOf(const std::string& dir) {
  std::error_code ec;
  fs::path path = fs::absolute(platform::fsPath(dir), ec).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path;
}

// The directory a manifest names is this one: the same path, or the same
// directory reached by another one (a link, another spelling on Windows).
bool namesThisDirectory(const std::string& named, const std::string& dataDir) {
  const fs::path there = platform::fsPath(named).lexically_normal();
  if (absoluteOf(dataDir) == there) return true;
  std::error_code ec;
  return fs::equivalent(there, platform::fsPath(dataDir), ec) && !ec;
}

// The bytes of `file` from its start, CRC-32 worked out as they pass, each
// chunk handed to `use` (when given). Returns the size read and the CRC.
FileSum sumOf(const platform::File& file, const std::function<void(const char*, size_t, uint64_t)>& use = {}) {
  std::vector<char> buffer(kChunk);
  FileSum sum{file.name(), 0, 0};
  for (;;) {
    const size_t got = file.readAt(buffer.data(), buffer.size(), sum.size);
    if (got == 0) break;
    if (use) use(buffer.data(), got, sum.size);
    sum.crc = crc32(reinterpret_cast<const uint8_t*>(buffer.data()), got, sum.crc);
    sum.size += got;
  }
  return sum;
}

// A file of the backup as its manifest gives it, else why not.
void checkAgainstManifest(const FileSum& listed, const FileSum& found) {
  if (found.size != listed.size)
    throw RuntimeError(ErrorKind::Corrupt, "the backup's copy has " + std::to_string(found.size) +
                                               " bytes, the manifest says " + std::to_string(listed.size))
        .inFile(listed.name);
  if (found.crc != listed.crc)
    throw RuntimeError(ErrorKind::Corrupt, "the backup's copy differs from what the manifest says of it (CRC-32)")
        .inFile(listed.name);
}

// The temporary file a file is put back through: removed when dropped before
// it was put in place (a failure; a kill leaves it, for the next restore to write anew).
class Temporary {
 public:
  explicit Temporary(std::string path) : path_(std::move(path)) {}
  ~Temporary() {
    if (path_.empty()) return;
    try {
      platform::removeFile(path_);
    } catch (const RuntimeError&) {
      // left behind: the next restore writes it anew
    }
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  const std::string& path() const { return path_; }
  void placed() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

Restore::Restore(std::string backupDir, std::string dataDir)
    : backupDir_(std::move(backupDir)), dataDir_(std::move(dataDir)) {
  std::error_code ec;
  if (!fs::is_directory(platform::fsPath(backupDir_), ec))
    throw RuntimeError(ErrorKind::NoFile, "there is no directory of that name");
  manifest_ = BackupManifest::parse(readManifest(backupDir_));
  if (!namesThisDirectory(manifest_.directory, dataDir_)) {
    const std::string here = platform::pathText(absoluteOf(dataDir_));
    throw RuntimeError(ErrorKind::Argument, "the backup was made for the data directory " + manifest_.directory +
                                                ", not for this one (" + here + ")");
  }
  for (const FileSum& listed : manifest_.files) {
    platform::File copy;
    try {
      copy = platform::File::open(inDirectory(backupDir_, listed.name), platform::File::Mode::ReadOnly);
    } catch (RuntimeError& e) {
      if (e.kind == ErrorKind::NoFile) e.description = "the manifest names it, but the backup does not hold it";
      throw;
    }
    checkAgainstManifest(listed, sumOf(copy));
  }
}

std::optional<std::string> Restore::hold() {
  held_.clear();
  targets_.clear();
  for (const FileSum& listed : manifest_.files) {
    // The original as the data directory names it now (files copied from DOS
    // may have changed case); a new one under the backup's name where there is none.
    const std::optional<std::string> found = platform::findFile(dataDir_, listed.name);
    targets_.push_back(found ? *found : inDirectory(dataDir_, listed.name));
    if (!found) {
      held_.emplace_back();
      continue;
    }
    platform::File original = platform::File::open(*found, platform::File::Mode::ReadWrite);
    if (!original.tryLockExclusive()) {
      held_.clear();
      targets_.clear();
      return platform::fileNameOf(*found);
    }
    held_.push_back(std::move(original));
  }
  return std::nullopt;
}

void Restore::putBack(const std::function<void(const FileSum& file)>& progress) {
  if (held_.size() != manifest_.files.size())
    throw RuntimeError(ErrorKind::Argument, "the originals are not held").inFile(dataDir_);
  for (size_t i = 0; i < manifest_.files.size(); ++i) {
    putBackOne(manifest_.files[i], targets_[i], std::move(held_[i]));
    if (progress) progress(manifest_.files[i]);
  }
  held_.clear();
  targets_.clear();
}

void Restore::putBackOne(const FileSum& listed, const std::string& target, platform::File held) {
  const std::string source = inDirectory(backupDir_, listed.name);
  platform::File copy = platform::File::open(source, platform::File::Mode::ReadOnly);
  Temporary temporary(target + kTemporarySuffix);
  platform::File out = platform::File::open(temporary.path(), platform::File::Mode::CreateTruncate);
  const FileSum copied =
      sumOf(copy, [&out](const char* bytes, size_t n, uint64_t at) { out.writeAt(bytes, n, at); });
  try {
    checkAgainstManifest(listed, copied);
  } catch (RuntimeError& e) {
    e.description += ": it changed since it was checked";
    throw;
  }
  out.sync();
  out.close();
  platform::takeOwnerAndPermissionsOf(temporary.path(), held.isOpen() ? target : source);
  platform::replaceFile(temporary.path(), target, std::move(held));
  temporary.placed();
  platform::syncDirectory(dataDir_);
}

RedoFile Restore::dropRedoOfTheRun() {
  const std::optional<std::string> path = redoFileIn(dataDir_);
  if (!path) return {};
  const std::optional<RunRecord> run = redoRunIn(dataDir_);
  if (!run) return {RedoFile::Fate::Unreadable, {}};
  if (run->id != manifest_.runId) return {RedoFile::Fate::OtherRun, run->id};
  platform::removeFile(*path);
  platform::syncDirectory(dataDir_);
  return {RedoFile::Fate::Removed, run->id};
}

}  // namespace vorn
