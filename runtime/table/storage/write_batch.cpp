#include "runtime/table/storage/write_batch.h"

#include <algorithm>
#include <ctime>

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
  for (StagedFile* f : files_) f->endUnit();
}

bool WriteBatch::full() const {
  size_t memory = 0;
  for (const StagedFile* f : files_) memory += f->stagedMemory();
  return memory >= limit_;
}

void WriteBatch::letRedoGo() {
  for (StagedFile* f : files_) f->sync();
  log_.remove();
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
    const bool logging = !platform::PreviewCopies::active();
    log_.setTotals(unitTotals_);
    if (logging) log_.append(dirty);
    logged_ = true;
    // Right before the writes, so that nothing another program wrote before
    // them is overwritten.
    try {
      for (StagedFile* f : dirty) f->checkUnchanged();
    } catch (...) {
      // The batch's units span files: none of it may be written without the rest.
      refused_ = std::current_exception();
      logged_ = false;
      try {
        if (logging) log_.dropLast();
      } catch (const RuntimeError&) {
        // Left in the redo file: the next run finds the file changed and refuses it.
      }
      for (StagedFile* f : files_) f->discard();
      heap_.clear();
      throw;
    }
    if (logging) reachedTotals_ = unitTotals_;
  }
  for (StagedFile* f : dirty) f->apply();
  heap_.clear();
  logged_ = false;
  reachedTotals_ = unitTotals_;
}

RunRecord& WriteBatch::run() {
  RunRecord& run = log_.run();
  if (run.id.empty()) run = newRunRecord(directory_, static_cast<int64_t>(std::time(nullptr)));
  return run;
}

void WriteBatch::abandon() {
  if (logged_) kept_ = true;
  for (StagedFile* f : files_)
    if (!logged_ && f->hasStaged()) dropped_ = true;
  logged_ = false;
  for (StagedFile* f : files_) f->discard();
  heap_.clear();
}

void WriteBatch::finish(bool flushed) {
  if (!files_.empty()) return;
  if (!flushed || logged_ || kept_ || !unflushed_.empty()) {
    log_.release();
    return;
  }
  log_.remove();
}

}  // namespace vorn
