// The record of the night (--report) and the program's last word: a run left on
// the parameters screen says that nothing was changed, after the screen and in
// its entry; a run's duration counts from its confirmation; a kind skipped for a
// held table is named and ends the run with a status of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/run.h"
#include "runtime/base/exit_status.h"
#include "runtime/platform/file.h"
#include "runtime/rt.h"
#include "tests/faults/fault_support.h"
#include "tests/support/fake_clock.h"
#include "tests/support/headless_backend.h"

namespace vorn::test {
namespace {

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// MAIN over a sample directory, headless, with the keys given answered at the
// waits (every later one Enter) and a clock at 14:30:00 that `atWait` may move.
class NightRecord : public ::testing::Test {
 protected:
  NightRecord() {
    dir.writeSample(300, 7);
    options.reportFile = work.path() + "/tonight.txt";
  }

  int RunWith(std::initializer_list<int> keys, size_t wait = 0, std::function<void(FakeClock&)> atWait = {}) {
    WorkingDirectory cwd(dir.path());
    auto backend = std::make_unique<HeadlessBackend>();
    for (int key : keys) backend->answer(key);
    backend->answerTheRest(K_ENTER, 50);
    auto clock = std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1));
    FakeClock& time = *clock;
    if (atWait) backend->onWait(wait, [&time, atWait] { atWait(time); });
    Runtime runtime(std::move(backend), std::move(clock));
    const int status = runtime.run([this] { ext::MAINWITH(options); });
    after = runtime.linesAfterScreen();
    return status;
  }
  std::vector<std::string> Kept() const { return textLines(fileText(options.reportFile)); }

  DataDir dir;
  DataDir work;  // the report file's, outside the data directory
  RunOptions options;
  std::vector<std::string> after;  // the lines after the screen
};

struct LeftCase {
  const char* name;
  std::vector<int> keys;
  const char* why;
};

class LeftTheScreen : public NightRecord, public ::testing::WithParamInterface<LeftCase> {};

TEST_P(LeftTheScreen, SaysThatNothingWasChangedAfterTheScreenAndInTheRecord) {
  const auto before = dir.snapshot();
  {
    WorkingDirectory cwd(dir.path());
    auto backend = std::make_unique<HeadlessBackend>();
    for (int key : GetParam().keys) backend->answer(key);
    Runtime runtime(std::move(backend), std::make_unique<FakeClock>(Date::fromYmd(2025, 4, 1)));
    EXPECT_EQ(runtime.run([this] { ext::MAINWITH(options); }), kExitNormal);
    after = runtime.linesAfterScreen();
  }
  EXPECT_EQ(after, std::vector<std::string>{"Nothing was changed: " + std::string(GetParam().why) + "."});
  const std::vector<std::string> kept = Kept();
  ASSERT_GE(kept.size(), 4u);
  EXPECT_EQ(kept[3], "Answers: none, the parameters screen was not confirmed");
  EXPECT_EQ(kept[kept.size() - 4], "Interrupted: no");
  EXPECT_EQ(kept[kept.size() - 3], "Started: 2025-04-01 14:30:00, ended: 2025-04-01 14:30:00, not confirmed");
  EXPECT_EQ(kept[kept.size() - 2], "Ended: nothing was changed: " + std::string(GetParam().why) + " (exit status 0)");
  EXPECT_EQ(changedFiles(before, dir.snapshot()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeftTheScreen,
    ::testing::Values(LeftCase{"EscapeAtTheFirstQuestion", {K_ESC}, "Escape left the parameters screen"},
                      LeftCase{"EscapeOnTheForm", {K_ENTER, K_ESC}, "Escape left the parameters screen"},
                      LeftCase{"NAtTheConfirmation",
                               {K_ENTER, 'k', K_PGDN, 'N'},
                               "the run was not confirmed (N at \"All right to proceed?\")"},
                      // Enter at the confirmation takes its N: one Enter too many after a full field.
                      LeftCase{"EnterAtTheConfirmation",
                               {K_ENTER, 'k', K_PGDN, K_ENTER},
                               "the run was not confirmed (N at \"All right to proceed?\")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Ten minutes on the screen are the operator's: the run's time counts from "Y".
TEST_F(NightRecord, TheDurationCountsFromTheConfirmation) {
  EXPECT_EQ(RunWith({K_ENTER, 'k', K_PGDN, 'Y'}, 3, [](FakeClock& clock) { clock.setTimeOfDay("14:40:00"); }),
            kExitNormal);
  const std::vector<std::string> kept = Kept();
  ASSERT_GE(kept.size(), 3u);
  EXPECT_EQ(kept[kept.size() - 3],
            "Started: 2025-04-01 14:30:00, confirmed: 2025-04-01 14:40:00, ended: 2025-04-01 14:40:00, 0 s from the "
            "confirmation");
  EXPECT_EQ(after, std::vector<std::string>{}) << "a run on the screen says nothing after it";
}

// repairs.dbf held: the sweep goes on without repairs, the record names the
// kind and the table, and the run ends with the status of a kind skipped.
TEST_F(NightRecord, AKindSkippedForAHeldTableIsNamedAndHasItsOwnStatus) {
  platform::File holder = platform::File::open(dir.file("repairs.dbf"), platform::File::Mode::ReadWrite);
  ASSERT_TRUE(holder.tryLockExclusive());
  EXPECT_EQ(RunWith({K_ENTER, 'k', K_PGDN, 'Y'}), kExitSkipped);
  holder.close();
  const std::vector<std::string> kept = Kept();
  EXPECT_TRUE(Has(kept, "  repairs                  skipped: repairs.dbf is held by another program; run vorn for "
                        "the branch later"))
      << fileText(options.reportFile);
  EXPECT_TRUE(Has(kept, "Ended: normal end, but a kind of data chosen was skipped: another program held its table "
                        "(exit status 4); run vorn for the branch again later"))
      << fileText(options.reportFile);
  EXPECT_TRUE(Has(kept, "Interrupted: no"));
}

// The retail system's own indexes over imerch, istock and ijournal, found by
// their headers before the first change: the record names each and says which
// the run left needing the retail system's reindex, and why.
TEST_F(NightRecord, NamesTheRetailSystemsIndexesTheRunLeftOutOfDate) {
  dir.writeIndex("imerch", "imcust.ntx", "STR(CUSTOMER,5)+CODE");
  dir.writeIndex("imerch", "imcode.ntx", "UPPER(imerch->CODE)");
  dir.writeIndex("istock", "isonhand.ntx", "STR(ON_HAND,7)");
  dir.writeIndex("ijournal", "ijdate.ntx", "DTOS(DATE)+TYPE");
  EXPECT_EQ(RunWith({K_ENTER, 'k', K_PGDN, 'Y'}), kExitNormal);
  const std::vector<std::string> kept = Kept();
  const auto heading = std::find(kept.begin(), kept.end(), "The retail system's own indexes over imerch, istock and ijournal:");
  ASSERT_NE(heading, kept.end()) << fileText(options.reportFile);
  ASSERT_GE(kept.end() - heading, 5);
  EXPECT_EQ(heading[1].rfind("  ijdate.ntx over ijournal, key \"DTOS(DATE)+TYPE\": needs the retail system's reindex "
                             "(it lacks the run's ",
                             0),
            0u)
      << heading[1];
  EXPECT_TRUE(heading[1].ends_with(" new journal entries)")) << heading[1];
  EXPECT_EQ(heading[2], "  imcode.ntx over imerch, key \"UPPER(imerch->CODE)\": still current");
  EXPECT_EQ(heading[3], "  imcust.ntx over imerch, key \"STR(CUSTOMER,5)+CODE\": needs the retail system's reindex (its "
                        "key uses customer, which the run changed)");
  EXPECT_EQ(heading[4], "  isonhand.ntx over istock, key \"STR(ON_HAND,7)\": needs the retail system's reindex (its key "
                        "uses on_hand, which the run changed)");
  EXPECT_GT(std::stoi(heading[1].substr(heading[1].find("run's ") + 6)), 0);
  // vorn-check names the same three, and not the one still current.
  std::vector<std::string> named;
  for (const std::string& problem : dir.check()) {
    EXPECT_NE(problem.find("rebuild it with the retail system's reindex"), std::string::npos) << problem;
    named.push_back(problem.substr(0, problem.find(':')));
  }
  EXPECT_EQ(named, (std::vector<std::string>{"ijdate.ntx", "imcust.ntx", "isonhand.ntx"}));
}

}  // namespace
}  // namespace vorn::test
