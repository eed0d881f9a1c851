// The last step of closing a changed table: its indexes and the table flushed
// to disk, then their locks let go, in that order. WorkArea::close does it at
// once, or hands a ClosingTable to its FlushQueue to do on the flush thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "runtime/table/files/dbf_table.h"
#include "runtime/table/files/flush_queue.h"
#include "runtime/table/files/ntx_index.h"

namespace vorn {

// Syncs the indexes, flushes the table and releases its locks, then closes the
// indexes: everything reaches the disk before any lock is let go. Every step is
// tried; the first failure is thrown once all have been.
void flushAndRelease(DbfTable& table, std::vector<std::unique_ptr<NtxIndex>>& orders);

// A closed table and its indexes, flushed and released on the queue's thread.
class ClosingTable final : public FlushQueue::Job {
 public:
  ClosingTable(std::unique_ptr<DbfTable> table, std::vector<std::unique_ptr<NtxIndex>> orders,
               std::vector<std::string> paths)
      : table_(std::move(table)), orders_(std::move(orders)), paths_(std::move(paths)), name_(table_->fileName()) {}
  const std::vector<std::string>& paths() const override { return paths_; }
  const std::string& fileName() const override { return name_; }
  void run() override;

 private:
  std::unique_ptr<DbfTable> table_;
  std::vector<std::unique_ptr<NtxIndex>> orders_;
  std::vector<std::string> paths_;
  std::string name_;
};

}  // namespace vorn
