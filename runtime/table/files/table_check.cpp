#include "runtime/table/files/table_check.h"

#include <span>
#include <utility>

#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/table/files/dbf_table.h"
#include "runtime/table/files/ntx_index.h"
#include "runtime/table/format/ntx_page.h"
#include "runtime/table/format/little_endian.h"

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

FilesForChecks::~FilesForChecks() = default;  // here, where DbfTable and NtxIndex are whole types

std::string FilesForChecks::writable(std::string_view file, const char* what) {
  if (const auto found = found_.find(file); found != found_.end()) return found->second;
  std::string path = findWritable(file, what);
  found_.emplace(std::string(file), path);
  return path;
}

DbfTable* FilesForChecks::table(const std::string& path) {
  if (const auto held = held_.tables.find(path); held != held_.tables.end()) return held->second.get();
  std::unique_ptr<DbfTable> table = DbfTable::open(path);
  if (!table) return nullptr;
  return held_.tables.emplace(path, std::move(table)).first->second.get();
}

NtxIndex& FilesForChecks::index(const std::string& path, const std::string& tablePath,
                                const std::vector<FieldDesc>& fields, std::string_view alias) {
  if (const auto held = held_.indexes.find(path); held != held_.indexes.end()) return *held->second.index;
  HeldIndex opened{tablePath, std::string(alias), NtxIndex::open(path, fields, alias)};
  return *held_.indexes.emplace(path, std::move(opened)).first->second.index;
}

namespace {

StagedFile* heldFile(FilesForChecks::Held& held, const std::string& path) {
  if (const auto t = held.tables.find(path); t != held.tables.end()) return &t->second->staged();
  if (const auto i = held.indexes.find(path); i != held.indexes.end()) return &i->second.index->staged();
  return nullptr;
}

}  // namespace

void FilesForChecks::settle(const std::string& path) {
  StagedFile* file = heldFile(held_, path);
  if (!file) return;
  // A cache of part of the file holds its end (read last): a phase reading
  // from the top gains nothing by it.
  size_t cached = 0;
  for (const auto& [_, table] : held_.tables) cached += table->staged().cachedBytes();
  for (const auto& [_, index] : held_.indexes) cached += index.index->staged().cachedBytes();
  if (cached > ReadCache::kBudget || file->cachedBytes() < file->size()) file->dropCache();
}

FilesForChecks::Held FilesForChecks::take() {
  auto trim = [](StagedFile& file) {
    if (file.cachedBytes() > ReadCache::kChunk && file.cachedBytes() < file.size()) file.dropCache();
  };
  for (auto& [_, table] : held_.tables) trim(table->staged());
  for (auto& [_, index] : held_.indexes) trim(index.index->staged());
  found_.clear();
  return std::exchange(held_, Held{});
}

void FilesForChecks::releaseAll() {
  found_.clear();
  // Dropped, not closed: a close that reports nothing for files nothing was written to.
  held_.indexes.clear();
  held_.tables.clear();
}

std::optional<std::vector<FieldDesc>> checkTableFiles(FilesForChecks& files, const std::string& tablePath,
                                                      const std::vector<std::string_view>& indexes,
                                                      std::string_view alias) {
  DbfTable* table = files.table(tablePath);
  if (!table) return std::nullopt;
  std::vector<FieldDesc> fields = table->fields();
  for (std::string_view index : indexes)
    files.index(files.writable(std::string(index) + ".ntx", "the index"), tablePath, fields, alias);
  return fields;
}

namespace {

// The keys of an NTX file's tree, counted page by page from the root: the
// count of every page reached. Stops past `most`; a page outside the file, a
// count over the page's maximum or more pages than the file holds (a cycle)
// is the Corrupt error naming the file.
uint64_t keysInTree(std::span<const uint8_t> file, const std::string& name, uint64_t most) {
  auto damaged = [&](const std::string& why) { return RuntimeError(ErrorKind::Corrupt, why).inFile(name); };
  if (file.size() < ntx::kPageSize) throw damaged("the index is shorter than its header");
  const uint8_t* header = file.data();
  const uint16_t itemSize = get16(header + ntx::kItemSizeOffset);
  const uint16_t maxKeys = get16(header + ntx::kMaxKeysOffset);
  std::vector<uint32_t> pages{get32(header + ntx::kRootOffset)};
  uint64_t keys = 0;
  size_t visited = 0;
  while (!pages.empty() && keys <= most) {
    const uint32_t at = pages.back();
    pages.pop_back();
    if (at < ntx::kPageSize || uint64_t(at) + ntx::kPageSize > file.size() || ++visited > file.size() / ntx::kPageSize)
      throw damaged("the index's tree leads to a page at offset " + std::to_string(at) + " it cannot hold");
    const uint8_t* page = file.data() + at;
    const uint16_t n = get16(page + ntx::kCountOffset);
    if (n > maxKeys) throw damaged("the index page at offset " + std::to_string(at) + " counts " + std::to_string(n) + " keys");
    for (unsigned k = 0; k <= n; ++k) {
      const uint16_t slot = get16(page + ntx::kSlotTableOffset + 2 * k);
      if (uint32_t(slot) + itemSize > ntx::kPageSize)
        throw damaged("the index page at offset " + std::to_string(at) + " has a slot outside it");
      if (const uint32_t child = get32(page + slot + ntx::kItemChildOffset); child != 0) pages.push_back(child);
    }
    keys += n;
  }
  return keys;
}

// The whole file as the index reads it (on Windows no second open of a held
// file succeeds): in place where its mapping holds it, else read into `copy`
// (through the read cache, which a phase reading the index then finds filled).
std::span<const uint8_t> bytesOf(NtxIndex& index, std::vector<uint8_t>& copy) {
  const StagedFile& file = index.staged();
  const size_t size = static_cast<size_t>(file.size());
  if (const uint8_t* mapped = file.mapped() ? file.view(0, size) : nullptr) return {mapped, size};
  copy.resize(size);
  if (file.readAt(copy.data(), size, 0) < size)
    throw RuntimeError(ErrorKind::Io, "the index cannot be read").inFile(index.fileName());
  return copy;
}

}  // namespace

bool checkIndexBelongs(FilesForChecks& files, const std::string& tablePath, std::string_view index,
                       std::string_view alias, bool lastKeyMayLack, bool readAgain) {
  DbfTable* table = files.table(tablePath);
  if (!table) return false;
  const std::string indexPath = files.writable(std::string(index) + ".ntx", "the index");
  NtxIndex& order = files.index(indexPath, tablePath, table->fields(), alias);
  const std::string name = order.fileName();
  const uint32_t records = table->recordCount();
  auto foreign = [&](const std::string& why) {
    return RuntimeError(ErrorKind::Corrupt, "the index " + name + " is not the index of " + table->fileName() +
                                                " as it stands: " + why + "; rebuild it with the retail system")
        .inFile(name);
  };
  // The keys, counted over the whole file read at once (where it is not
  // mapped, in long reads rather than a page at a time for the seeks below).
  std::vector<uint8_t> copy;
  const uint64_t keys = keysInTree(bytesOf(order, copy), name, records);
  // Runs of records spread over the table, the first and the last among them,
  // each under its own key: a few reads of a table the checks read no more of.
  // The last one's may be missing where the caller allows it (the retail
  // system stopped between appending that record and indexing it leaves it
  // so); from an index the run seeks in, it is a record no seek finds: a
  // repair the sweep would never cancel.
  constexpr uint32_t kRuns = 8, kRun = 8;
  bool lastMissing = false;
  for (uint32_t r = 0; r < kRuns; ++r) {
    const uint32_t first = records <= kRuns * kRun
                               ? 1 + r * kRun
                               : 1 + static_cast<uint32_t>(uint64_t(records - kRun) * r / (kRuns - 1));
    for (uint32_t recno = first; recno < first + kRun && recno <= records; ++recno) {
      const std::string key = order.keyOf(table->read(recno));
      if (order.position(key, recno)) continue;
      if (recno != records || !lastKeyMayLack)
        throw foreign("record " + std::to_string(recno) + " is not under its key \"" + key + "\"");
      lastMissing = true;
    }
  }
  // Every record has its key, deleted ones too.
  const uint64_t expected = lastMissing ? records - 1 : records;
  if (keys != expected) {
    throw foreign("it holds " + std::string(keys > records ? "more than " : "") + std::to_string(keys) +
                  " keys for the table's " + std::to_string(records) + " records");
  }
  if (!readAgain) order.staged().dropCache();
  files.settle(indexPath);
  return true;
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
