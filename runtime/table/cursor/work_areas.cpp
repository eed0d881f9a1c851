#include "runtime/table/cursor/work_areas.h"

#include <algorithm>

#include "runtime/base/ascii.h"
#include "runtime/base/error.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/table/cursor/trimmed.h"

namespace vorn {

namespace {

using platform::withExtension;

std::string locate(const std::string& fileName, const char* what) {
  const std::string base = platform::fileNameOf(fileName);
  if (auto path = platform::findFile(platform::directoryOf(fileName), base)) return *path;
  throw RuntimeError(ErrorKind::NoFile, std::string(what) + " " + base + " does not exist").inFile(base);
}

}  // namespace

WorkAreas::WorkAreas(const Settings& settings, Clock& clock) : settings_(settings), clock_(clock) {
  for (int i = 1; i <= kCount; ++i) areas_.push_back(std::make_unique<WorkArea>(i, settings_, clock_, batch_));
}

WorkAreas::~WorkAreas() {
  try {
    closeAll(true);
  } catch (...) {
  }
}

void WorkAreas::noSuchArea(int number) {
  throw RuntimeError(ErrorKind::Argument, "work area " + std::to_string(number) + " does not exist (1 to 5)");
}

void WorkAreas::select(int number) {
  WorkArea& target = area(number);
  if (number != selected_) {
    WorkArea& left = current();
    try {
      left.commit();
    } catch (RuntimeError& e) {
      // The moment is the selection; what failed is the record of the area left.
      if (e.operation.empty())
        e.operation = std::string(left.hasPending() ? "appending record " : "writing record ") +
                      std::to_string(left.recno()) + " of " + left.fileName() + " and its keys";
      throw;
    }
  }
  selected_ = target.number();
}

WorkArea* WorkAreas::findAlias(std::string_view alias) {
  alias = trimmedName(alias);
  for (auto& a : areas_)
    if (a->used() && equalsIgnoreCase(a->alias(), alias)) return a.get();
  return nullptr;
}

WorkArea& WorkAreas::byAlias(std::string_view alias) {
  if (WorkArea* a = findAlias(alias)) return *a;
  throw RuntimeError(ErrorKind::NoRecord, "no table with the alias " + std::string(alias) + " is open");
}

void WorkAreas::setBackgroundFlush(bool on) {
  for (auto& a : areas_) a->setFlushQueue(on ? &flushes_ : nullptr);
}

bool WorkAreas::use(std::string_view name, std::string_view alias) {
  netErr_ = false;
  WorkArea& target = current();
  target.close(false);
  flushes_.rethrowFailure();
  std::string fileName = withExtension(trimmedName(name), ".dbf");
  std::string path = locate(fileName, "the table");
  std::string aliasName(trimmedName(alias));
  if (aliasName.empty()) {
    aliasName = platform::fileNameOf(trimmedName(name));
    size_t dot = aliasName.find_last_of('.');
    if (dot != std::string::npos && dot > 0) aliasName.resize(dot);
  }
  if (WorkArea* other = findAlias(aliasName)) {
    throw RuntimeError(ErrorKind::Argument,
                       "the alias " + aliasName + " is already in use in work area " + std::to_string(other->number()))
        .inFile(platform::fileNameOf(fileName));
  }
  flushes_.waitFor(path);  // its flush from an earlier close holds its lock
  std::unique_ptr<DbfTable> parked;
  if (const auto found = parked_.tables.find(path); found != parked_.tables.end()) {
    parked = std::move(found->second);
    parked_.tables.erase(found);
  }
  if (!target.open(path, aliasName, std::move(parked))) {
    netErr_ = true;
    return false;
  }
  return true;
}

void WorkAreas::addOrder(std::string_view name) {
  WorkArea& target = current();
  if (!target.used()) {
    throw RuntimeError(ErrorKind::NoRecord, "no table is open in work area " + std::to_string(target.number()));
  }
  const std::string path = locate(withExtension(trimmedName(name), ".ntx"), "the index");
  flushes_.waitFor(path);
  std::unique_ptr<NtxIndex> parked;
  if (const auto found = parked_.indexes.find(path); found != parked_.indexes.end()) {
    const FilesForChecks::HeldIndex& held = found->second;
    if (held.tablePath == target.tablePath() && equalsIgnoreCase(held.alias, target.alias()))
      parked = std::move(found->second.index);
    parked_.indexes.erase(found);  // over another table or alias: opened anew
  }
  target.addOrder(path, std::move(parked));
}

std::string WorkAreas::typeOf(std::string_view expression) {
  std::string_view expr = trimmedName(expression);
  WorkArea* where = &current();
  size_t arrow = expr.find("->");
  if (arrow != std::string_view::npos) {
    std::string_view left = trimmedName(expr.substr(0, arrow));
    expr = trimmedName(expr.substr(arrow + 2));
    if (left.size() >= 2 && left.front() == '(' && left.back() == ')') {
      std::string_view digits = trimmedName(left.substr(1, left.size() - 2));
      if (digits.empty() || digits.size() > 2) return "U";
      int n = 0;
      for (char ch : digits) {
        if (ch < '0' || ch > '9') return "U";
        n = n * 10 + (ch - '0');
      }
      if (n < 1 || n > kCount) return "U";
      where = areas_[static_cast<size_t>(n - 1)].get();
    } else {
      where = findAlias(left);
    }
  }
  if (!where || !where->used() || expr.empty()) return "U";
  int index = findField(where->fields(), expr);
  if (index < 0) return "U";
  char type = where->fields()[static_cast<size_t>(index)].type;
  switch (type) {
    case 'C':
    case 'N':
    case 'L':
    case 'D':
    case 'M': return std::string(1, type);
  }
  return "U";
}

void WorkAreas::holdForChecks(bool hold) {
  if (hold && !checks_) checks_ = std::make_unique<FilesForChecks>();
  if (!hold) checks_.reset();
}

void WorkAreas::parkCheckedTables() {
  if (!checks_) return;
  std::unique_ptr<FilesForChecks> checks = std::move(checks_);
  parked_ = checks->take();
}

void WorkAreas::releaseParked() {
  parked_.indexes.clear();
  parked_.tables.clear();
}

void WorkAreas::stageDates() {
  for (auto& a : areas_) {
    try {
      a->stageCloseDate();
    } catch (const RuntimeError&) {
      // That table's date goes with its own close, which meets the same trouble.
    }
  }
}

void WorkAreas::closeCurrent() {
  stageDates();
  current().close(false);
  flushes_.rethrowFailure();
}

void WorkAreas::sendBatch() {
  stageDates();
  batch_.endUnit();
  batch_.flush();
}

bool WorkAreas::closedTablesFlushed() {
  std::vector<RuntimeError> failed = flushes_.waitAll();
  if (!failed.empty()) throw failed.front();  // that table's error, told now
  return flushes_.failedFiles().empty();
}

void WorkAreas::endUnit(std::string_view what, std::string_view totals) {
  for (auto& a : areas_) a->commit();
  if (!totals.empty()) batch_.setUnitTotals(std::string(totals));
  batch_.endUnit();
  // A batch goes out when it is full, and at least every quarter of a second,
  // so that a power cut takes at most that much of the work with it.
  const int64_t now = clock_.monotonicMs();
  if (lastFlushMs_ < 0) lastFlushMs_ = now;  // the run's first unit: the quarter of a second starts
  if (batch_.full() || now - lastFlushMs_ >= kFlushEveryMs) {
    lastFlushMs_ = now;
    try {
      sendBatch();
    } catch (RuntimeError& e) {
      if (e.operation.empty())
        e.operation = "writing the changes of the units up to " + std::string(what) + " to the files";
      throw;
    }
  }
  if (batch_.redoPastLimit() && closedTablesFlushed()) batch_.letRedoGo();
}

void WorkAreas::flushAll() {
  for (auto& a : areas_) a->commit();
  sendBatch();
}

std::vector<std::string> WorkAreas::closeAll(bool rollBack) {
  std::vector<std::string> failed;
  auto fail = [&](const std::string& name) {
    if (!name.empty() && std::find(failed.begin(), failed.end(), name) == failed.end()) failed.push_back(name);
  };
  // The records not yet staged go into the open unit; one that cannot be (an
  // index that cannot take its key) takes the whole unit back with it.
  if (!rollBack) {
    for (auto& a : areas_) {
      try {
        a->commit();
      } catch (const RuntimeError&) {
        rollBack = true;
      }
    }
  }
  if (rollBack) {
    // After a runtime error the open unit may be half made: it is taken back.
    for (auto& a : areas_) a->rollBack();
    batch_.undoUnit();
    for (auto& a : areas_) a->reload();
  }
  // Every whole unit goes out in one last flush, with the tables' dates.
  try {
    sendBatch();
  } catch (const RuntimeError&) {
    // Dropped, and so named, unless another program's change stopped them: the
    // error said so, and none of the dropped units is in any file.
    if (!batch_.refused())
      for (auto& a : areas_)
        if (a->used() && a->hasStaged()) fail(a->fileName());
    batch_.abandon();
  }
  for (auto& a : areas_) {
    if (!a->used()) continue;
    std::string name = a->fileName();
    try {
      a->close(true);
    } catch (...) {
      fail(name);
    }
  }
  for (const RuntimeError& e : flushes_.waitAll()) fail(e.file);
  // A flush told before and gone past (Retry, Ignore) still leaves its file
  // without what the disk dropped: the redo file stays, and the end says so.
  for (const std::string& name : flushes_.failedFiles()) fail(name);
  for (const std::string& name : batch_.unflushed()) fail(name);
  // Every table is on disk: the redo file goes, unless a batch in it did not reach them.
  try {
    batch_.finish(failed.empty());
  } catch (const RuntimeError& e) {
    fail(e.file);
  }
  selected_ = 1;
  return failed;
}

std::vector<std::string> WorkAreas::describe() const {
  std::vector<std::string> lines;
  for (const auto& a : areas_)
    if (a->used()) lines.push_back(a->describe());
  return lines;
}

}  // namespace vorn
