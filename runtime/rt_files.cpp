// The contract's functions on the data directory's files as files: whether one
// is there, its shape, text appended to one, the room a preview needs, the
// backup, and whether a stop was asked for.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "runtime/backup.h"
#include "runtime/base/error.h"
#include "runtime/rt.h"
#include "runtime/runtime.h"
#include "runtime/table/cursor/work_areas.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/platform/preview_room.h"
#include "runtime/platform/signals.h"
#include "runtime/platform/text_file.h"

namespace vorn {

namespace {

WorkAreas& areas() { return Runtime::current().areas(); }

}  // namespace

bool FILE(std::string_view file) {
  return guarded("FILE", [&] { return platform::findFile(".", file).has_value(); });
}

bool ext::FILEWRITABLE(std::string_view path) { return platform::isWritable(std::string(path)); }

bool ext::DIRWRITABLE(std::string_view dir) { return platform::isDirectoryWritable(std::string(dir)); }

std::optional<std::string> ext::APPENDTEXT(std::string_view path, std::string_view text) {
  return platform::appendText(path, text);
}

std::string CURDIR() {
  std::error_code ec;
  return platform::pathText(std::filesystem::current_path(ec));
}

void ext::SETPREVIEW() { Runtime::current().startPreview(); }

FileShape ext::FILESHAPE(std::string_view file) {
  FileShape shape;
  const std::optional<std::string> path = platform::findFile(".", file);
  if (!path) return shape;
  std::error_code ec;
  shape.bytes = std::filesystem::file_size(*path, ec);
  if (ec) shape.bytes = 0;
  std::ifstream in(*path, std::ios::binary);
  uint8_t head[12] = {};
  if (in.read(reinterpret_cast<char*>(head), sizeof head)) {
    shape.records = static_cast<uint32_t>(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24);
    shape.recordLength = static_cast<uint16_t>(head[10] | head[11] << 8);
  }
  return shape;
}

namespace {

std::string megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

std::optional<std::string> ext::PREVIEWROOM(uint64_t bytes) {
  std::string free;
  for (const platform::CopyPlace& place : platform::previewCopyPlaces()) {
    if (place.freeBytes && *place.freeBytes >= bytes) {
      platform::PreviewCopies::preferPlace(place.own ? std::string() : place.dir);
      return std::nullopt;
    }
    free += (free.empty() ? "" : ", ") + (place.own ? std::string("the data directory's file system") : place.dir) +
            " " + (place.freeBytes ? megabytes(*place.freeBytes) : std::string("unknown"));
  }
  return "The preview needs about " + megabytes(bytes) + " for its private copies of the tables, and no place has " +
         "that much room (free: " + free + ").";
}

bool ext::STOPREQUESTED() { return platform::terminationRequests() > 0; }

std::optional<std::string> ext::BACKUPFILES(std::string_view dir, const std::vector<std::string>& files,
                                       const std::function<void(const std::string& file)>& progress) {
  std::string named{dir};
  areas().releaseParked();  // each file is opened by the copy
  try {
    WriteBatch& batch = areas().batch();
    Backup backup{std::string(dir), batch.runId()};
    for (const std::string& name : files) {
      // A missing file is left to the open that needs it.
      const std::optional<std::string> path = platform::findFile(".", name);
      if (!path) continue;
      named = name;
      progress(name);
      backup.copy(*path);
    }
    named = std::string(dir);
    progress("");
    backup.finish();
    // The run's redo file names the backup and its files' sums: a run that
    // finds the tables put back from it does not write this run's changes onto them.
    std::error_code ec;
    const std::filesystem::path where = std::filesystem::absolute(platform::fsPath(dir), ec);
    batch.setBackup(ec ? std::string(dir) : platform::pathText(where), backup.sums());
    return std::nullopt;
  } catch (const RuntimeError& e) {
    return (e.file.empty() ? named : e.file) + ": " + e.description;
  }
}

}  // namespace vorn
