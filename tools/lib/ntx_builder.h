// A new NTX index file written in one pass from a table's records or from keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/format/field.h"

namespace vorn {

// Writes a new NTX file for tools and tests: keys are added in any order, sorted,
// and written bottom-up in one pass (not one insert per key). The key size is the
// expression's width; pages are filled to about three quarters. A unique index
// keeps the lowest record number of each key. The constructor throws BadKey for
// an expression the engine does not understand; finish() writes the file
// (CreateTruncate) and closes it.
class NtxBuilder {
 public:
  NtxBuilder(std::string path, std::string expression, const std::vector<FieldDesc>& fields,
             std::string_view alias = {}, bool unique = false);
  ~NtxBuilder();
  NtxBuilder(const NtxBuilder&) = delete;
  NtxBuilder& operator=(const NtxBuilder&) = delete;
  void add(const uint8_t* record, uint32_t recno);
  // A key given as text (padded with blanks or cut to the key size).
  void addKey(std::string_view key, uint32_t recno);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vorn
