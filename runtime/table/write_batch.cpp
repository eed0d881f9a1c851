#include "runtime/table/write_batch.h"

#include <algorithm>

#include "runtime/base/error.h"
#include "runtime/platform/preview_copies.h"

namespace vorn {

void WriteBatch::add(StagedFile& file) {
  file.setStaging(true);
  file.setHeap(&heap_);
  files_.push_back(&file);
}

void WriteBatch::remove(StagedFile& file) {
  files_.erase(std::remove(files_.begin(), files_.end(), &file), files_.end());
  file.setHeap(nullptr);  // flushed or given up: it holds no staged block
  // The refusal was of files now closed, never written again; new opens start afresh.
  if (files_.empty()) refused_ = nullptr;
}

void WriteBatch::endUnit() {
  size_t memory = 0;
  for (StagedFile* f : files_) {
    f->endUnit();
    memory += f->stagedMemory();
  }
  if (memory >= limit_) flush();
}

void WriteBatch::undoUnit() {
  for (StagedFile* f : files_) f->undoUnit();
}

void WriteBatch::flush() {
  if (refused_) std::rethrow_exception(refused_);
  std::vector<StagedFile*> dirty;
  for (StagedFile* f : files_)
    if (f->hasStaged()) dirty.push_back(f);
  if (dirty.empty()) return;
  if (!logged_) {
    try {
      for (StagedFile* f : dirty) f->checkUnchanged();
    } catch (...) {
      // The batch's units span files: none of it may be written without the rest.
      refused_ = std::current_exception();
      for (StagedFile* f : files_) f->discard();
      heap_.clear();
      throw;
    }
    if (!platform::PreviewCopies::active()) log_.append(dirty);
    logged_ = true;
  }
  for (StagedFile* f : dirty) f->apply();
  heap_.clear();
  logged_ = false;
}

void WriteBatch::abandon() {
  if (logged_) kept_ = true;
  logged_ = false;
  for (StagedFile* f : files_) f->discard();
  heap_.clear();
}

void WriteBatch::finish(bool flushed) {
  if (!files_.empty()) return;
  if (!flushed || logged_ || kept_) {
    log_.release();
    return;
  }
  log_.remove();
}

}  // namespace vorn
