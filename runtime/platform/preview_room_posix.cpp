/*
 * Lists candidate directories in order of preference; one that statvfs cannot query stays in the
 * list with its room unknown.
 */
#include "runtime/platform/preview_room.h"

#include <sys/statvfs.h>

#include <cstdlib>

namespace vorn::platform {

namespace {

std::optional<uint64_t> freeBytesIn(const std::string& dir) {
  struct statvfs fs {};
  if (::statvfs(dir.c_str(), &fs) != 0) return std::nullopt;
  // Widened before multiplying: 2000000 blocks of 4096 bytes give 8192000000, more than 32 bits
  // hold.
  return static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
}

}  // namespace

std::vector<CopyPlace> previewCopyPlaces() {
  std::vector<CopyPlace> places{{".", freeBytesIn("."), true}};
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) places.push_back({tmp, freeBytesIn(tmp), false});
  for (const char* dir : {"/var/tmp", "/tmp"}) places.push_back({dir, freeBytesIn(dir), false});
  return places;
}

}  // namespace vorn::platform
