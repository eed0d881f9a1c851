/*
 * Readies a replacement file with the old one's group, mode and, for root, owner, then swaps it in
 * with a single rename.
 */
#include "runtime/platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"

namespace vorn::platform {

void takeOwnerAndPermissionsOf(const std::string& path, const std::string& like) {
  struct stat st {};
  // When `like` cannot be read, `path` keeps the attributes it was created with.
  if (::stat(like.c_str(), &st) != 0) return;
  // The owner first: a change of owner may clear the set-id bits the mode then sets.
  const uid_t owner = ::geteuid() == 0 ? st.st_uid : static_cast<uid_t>(-1);
  // An id of -1 leaves the owner unchanged, so root's failed full change falls back to the group
  // alone.
  if (::chown(path.c_str(), owner, st.st_gid) != 0 && owner != static_cast<uid_t>(-1))
    (void)::chown(path.c_str(), static_cast<uid_t>(-1), st.st_gid);
  (void)::chmod(path.c_str(), st.st_mode & 07777);
}

void replaceFile(const std::string& replacement, const std::string& target, File held) {
  if (::rename(replacement.c_str(), target.c_str()) != 0) {
    // Saved first, because building the message may change errno.
    const int err = errno;
    throw RuntimeError(ErrorKind::Io, std::string("cannot be put in place: ") + std::strerror(err))
        .inFile(fileNameOf(target))
        .withOsError(err)
        .retryable();
  }
  held.close();
}

}  // namespace vorn::platform
