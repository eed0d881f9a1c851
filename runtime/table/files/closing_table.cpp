/*
 * Carries a closing through to its end despite failures, holding the first exception back until
 * the files have been let go.
 */
#include "runtime/table/files/closing_table.h"

#include <exception>

namespace vorn {

void flushAndRelease(DbfTable& table, std::vector<std::unique_ptr<NtxIndex>>& orders) {
  std::exception_ptr first;
  auto attempt = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  // close() below syncs too, but by then the table's lock is gone.
  for (auto& order : orders) attempt([&] { order->sync(); });
  attempt([&] { table.flushAndRelease(); });
  for (auto& order : orders) attempt([&] { order->close(); });
  if (first) std::rethrow_exception(first);
}

void ClosingTable::run() {
  std::exception_ptr failure;
  try {
    flushAndRelease(*table_, orders_);
  } catch (...) {
    failure = std::current_exception();
  }
  // Indexes and table are destroyed before the rethrow, after a failed flush too.
  orders_.clear();
  table_.reset();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vorn
