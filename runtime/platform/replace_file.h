// Putting a new file in the place of an existing one (restoring a backup), so
// that whenever the process stops (killed, a power cut) the name holds either
// the old file or the new one whole, never a mix of the two:
//
//   write and flush the new bytes to a file of the same directory,
//   takeOwnerAndPermissionsOf(replacement, target);
//   replaceFile(replacement, target, std::move(held));  // one step
//   syncDirectory(dir);                                 // the step on disk
#pragma once

#include <string>

#include "runtime/platform/file.h"

namespace vorn::platform {

// Gives the file at `path` (new, made by this program) the permissions of the
// file at `like`, and its owner and group as far as this program may give them
// (as root both; else the group, when it is one of this user's). Where the file
// system keeps none of these (a FAT stick), the file keeps its own: nothing
// fails. On Windows a new file takes its permissions from its directory, as the
// original did when it was made: nothing to do.
void takeOwnerAndPermissionsOf(const std::string& path, const std::string& like);

// Renames `replacement`, a file of the target's directory whose bytes are on
// disk, to `target`, replacing the file of that name in one step, and closes
// `held`: the target opened and locked exclusively by this program (not open
// when there is no target). The directory is not flushed (syncDirectory).
//
// On Linux the rename happens while the target is held: the lock goes with the
// old file, closed after. On Windows a file held without sharing cannot be
// replaced: it is closed first, then moved over (MoveFileEx, replacing, written
// through); another program opening it in that moment makes the move fail.
// Throws RuntimeError naming the target: Open when another program holds it, Io
// otherwise.
void replaceFile(const std::string& replacement, const std::string& target, File held);

}  // namespace vorn::platform
