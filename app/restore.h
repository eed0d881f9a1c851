// vorn --restore DIR: a backup made by --backup put back into the data
// directory (the current one), without a screen.
#pragma once

#include <ostream>
#include <string>

namespace vorn {

// Checks the backup in `backupDir` whole, then puts every file of it back and
// removes the redo file of the run it was made for. What it did goes to `out`,
// one line a step; a refusal or a failure is one line on `err`. Returns the exit
// status: 0 done; 1 refused before any copy (no manifest, a damaged one, a file
// missing or changed, another data directory) or stopped by a failure (the
// files put back so far named; running it again finishes the job); 2 refused
// because another program holds a file of the data directory.
int RESTOREBACKUP(const std::string& backupDir, std::ostream& out, std::ostream& err);

}  // namespace vorn
