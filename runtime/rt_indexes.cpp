// The index files of the data directory that the run does not open (the retail
// system's own, over the tables the run changes), found by their headers: an
// index's key expression names the fields of its table.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/rt.h"
#include "runtime/table/format/dbf_header.h"
#include "runtime/table/format/key_expr.h"
#include "runtime/table/format/ntx_page.h"

namespace vorn {

namespace {

// The first `size` bytes of a file (fewer when it is shorter); empty when it cannot be read.
std::vector<uint8_t> headOf(const std::string& path, size_t size) {
  std::vector<uint8_t> bytes(size);
  std::ifstream in(platform::fsPath(path), std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// A table's fields as its header gives them; nullopt when it is not there or not a table.
std::optional<std::vector<FieldDesc>> fieldsOf(std::string_view table) {
  const std::optional<std::string> path = platform::findFile(".", std::string(table) + ".dbf");
  if (!path) return std::nullopt;
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(platform::fsPath(*path), ec);
  if (ec) return std::nullopt;
  try {
    const std::vector<uint8_t> fixed = headOf(*path, 32);
    if (fixed.size() < 32) return std::nullopt;
    const DbfHeader head = DbfHeader::decodeFixed(fixed.data());
    return DbfHeader::parse(headOf(*path, head.headerLength), size, *path).fields;
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

bool compiles(const std::string& expression, const std::vector<FieldDesc>& fields, std::string_view alias) {
  try {
    KeyExpr::compile(expression, fields, alias);
    return true;
  } catch (const RuntimeError&) {
    return false;
  }
}

// The fields the expression uses: those without which it no longer compiles.
std::vector<std::string> fieldsUsed(const std::string& expression, const std::vector<FieldDesc>& fields,
                                    std::string_view alias) {
  std::vector<std::string> used;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::vector<FieldDesc> without = fields;
    without.erase(without.begin() + static_cast<std::ptrdiff_t>(i));
    if (!compiles(expression, without, alias)) used.push_back(asciiLower(fields[i].name));
  }
  return used;
}

}  // namespace

std::vector<ext::OtherIndex> ext::OTHERINDEXES(const std::vector<std::string_view>& tables,
                                               const std::vector<std::string_view>& opened) {
  struct Table {
    std::string name;
    std::vector<FieldDesc> fields;
  };
  std::vector<Table> candidates;
  for (std::string_view table : tables)
    if (std::optional<std::vector<FieldDesc>> fields = fieldsOf(table)) candidates.push_back({std::string(table), *fields});

  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
    const std::string name = platform::pathText(entry.path().filename());
    const std::string stem = asciiLower(platform::pathText(entry.path().stem()));
    if (asciiLower(platform::pathText(entry.path().extension())) != ".ntx" || !entry.is_regular_file(ec)) continue;
    if (std::any_of(opened.begin(), opened.end(), [&](std::string_view o) { return asciiLower(std::string(o)) == stem; }))
      continue;
    files.push_back(name);
  }
  std::sort(files.begin(), files.end());

  std::vector<OtherIndex> found;
  for (const std::string& file : files) {
    ntx::Header header;
    const std::vector<uint8_t> page = headOf(file, ntx::kPageSize);
    if (page.size() < ntx::kPageSize) continue;
    std::copy(page.begin(), page.end(), header.bytes.begin());
    try {
      header.parse(file);
    } catch (const RuntimeError&) {
      continue;
    }
    // The table whose fields the key compiles against; of several (a key on
    // code alone), the one whose fields give the key size the header holds.
    const Table* over = nullptr;
    for (const Table& table : candidates) {
      try {
        const KeyExpr key = KeyExpr::compile(header.expression, table.fields, table.name);
        if (over == nullptr || key.length() == header.keySize) over = &table;
        if (key.length() == header.keySize) break;
      } catch (const RuntimeError&) {
      }
    }
    if (over != nullptr)
      found.push_back({file, header.expression, over->name, fieldsUsed(header.expression, over->fields, over->name)});
  }
  return found;
}

}  // namespace vorn
