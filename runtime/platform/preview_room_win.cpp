#include "runtime/platform/preview_room.h"

#include <windows.h>

namespace vorn::platform {

std::vector<CopyPlace> previewCopyPlaces() {
  char dir[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathA(sizeof dir, dir);
  if (n == 0 || n > MAX_PATH) return {};
  ULARGE_INTEGER available{};
  std::optional<uint64_t> freeBytes;
  if (GetDiskFreeSpaceExA(dir, &available, nullptr, nullptr)) freeBytes = available.QuadPart;
  return {{dir, freeBytes, false}};
}

}  // namespace vorn::platform
