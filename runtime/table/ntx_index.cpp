// NTX index files: open, cursor, changes and the bottom-up builder.
#include "runtime/table/ntx_index.h"

#include "runtime/error.h"

namespace vorn {

std::unique_ptr<NtxIndex> NtxIndex::open(const std::string& path, const std::vector<FieldDesc>&,
                                         std::string_view) {
  // Thrown for every path, so a caller gets an Open error naming the file and never a null index.
  throw RuntimeError(ErrorKind::Open, "index engine not implemented yet: " + path);
}

struct NtxBuilder::Impl {};

// The constructor always throws, so no NtxBuilder comes to exist and add and finish are never
// reached.
NtxBuilder::NtxBuilder(std::string path, std::string, const std::vector<FieldDesc>&, std::string_view, bool) {
  throw RuntimeError(ErrorKind::Open, "index builder not implemented yet: " + path);
}
NtxBuilder::~NtxBuilder() = default;
void NtxBuilder::add(const uint8_t*, uint32_t) {}
void NtxBuilder::finish() {}

}  // namespace vorn
