#include "runtime/platform/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/write_faults.h"

namespace vorn::platform {

namespace {

// The smallest page size of the machines we run on: a block stored in one
// instruction never crosses a boundary of it, so the store cannot fault half way.
constexpr uint64_t kPageBytes = 4096;

// File systems that give a rewritten block new disk space: a store into a mapping
// of theirs can fail on a full disk, and fails as SIGBUS.
constexpr long kCopyOnWriteFileSystems[] = {
    0x9123683E,  // btrfs
    0x2FC12FC1,  // zfs
    0xCA451A4E,  // bcachefs
};

bool storesNeedNoNewSpace(int fd, uint64_t size) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) < size) return false;
  // Fewer allocated blocks than bytes: the file has holes, and a store into one allocates.
  if (static_cast<uint64_t>(st.st_blocks) * 512 < static_cast<uint64_t>(st.st_size)) return false;
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return false;
  for (long type : kCopyOnWriteFileSystems)
    if (static_cast<long>(fs.f_type) == type) return false;
  return true;
}

// ---------------------------------------------------------------- the fault handler
//
// Every live mapping has a slot, which is all the SIGBUS handler reads. A slot is
// filled before its mapping is used and emptied before it is unmapped; the handler
// runs on the thread that touched the page, so it never sees a slot half-filled.

struct Slot {
  std::atomic<uint8_t*> base{nullptr};
  std::atomic<uint64_t> length{0};
  std::atomic<std::atomic<uint64_t>*> covered{nullptr};  // the owner's size_
  std::atomic<bool> lost{false};
  // Claimed by the thread that fills the slot, given back last by the one that
  // empties it (a table's flush, and its unmap, may run on the flush thread).
  std::atomic<bool> inUse{false};
  char name[256] = {};  // written only by the slot's claimant, before base
};

constexpr int kSlots = 64;
Slot slots[kSlots];
struct sigaction previousBusAction {};
std::once_flag handlerInstalled;

extern "C" void onBusError(int signo, siginfo_t* info, void* context) {
  auto* at = static_cast<uint8_t*>(info->si_addr);
  for (Slot& slot : slots) {
    uint8_t* base = slot.base.load();
    const uint64_t length = slot.length.load();
    if (base == nullptr || at < base || at >= base + length || slot.lost.load()) continue;
    // The file was cut shorter. Zero-filled private memory in place of the whole
    // mapping: the touch goes on there, and nothing of it reaches the file.
    if (::mmap(base, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
               0) == MAP_FAILED)
      break;
    if (std::atomic<uint64_t>* covered = slot.covered.load()) covered->store(0);
    slot.lost.store(true);
    detail::lostMappings.fetch_add(1);
    return;
  }
  // Not a page of a mapped table: as if this handler were not there.
  if ((previousBusAction.sa_flags & SA_SIGINFO) != 0 && previousBusAction.sa_sigaction != nullptr) {
    previousBusAction.sa_sigaction(signo, info, context);
  } else if (previousBusAction.sa_handler != SIG_DFL && previousBusAction.sa_handler != SIG_IGN &&
             previousBusAction.sa_handler != nullptr) {
    previousBusAction.sa_handler(signo);
  } else {
    ::signal(SIGBUS, SIG_DFL);  // the fault comes again on return, and ends the process
  }
}

void installBusHandler() {
  std::call_once(handlerInstalled, [] {
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, &previousBusAction);
  });
}

int takeSlot(uint8_t* base, uint64_t length, const std::string& path) {
  for (int i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    bool free = false;
    if (!slot.inUse.compare_exchange_strong(free, true)) continue;
    const std::string name = fileNameOf(path);
    std::memset(slot.name, 0, sizeof slot.name);
    std::memcpy(slot.name, name.data(), std::min(name.size(), sizeof slot.name - 1));
    slot.lost.store(false);
    slot.covered.store(nullptr);
    slot.length.store(length);
    slot.base.store(base);
    return i;
  }
  return -1;
}

}  // namespace

std::atomic<int> detail::lostMappings{0};

std::optional<MappedFile> MappedFile::map(const File& file, uint64_t length) {
  if (!writeFaults::mappingAllowed() || length == 0 || !file.isOpen()) return std::nullopt;
  if (length > static_cast<uint64_t>(SIZE_MAX)) return std::nullopt;
  if (!storesNeedNoNewSpace(file.fd_, length)) return std::nullopt;
  installBusHandler();
  void* base = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ | PROT_WRITE, MAP_SHARED, file.fd_, 0);
  if (base == MAP_FAILED) return std::nullopt;
  const int slot = takeSlot(static_cast<uint8_t*>(base), length, file.path());
  if (slot < 0) {  // no slot: a fault could not be caught, so no mapping
    ::munmap(base, static_cast<size_t>(length));
    return std::nullopt;
  }
  MappedFile mapped(static_cast<uint8_t*>(base), length, slot, file.path());
  mapped.refusesStores_ = file.previewGuard_ && !file.isDiverted() && PreviewCopies::active();
  return mapped;
}

void MappedFile::store(uint64_t offset, const void* bytes, size_t n) {
  if (refusesStores_) throw RuntimeError(ErrorKind::Io, "a preview writes no data file").inFile(fileNameOf(path_));
  if (!covers(offset, n)) return;  // lost: its owner finds it so
  // Needing no new disk space (see map), a store cannot fail as a write can; the
  // seam may still fail it, as the tests fail every kind of write.
  const auto* in = static_cast<const uint8_t*>(bytes);
  for (size_t done = 0; done < n;) {
    const size_t chunk = writeFaults::allowed(n - done);
    if (chunk == 0)
      throw RuntimeError(ErrorKind::Io, std::string("write failed: ") + std::strerror(ENOSPC))
          .inFile(fileNameOf(path_))
          .withOsError(ENOSPC)
          .retryable();
    std::memcpy(base_ + offset + done, in + done, chunk);
    writeFaults::spent(chunk);
    writeFaults::wrote(path_, offset + done, in + done, chunk);
    done += chunk;
  }
  if (n > 0) writeFaults::completed(path_);
}

MappedFile::MappedFile(uint8_t* base, uint64_t length, int slot, std::string path)
    : base_(base), length_(length), size_(length), slot_(slot), path_(std::move(path)) {
  slots[slot_].covered.store(&size_);
}

// The fault handler sets the covered size of the object that now owns the mapping.
void MappedFile::followSlot() {
  if (slot_ >= 0) slots[slot_].covered.store(&size_);
}

MappedFile::~MappedFile() { unmap(); }

void MappedFile::unmap() {
  if (!base_) return;
  if (slot_ >= 0) {
    Slot& slot = slots[slot_];
    if (slot.lost.load()) detail::lostMappings.fetch_sub(1);
    slot.base.store(nullptr);  // the fault handler no longer looks at it
    slot.covered.store(nullptr);
    slot.length.store(0);
    slot.lost.store(false);
    slot.inUse.store(false);  // last: only now may another mapping take the slot
    slot_ = -1;
  }
  ::munmap(base_, static_cast<size_t>(length_));
  base_ = nullptr;
  length_ = 0;
  size_.store(0);
}

std::string lostMappingFile() {
  if (!anyMappingLost()) return {};
  for (const Slot& slot : slots)
    if (slot.base.load() != nullptr && slot.lost.load()) return slot.name;
  return {};
}

}  // namespace vorn::platform
