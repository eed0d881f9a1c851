// Where a preview's private copies can go, with the room there: the places
// File::privateCopy tries, in its order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorn::platform {

struct CopyPlace {
  std::string dir;                    // "." for the data directory's own file system
  std::optional<uint64_t> freeBytes;  // what a program may still write there; nullopt: unknown
  bool own = false;                   // the data directory's file system (no name is ever made there)
};

// Linux: the data directory's file system, then $TMPDIR, /var/tmp, /tmp.
// Windows: the user's temporary folder.
std::vector<CopyPlace> previewCopyPlaces();

}  // namespace vorn::platform
