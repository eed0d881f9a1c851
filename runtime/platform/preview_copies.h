// A preview: the run as it would go, with every table and index it opens read
// and written through a private copy, so that no byte of the data directory
// changes. The original is opened and locked exclusively as in a real run (its
// figures are those of a run started now); its bytes are then copied into an
// unnamed temporary file (File::privateCopy) and the open file is diverted to
// it. The copy lives as long as the preview, so a table closed and opened again
// by a later phase finds the changes of the earlier one. Nothing of a copy
// survives the process, however it ends: none has a name in any directory.
//
//   platform::PreviewCopies preview;   // while it lives, opens are diverted
//   ... the run ...
#pragma once

#include <map>
#include <string>

#include "runtime/platform/file.h"

namespace vorn::platform {

class PreviewCopies {
 public:
  // Starts the preview; only one at a time.
  PreviewCopies();
  // Ends it: every copy is closed and gone.
  ~PreviewCopies();
  PreviewCopies(const PreviewCopies&) = delete;
  PreviewCopies& operator=(const PreviewCopies&) = delete;

  // The preview now running, null when none.
  static PreviewCopies* active() { return active_; }

  // While a preview runs: diverts `file` (opened for writing and locked by the
  // caller) to the private copy of its file, made now on its first open. No
  // preview: nothing. Throws Io naming the file when no copy can be made.
  static void divert(File& file);

  // The directory the copies made from now on go to first (File::privateCopy),
  // chosen for its room; empty: the file's own file system first.
  static void preferPlace(std::string dir);

  // How many files have been copied so far.
  size_t copies() const { return copies_.size(); }

 private:
  static inline PreviewCopies* active_ = nullptr;
  std::map<std::string, File> copies_;  // by File::identity of the original
  std::string place_;
};

}  // namespace vorn::platform
