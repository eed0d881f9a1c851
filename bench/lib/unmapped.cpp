// Preloaded into vorn for a measurement of the engine without its table mappings:
// every shared mapping of a file fails (ENODEV), so each table is read and written
// through the file, as where it cannot be mapped. Anonymous and private mappings
// (the allocator, the loader) are made as usual.
//
//   LD_PRELOAD=.../libvorn_bench_unmapped.so vorn ...
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

extern "C" {

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (fd >= 0 && (flags & MAP_SHARED) != 0) {
    errno = ENODEV;
    return MAP_FAILED;
  }
  return reinterpret_cast<void*>(::syscall(SYS_mmap, addr, length, prot, flags, fd, offset));
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, length, prot, flags, fd, offset);
}
}
