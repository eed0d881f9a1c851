// Completing a stopped run from its redo file, once the file has proved that it
// belongs to the tables as they are.
//
// What a place a batch changes may hold when the next run finds it: what some
// batch found there or left there. A stop part way through a batch's writes
// leaves some places as found and others as left, a power cut any mix of the
// batches since the files were last flushed to disk, and a write cut short a
// mix inside one change (past a file's end, zeros where a write was lost and a
// later one was not). Anything else was written by someone else after the
// stop, or the file is not the one the run wrote. Each file's size must lie
// between what the first batch found and what the last one left.
#include <algorithm>
#include <cstring>
#include <map>

#include "runtime/base/error.h"
#include "runtime/platform/path.h"
#include "runtime/platform/preview_copies.h"
#include "runtime/table/format/little_endian.h"
#include "runtime/table/storage/redo_log.h"

namespace vorn {

namespace {

constexpr const char* kWhatToDo =
    " Nothing has been changed and vorn.redo was kept. If a backup of the data was put back after the stopped "
    "run and used since, vorn.redo belongs to the data as they were before it: remove vorn.redo, then run vorn "
    "again. Otherwise put back the backup made before the stopped run (vorn --restore DIR) and run vorn again.";

[[noreturn]] void refuse(const std::string& file, const std::string& what) {
  RuntimeError e(ErrorKind::Corrupt, what);
  e.file = file;
  e.note = "Nothing has been changed; vorn.redo was kept.";
  throw e;
}

// Where an offset lies, in the words of the file's kind: a table's record or
// header, an index's page.
std::string placeOf(const std::string& name, const platform::File& file, uint64_t offset) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".dbf") == 0) {
    uint8_t head[12] = {};
    if (file.readAt(head, sizeof head, 0) == sizeof head) {
      const uint16_t headerLength = get16(head + 8), recordLength = get16(head + 10);
      if (offset < headerLength) return "its header";
      if (recordLength > 0) return "record " + std::to_string((offset - headerLength) / recordLength + 1);
    }
  }
  if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, ".ntx") == 0)
    return offset < 1024 ? std::string("its header page") : "the page at offset " + std::to_string(offset / 1024 * 1024);
  return "byte " + std::to_string(offset);
}

struct Held {
  platform::File file;
  uint64_t size = 0;
};

// A file's changes over all batches: the places they touch, and whether each
// byte there now holds what some batch found or left.
class FileCheck {
 public:
  void add(const RedoChange& change) { changes_.push_back(&change); }

  // The first offset that holds neither, nullopt when every one holds one of them.
  std::optional<uint64_t> firstStranger(const platform::File& file, uint64_t size) {
    // The places, joined where they meet, read a span at a time.
    std::vector<std::pair<uint64_t, uint64_t>> spans;  // [from, to) inside the file
    for (const RedoChange* c : changes_) {
      const uint64_t from = c->offset, to = std::min<uint64_t>(c->offset + c->after.size(), size);
      if (from < to) spans.emplace_back(from, to);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<uint64_t, uint64_t>> joined;
    for (const auto& s : spans) {
      constexpr uint64_t kGap = 64 << 10, kSpan = 4 << 20;
      if (!joined.empty() && s.first <= joined.back().second + kGap && s.second - joined.back().first <= kSpan)
        joined.back().second = std::max(joined.back().second, s.second);
      else
        joined.push_back(s);
    }
    std::vector<std::vector<uint8_t>> now(joined.size());
    std::vector<std::vector<uint8_t>> ok(joined.size());
    for (size_t i = 0; i < joined.size(); ++i) {
      now[i].resize(static_cast<size_t>(joined[i].second - joined[i].first));
      if (file.readAt(now[i].data(), now[i].size(), joined[i].first) < now[i].size()) return joined[i].first;
      ok[i].assign(now[i].size(), 0);
    }
    // Each change, with the span that holds it and where it ends inside the file.
    auto eachChange = [&](auto&& f) {
      for (const RedoChange* c : changes_) {
        const uint64_t end = std::min<uint64_t>(c->offset + c->after.size(), size);
        if (c->offset >= end) continue;
        const auto at = std::upper_bound(joined.begin(), joined.end(), std::make_pair(c->offset, UINT64_MAX));
        f(*c, static_cast<size_t>(at - joined.begin()) - 1, end);
      }
    };
    eachChange([&](const RedoChange& c, size_t i, uint64_t end) {
      const uint64_t base = joined[i].first;
      for (uint64_t p = c.offset; p < end; ++p) {
        const size_t j = static_cast<size_t>(p - c.offset);
        const uint8_t b = now[i][static_cast<size_t>(p - base)];
        // Past the file's end before the batch, a lost write leaves a hole of
        // zeros where a later one of the batch's writes reached the disk.
        const bool found = j < c.before.size() ? b == c.before[j] : b == 0;
        if (b == c.after[j] || found) ok[i][static_cast<size_t>(p - base)] = 1;
      }
    });
    // Every byte of a span lies in some change: the gaps joined in are not checked.
    std::optional<uint64_t> stranger;
    eachChange([&](const RedoChange& c, size_t i, uint64_t end) {
      for (uint64_t p = c.offset; p < end && !stranger; ++p)
        if (!ok[i][static_cast<size_t>(p - joined[i].first)]) stranger = p;
    });
    if (stranger) return stranger;
    return std::nullopt;
  }

 private:
  std::vector<const RedoChange*> changes_;
};

bool sameDirectory(const RunRecord& run, const platform::DirectoryIdentity& here) {
  if (run.device != 0 && run.inode != 0 && run.device == here.device && run.inode == here.inode) return true;
  return run.directory == here.path;
}

// Whether every file of the run's backup is in the directory as the backup holds it.
bool backupIsBack(const std::string& directory, const RunRecord& run) {
  if (run.backup.empty()) return false;
  std::vector<std::pair<platform::File, const FileSum*>> files;
  for (const FileSum& sum : run.backup) {
    const std::optional<std::string> path = platform::findFile(directory, sum.name);
    if (!path) return false;
    platform::File file = platform::File::open(*path, platform::File::Mode::ReadOnly);
    if (file.size() != sum.size) return false;
    files.emplace_back(std::move(file), &sum);
  }
  std::vector<uint8_t> buf(1 << 20);
  for (auto& [file, sum] : files) {
    uint32_t crc = 0;
    for (uint64_t at = 0; at < sum->size;) {
      const size_t n = file.readAt(buf.data(), buf.size(), at);
      if (n == 0) return false;
      crc = crc32(buf.data(), n, crc);
      at += n;
    }
    if (crc != sum->crc) return false;
  }
  return true;
}

// The tail's batch, cut short or damaged, reached the tables when a file grew
// past what it found, or a place it changes holds what it left there.
std::optional<std::string> tailReached(const std::map<std::string, Held>& files, const std::string& directory,
                                       const RedoBatch& tail) {
  for (const RedoFileChanges& f : tail.files) {
    const platform::File* file = nullptr;
    uint64_t size = 0;
    std::optional<platform::File> own;
    if (auto it = files.find(f.name); it != files.end()) {
      file = &it->second.file;
      size = it->second.size;
    } else if (f.name.find_first_of("/\\") == std::string::npos) {
      if (std::optional<std::string> path = platform::findFile(directory, f.name)) {
        own = platform::File::open(*path, platform::File::Mode::ReadOnly);
        file = &*own;
        size = own->size();
      }
    }
    if (!file) continue;
    if (size > f.sizeBefore) return f.name;
    for (const RedoChange& c : f.changes) {
      if (c.offset + c.after.size() > size) continue;
      if (c.before.size() == c.after.size() && c.before == c.after) continue;
      std::vector<uint8_t> now(c.after.size());
      if (file->readAt(now.data(), now.size(), c.offset) == now.size() && now == c.after) return f.name;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<RunRecord> redoRunIn(const std::string& directory) {
  const std::optional<std::string> path = redoFileIn(directory);
  if (!path) return std::nullopt;
  try {
    platform::File redo = platform::File::open(*path, platform::File::Mode::ReadOnly);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::min<uint64_t>(redo.size(), 1 << 20)));
    bytes.resize(redo.readAt(bytes.data(), bytes.size(), 0));
    // The run record comes first; what follows it need not be read.
    if (bytes.size() >= kRedoFrame) bytes.resize(std::min(bytes.size(), kRedoFrame + get32(bytes.data() + 8)));
    return decodeRedoFile(bytes).run;
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

namespace {

// The replay; `looking`: only the checks, on files opened to read, nothing
// written, locked or removed (what vorn-check asks).
std::optional<Recovery> replay(const std::string& directory, bool looking) {
  const std::optional<std::string> path = redoFileIn(directory);
  if (!path) return std::nullopt;
  // The run that writes a redo file holds it locked while it lives: one held
  // is a run under way (its tables are held too, and their opens say so), not
  // one to complete.
  platform::File redo =
      platform::File::open(*path, looking ? platform::File::Mode::ReadOnly : platform::File::Mode::ReadWrite);
  if (!looking && !redo.tryLockExclusive()) return std::nullopt;
  std::vector<uint8_t> bytes(static_cast<size_t>(redo.size()));
  bytes.resize(redo.readAt(bytes.data(), bytes.size(), 0));
  const RedoContents contents = decodeRedoFile(bytes);
  Recovery recovery;

  auto removeRedo = [&] {
    if (looking || platform::PreviewCopies::active()) return;
    redo.close();
    platform::removeFile(*path);
    platform::syncDirectory(directory);
  };

  if (bytes.empty()) {  // made, and nothing in it yet
    removeRedo();
    return recovery;
  }
  if (contents.damagedInside)
    refuse(kRedoFileName, std::string("vorn.redo is damaged: a record in it is not as it was written, and whole "
                                      "records follow it, so the stopped run's changes cannot be told.") +
                              kWhatToDo);
  if (!contents.run) {
    if (contents.version != 0 && contents.version != kRedoVersion)
      refuse(kRedoFileName, "vorn.redo was written by another version of vorn; run that version again in this "
                            "directory to complete it, then this one.");
    // No whole record at all (a damaged first record with whole ones after it
    // was refused above): the process died, or the power went, before the
    // file's first flush to disk, so before any of its batch reached a table.
    recovery.droppedTail = true;
    removeRedo();
    return recovery;
  }
  recovery.run = *contents.run;
  const RunRecord& run = recovery.run;

  // The directory the run worked in.
  const platform::DirectoryIdentity here = platform::identifyDirectory(directory);
  if (!sameDirectory(run, here))
    refuse(kRedoFileName, "vorn.redo was made by a run in another data directory (" + run.directory +
                              "), not in this one (" + here.path +
                              "): it does not belong to these tables. If it was copied "
                              "here, remove it from this directory; its own tables are completed by running vorn "
                              "there.");

  // Each file once, in the order the batches first name them.
  std::map<std::string, uint64_t> firstSize, lastSize;
  std::map<std::string, FileCheck> checks;
  for (const RedoBatch& batch : contents.batches) {
    for (const RedoFileChanges& f : batch.files) {
      if (f.name.empty() || f.name.find_first_of("/\\") != std::string::npos || f.name == "." || f.name == "..")
        refuse(kRedoFileName, "the redo file names a file outside the data directory: " + f.name);
      if (!firstSize.count(f.name)) {
        recovery.files.push_back(f.name);
        firstSize[f.name] = f.sizeBefore;
      }
      lastSize[f.name] = f.sizeAfter;
      FileCheck& check = checks[f.name];
      for (const RedoChange& c : f.changes) check.add(c);
    }
  }
  if (!contents.batches.empty()) recovery.totals = contents.batches.back().totals;
  recovery.batches = contents.batches.size();

  // The tables put back as the backup made for that run holds them: the run's
  // changes are not written onto them.
  if (backupIsBack(directory, run)) {
    recovery.backupPutBack = true;
    recovery.batches = 0;
    recovery.files.clear();
    removeRedo();
    return recovery;
  }

  std::map<std::string, Held> files;
  for (const std::string& name : recovery.files) {
    const std::optional<std::string> found = platform::findFile(directory, name);
    if (!found)
      throw RuntimeError(ErrorKind::NoFile, "the unfinished run's changes cannot be completed: " + name +
                                                " is not in the data directory")
          .inFile(name);
    platform::File file =
        platform::File::open(*found, looking ? platform::File::Mode::ReadOnly : platform::File::Mode::ReadWrite);
    if (!looking && !file.tryLockExclusive())
      throw RuntimeError(ErrorKind::Open, "the unfinished run's changes cannot be completed: another program holds " +
                                              name)
          .inFile(name)
          .retryable();
    if (!looking) platform::PreviewCopies::divert(file);
    const uint64_t size = file.size();
    if (size > lastSize[name])
      refuse(name, name + " has " + std::to_string(size) + " bytes, more than the " + std::to_string(lastSize[name]) +
                       " the stopped run left: another program added to it after the stop." + kWhatToDo);
    if (size < firstSize[name])
      refuse(name, name + " has " + std::to_string(size) + " bytes, fewer than the " +
                       std::to_string(firstSize[name]) +
                       " the stopped run found: it was cut short, or put back from an older copy." + kWhatToDo);
    if (std::optional<uint64_t> at = checks[name].firstStranger(file, size))
      refuse(name, placeOf(name, file, *at) + " of " + name + " (byte " + std::to_string(*at) +
                       ") holds what the stopped run neither found nor left there: another program wrote to it "
                       "after the stop, a backup was put back, or the file is from elsewhere." +
                       kWhatToDo);
    files.emplace(name, Held{std::move(file), size});
  }

  // A tail: only a last batch cut short whose changes are nowhere in the tables is dropped.
  if (contents.tail) {
    if (contents.tailBatch) {
      if (std::optional<std::string> reached = tailReached(files, directory, *contents.tailBatch))
        refuse(*reached, "the last batch of vorn.redo is cut short or damaged, and part of it is in " + *reached +
                             " already, so it can be neither completed nor dropped." + kWhatToDo);
    }
    recovery.droppedTail = true;
  }

  if (looking) return recovery;
  for (const RedoBatch& batch : contents.batches)
    for (const RedoFileChanges& f : batch.files)
      for (const RedoChange& c : f.changes)
        files.at(f.name).file.writeAt(c.after.data(), c.after.size(), c.offset);
  for (auto& [name, held] : files) held.file.sync();
  files.clear();
  removeRedo();
  return recovery;
}

}  // namespace

std::optional<Recovery> finishUnfinishedRun(const std::string& directory) { return replay(directory, false); }

bool redoHeldElsewhere(const std::string& directory) {
  const std::optional<std::string> path = redoFileIn(directory);
  if (!path) return false;
  try {
    platform::File redo = platform::File::open(*path, platform::File::Mode::ReadWrite);
    return !redo.tryLockExclusive();
  } catch (const RuntimeError& e) {
    return e.kind == ErrorKind::Open;
  }
}

std::optional<std::string> redoRefusalIn(const std::string& directory) {
  try {
    (void)replay(directory, true);
    return std::nullopt;
  } catch (const RuntimeError& e) {
    if (e.kind != ErrorKind::Corrupt) return std::nullopt;  // a file held or missing: the run says so
    return (e.file.empty() ? std::string() : e.file + ": ") + e.description;
  }
}

}  // namespace vorn
