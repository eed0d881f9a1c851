// BACKUPTABLES: before the first change, every file the chosen phases open is
// copied into the backup directory; copying those files back over the data
// directory gives it exactly as it was before the run.
#include <optional>
#include <string>
#include <vector>

#include "app/run.h"
#include "data/tables.h"
#include "runtime/rt.h"

namespace vorn {

namespace {

// The files of the tables and indexes the chosen phases open, as CHECKFILES
// checks them: each table with its memo file (where it has one) and its indexes.
// The phases read and write a table's records only; its memo file goes with it
// so that table and memo are restored as one.
std::vector<std::string> FilesOfTheChosenPhases(const RunParameters& p) {
  std::vector<std::string> files;
  for (const PhaseTable& t : TablesOfTheChosenPhases(p)) {
    files.push_back(std::string(t.table) + ".dbf");
    files.push_back(std::string(t.table) + ".dbt");
    for (data::Name index : t.indexes) files.push_back(std::string(index) + ".ntx");
  }
  return files;
}

// Row 23 names the file being copied, drawn at once: a big table takes a while.
void Progress(const std::string& text) {
  DEVPOS(23, 1);
  DEVOUT(text.size() < 78 ? text + std::string(78 - text.size(), ' ') : text.substr(0, 78));
  ext::DEVFLUSH();
}

}  // namespace

void BACKUPTABLES(const RunParameters& params, const std::string& backupDir) {
  Procedure p("BACKUPTABLES");
  const std::optional<std::string> failure =
      ext::BACKUPFILES(backupDir, FilesOfTheChosenPhases(params), [&](const std::string& file) {
        Progress(file.empty() ? "Checking the backup in " + backupDir : "Backing up " + file + " into " + backupDir);
      });
  if (failure) {
    DBCLOSEALL();
    ALERT("The backup could not be made, nothing has been changed.;" + *failure);
    _QUIT();
  }
  Progress("");
}

}  // namespace vorn
