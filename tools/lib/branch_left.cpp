/*
 * Counts the records in six tables that still match a branch's selection. countBranchLeft runs one
 * TableScan after another: it looks up the fields it needs, then passes the live records to a
 * lambda that tests them and raises a count in the shared result. The customer scan has to come
 * before the three side tables, because it gathers the customer numbers they are matched against.
 * A table that fails adds a line to the shared problem list while the other scans still run, so a
 * non-empty list means a count may be too low.
 */
#include "tools/lib/branch_left.h"

#include <functional>
#include <optional>
#include <set>

#include "data/tables.h"
#include "runtime/base/error.h"
#include "runtime/base/text.h"
#include "runtime/platform/file.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/format/field.h"
#include "tools/lib/dbf_files.h"

namespace vorn::tools {

namespace {

// One table's live records, read in natural order.
class TableScan {
 public:
  TableScan(const std::string& dir, std::string_view table, std::vector<std::string>& problems)
      : file_(std::string(table) + ".dbf"), problems_(problems) {
    // A missing or unreadable file leaves reader_ empty, which turns field() and forEach() into
    // no-ops instead of ending the whole count.
    try {
      const std::optional<std::string> path = platform::findFile(dir, file_);
      if (!path) {
        problems_.push_back(file_ + ": missing");
        return;
      }
      reader_.emplace(*path);
    } catch (const RuntimeError& e) {
      problems_.push_back(file_ + ": " + e.description);
    }
  }

  // The field by name; nullptr (and a problem) when the table lacks it or could not be read.
  const FieldDesc* field(std::string_view name) {
    if (!reader_) return nullptr;
    const int i = findField(reader_->header().fields, name);
    if (i < 0) {
      problems_.push_back(file_ + ": no field " + std::string(name));
      // Dropping the reader makes later lookups return nullptr without another line, so a table
      // reports just its first missing field. It also invalidates pointers handed out earlier;
      // callers therefore test all their fields before using one.
      reader_.reset();
      return nullptr;
    }
    return &reader_->header().fields[static_cast<size_t>(i)];
  }

  // Calls `each` with every live record; a record that cannot be read ends the scan with a problem.
  void forEach(const std::function<void(const uint8_t*)>& each) {
    if (!reader_) return;
    try {
      // A RuntimeError thrown by the callback while it decodes a field is caught below too; what
      // was counted before it stays counted.
      while (const uint8_t* record = reader_->next()) {
        if (record[0] != dbf::kDeleted) each(record);
      }
    } catch (const RuntimeError& e) {
      problems_.push_back(file_ + ": record " + std::to_string(reader_->recno() + 1) + ": " + e.description);
    }
  }

 private:
  std::string file_;
  std::vector<std::string>& problems_;
  std::optional<DbfReader> reader_;
};

// The run keeps an item or stock line in the kept bin; bin 0 is no bin.
bool outsideKeptBin(double itemBin, double keptBin) { return itemBin == 0 || itemBin != keptBin; }

}  // namespace

BranchLeft countBranchLeft(const std::string& dir, std::string_view branch, double bin) {
  BranchLeft left;
  std::vector<std::string>& problems = left.problems;
  {
    TableScan imerch(dir, data::imerch, problems);
    const FieldDesc* loc = imerch.field(data::item::loc.name);
    const FieldDesc* inStock = imerch.field(data::item::in_stock.name);
    const FieldDesc* itemBin = imerch.field(data::item::bin.name);
    if (loc && inStock && itemBin) {
      imerch.forEach([&](const uint8_t* r) {
        const double itsBin = decodeNumber(*itemBin, r);
        // With bin 5 kept, an in-stock item in bin 7 or bin 0 is counted and one in bin 5 is not;
        // with bin 0 given, the bin excludes nothing.
        if (TRIM(decodeField(*loc, r).c()) == branch && decodeField(*inStock, r).l() && outsideKeptBin(itsBin, bin)) {
          ++left.items;
          ++left.itemBins[itsBin];
        }
      });
    }
  }
  {
    TableScan istock(dir, data::istock, problems);
    // The quantity field's name is built from the branch code, so a code istock has no field for
    // ends up as a problem line.
    const FieldDesc* qty = istock.field(data::item::qty.name(branch));
    const FieldDesc* lineBin = istock.field(data::item::bin.name);
    if (qty && lineBin) {
      istock.forEach([&](const uint8_t* r) {
        const double itsBin = decodeNumber(*lineBin, r);
        if (decodeNumber(*qty, r) != 0 && outsideKeptBin(itsBin, bin)) {
          ++left.stockLines;
          ++left.stockLineBins[itsBin];
        }
      });
    }
  }
  // The branch's customers: the balance phase takes those with a balance, the
  // sweep every one with a real number (above 0).
  std::set<double> customers;
  {
    TableScan customer(dir, data::customer, problems);
    const FieldDesc* cus = customer.field(data::cus::cus.name);
    const FieldDesc* home = customer.field(data::cus::branch.name);
    const FieldDesc* balance = customer.field(data::cus::balance.name);
    if (cus && home && balance) {
      customer.forEach([&](const uint8_t* r) {
        if (TRIM(decodeField(*home, r).c()) != branch) return;
        if (decodeNumber(*balance, r) != 0) ++left.customers;
        const double n = decodeNumber(*cus, r);
        // Collected whatever the balance is, since the side tables count records of customers
        // without a balance too.
        if (n > 0) customers.insert(n);
      });
    }
  }
  // Counts records, not customers: three open repairs of one customer add three. `open` receives
  // the field called `name` and decides whether a record still counts.
  auto sideTable = [&](std::string_view table, std::string_view name, auto open, uint64_t& count) {
    TableScan side(dir, table, problems);
    const FieldDesc* cus = side.field(data::side::cus.name);
    const FieldDesc* field = side.field(name);
    if (!cus || !field) return;
    side.forEach([&](const uint8_t* r) {
      if (customers.count(decodeNumber(*cus, r)) != 0 && open(*field, r)) ++count;
    });
  };
  sideTable(
      data::repairs, data::side::inv_no.name,
      [](const FieldDesc& invNo, const uint8_t* r) { return decodeNumber(invNo, r) > data::marker::repairCancelled; },
      left.repairs);
  sideTable(
      data::iappro, data::side::returned.name,
      [](const FieldDesc& returned, const uint8_t* r) { return !decodeField(returned, r).l(); }, left.appros);
  sideTable(
      data::cinstall, data::side::paid.name, [](const FieldDesc& paid, const uint8_t* r) { return !decodeField(paid, r).l(); },
      left.instalments);
  return left;
}

}  // namespace vorn::tools
