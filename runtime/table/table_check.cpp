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
