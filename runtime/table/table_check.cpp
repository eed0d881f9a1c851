/*
 * Tests table and index files, and values meant for their fields, without staging a change. Each
 * file check opens the table first, because an index is opened with that table's fields, and
 * reaches the index through the lookup that also demands write access. A table that cannot be
 * opened comes back as an empty or false result, while a missing, read-only or mismatched index is
 * thrown as a RuntimeError.
 */
#include "runtime/table/table_check.h"

#include "runtime/error.h"
#include "runtime/platform/file.h"
#include "runtime/table/dbf_table.h"
#include "runtime/table/ntx_index.h"

namespace vorn {

std::string findWritable(std::string_view file, const char* what) {
  const std::optional<std::string> path = platform::findFile(".", file);
  if (!path) {
    throw RuntimeError(ErrorKind::NoFile, std::string(what) + " " + std::string(file) + " does not exist")
        .inFile(std::string(file));
  }
  if (!platform::isWritable(*path)) {
    throw RuntimeError(ErrorKind::ReadOnly, "the file cannot be written (read-only file or file system)")
        .inFile(std::string(file))
        .retryable();
  }
  return *path;
}

// The index names come without their extension. The first index that fails ends the check by
// exception, so returned fields mean that every listed index opened.
std::optional<std::vector<FieldDesc>> checkTableFiles(const std::string& tablePath,
                                                      const std::vector<std::string_view>& indexes,
                                                      std::string_view alias) {
  std::unique_ptr<DbfTable> table = DbfTable::open(tablePath);
  if (!table) return std::nullopt;
  std::vector<FieldDesc> fields = table->fields();
  // Nothing is written to either: closing them writes nothing (no date, no flush).
  for (std::string_view index : indexes) {
    NtxIndex::open(findWritable(std::string(index) + ".ntx", "the index"), fields, alias)->close();
  }
  table->close(Date{});
  return fields;
}

// False means only that the table did not open; an index that does not match throws Corrupt
// instead.
bool checkIndexBelongs(const std::string& tablePath, std::string_view index, std::string_view alias) {
  std::unique_ptr<DbfTable> table = DbfTable::open(tablePath);
  if (!table) return false;
  const std::string indexFile = std::string(index) + ".ntx";
  std::unique_ptr<NtxIndex> order = NtxIndex::open(findWritable(indexFile, "the index"), table->fields(), alias);
  const uint32_t records = table->recordCount();
  auto foreign = [&](const std::string& why) {
    return RuntimeError(ErrorKind::Corrupt, "the index " + order->fileName() + " is not the index of " +
                                                table->fileName() + " as it stands: " + why +
                                                "; rebuild it with the retail system")
        .inFile(order->fileName());
  };
  // Every record has its key, deleted ones too. A count past the records is
  // enough to know (and keeps a damaged tree from being walked for ever).
  uint64_t keys = 0;
  // The 64-bit count can pass even the largest 32-bit record number, so the loop ends: with 10
  // records it stops at 11 keys.
  for (uint32_t r = order->first(); r != 0 && keys <= records; r = order->next()) ++keys;
  if (keys != records) {
    throw foreign("it holds " + std::string(keys > records ? "more than " : "") + std::to_string(keys) +
                  " keys for the table's " + std::to_string(records) + " records");
  }
  // Records spread over the table, the first and the last among them, each
  // under its own key.
  constexpr uint32_t kSample = 64;
  for (uint32_t i = 0; i < kSample && records > 0; ++i) {
    // With 1000 records, i = 0, 1 and 63 give records 1, 16 and 1000. Up to 64 records, each one
    // is tested, some repeatedly. The product needs 64 bits in large tables.
    const uint32_t recno = 1 + static_cast<uint32_t>(uint64_t(records - 1) * i / (kSample - 1));
    const std::string key = order->keyOf(table->read(recno));
    if (!order->position(key, recno)) throw foreign("record " + std::to_string(recno) + " is not under its key \"" + key + "\"");
  }
  order->close();
  table->close(Date{});
  return true;
}

// Stricter than WorkArea::put, which cuts long text silently. Trailing blanks count too: four
// characters ending in a blank are refused by a field of three.
void checkHoldsWhole(const FieldDesc& field, const Value& value) {
  if (field.type == 'C' && value.isCharacter() && value.c().size() > field.length) {
    throw RuntimeError(ErrorKind::NoFit, "the field " + field.name + " holds " + std::to_string(field.length) +
                                             " characters; \"" + value.c() + "\" needs " +
                                             std::to_string(value.c().size()) + " and would be cut")
        .inField(field.name)
        .withValue(value.describe());
  }
  checkFits(field, value);
}

}  // namespace vorn
