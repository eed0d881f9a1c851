// An NTX index file opened for a table: its B-tree, its key expression and a cursor.
//
// The work area owns one NtxIndex per index in its order list and tells it about
// every record it writes: append -> insert(key, recno) after the record is in
// the table file; a changed key -> remove(old) then insert(new).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/format/field.h"
#include "runtime/table/storage/staged_file.h"

namespace vorn {

class NtxIndex {
 public:
  // Opens `path` read-write and locks it exclusively; reads and validates the
  // header (signature, sizes, key expression, root inside the file) and compiles
  // the key expression against the table's fields (`alias` may prefix field names).
  // Throws RuntimeError: NoFile, Open, ReadOnly, Corrupt, BadKey (naming the index
  // and the expression's text), or Open with "held by another process" when locked.
  static std::unique_ptr<NtxIndex> open(const std::string& path, const std::vector<FieldDesc>& fields,
                                        std::string_view alias);
  ~NtxIndex();  // closes the file, dropping a failure (close() reports it)
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  const std::string& fileName() const;    // "repcus.ntx"
  const std::string& expression() const;  // "STR(CUS)"
  uint16_t keySize() const;
  bool unique() const;

  // The key of a record's current values: the expression evaluated on the record
  // bytes, padded with blanks or cut to the key size.
  std::string keyOf(const uint8_t* record) const;

  // Cursor. Each returns the record number at the new position, 0 when there is none
  // (empty index, past the last key, or no key found).
  uint32_t first();
  uint32_t next();
  // First key in order that starts with `key` (compared over the key's own length,
  // cut to the key size); the cursor is left there. 0 when no key matches.
  uint32_t seek(std::string_view key);
  // Places the cursor on the entry (key, recno); false when the index has no such entry.
  bool position(std::string_view key, uint32_t recno);
  // The key at the cursor (empty when the cursor is on nothing).
  const std::string& currentKey() const;
  // The record number at the cursor (0 when the cursor is on nothing).
  uint32_t currentRecno() const;

  // Changes. Each leaves the file a valid tree at every moment a process could die:
  // pages a change needs are written before the page that makes them reachable.
  // Keys are padded with blanks or cut to the key size. Inserting an entry that is
  // there already, or a key a unique index has already, changes nothing; so does
  // removing an entry that is not there. After a change the cursor stays on its
  // entry: next() goes on from it.
  void insert(std::string_view key, uint32_t recno);
  void remove(std::string_view key, uint32_t recno);

  // fsync of the file, when changes were written to it: the last thing before
  // close() (the index is no longer mapped after it).
  void sync();
  // Writes what is staged (an index used on its own, without a WriteBatch),
  // flushes it and closes the file (releasing its lock).
  void close();
  // Its file, whose changes a WriteBatch writes.
  StagedFile& staged();
  // After the open unit of its file was taken back: the header and pages as staged now.
  void reload();

  // Walks the whole tree and checks its structure: page counts within the maximum,
  // slot offsets valid, child pages inside the file, no cycle, keys in order,
  // leaves at one depth, record numbers from 1 to recordCount. Throws Corrupt.
  // Returns the (key, recno) entries in order.
  struct Entry {
    std::string key;
    uint32_t recno;
  };
  // Pages on the free list are checked too: inside the file, no cycle, none in the tree.
  std::vector<Entry> verify(uint32_t recordCount);

 private:
  struct Impl;
  explicit NtxIndex(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
