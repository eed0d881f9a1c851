// On Windows tables are read and written through the file, never mapped. The
// data directory is often a network share: a mapped view of a file there is
// cached by this machine, the server sees its pages only when they are
// flushed, and a failing write back surfaces as an exception on a later touch
// instead of an error on the write. The 32-bit address space could not hold a
// large table's mapping either. The table engine's path for a file that cannot
// be mapped keeps every guarantee with plain reads and writes. With nothing
// mapped, no mapping can be lost either.
#include "runtime/platform/mapped_file.h"

namespace vorn::platform {

std::atomic<int> detail::lostMappings{0};

std::optional<MappedFile> MappedFile::map(const File&, uint64_t) { return std::nullopt; }

// No mapping, no fault handler to tell.
void MappedFile::followSlot() {}

MappedFile::~MappedFile() = default;


void MappedFile::store(uint64_t, const void*, size_t) {}

void MappedFile::unmap() {
  base_ = nullptr;
  length_ = 0;
  size_.store(0);
}

std::string lostMappingFile() { return {}; }

// Windows writes a closed file's cached bytes back on its own; the flush at close
// (FlushFileBuffers) is what counts, so there is nothing to start early.

}  // namespace vorn::platform
