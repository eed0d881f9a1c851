#include "runtime/platform/preview_room.h"

#include "runtime/platform/wide_text_win.h"

namespace vorn::platform {

// The user's temporary folder, in wide characters (a user name outside the
// ANSI code page), and the room left on its volume.
std::vector<CopyPlace> previewCopyPlaces() {
  wchar_t dir[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, dir);
  if (n == 0 || n > MAX_PATH) return {};
  ULARGE_INTEGER available{};
  std::optional<uint64_t> freeBytes;
  if (GetDiskFreeSpaceExW(dir, &available, nullptr, nullptr)) freeBytes = available.QuadPart;
  return {{utf8Text(dir), freeBytes, false}};
}

}  // namespace vorn::platform
