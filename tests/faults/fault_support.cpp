/*
 * Runs the removal of branch K in-process on a headless screen with a fixed clock, and judges the
 * tables afterwards. The public run overloads fill in the default day, options, set-up and key,
 * and end in one five-parameter function that queues the answers, runs MAIN and collects the
 * screen at each wait. Tests search those screens through HeadlessOutcome. For the tables, a test
 * reads a BranchState before and after the run and passes both to journalProblems or
 * remainingToWriteOff, which compare records by position. So the first state has to be read before
 * the run starts.
 */
#include "tests/faults/fault_support.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "runtime/base/exit_status.h"
#include "runtime/base/keys.h"
#include "runtime/base/text.h"
#include "runtime/base/value.h"
#include "runtime/runtime.h"
#include "runtime/table/storage/redo_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/headless_backend.h"

namespace vorn::test {

namespace {

// A value that is not character gives an empty string, so comparing it with a branch or an entry
// type is simply false.
std::string trimmed(const Value& v) { return v.isCharacter() ? TRIM(v.c()) : std::string(); }

// Declared ahead because the public overloads call it before its definition; the five parameters
// tell it apart from them.
HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today, const RunOptions& options,
                                      const std::function<void(Runtime&)>& setUp, int restKey);

// The screen at each wait for a key, its rows joined.
std::vector<std::string> screensAtWaits(const HeadlessBackend& screen) {
  std::vector<std::string> out;
  for (const Screen& s : screen.screens()) {
    std::string text;
    // The line break after each row means a searched text is found only when it lies within one
    // row.
    for (const std::string& row : s.rows) text += row + "\n";
    out.push_back(text);
  }
  return out;
}

}  // namespace

std::string HeadlessOutcome::screensShowing(const std::string& text) const {
  std::string out;
  for (const std::string& s : screensAtWaits) {
    // The whole screen is added, not just the matching row, so a test can look for further texts
    // in the result. An empty result means that no wait showed the text.
    if (s.find(text) != std::string::npos) out += s;
  }
  return out;
}

::testing::AssertionResult EndedInTheErrorAlertShowing(const HeadlessOutcome& out,
                                                       const std::vector<std::string>& texts) {
  // A missing alert is told apart from a wrong status, so that a failure says how the run really
  // ended. The texts are looked for in all the alert screens joined, not necessarily in a single
  // one.
  const std::string alert = out.screensShowing("Exit with LOG file");
  if (alert.empty()) return ::testing::AssertionFailure() << "no error alert; status " << out.status;
  if (out.status != kExitErrorHandler) return ::testing::AssertionFailure() << "status " << out.status << "\n" << alert;
  for (const std::string& text : texts)
    if (alert.find(text) == std::string::npos) return ::testing::AssertionFailure() << "no \"" << text << "\" in\n" << alert;
  return ::testing::AssertionSuccess();
}

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir) {
  return runRemovalOfKHeadless(dir, Date::fromYmd(2025, 4, 1));
}

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today) {
  return runRemovalOfKHeadless(dir, today, RunOptions{});
}

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, const RunOptions& options) {
  return runRemovalOfKHeadless(dir, Date::fromYmd(2025, 4, 1), options);
}

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today, const RunOptions& options) {
  // A null set-up is skipped, and K_ENTER as the rest key queues nothing extra, so this is the
  // plain run.
  return runRemovalOfKHeadless(dir, today, options, nullptr, K_ENTER);
}

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, const std::function<void(Runtime&)>& setUp, int restKey) {
  return runRemovalOfKHeadless(dir, Date::fromYmd(2025, 4, 1), RunOptions{}, setUp, restKey);
}

namespace {

HeadlessOutcome runRemovalOfKHeadless(const DataDir& dir, Date today, const RunOptions& options,
                                      const std::function<void(Runtime&)>& setUp, int restKey) {
  HeadlessOutcome out;
  WorkingDirectory cwd(dir.path());
  // The parameters screen answered, every later wait Enter (the first option of
  // an alert: "Cancel" in the error handler's; the report's line input ends only
  // at Enter); INKEY() never finds a key. A program that asks for ever fails
  // after 50 answers.
  auto backend = std::make_unique<HeadlessBackend>();
  for (int key : std::initializer_list<int>{K_ENTER, 'k', K_PGDN, 'Y'}) backend->answer(key);
  // Queued behind the four keys above, it answers the first wait after the confirmation. Enter
  // needs no place of its own, since the remaining waits get it anyway.
  if (restKey != K_ENTER) backend->answer(restKey);
  backend->answerTheRest(K_ENTER, 50);
  // Taken before the move: ownership passes to the runtime but the object stays where it is. The
  // screens must be copied out while the runtime still lives.
  const HeadlessBackend& screen = *backend;
  Runtime runtime(std::move(backend), std::make_unique<FakeClock>(today));
  if (setUp) setUp(runtime);
  out.status = runtime.run([&options] { ext::MAINWITH(options); });
  out.screensAtWaits = screensAtWaits(screen);
  return out;
}

}  // namespace

HeadlessOutcome runSweepOfKEscapedHeadless(const DataDir& dir, const RunOptions& options) {
  HeadlessOutcome out;
  WorkingDirectory cwd(dir.path());
  auto backend = std::make_unique<HeadlessBackend>();
  // Negative mode N, branch K, bin and rate as they are, merchandise, stock
  // and customers N, repairs and appros as they are, confirmed.
  const int keys[] = {K_ENTER, 'k', K_ENTER, K_ENTER, 'N', 'N', 'N', K_ENTER, K_ENTER, 'Y'};
  for (int key : keys) backend->answer(key);
  HeadlessBackend& screen = *backend;
  // With ten keys the index is 9, that of the closing 'Y', so Escape is typed at the confirmation.
  // A key added to the list moves the index along with it.
  backend->onWait(std::size(keys) - 1, [&screen] { screen.type(K_ESC); });
  backend->answerTheRest(K_ENTER, 20);
  Runtime runtime(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1)));
  out.status = runtime.run([&options] { ext::MAINWITH(options); });
  out.screensAtWaits = screensAtWaits(screen);
  return out;
}

BranchState readBranchState(const DataDir& dir) {
  // The order must match the members of BranchState; all five have the same type, so a swap would
  // compile unnoticed.
  return {dir.read("imerch"), dir.read("istock"), dir.read("customer"), dir.read("ijournal"), dir.read("cjournal")};
}

std::vector<std::string> journalProblems(const BranchState& before, const BranchState& now, bool complete,
                                         int extraAllowed) {
  std::vector<std::string> problems;
  std::map<std::string, int> itemEntries;  // ijournal code -> entries appended since `before`
  // Entries are appended, so the old size is the index of the first new one: with 5 before and 8
  // now, indexes 5 to 7 are counted.
  for (size_t i = before.ijournal.size(); i < now.ijournal.size(); ++i) {
    const Record& e = now.ijournal[i];
    if (trimmed(e.get("type")) == "EX") ++itemEntries[trimmed(e.get("code"))];
  }
  std::map<double, int> customerEntries;
  for (size_t i = before.cjournal.size(); i < now.cjournal.size(); ++i) {
    const Record& e = now.cjournal[i];
    if (trimmed(e.get("jmethod")) == "BALANCE XFRD") ++customerEntries[e.get("jcus").n()];
  }
  int writtenOff = 0;
  auto expect = [&](bool due, bool done, int entries, const std::string& what) {
    if (!due) {
      if (done && entries > 0) problems.push_back(what + ": has a journal entry but was not to be written off");
      return;
    }
    // A change without its entry is a problem in any run; a due record left undone is one only
    // when the run was to complete.
    if (done) {
      ++writtenOff;
      if (entries == 0) problems.push_back(what + ": changed without its journal entry");
    } else if (complete) {
      problems.push_back(what + ": not written off by a completed run");
    }
  };
  // The records of one table, before the run and now: one due to be written off
  // is either done, with its journal entry, or (by a run not completed) left as it
  // was; any other is left as it was.
  auto checkTable = [&](const std::string& table, const std::vector<Record>& was, const std::vector<Record>& is,
                        const auto& due, const auto& done, const auto& entriesFor) {
    // A changed count is reported once, and the loop then compares only the positions both tables
    // have.
    if (is.size() != was.size()) problems.push_back(table + ": record count changed");
    for (size_t i = 0; i < was.size() && i < is.size(); ++i) {
      // Whether a record is due is judged on its earlier state, and one already deleted is never
      // due, so it must stay unchanged.
      const bool isDue = !was[i].deleted && due(was[i]);
      const bool isDone = isDue && done(is[i]);
      if (!isDue && is[i].fields != was[i].fields)
        problems.push_back(table + " record " + std::to_string(i + 1) + ": changed");
      const auto [entries, what] = entriesFor(was[i]);
      expect(isDue, isDone, entries, what);
    }
  };
  const auto itemEntriesFor = [&itemEntries](const std::string& kind) {
    return [&itemEntries, kind](const Record& was) {
      // Looked up with count() first, so that asking about a code without entries does not insert
      // it into the map summed below.
      const std::string code = trimmed(was.get("code"));
      return std::pair{itemEntries.count(code) ? itemEntries[code] : 0, kind + " " + code};
    };
  };
  // Both fields must show the write-off; an item with only one of them set counts as not done.
  checkTable(
      "imerch", before.imerch, now.imerch,
      [](const Record& was) { return trimmed(was.get("loc")) == "K" && was.get("in_stock").l(); },
      [](const Record& is) { return !is.get("in_stock").l() && is.get("customer").n() == 10000; },
      itemEntriesFor("item"));
  // Any quantity other than zero is due, negative ones included.
  checkTable(
      "istock", before.istock, now.istock, [](const Record& was) { return was.get("qty_k").n() != 0; },
      [](const Record& is) { return is.get("qty_k").n() == 0; }, itemEntriesFor("stock line"));
  checkTable(
      "customer", before.customer, now.customer,
      [](const Record& was) { return trimmed(was.get("branch")) == "K" && was.get("balance").n() != 0; },
      [](const Record& is) { return is.get("balance").n() == 0; },
      [&customerEntries](const Record& was) {
        const double cus = was.get("cus").n();
        // The cast keeps decimals out of the message: customer 7, not 7.000000.
        return std::pair{customerEntries.count(cus) ? customerEntries[cus] : 0,
                         "customer " + std::to_string(static_cast<long>(cus))};
      });
  if (complete) {
    int entries = 0;
    for (const auto& [code, n] : itemEntries) entries += n;
    for (const auto& [cus, n] : customerEntries) entries += n;
    // The total catches duplicates that the checks by record let pass. With 3 records written off
    // and 1 extra allowed, 3 or 4 entries are accepted, 2 or 5 reported.
    if (entries < writtenOff || entries > writtenOff + extraAllowed) {
      problems.push_back(std::to_string(entries) + " journal entries for " + std::to_string(writtenOff) +
                         " records written off, at most " + std::to_string(extraAllowed) + " extra allowed");
    }
  }
  return problems;
}

Remaining remainingToWriteOff(const BranchState& before, const BranchState& now) {
  Remaining left;
  for (size_t i = 0; i < before.imerch.size() && i < now.imerch.size(); ++i) {
    const Record& was = before.imerch[i];
    if (!was.deleted && trimmed(was.get("loc")) == "K" && was.get("in_stock").l() && now.imerch[i].get("in_stock").l())
      ++left.items;
  }
  for (size_t i = 0; i < before.istock.size() && i < now.istock.size(); ++i) {
    // A line that was zero and stayed so is not counted, so the quantity now is enough to look at.
    if (!before.istock[i].deleted && now.istock[i].get("qty_k").n() != 0) ++left.stockLines;
  }
  for (size_t i = 0; i < before.customer.size() && i < now.customer.size(); ++i) {
    const Record& was = before.customer[i];
    if (!was.deleted && trimmed(was.get("branch")) == "K" && now.customer[i].get("balance").n() != 0) ++left.customers;
  }
  return left;
}

// May change the files although the directory is const here: completing the redo file comes before
// the check. Take any snapshot of the stopped state before calling it.
std::vector<std::string> checkAfterKill(const DataDir& dir) {
  // A batch stopped part way is completed from the redo file first, as the next run does.
  if (dir.exists(kRedoFileName)) finishUnfinishedRun(dir.path());
  return dir.check();
}

}  // namespace vorn::test
