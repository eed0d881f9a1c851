// The verifying walk of an NTX index file's tree and free list (NtxIndex::verify).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/table/files/ntx_index.h"
#include "runtime/table/format/ntx_page.h"

namespace vorn::ntx {

// How the walk reads the file: the index's own page reader (each page checked
// as a page of the file and of its layout) and the link of a page on the free
// list (the page checked to lie inside the file).
struct TreeReader {
  std::function<std::shared_ptr<const Page>(uint32_t offset)> page;
  std::function<uint32_t(uint32_t offset)> nextFree;
};

// Walks the tree from the header's root and then the free list: no cycle, no
// page reached twice, no empty page below the root, leaves at one depth, keys in
// order (a unique index without equal keys), record numbers at most recordCount;
// free pages inside the file, none in the tree, none listed twice. Throws the
// damagedPage error of `fileName` at the first fault. The (key, recno) entries in
// order.
std::vector<NtxIndex::Entry> verifyTree(const TreeReader& read, const Header& header, const std::string& fileName,
                                        uint32_t recordCount);

}  // namespace vorn::ntx
