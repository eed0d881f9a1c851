/*
 * Closes the held target, moves the replacement over it, and sorts a failed move into an error
 * kind by its system code.
 */
#include "runtime/platform/replace_file.h"

#include <string>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/wide_text_win.h"

namespace vorn::platform {

void takeOwnerAndPermissionsOf(const std::string&, const std::string&) {}

void replaceFile(const std::string& replacement, const std::string& target, File held) {
  // From here the lock is gone, and a failed move does not bring it back.
  held.close();
  if (MoveFileExW(wideText(replacement).c_str(), wideText(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return;
  const DWORD err = GetLastError();
  // Unlike the error below, this one is not marked retryable.
  if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)
    throw RuntimeError(ErrorKind::Open, "held by another program")
        .inFile(fileNameOf(target))
        .withOsError(static_cast<int>(err));
  const char* why = err == ERROR_ACCESS_DENIED ? "access is denied" : "system error";
  // Error 5, for example, ends the text with "access is denied (5)".
  throw RuntimeError(ErrorKind::Io, std::string("cannot be put in place: ") + why + " (" + std::to_string(err) + ")")
      .inFile(fileNameOf(target))
      .withOsError(static_cast<int>(err))
      .retryable();
}

}  // namespace vorn::platform
