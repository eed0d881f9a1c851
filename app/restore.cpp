// RESTOREBACKUP: the backup checked against its manifest before anything is
// copied, every original held while it is replaced, then the redo file of the
// backup's run removed, each step told on standard output.
#include "app/restore.h"

#include <optional>

#include "runtime/base/error.h"
#include "runtime/base/exit_status.h"
#include "runtime/restore.h"
#include "runtime/table/storage/redo_log.h"

namespace vorn {

namespace {

// "imerch.dbf: why", or the reason alone where it names no file.
std::string reasonOf(const RuntimeError& e) {
  return e.file.empty() ? e.description : e.file + ": " + e.description;
}

std::string redoLine(const RedoFile& redo, const std::string& runId) {
  switch (redo.fate) {
    case RedoFile::Fate::None:
      return "No redo file (" + std::string(kRedoFileName) + ") was in the data directory.";
    case RedoFile::Fate::Removed:
      return "Removed " + std::string(kRedoFileName) + ", the redo file of the run the backup was made for (" +
             runId + ").";
    case RedoFile::Fate::OtherRun:
      return "Kept " + std::string(kRedoFileName) + ": it belongs to another run (" + redo.runId +
             ") than the one the backup was made for (" + runId + ").";
    case RedoFile::Fate::Unreadable:
      return "Kept " + std::string(kRedoFileName) + ": it cannot be read as a redo file.";
  }
  return {};
}

}  // namespace

int RESTOREBACKUP(const std::string& backupDir, std::ostream& out, std::ostream& err) {
  std::optional<Restore> restore;
  try {
    restore.emplace(backupDir, ".");
  } catch (const RuntimeError& e) {
    err << "vorn: the backup in " << backupDir << " was not restored, nothing was copied: " << reasonOf(e) << "\n";
    return kExitErrorHandler;
  }
  const BackupManifest& manifest = restore->manifest();
  try {
    if (const std::optional<std::string> held = restore->hold()) {
      err << "vorn: the backup in " << backupDir << " was not restored, nothing was copied: " << *held
          << " is held by another program; close it and run vorn --restore again\n";
      return kExitStopped;
    }
  } catch (const RuntimeError& e) {
    err << "vorn: the backup in " << backupDir << " was not restored, nothing was copied: " << reasonOf(e) << "\n";
    return kExitErrorHandler;
  }
  out << "Restoring the backup in " << backupDir << " (" << manifest.files.size() << " files, made for run "
      << manifest.runId << ") into " << manifest.directory << "\n";
  size_t done = 0;
  try {
    restore->putBack([&](const FileSum& file) {
      ++done;
      out << "  put back " << file.name << " (" << file.size << " bytes)\n" << std::flush;
    });
  } catch (const RuntimeError& e) {
    err << "vorn: the restore stopped after " << done << " of " << manifest.files.size()
        << " files: " << reasonOf(e) << "; the files not put back are as they were; run vorn --restore "
        << backupDir << " again once that is mended\n";
    return kExitErrorHandler;
  }
  out << "Every file of the backup is back in place (" << done << " files).\n";
  try {
    out << redoLine(restore->dropRedoOfTheRun(), manifest.runId) << "\n";
  } catch (const RuntimeError& e) {
    err << "vorn: every file of the backup is back, but " << kRedoFileName
        << " could not be removed: " << reasonOf(e) << "\n";
    return kExitErrorHandler;
  }
  return kExitNormal;
}

}  // namespace vorn
