// Writing the redo file: the run record first, then one batch record a flush.
#include "runtime/table/storage/redo_log.h"

#include "runtime/base/error.h"
#include "runtime/platform/path.h"

namespace vorn {

RedoLog::RedoLog(std::string directory) : directory_(std::move(directory)) {}

RunRecord newRunRecord(const std::string& directory, int64_t now) {
  RunRecord run;
  run.id = platform::randomHex(16);
  run.started = now;
  try {
    const platform::DirectoryIdentity who = platform::identifyDirectory(directory);
    run.directory = who.path;
    run.device = who.device;
    run.inode = who.inode;
  } catch (const RuntimeError&) {
    run.directory = directory;  // named as given: a check by path alone
  }
  return run;
}

void RedoLog::append(const std::vector<StagedFile*>& files) {
  BatchEncoder batch(record_, batches_ + 1, totals_);
  for (const StagedFile* file : files) {
    if (!file->hasStaged()) continue;
    batch.file(file->name(), file->sizeOnFile(), file->size());
    file->forEachChange([&](uint64_t offset, const uint8_t* after, const uint8_t* before, size_t n, size_t m) {
      batch.change(offset, after, before, n, m);
    });
  }
  batch.finish();

  if (!file_.isOpen() && !files.empty()) directory_ = platform::directoryOf(files.front()->path());
  if (!file_.isOpen()) {
    // Held while this run lives, so that another run started meanwhile does not
    // take it for one left behind. One this run kept (a batch it could not
    // write) is appended to, never made anew.
    if (std::optional<std::string> kept = platform::findFile(directory_, kRedoFileName)) {
      file_ = platform::File::open(*kept, platform::File::Mode::ReadWrite);
      (void)file_.tryLockExclusive();
      size_ = file_.size();
    } else {
      file_ = platform::File::open(directory_ + "/" + kRedoFileName, platform::File::Mode::CreateTruncate);
      (void)file_.tryLockExclusive();
      size_ = 0;
      ++generation_;
      made_ = true;
    }
  }
  // An empty file (made now, or its first write failed) begins with the run record.
  std::vector<uint8_t> head;
  if (size_ == 0) {
    if (run_.id.empty()) run_ = newRunRecord(directory_, 0);
    head = encodeRunRecord(run_, generation_);
  }
  const uint64_t at = size_;
  try {
    if (!head.empty()) {
      file_.writeAt(head.data(), head.size(), size_);
      size_ += head.size();
    }
    file_.writeAt(record_.data(), record_.size(), size_);
    file_.sync();
    if (made_) platform::syncDirectory(directory_);
    made_ = false;
  } catch (...) {
    // Whatever part of the record reached the file is cut off again where it can be;
    // a part left behind fails its check at the next start.
    try {
      file_.truncate(at);
    } catch (...) {
    }
    size_ = at;
    throw;
  }
  lastAt_ = size_;
  size_ += record_.size();
  ++batches_;
  if (record_.capacity() > (8u << 20)) std::vector<uint8_t>().swap(record_);
}

void RedoLog::dropLast() {
  if (!file_.isOpen() || lastAt_ >= size_) return;
  file_.truncate(lastAt_);
  file_.sync();
  size_ = lastAt_;
  --batches_;
}

void RedoLog::release() {
  file_.close();
  size_ = 0;
}

void RedoLog::remove() {
  if (!file_.isOpen()) return;
  file_.close();
  platform::removeFile(directory_ + "/" + kRedoFileName);
  platform::syncDirectory(directory_);
  size_ = 0;
}

std::optional<std::string> redoFileIn(const std::string& directory) {
  return platform::findFile(directory, kRedoFileName);
}

}  // namespace vorn
